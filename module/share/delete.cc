// ORVE.Core.Share delete and validate_delete, and the folder checks they share.
#include <strings.h>

#include <cstring>
#include <string>

#include "json_read.h"
#include "feasibility.h"
#include "orve_plugmirror.h"
#include "orve_service.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "platform_error.h"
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
const int kErrNotBound = 0xD900;
const char kOrveinfo[] = "/etc/orveinfo.conf";

const ParamRule kDeleteParams[] = {{"name", 9, true}};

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

// The copy services whose destination folder validate_delete reports.
struct CopyService {
    const char* conf;  // the configuration value that switches the check on
    int kind;
    const char* defaultKey;
    const char* destinationKey;
};

const CopyService kCopyServices[] = {
    {"cardmirror", PLUGMIRROR_KIND_SD, "warning_sd_default_destination", "warning_sd_destination"},
    {"plugmirror", PLUGMIRROR_KIND_USB, "warning_usb_default_destination", "warning_usb_destination"},
};

// When `name` is the destination of the copy service, writes its warnings (and
// that of its default folder when that exists under another name) and answers true.
bool WarnCopyDestination(const CopyService& service, const std::string& name, Json::Value& warnings) {
    char destination[kCopyFolderBuf] = "";
    if (PlugMirrorGetDestFolder(service.kind, destination, kCopyFolderFill) != 0) return false;
    if (strcasecmp(name.c_str(), destination) != 0) return false;
    char defaultFolder[kCopyFolderBuf] = "";
    if (PlugMirrorCheckDefFolderExist(service.kind, defaultFolder, kCopyFolderFill, 0) > 0 &&
        QARNCUnicodeUTF8StrCaseCmp(defaultFolder, destination) != 0)
        warnings[service.defaultKey] = defaultFolder;
    warnings[service.destinationKey] = name;
    return true;
}

}  // namespace

bool ShareHandler::CheckDeleteShareParam(Json::Value& names) {
    static const Json::Value rules = ParamRules(kDeleteParams);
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
    if (!share_json::AllTexts(names)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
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

bool ShareHandler::CheckShareHasMountPoint(std::string& name, bool& has) {
    has = false;
    if (CheckIsExternalShare(name) != 0) return true;
    ShareRecord record;
    if (!LoadForCheck(name, record, errorCode)) return false;

    // The folder's own snapshot directory is bound inside it: unbind it so that
    // it does not count, and bind it again afterwards.
    const int unbound = ORVEShareSnapUnbind(record.get());
    if (unbound < 0 && QARNCErrGet() != kErrNotBound) {
        SHARE_LOGE("%s:%d Failed to unbind share [%s] snapshot direcotry [0x%04X %s:%d]", record->szName,
                   ORVE_PLATFORM_ERR);
        return false;
    }
    bool tested = true;
    const int mounted = ORVEFSHasMountPoint(record->szPath);
    if (mounted < 0) {
        SHARE_LOGE("%s:%d Fail to check ORVEFSHasMountPoint(%s)[0x%04X %s:%d]", record->szPath, ORVE_PLATFORM_ERR);
        tested = false;
    } else if (mounted == 1 && !(record->fStatus & ORVESHARE_STATUS_ENCRYPTED)) {
        has = true;
        SHARE_LOGE("%s:%d the share[%s] is someone's mount point", name.c_str());
    }
    if (unbound == 1 && ORVEShareSnapBind(record.get()) != 0 && QARNCErrGet() != kErrNotBound)
        SHARE_LOGE("%s:%d Failed to bind mount share [%s] snapshot directory [0x%04X %s:%d]", record->szName,
                   ORVE_PLATFORM_ERR);
    return tested;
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

bool ShareHandler::ExamineDeletion(std::string name, Json::Value& warnings) {
    int exists = 0;
    if (QARNShareIsExist(name.c_str(), &exists) == 0 && exists == 0) return false;

    bool isCluster = false;
    if (!CheckIsClusterShare(name, isCluster))
        SHARE_LOGE("%s:%d failed to check share[%s] is cluster or not", name.c_str());
    if (isCluster) {
        warnings["warning_cluster_share"].append(name);
        return true;
    }
    bool mounted = false;
    if (!CheckShareHasMountPoint(name, mounted))
        SHARE_LOGE("%s:%d failed to check share[%s] have mount point or not", name.c_str());
    if (mounted) {
        warnings["warning_mount_point"].append(name);
        return true;
    }
    if (CheckIsExternalShare(name) != 0) {
        warnings["warning_external"].append(name);
        return true;
    }
    if (!CheckDeleteRename(name, warnings)) return true;
    if (CheckShareIsAnonymousRoot(name.c_str())) {
        warnings["warning_ftp_anonymousroot"].append(name);
        return true;
    }

    // Informational warnings from here on.
    for (const CopyService& service : kCopyServices)
        if (strcasecmp(conf.Def(service.conf, "").c_str(), "yes") == 0 && WarnCopyDestination(service, name, warnings))
            return false;
    Json::Value services;
    if (IsServiceUsingShare(name, services)) {
        warnings["warning_disable_service"].append(services);
        return false;
    }
    if (CheckFeasibility(warnings, FEASIBILITY_DELETE, name.c_str(), nullptr, nullptr) == -1)
        SHARE_LOGE("%s:%d Feasibility check share delete [%s] internal error.", name.c_str());
    return false;
}

void ShareHandler::PreActionDeteleteShare() {
    Json::Value names(Json::arrayValue);
    if (!CheckDeleteShareParam(names)) {
        SHARE_LOGE("%s:%d failed to chekc parameter");
        response->SetError(SHARE_ERR_DEFAULT, Json::Value());
        return;
    }
    Json::Value warnings(Json::objectValue);
    bool blocked = false;
    for (const auto& name : names) blocked = ExamineDeletion(name.asString(), warnings) || blocked;
    if (blocked)
        response->SetError(SHARE_ERR_DELETE_BLOCKED, warnings);
    else
        response->SetSuccess(AsReply(warnings));
}
