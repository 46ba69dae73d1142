// ORVE.Core.Share delete and validate_delete, and the folder checks they share.
#include <strings.h>

#include <string>

#include "json_read.h"
#include "orve_feasibility.h"
#include "orve_plugmirror.h"
#include "orve_service.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

const int kNameListCapacity = 1024;
const int kServiceListCapacity = 1024;
const int kDisplayNameBuf = 512;
const int kCopyFolderBuf = 493;
const int kCopyFolderFill = 492;
const int kDeleteFlags = 1;
const int kServiceTypeFile = 8;
const int kServiceByFolder = 2;
const int kErrNoSuchShare = 0x1400;
const int kErrNotBound = 0xD900;
const char kOrveinfo[] = "/etc/orveinfo.conf";

Json::Value AsReply(const Json::Value& object) { return object.empty() ? Json::Value() : object; }

// Loads a folder for one of the checks; on failure logs, stores 402 for a folder
// that does not exist and answers false.
bool LoadForCheck(const std::string& name, ShareRecord& record, int& errorCode) {
    if (ORVEShareGet(name.c_str(), record.addr()) == 0 && record) return true;
    if (QARNCErrGet() == kErrNoSuchShare) {
        errorCode = SHARE_ERR_NOT_EXIST;
        SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
    } else {
        SHARE_LOGE("%s:%d failed to get share[%s] info", name.c_str());
    }
    return false;
}

}  // namespace

bool ShareHandler::CheckDeleteShareParam(Json::Value& names) {
    static const Json::Value rules = [] {
        Json::Value value;
        value["field"]["name"]["type"] = 9;
        value["field"]["name"]["necessary"] = true;
        return value;
    }();
    if (!ParameterChecker::check(request, rules)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    const Json::Value given = request->GetParam("name", Json::Value());
    if (given.isString()) {
        names.append(given);
    } else {
        names = given;
    }
    // Every name must be a text: the check lets arrays of anything through.
    for (const auto& name : names) {
        if (!share_json::IsText(name)) {
            errorCode = SHARE_ERR_BAD_PARAMETER;
            return false;
        }
    }
    return true;
}

bool ShareHandler::CheckIsClusterShare(std::string& name, bool& isCluster) {
    isCluster = false;
    ShareRecord record;
    if (!LoadForCheck(name, record, errorCode)) return false;
    int value = 0;
    if (QARNShareIsClusterGet(record.get(), &value) < 0) {
        SHARE_LOGE("%s:%d Failed to get share [%s] cluster bit [0x%04X %s:%d]", record->szName, ORVE_PLATFORM_ERR);
        return false;
    }
    isCluster = value == 1;
    return true;
}

void ShareHandler::AppendControllableServices(PQARNSZLIST list, bool listUnnamed, Json::Value& names) {
    for (int i = 0; list && i < list->nItem; ++i) {
        const char* service = QARNCSzListGet(list, i);
        if (!service || ORVEServiceIsUserControllable(service) != 1 || QARNServiceIsEnabled(service) != 1) continue;
        char display[kDisplayNameBuf] = "";
        if (QARNServicecfgDisplayNameGet(service, display, sizeof(display)) < 0) {
            SHARE_LOGE("%s:%d Failed to get display name of [%s][0x%04X %s:%d]", service, ORVE_PLATFORM_ERR);
            if (listUnnamed) names.append(service);
            continue;
        }
        names.append(display);
    }
}

bool ShareHandler::IsServiceUsingShare(const std::string& name, Json::Value& out) {
    SzList list(QARNCSzListAlloc(kServiceListCapacity));
    if (!list) return false;
    ORVEServiceResourceReverseTraversal(name.c_str(), kServiceByFolder, list.addr());
    Json::Value services(Json::arrayValue);
    AppendControllableServices(list.get(), false, services);
    if (services.empty()) return false;
    out["share"] = name;
    out["services"] = services;
    return true;
}

bool ShareHandler::CheckDeleteRename(std::string name, Json::Value& warnings) {
    if (strcasecmp(name.c_str(), "homes") != 0 || QARNCFileCheckKeyValue(kOrveinfo, "userHomeEnable", "yes", 0) != 1)
        return true;
    warnings["warning_homes"].append(name);
    return false;
}

void ShareHandler::DeleteShare() {
    Json::Value names(Json::arrayValue);
    Json::Value warnings(Json::objectValue);
    if (!CheckDeleteShareParam(names)) {
        SHARE_LOGE("%s:%d failed to chekc parameter");
        response->SetError(errorCode, Json::Value());
        return;
    }
    if (names.empty()) {
        response->SetSuccess(Json::Value());
        return;
    }
    SzList list(QARNCSzListAlloc(kNameListCapacity));
    if (!list) {
        SHARE_LOGE("%s:%d failed to allocate share name list");
        response->SetError(errorCode, Json::Value());
        return;
    }
    MResult result(QARNCMResultAlloc());
    if (!result) {
        response->SetError(errorCode, Json::Value());
        return;
    }

    for (const auto& value : names) {
        const std::string name = value.asString();
        if (CheckIsExternalShare(name) != 0) {
            warnings["warning_external"].append(name);
        } else if (CheckDeleteRename(name, warnings) && QARNCSzListPush(list.addr(), name.c_str()) < 0) {
            SHARE_LOGE("%s:%d failed to push share [%s] to the name list[0x%04X %s:%d]", name.c_str(),
                       ORVE_PLATFORM_ERR);
            response->SetError(errorCode, Json::Value());
            return;
        }
    }

    if (!ExLock()) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ExLock failed.");
        response->SetError(errorCode, Json::Value());
        return;
    }
    if (ORVEShareDelete(list.get(), kDeleteFlags, result.addr()) < 0) {
        SHARE_LOGE("%s:%d ORVEShareDelete failed.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        response->SetError(errorCode, Json::Value());
        return;
    }

    bool deleted = false;
    for (int i = 0; i < list->nItem; ++i) {
        const char* listed = QARNCSzListGet(list.get(), i);
        const char* name = listed ? listed : "";
        int outcome = 0;
        if (QARNCMResultGetCoreErrorByIndex(result.get(), i, &outcome) < 0) {
            SHARE_LOGE("%s:%d [%s] fatal error for mresult [index=%d].", name, i);
        } else if (outcome == 0) {
            SHARE_LOG(LOG_DEBUG, "%s:%d [%s] Success to delete.", name);
            deleted = true;
        } else {
            SHARE_LOGE("%s:%d [%s] Fail to delete. ", name);
            if (outcome == kErrNoSuchShare) {
                errorCode = SHARE_ERR_NOT_EXIST;
                SHARE_LOGE("%s:%d reason: no such share.");
            } else {
                SHARE_LOGE("%s:%d error code:[0x%x]", outcome);
            }
        }
    }
    ORVEServiceTypeReload(kServiceTypeFile);

    if (deleted)
        response->SetSuccess(AsReply(warnings));
    else
        response->SetError(errorCode, Json::Value());
}
