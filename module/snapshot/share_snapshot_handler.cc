// ORVE.Core.Share.Snapshot: the handler frame, the folder lookup, the error map
// and the single-snapshot methods create, delete and set.
#include "share_snapshot_handler.h"

#include "json_read.h"
#include "orve_snapshot.h"
#include "param_rules.h"
#include "platform_error.h"
#include "platform_error_map.h"
#include "share_error_code.h"
#include "share_log.h"

namespace {

const int kNameBufSize = 1024;
const int kAttrHashSize = 1024;
const int kNameListSize = 1024;

const int kErrBusy = 0x6400;
const int kErrSnapshot = 0x2900;
const int kErrNoSnapshots = 0xD900;
const int kErrRefused = 0xF400;

// Platform error number -> errorCode of a failed snapshot operation.
const PlatformErrorRow kSnapErrorMap[] = {
    {kErrLocked, SHARE_ERR_BUSY},
    {kErrBusy, SHARE_ERR_BUSY},
    {0x1500, SHARE_ERR_SNAPSHOT_GONE},
    {0x6E00, SHARE_ERR_SNAPSHOT_GONE},
    {0x2400, SHARE_ERR_SNAPSHOT_2400},
    {kErrSnapshot, SHARE_ERR_SNAPSHOT_FAILED},
    {kErrNoSnapshots, SHARE_ERR_SNAPSHOT_LOCATION},
    {0xE400, SHARE_ERR_SNAPSHOT_E400},
};

// The platform numbers with which a delete fails for the folder as a whole.
const int kWholeDeleteFailures[] = {kErrSnapshot, kErrLocked, kErrBusy, kErrNoSnapshots};

const ParamRule kCreateParams[] = {{"name", 4, true}, {"snapinfo", 7, false}};
const ParamRule kDeleteParams[] = {{"name", 4, true}, {"snapshots", 8, true}};
const ParamRule kEditParams[] = {{"name", 4, true}, {"snapshot", 4, true}, {"snapinfo", 7, true}};

bool Contains(const int (&numbers)[4], int number) {
    for (int n : numbers)
        if (n == number) return true;
    return false;
}

}  // namespace

ShareSnapshotHandler::ShareSnapshotHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareSnapshotHandler::~ShareSnapshotHandler() = default;

void ShareSnapshotHandler::HandleLoadAction() {}
void ShareSnapshotHandler::HandleApplyAction() {}

void ShareSnapshotHandler::AnswerError() { response->SetError(errorCode, Json::Value()); }

void ShareSnapshotHandler::AnswerError(int code) {
    errorCode = code;
    AnswerError();
}

bool ShareSnapshotHandler::CheckParams(const Json::Value& rules, const char* const* texts) {
    if (!ParameterChecker::check(request, rules)) return false;
    for (; *texts; ++texts)
        if (request->HasParam(*texts) && !share_json::IsText(request->GetParam(*texts, Json::Value()))) return false;
    return true;
}

void ShareSnapshotHandler::SnapErrorCodeSet() { errorCode = MapPlatformError(kSnapErrorMap, QARNCErrGet(), errorCode); }

bool ShareSnapshotHandler::LookUpShare(const std::string& name, ShareRecord* record, Lookup kind) {
    const int rc = ORVEShareGet(name.c_str(), record->addr());
    if (rc >= 0 && (record->get() || kind == Lookup::kStandard)) return true;
    const int error = rc < 0 ? QARNCErrGet() : 0;
    if (error == kErrLocked && kind == Lookup::kStandard) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d Error: Failed to get Share[%s] lock.", name.c_str());
    } else if (error == kErrNoSuchShare) {
        errorCode = SHARE_ERR_NOT_EXIST;
        if (kind == Lookup::kStandard)
            SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
        else
            SHARE_LOGE("%s:%d Error: Share[%s] does not exist.", name.c_str());
    } else {
        SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
    }
    return false;
}

void ShareSnapshotHandler::SnapFillSetParam(Json::Value& snapinfo, QARNSZHASH** attrs) {
    const Json::Value& desc = share_json::Member(snapinfo, "desc");
    if (share_json::IsText(desc)) QARNCSzHashSetValue(attrs, "desc", desc.asCString());
    const Json::Value& lock = share_json::Member(snapinfo, "lock");
    if (lock.isBool()) QARNCSzHashSetValue(attrs, "lock", lock.asBool() ? "true" : "false");
}

