// ORVE.Core.Share create and clone.
#include <string>

#include "feasibility.h"
#include "json_read.h"
#include "orve_log.h"
#include "orve_recycle.h"
#include "orve_service.h"
#include "orve_share_enc.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

using share_json::BoolOr;
using share_json::Member;
using share_json::StringOr;

// The services reloaded once a folder's permissions exist: the file services.
const int kFileServices = 8;
const int kSystemLog = 9;

// What a failed ORVEShareCreate or ORVEShareClone logs, by the values it names.
enum class FailureLog {
    kNone,
    kName,           // the record's name
    kNameAndError,   // the record's name, then the platform error record
    kPath,           // the record's path
    kNameAndPath,    // the record's name and path
};

struct CreateFailure {
    int platformError;
    int code;  // 0: errorCode unchanged
    const char* log;
    FailureLog values;
};

const CreateFailure kCreateFailures[] = {
    {0x0B00, SHARE_ERR_NO_SPACE, "%s:%d Error: Write failed: %s. [0x%04X %s:%d]", FailureLog::kNameAndError},
    {0x1200, SHARE_ERR_BAD_NAME, "%s:%d Error: Share name %s is invalid.", FailureLog::kName},
    {0x1300, SHARE_ERR_NAME_EXISTS, "%s:%d Error: Share %s is already exists.", FailureLog::kName},
    {0xBE00, SHARE_ERR_BAD_PATH, "%s:%d Error: Share path %s is invalid.", FailureLog::kPath},
    {0xD700, SHARE_ERR_ACL_NOT_SUPPORTED,
     "%s:%d Error: ACL is not support for this volume or share name %s.[0x%04X %s:%d]", FailureLog::kNameAndError},
    {0xE700, SHARE_ERR_DIR_EXISTS, "%s:%d The destination directory alredy exist, name:%s, path: %s",
     FailureLog::kNameAndPath},
    {0xE800, SHARE_ERR_ENC_NOT_SUPPORTED, "%s:%d Error: %s Encrtyption is not support.", FailureLog::kName},
};

const CreateFailure kCloneFailures[] = {
    {0x1200, SHARE_ERR_BAD_NAME, "%s:%d Error: Share name %s is invalid.", FailureLog::kName},
    {0x1300, SHARE_ERR_NAME_EXISTS, "%s:%d Error: Share %s is already exists.", FailureLog::kName},
    {0x6400, SHARE_ERR_BUSY, "", FailureLog::kNone},
    {0xBE00, SHARE_ERR_BAD_PATH, "%s:%d Error: Share path %s is invalid.", FailureLog::kPath},
    {0xD700, SHARE_ERR_ACL_NOT_SUPPORTED,
     "%s:%d Error: ACL is not support for this volume or share name %s.[0x%04X %s:%d]", FailureLog::kNameAndError},
    {0xE700, SHARE_ERR_DIR_EXISTS, "%s:%d The destination directory alredy exist, name:%s, path: %s",
     FailureLog::kNameAndPath},
    {0xE800, SHARE_ERR_ENC_NOT_SUPPORTED, "%s:%d Error: %s Encrtyption is not support.", FailureLog::kName},
};

const CreateFailure kOtherFailure = {0, 0, "%s:%d Error: %s share create failed.[0x%04X %s:%d]",
                                     FailureLog::kNameAndError};

// Logs the failure of the platform's create or clone of `record` by its table
// and answers the code it maps to, or `code` when it maps to none.
template <size_t N>
int MapCreateFailure(const CreateFailure (&rows)[N], PORVESHARE record, int code) {
    const int error = QARNCErrGet();
    const CreateFailure* failure = &kOtherFailure;
    for (const CreateFailure& row : rows)
        if (row.platformError == error) failure = &row;
    const char* name = record->szName ? record->szName : "";
    const char* path = record->szPath ? record->szPath : "";
    switch (failure->values) {
        case FailureLog::kNone:
            break;
        case FailureLog::kName:
            SHARE_LOGE(failure->log, name);
            break;
        case FailureLog::kNameAndError:
            SHARE_LOGE(failure->log, name, ORVE_PLATFORM_ERR);
            break;
        case FailureLog::kPath:
            SHARE_LOGE(failure->log, path);
            break;
        case FailureLog::kNameAndPath:
            SHARE_LOGE(failure->log, name, path);
            break;
    }
    return failure->code ? failure->code : code;
}

