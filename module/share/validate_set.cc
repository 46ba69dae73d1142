// ORVE.Core.Share validate_set, and the decisions that set shares with it.
#include <cstring>
#include <string>

#include "json_read.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

const int kNewPathBuf = 4095;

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