void ShareSnapshotHandler::SnapshotCreate() {
    static const Json::Value rules = ParamRules(kCreateParams);
    static const char* const kTexts[] = {"name", nullptr};
    if (!CheckParams(rules, kTexts)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    SzHash attrs(QARNCSzHashAlloc(kAttrHashSize));
    if (!attrs) return AnswerError();
    const std::string name = request->GetParam("name", Json::Value()).asString();
    Json::Value snapinfo = request->HasParam("snapinfo") ? request->GetParam("snapinfo", Json::Value()) : Json::Value();
    ShareRecord record;
    if (!LookUpShare(name, &record)) return AnswerError();
    SnapFillSetParam(snapinfo, attrs.addr());

    char snapshot[kNameBufSize] = {0};
    const bool created = ORVEShareSnapCreate(record.get(), snapshot, sizeof(snapshot), attrs.addr()) >= 0;
    if (!created) SnapErrorCodeSet();
    if (ORVEShareSnapCreateLogSet(record.get(), snapshot, "user", created ? 1 : 0) < 0)
        SHARE_LOGE("%s:%d Failed to write create snapshot log for share [%s].[0x%04X %s:%d]", record->szName,
                   ORVE_PLATFORM_ERR);
    if (!created) return AnswerError();
    response->SetSuccess(Json::Value(snapshot));
}

void ShareSnapshotHandler::SnapshotDelete() {
    static const Json::Value rules = ParamRules(kDeleteParams);
    static const char* const kTexts[] = {"name", nullptr};
    const Json::Value snapshots = request->GetParam("snapshots", Json::Value());
    if (!CheckParams(rules, kTexts) || !share_json::AllTexts(snapshots)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    SzList names(QARNCSzListAlloc(kNameListSize));
    if (!names) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    MResult result(QARNCMResultAlloc());
    if (!result) {
        SHARE_LOGE("%s:%d QARNCMResultfailed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    ShareRecord record;
    if (!LookUpShare(request->GetParam("name", Json::Value()).asString(), &record)) return AnswerError();
    for (const auto& snapshot : snapshots)
        if (QARNCSzListPush(names.addr(), snapshot.asCString()) < 0) return AnswerError();

    const int rc = ORVEShareSnapDelete(record.get(), names.get(), result.addr());
    const int lastError = QARNCErrGet();
    if (rc != 0 && Contains(kWholeDeleteFailures, lastError)) {
        SnapErrorCodeSet();
        return AnswerError();
    }
    Json::Value failures(Json::arrayValue);
    const int count = names->nItem;
    if (rc != 0) {
        for (int i = 0; i < count; ++i) {
            int error = 0;
            if (QARNCMResultGetCoreErrorByIndex(result.get(), i, &error) < 0 || error == 0) continue;
            Json::Value failure;
            failure[QARNCSzListGet(names.get(), i)] =
                error == kErrRefused ? SHARE_ERR_SNAPSHOT_DELETE_REFUSED : SHARE_ERR_DEFAULT;
            failures.append(failure);
        }
        // Refused with no item that failed: the refusal is the folder's.
        if (failures.empty()) return AnswerError(MapPlatformError(kSnapErrorMap, lastError, errorCode));
    }
    for (int i = 0; i < count; ++i) {
        int error = 0;
        if (QARNCMResultGetCoreErrorByIndex(result.get(), i, &error) < 0 ||
            ORVEShareSnapDeleteLogSet(record.get(), QARNCSzListGet(names.get(), i), "user", error == 0 ? 1 : 0) < 0)
            SHARE_LOGE("%s:%d Failed to write delete snapshot log for share [%s].[0x%04X %s:%d]", record->szName,
                       ORVE_PLATFORM_ERR);
    }
    response->SetSuccess(failures.empty() ? Json::Value() : failures);
}

void ShareSnapshotHandler::SnapshotEdit() {
    static const Json::Value rules = ParamRules(kEditParams);
    static const char* const kTexts[] = {"name", "snapshot", nullptr};
    if (!CheckParams(rules, kTexts)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    SzHash attrs(QARNCSzHashAlloc(kAttrHashSize));
    if (!attrs) return AnswerError();
    ShareRecord record;
    if (!LookUpShare(request->GetParam("name", Json::Value()).asString(), &record)) return AnswerError();
    Json::Value snapinfo = request->GetParam("snapinfo", Json::Value());
    const std::string snapshot = request->GetParam("snapshot", Json::Value()).asString();
    SnapFillSetParam(snapinfo, attrs.addr());
    if (ORVEShareSnapAttrMultiSet(record.get(), snapshot.c_str(), attrs.get()) < 0) {
        SnapErrorCodeSet();
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}