// The folder kind word of the feasibility check; `other` when "encryption" is
// not a boolean.
const char* FolderKindWord(const Json::Value& shareinfo, const char* other) {
    const Json::Value& encryption = Member(shareinfo, "encryption");
    if (!encryption.isBool()) return other;
    return encryption.asBool() ? "encryption" : "normal";
}

// Whether the feasibility check's result `check` lets create or clone go on:
// -1 logs `internalErrorLog` of `subject` (errorCode unchanged), 1 sets 3343.
bool Feasible(int check, const char* internalErrorLog, const std::string& subject, int* errorCode) {
    switch (check) {
        case -1:
            SHARE_LOGE(internalErrorLog, subject.c_str());
            return false;
        case 1:
            *errorCode = SHARE_ERR_FEASIBILITY;
            return false;
    }
    return true;
}

// Clone's event-log entry: the event by outcome and whether a snapshot was named.
void LogCloneEvent(bool succeeded, const std::string& newName, const std::string& snapshot,
                   const std::string& source) {
    const bool fromSnapshot = !snapshot.empty();
    const unsigned int event = succeeded ? (fromSnapshot ? 0x13C00007 : 0x13C00009)
                                         : (fromSnapshot ? 0x13C00008 : 0x13C0000A);
    const int level = succeeded ? ORVE_LOG_INFO : ORVE_LOG_ERR;
    if (fromSnapshot)
        ORVELogSet1(kSystemLog, level, event, newName.c_str(), snapshot.c_str(), source.c_str(), nullptr);
    else
        ORVELogSet1(kSystemLog, level, event, newName.c_str(), source.c_str(), nullptr, nullptr);
}

// The answer of create or clone: {"name": the new folder} or the error code with
// the feasibility report gathered so far.
void Answer(ORVE::APIResponse* response, bool succeeded, const std::string& name, int errorCode,
            const Json::Value& report) {
    if (!succeeded) {
        response->SetError(errorCode, report);
        return;
    }
    Json::Value reply;
    reply["name"] = name;
    response->SetSuccess(reply);
}

}  // namespace

void ShareHandler::CreateShare() {
    std::string name;
    Json::Value report;
    const bool created = CreateNewShare(name, report);
    Answer(response, created, name, errorCode, report);
}

