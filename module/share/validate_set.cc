// ORVE.Core.Share validate_set, and the decisions that set shares with it.
#include <strings.h>

#include <cstring>
#include <string>

#include "feasibility.h"
#include "json_read.h"
#include "orve_service.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

const int kNewPathBuf = 4095;
const int kServiceListCapacity = 1024;
const int kServiceByFolder = 2;

// A volume path without its trailing separators ("/volume1/" -> "/volume1").
std::string VolumeKey(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

}  // namespace

bool ShareHandler::IsSameVolume(const std::string& a, const std::string& b) { return VolumeKey(a) == VolumeKey(b); }

const char* ShareHandler::EncryptionConversion(const Json::Value& shareinfo, int state) {
    const Json::Value& encryption = share_json::Member(shareinfo, "encryption");
    if (!encryption.isBool()) return "";
    if (encryption.asBool()) return state != 1 ? "encryption" : "";
    return state != 0 ? "decryption" : "";
}

bool ShareHandler::DoesServiceNeedPause(const std::string& name, const Json::Value& shareinfo) {
    if (share_json::StringOr(share_json::Member(shareinfo, "name"), "") != name) return true;
    ShareRecord record;
    if (ORVEShareGet(name.c_str(), record.addr()) < 0 || !record) {
        SHARE_LOGE("%s:%d ORVEShareGet(%s) failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        return false;
    }
    // A path that cannot be computed stays empty and so differs.
    char newPath[kNewPathBuf] = "";
    const std::string volume = VolumeKey(share_json::StringOr(share_json::Member(shareinfo, "vol_path"), ""));
    ORVEShareGetNewSharePath(record.get(), volume.c_str(), newPath, sizeof(newPath));
    const char* path = QARNSharePathGet(record.get());
    if (strcmp(newPath, path ? path : "") != 0) return true;
    int state = 0;
    if (QARNShareIsEncryptionGet(record.get(), &state) < 0) return false;
    return EncryptionConversion(shareinfo, state)[0] != '\0';
}

bool ShareHandler::IsNetbackupInUse(const std::string& name) {
    return strcasecmp(name.c_str(), "netbackup") == 0 && QARNServiceIsEnabled("rsyncd") > 0 &&
           strcasecmp(conf.Def("netbkp", "no").c_str(), "yes") == 0;
}

void ShareHandler::PreActionUpdateShare() {
    Json::Value result;
    Json::Value warnings(Json::objectValue);
    Json::Value shareinfo;
    std::string name;
    SzList services(QARNCSzListAlloc(kServiceListCapacity));
    auto fail = [&] { response->SetError(errorCode, warnings.empty() ? Json::Value() : warnings); };
    if (!services) {
        SHARE_LOGE("%s:%d Alloc list failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return fail();
    }
    if (!CheckShareParam(name, shareinfo)) return fail();

    const std::string newName = share_json::StringOr(share_json::Member(shareinfo, "name"), "");
    if (newName != name) {
        if (!CheckDeleteRename(name, warnings)) return fail();
        if (IsNetbackupInUse(name)) {
            warnings["warning_package"].append("netbackup");
            warnings["warning_disable_package"].append("netbackup");
            return fail();
        }
        if (CheckFeasibility(result, FEASIBILITY_RENAME, name.c_str(), newName.c_str(), nullptr) == -1) {
            SHARE_LOGE("%s:%d Feasibility check share rename [%s] internal error.", name.c_str());
            return fail();
        }
    }
    if (!DoesServiceNeedPause(name, shareinfo)) return response->SetSuccess(result);

    if (ORVEServiceResourceReverseTraversal(name.c_str(), kServiceByFolder, services.addr()) != 0) {
        SHARE_LOGE("%s:%d Service Resource Traversal [%s] failed[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        return fail();
    }
    Json::Value paused(Json::arrayValue);
    AppendControllableServices(services.get(), true, paused);
    if (!paused.empty()) result["warning_pause_service"] = paused;

    bool dropsSnapshots = false;
    const Json::Value& volPath = share_json::Member(shareinfo, "vol_path");
    if (share_json::IsText(volPath)) {
        ShareRecord record;
        ORVEVOLUME volume = {};
        if (ORVEShareGet(name.c_str(), record.addr()) < 0 || !record) {
            SHARE_LOGE("%s:%d failed to ORVEShareGet [%s][0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        } else if (VolumePathParseEx(record->szPath, &volume) < 0) {
            SHARE_LOGE("%s:%d failed to get volume info of %s[0x%04X %s:%d]", record->szPath, ORVE_PLATFORM_ERR);
        } else if (!IsSameVolume(volPath.asString(), volume.szVolPath)) {
            if (CheckFeasibility(result, FEASIBILITY_MOVE, name.c_str(), volume.szVolPath,
                                 volPath.asCString()) == -1) {
                SHARE_LOGE("%s:%d Feasibility check share move [%s] internal error.", name.c_str());
                return fail();
            }
            dropsSnapshots = true;
        }
    }

    if (share_json::Member(shareinfo, "encryption").isBool()) {
        ShareRecord record;
        int state = 0;
        if (ORVEShareGet(name.c_str(), record.addr()) < 0 || !record) {
            SHARE_LOGE("%s:%d failed to ORVEShareGet [%s][0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        } else if (QARNShareIsEncryptionGet(record.get(), &state) >= 0) {
            const char* conversion = EncryptionConversion(shareinfo, state);
            if (*conversion) {
                if (CheckFeasibility(result, FEASIBILITY_TRANSFORM, name.c_str(), conversion, nullptr) == -1) {
                    SHARE_LOGE("%s:%d Feasibility check share transform [%s] internal error.", name.c_str());
                    return fail();
                }
                if (strcmp(conversion, "encryption") == 0) result["warning_share_encryption"] = true;
                dropsSnapshots = true;
            }
        }
    }

    if (dropsSnapshots && CheckFeasibility(result, FEASIBILITY_SNAPSHOT_DROP, name.c_str(), nullptr, nullptr) == -1) {
        SHARE_LOGE("%s:%d Feasibility check share snapshot drop [%s] internal error.", name.c_str());
        return fail();
    }
    response->SetSuccess(result);
}
