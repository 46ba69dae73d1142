// ORVE.Core.Share restore: a folder rolled back to one of its snapshots, with
// the event-log entry of the outcome.
#include <string>

#include "json_read.h"
#include "orve_log.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "platform_error.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

const int kErrReadOnly = 0xF400;
const unsigned int kEventRestored = 0x13C00005;
const unsigned int kEventRestoreFailed = 0x13C00006;
const int kSystemLog = 9;

const ParamRule kRestoreParams[] = {{"name", 4, true}, {"snapshot", 4, true}, {"restore_config", 5, false}};

// Refusals of the restore that need no further question: platform number ->
// errorCode, and whether the refusal is logged with the folder's name.
const struct {
    int platform;
    int code;
    const char* log;  // null: not logged
} kRestoreRefusals[] = {
    {0x2B00, SHARE_ERR_RESTORE_CONFIG, "%s:%d Error: share [%s] cann't restore share config."},
    {0x6400, SHARE_ERR_BUSY, nullptr},
    {0x9A00, SHARE_ERR_RESTORE_MOUNT_POINT, "%s:%d Error: share [%s] has mount point on it."},
};

}  // namespace

void ShareHandler::RestoreShare() {
    static const Json::Value rules = ParamRules(kRestoreParams);
    const Json::Value nameValue = request->GetParam("name", Json::Value());
    const Json::Value snapshotValue = request->GetParam("snapshot", Json::Value());
    if (!ParameterChecker::check(request, rules) || !share_json::IsText(nameValue) ||
        !share_json::IsText(snapshotValue)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        response->SetError(errorCode, Json::Value());
        return;
    }
    const std::string name = nameValue.asString();
    const std::string snapshot = snapshotValue.asString();
    const bool restoreConfig = share_json::BoolOr(request->GetParam("restore_config", false), false);

    ShareRecord record;
    MallocText reason;
    Json::Value detail(Json::objectValue);
    bool restored = false;
    if (ORVEShareGet(name.c_str(), record.addr()) < 0) {
        const int error = QARNCErrGet();
        if (error == kErrLocked) {
            errorCode = SHARE_ERR_LOCK;
            SHARE_LOGE("%s:%d Error: Failed to get Share[%s] lock.", name.c_str());
        } else if (error == kErrNoSuchShare) {
            errorCode = SHARE_ERR_NOT_EXIST;
            SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
        } else {
            SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        }
    } else if (IsUnlockedEncryptedShare(record.get())) {
        errorCode = SHARE_ERR_RESTORE_ENC_MOUNT_POINT;
    } else if (ORVEShareSnapRestore(record.get(), snapshot.c_str(), restoreConfig ? 1 : 0) >= 0) {
        restored = true;
    } else {
        MapRestoreFailure(record->szName, name, snapshot, reason, detail);
    }

    if (!name.empty() && !snapshot.empty()) {
        if (restored)
            ORVELogSet1(kSystemLog, ORVE_LOG_INFO, kEventRestored, name.c_str(), snapshot.c_str(), nullptr, nullptr);
        else
            ORVELogSet1(kSystemLog, ORVE_LOG_ERR, kEventRestoreFailed, name.c_str(), snapshot.c_str(), reason.get(),
                        nullptr);
    }
    if (restored) {
        response->SetSuccess(Json::Value());
        return;
    }
    response->SetError(errorCode, detail.empty() ? Json::Value() : detail);
}

bool ShareHandler::IsUnlockedEncryptedShare(PORVESHARE record) {
    int encrypted = 0;
    return QARNShareIsEncryptionGet(record, &encrypted) != -1 && encrypted != 0 &&
           ORVEFSDirIsMntPoint(record->szPath) == 1;
}

void ShareHandler::MapRestoreFailure(const char* recordName, const std::string& name, const std::string& snapshot,
                                     MallocText& reason, Json::Value& detail) {
    const int error = QARNCErrGet();
    for (const auto& refusal : kRestoreRefusals) {
        if (refusal.platform != error) continue;
        errorCode = refusal.code;
        if (refusal.log) SHARE_LOGE(refusal.log, recordName);
        return;
    }
    if (error != kErrReadOnly) {
        SHARE_LOGE("%s:%d Error: Share[%s] restore to snapshot[%s] failed. [0x%04X %s:%d]", name.c_str(),
                   snapshot.c_str(), ORVE_PLATFORM_ERR);
        return;
    }
    // The folder's read-only attribute forbids the restore: its reason is the detail.
    if (ORVEShareAttrReadOnlyCanReg(name.c_str(), 0, reason.addr()) != 0) {
        errorCode = SHARE_ERR_BUSY;
    } else if (QARNCErrGet() == kErrReadOnly && reason) {
        errorCode = SHARE_ERR_RESTORE_READONLY;
        detail["errMsg"] = reason.get();
    } else {
        SHARE_LOGE("%s:%d Fail to get err message of read-only attr. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
    }
}