bool ShareHandler::CreateNewShare(std::string& name, Json::Value& report) {
    Json::Value shareinfo;
    if (!CheckShareParam(name, shareinfo)) return false;
    if (!AdmitNewShare(name)) return false;
    const int feasibility =
        CheckFeasibility(report, FEASIBILITY_CREATE, name.c_str(), FolderKindWord(shareinfo, "normal"), nullptr);
    if (!Feasible(feasibility, "%s:%d Feasibility check share create [%s] internal error.", name, &errorCode))
        return false;

    ShareRecord record;
    if (!DefaultRecord(name, shareinfo, "%s:%d Get Share defualt config failed.", &record)) return false;
    ShareArgs args(ORVEShareArgsAlloc());
    if (!args) return false;
    if (!SetCreateShareParam(shareinfo, record.get(), args.get())) {
        SHARE_LOGE("%s:%d failed to set share param");
        return false;
    }
    // The platform binds an encrypted folder to its password as it creates it.
    if (BoolOr(Member(shareinfo, "encryption"), false) &&
        ORVEShareArgsSetEncryptPassword(args.get(), StringOr(Member(shareinfo, "enc_passwd"), "").c_str()) < 0) {
        SHARE_LOGE("%s:%d failed to set encryption password");
        return false;
    }
    if (ORVEShareCreate(record.get(), args.get()) < 0) {
        errorCode = MapCreateFailure(kCreateFailures, record.get(), errorCode);
        return false;
    }
    if (BoolOr(Member(shareinfo, "encryption"), false) &&
        ORVEShareEncShareMount(name.c_str(), StringOr(Member(shareinfo, "enc_passwd"), "").c_str()) != 0) {
        SHARE_LOGE("%s:%d Encryption share mount failed.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    FinishNewShare(name, shareinfo);
    return true;
}

bool ShareHandler::AdmitNewShare(const std::string& name) {
    if (!ExLock()) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ExLock failed.");
        return false;
    }
    if (ShareNameCheck(name.c_str()) & ORVESHARE_NAME_INVALID) {
        errorCode = SHARE_ERR_NAME_CHECK;
        return false;
    }
    if (OverShareMax()) {
        errorCode = SHARE_ERR_TOO_MANY_SHARES;
        return false;
    }
    return true;
}

bool ShareHandler::DefaultRecord(const std::string& name, const Json::Value& shareinfo, const char* failureLog,
                                 ShareRecord* record) {
    std::string path;
    GetShareBinPath(name, StringOr(Member(shareinfo, "vol_path"), ""), path);
    ORVESHARE_INIT init = {name.c_str(), path.c_str(), nullptr, nullptr};
    if (ORVEShareDefaultGet(&init, record->addr()) < 0 || !*record) {
        SHARE_LOGE(failureLog);
        return false;
    }
    return true;
}

void ShareHandler::CloneShare() {
    std::string source, newName, snapshot;
    Json::Value shareinfo, report;
    if (!CheckCloneShareParam(source, newName, snapshot, shareinfo)) {
        SHARE_LOGE("%s:%d loss parameter");
        response->SetError(errorCode, report);
        return;
    }
    const bool cloned = CloneNewShare(source, newName, snapshot, shareinfo, report);
    if (!newName.empty() && !source.empty()) LogCloneEvent(cloned, newName, snapshot, source);
    Answer(response, cloned, newName, errorCode, report);
}

bool ShareHandler::CloneNewShare(const std::string& source, const std::string& newName, const std::string& snapshot,
                                 Json::Value& shareinfo, Json::Value& report) {
    if (!AdmitNewShare(newName)) return false;
    const int feasibility =
        CheckFeasibility(report, FEASIBILITY_CLONE, source.c_str(), newName.c_str(), FolderKindWord(shareinfo, ""));
    if (!Feasible(feasibility, "%s:%d Feasibility check share clone [%s] internal error.", source, &errorCode))
        return false;

    ShareRecord sourceRecord;
    if (ORVEShareGet(source.c_str(), sourceRecord.addr()) < 0 || !sourceRecord) {
        SHARE_LOGE("%s:%d Failed to get clone share[%s]", source.c_str());
        return false;
    }
    ShareRecord record;
    if (!DefaultRecord(newName, shareinfo, "%s:%d Failed to get share default config", &record)) return false;
    if (!SetCreateShareParam(shareinfo, record.get(), nullptr)) {
        SHARE_LOGE("%s:%d failed to set share param");
        return false;
    }
    if (ORVEShareClone(sourceRecord.get(), record.get(), snapshot.empty() ? nullptr : snapshot.c_str()) < 0) {
        errorCode = MapCreateFailure(kCloneFailures, record.get(), errorCode);
        return false;
    }
    FinishNewShare(newName, shareinfo);
    return true;
}

void ShareHandler::FinishNewShare(const std::string& name, const Json::Value& shareinfo) {
    if (BoolOr(Member(shareinfo, "enable_recycle_bin"), false) &&
        ORVERecycleMkdirBinShare(name.c_str(), 1, BoolOr(Member(shareinfo, "recycle_bin_admin_only"), false), 0, 0) <
            0)
        SHARE_LOGE("%s:%d mkdir recycle bin failed, share=%s", name.c_str());
    if (!UpdateBtrfsShareAttribute(RequestedAttributes(shareinfo, name)))
        SHARE_LOGE("%s:%d Failed to update btrfs share attribute");
    ORVEServiceTypeReload(kFileServices);
}
