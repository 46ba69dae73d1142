// ORVE.Core.Share.Snapshot check_shareconf, set_share_conf and get_share_conf:
// whether a snapshot holds the folder's saved settings, and the folder's
// snapshot browsing and local time format of snapshot names.
#include <cstring>
#include <set>
#include <string>

#include "json_read.h"
#include "orve_snapshot.h"
#include "param_rules.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_snapshot_handler.h"

namespace {

const int kConfBufSize = 1024;
const char kBrowsing[] = "enable_snapshot_browsing";
const char kLocalTime[] = "snapshot_local_time_format";
const char kLocalTimeKey[] = "local_time_format";

const ParamRule kCheckParams[] = {{"name", 4, true}, {"snapshot", 4, true}};
const ParamRule kSetParams[] = {{"name", 4, true}, {"sharesnapinfo", 7, true}};
const ParamRule kGetParams[] = {{"name", 4, true}, {"sharesnapinfo", 8, true}};

}  // namespace

void ShareSnapshotHandler::CheckRestoreShareConfig() {
    static const Json::Value rules = ParamRules(kCheckParams);
    static const char* const kTexts[] = {"name", "snapshot", nullptr};
    if (!CheckParams(rules, kTexts)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    const std::string snapshot = request->GetParam("snapshot", Json::Value()).asString();
    ShareRecord record;
    if (!LookUpShare(request->GetParam("name", Json::Value()).asString(), &record)) return AnswerError();
    const int held = ORVEShareSnapHasShareInfoFile(record.get(), snapshot.c_str());
    if (held < 0) return AnswerError(SHARE_ERR_SNAPSHOT_SHARECONF);
    Json::Value reply(Json::objectValue);
    reply["result"] = held == 1;
    response->SetSuccess(reply);
}

void ShareSnapshotHandler::SnapshotShareConfSet() {
    static const Json::Value rules = ParamRules(kSetParams);
    static const char* const kTexts[] = {"name", nullptr};
    const Json::Value info = request->GetParam("sharesnapinfo", Json::Value());
    const Json::Value& browsing = share_json::Member(info, kBrowsing);
    const Json::Value& localTime = share_json::Member(info, kLocalTime);
    if (!CheckParams(rules, kTexts) || (!browsing.isNull() && !browsing.isBool()) ||
        (!localTime.isNull() && !localTime.isBool()))
        return AnswerError(SHARE_ERR_BAD_PARAMETER);
    ShareRecord record;
    if (!LookUpShare(request->GetParam("name", Json::Value()).asString(), &record, Lookup::kVariant))
        return AnswerError();

    if (browsing.isBool()) {
        if (browsing.asBool() && ORVEShareSnapBind(record.get()) < 0) {
            SHARE_LOGE("%s:%d Failed to bind mount share(%s) snapshot directory", record->szName);
            return AnswerError();
        }
        if (!browsing.asBool() && ORVEShareSnapUnbind(record.get()) < 0) {
            SHARE_LOGE("%s:%d Failed to unbind share(%s) snapshot directory", record->szName);
            return AnswerError();
        }
    }
    if (localTime.isBool() &&
        ORVEShareSnapConfSet(record->szName, kLocalTimeKey, localTime.asBool() ? "true" : "false") < 0) {
        SHARE_LOGE("%s:%d Failed to set snapshot local time format[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

void ShareSnapshotHandler::SnapshotShareConfGet() {
    static const Json::Value rules = ParamRules(kGetParams);
    static const char* const kTexts[] = {"name", nullptr};
    const Json::Value wanted = request->GetParam("sharesnapinfo", Json::Value());
    if (!CheckParams(rules, kTexts)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    std::set<std::string> keys;
    for (const auto& key : wanted) {
        if (!share_json::IsText(key)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
        keys.insert(key.asString());
    }
    ShareRecord record;
    if (!LookUpShare(request->GetParam("name", Json::Value()).asString(), &record, Lookup::kVariant))
        return AnswerError();

    Json::Value reply;
    if (keys.count(kBrowsing)) reply[kBrowsing] = (record->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING) != 0;
    if (keys.count(kLocalTime)) {
        char text[kConfBufSize] = {0};
        reply[kLocalTime] =
            ORVEShareSnapConfGet(record->szName, kLocalTimeKey, text, sizeof(text)) == 1 && strcmp(text, "true") == 0;
    }
    response->SetSuccess(reply);
}
