// ORVE.Core.Share.Permission set and set_by_user_group: many users or groups on
// one folder, or one user or group on many folders. A folder in ACL mode is
// written one entry at a time (ORVEShareSetAcl); any other folder has its three
// privilege lists merged and stored whole (ORVEShareUpdate).
#include <strings.h>

#include <cstring>
#include <string>

#include "json_read.h"
#include "orve_service.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "permission_vocabulary.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"
#include "share_permission.h"

#undef SHARE_LOG_SOURCE
#define SHARE_LOG_SOURCE "permission.cc"

namespace {

const int kPrivListCapacity = 1024;
const int kPrivHashCapacity = 1024;
const int kFileServices = 8;
const int kAclIdUser = 1;
const int kAclIdGroup = 4;
const char* const kItemFlags[] = {"is_deny", "is_writable", "is_readonly", "is_custom"};

const ParamRule kSetParams[] = {{"name", 4, true},
                                {"user_group_type", 4, true},
                                {"permissions", 12, true},
                                {"is_unite_permission", 5, false},
                                {"is_share_permission", 5, false}};

bool FlagOf(const Json::Value& item, const char* flag) { return share_json::Flag(item, flag); }

// An item of "permissions": a text "name", at least one of the three classic
// flags a boolean, and no flag of another type.
bool IsPermissionItem(const Json::Value& item) {
    if (!share_json::IsText(share_json::Member(item, "name"))) return false;
    bool classic = false;
    for (const char* flag : kItemFlags) {
        const Json::Value& value = share_json::Member(item, flag);
        if (!value.isNull() && !value.isBool()) return false;
        classic = classic || (value.isBool() && strcmp(flag, "is_custom") != 0);
    }
    return classic;
}

// A user or group name that a privilege list can hold as it is: no ",", no
// control character, and a user name that does not begin with "@".
bool IsStorableName(const std::string& name, int kind) {
    if (name.find(',') != std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return IsPermissionGroupKind(kind) || name.empty() || name[0] != '@';
}

// Calls `apply` with each item: a single object is the only item. False at the
// first item that `apply` refuses.
template <typename Apply>
bool ForEachItem(const Json::Value& permissions, Apply apply) {
    if (permissions.isObject()) return apply(permissions);
    for (const Json::Value& item : permissions)
        if (!apply(item)) return false;
    return true;
}

int AclIdType(int kind) { return IsPermissionGroupKind(kind) ? kAclIdGroup : kAclIdUser; }

// The right of an item on the ACL path: the first true flag, "is_custom" first
// when it counts.
int RightOfItem(const Json::Value& item, bool customCounts) {
    static const struct {
        const char* flag;
        int right;
    } kRights[] = {{"is_custom", ORVESHARE_RIGHT_CUSTOM},
                   {"is_deny", ORVESHARE_RIGHT_NA},
                   {"is_writable", ORVESHARE_RIGHT_RW},
                   {"is_readonly", ORVESHARE_RIGHT_RO}};
    for (const auto& entry : kRights) {
        if (entry.right == ORVESHARE_RIGHT_CUSTOM && !customCounts) continue;
        if (FlagOf(item, entry.flag)) return entry.right;
    }
    return ORVESHARE_RIGHT_NONE;
}

// What a failed ORVEShareSetAcl answers: the code and whether it is logged with
// its own text.
struct SetAclFailure {
    int error;
    int code;
    bool logged;
};

// The code of a failed ORVEShareSetAcl, logging as the table says; the default
// failure keeps the code and logs the general line.
template <size_t N>
void MapSetAclFailure(const SetAclFailure (&table)[N], PORVESHARE share, const char* name, int right,
                      int* errorCode) {
    const int error = QARNCErrGet();
    for (const SetAclFailure& row : table) {
        if (row.error != error) continue;
        *errorCode = row.code;
        if (row.logged) SHARE_LOGE("%s:%d Error: ACL is not support for this volume or share name %s.", share->szName);
        return;
    }
    SHARE_LOGE("%s:%d failed to set share[%s] user/group[%s] acl [%d][0x%04X %s:%d]", share->szName, name, right,
               ORVE_PLATFORM_ERR);
}

const SetAclFailure kSetAclFailures[] = {{0xD900, SHARE_ERR_ACL_NOT_SUPPORTED, true}, {0xEF00, SHARE_ERR_ACE, false}};
const SetAclFailure kSetAclByUsrGrpFailures[] = {{0xD900, SHARE_ERR_ACL_NOT_SUPPORTED, false},
                                                 {0xEF00, SHARE_ERR_ACE, false}};

// The code of a failed ORVEShareUpdate, with its log line.
void MapUpdateFailure(PORVESHARE share, int* errorCode) {
    const int error = QARNCErrGet();
    switch (error) {
        case 0x1200:
            *errorCode = SHARE_ERR_BAD_NAME;
            SHARE_LOGE("%s:%d Error: Share name %s is invalid.", share->szName);
            return;
        case 0xBE00:
            *errorCode = SHARE_ERR_BAD_PATH;
            SHARE_LOGE("%s:%d Error: Share path %s is invalid.", share->szPath);
            return;
        case 0xD700:
            *errorCode = SHARE_ERR_ACL_NOT_SUPPORTED;
            SHARE_LOGE("%s:%d Error: ACL is not support for this volume or share name %s.", share->szName);
            return;
        case 0xE800:
            *errorCode = SHARE_ERR_ENC_NOT_SUPPORTED;
            SHARE_LOGE("%s:%d Error: %s Encrtyption is not support.", share->szName);
            return;
        default:
            SHARE_LOGE("%s:%d Error: share create failed.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
    }
}

}  // namespace

bool SharePermission::CheckSetSharePermissionParam(std::string& name, int& kind, Json::Value& permissions) {
    static const Json::Value rules = ParamRules(kSetParams);
    std::string word;
    permissions = request->GetParam("permissions", Json::Value());
    const bool itemsOk = (permissions.isObject() || permissions.isArray()) &&
                         ForEachItem(permissions, [](const Json::Value& item) { return IsPermissionItem(item); });
    if (!ParameterChecker::check(request, rules) || !itemsOk || !ReadTextParam(request, "name", "", &name) ||
        !ReadTextParam(request, "user_group_type", "", &word)) {
        SHARE_LOGE("%s:%d bad parameters");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    FillUsrGrpType(word, kind);
    // The user or group names that reach a privilege list: the request's name in
    // set_by_user_group, the items' names in set.
    const int userKind = kind;
    const bool namesOk =
        request->GetAPIMethod() == "set_by_user_group"
            ? IsStorableName(name, userKind)
            : ForEachItem(permissions, [userKind](const Json::Value& item) {
                  return IsStorableName(item["name"].asString(), userKind);
              });
    if (!namesOk) {
        SHARE_LOGE("%s:%d a user or group name holds \",\", a control character or a leading \"@\"");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    return true;
}

void SharePermission::SetSharePermission() {
    std::string name;
    int kind = PERM_LOCAL_USER;
    Json::Value permissions;
    if (!CheckSetSharePermissionParam(name, kind, permissions)) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    ShareRecord share;
    if (!LoadPermissionShare(name.c_str(), &share, &errorCode)) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    ORVEMOUNTVOLINFO volume;
    if (ORVEMountVolInfoGet(share->szPath, &volume) < 0 || volume.status == 0) {
        SHARE_LOGE("%s:%d can't found volume path %s[0x%04X %s:%d]", share->szPath, ORVE_PLATFORM_ERR);
        response->SetError(errorCode = SHARE_ERR_VOLUME, Json::Value());
        return;
    }
    if (volume.writable == 0) {
        SHARE_LOGE("%s:%d volume readonly %s[0x%04X %s:%d]", share->szPath, ORVE_PLATFORM_ERR);
        response->SetError(errorCode = SHARE_ERR_VOLUME_READONLY, Json::Value());
        return;
    }
    if (request->HasParam("is_unite_permission"))
        QARNShareIsSkipSmbPermSet(share.get(), share_json::BoolOr(request->GetParam("is_unite_permission", true),
                                                                  true) ? 0 : 1);
    const bool sharePermission = share_json::BoolOr(request->GetParam("is_share_permission", false), false);
    const bool written = (share->fStatus & ORVESHARE_STATUS_ACL_MODE) && !sharePermission
                             ? SetAllACLModeShare(share.get(), kind, permissions)
                             : SetSharePriv(share.get(), permissions, kind);
    if (!written) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    Json::Value result(Json::objectValue);
    if (ShareHandler::CheckShareIsAnonymousRoot(name.c_str())) {
        share.reset();
        if (!LoadPermissionShare(name.c_str(), &share, &errorCode)) {
            response->SetError(errorCode, Json::Value());
            return;
        }
        if (QARNShareUserRightGet(kPermFtpUser, share.get()) == ORVESHARE_RIGHT_NA)
            result["is_ftp_anonymous_chroot_conflict"] = true;
    }
    share.reset();
    ORVEServiceTypeReload(kFileServices);
    response->SetSuccess(result.empty() ? Json::Value() : result);
}

bool SharePermission::SetAllACLModeShare(PORVESHARE share, int kind, const Json::Value& permissions) {
    return ForEachItem(permissions, [&](const Json::Value& item) {
        const std::string name = share_json::StringOr(share_json::Member(item, "name"), "");
        const int right = RightOfItem(item, true);
        if (ORVEShareSetAcl(share, AclIdType(kind), name.c_str(), right) >= 0) return true;
        MapSetAclFailure(kSetAclFailures, share, name.c_str(), right, &errorCode);
        return false;
    });
}

bool SharePermission::SetSharePriv(PORVESHARE share, const Json::Value& permissions, int kind) {
    SzList readOnly(QARNCSzListAlloc(kPrivListCapacity)), readWrite(QARNCSzListAlloc(kPrivListCapacity)),
        noAccess(QARNCSzListAlloc(kPrivListCapacity));
    if (!readOnly || !readWrite || !noAccess) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (!EnumShareUsrGrp(share, readOnly.addr(), readWrite.addr(), noAccess.addr())) {
        SHARE_LOGE("%s:%d failed to get share %s permission", share ? share->szName : "");
        return false;
    }
    SzHash noAccessHash(QARNCSzHashAlloc(kPrivHashCapacity)), readWriteHash(QARNCSzHashAlloc(kPrivHashCapacity)),
        readOnlyHash(QARNCSzHashAlloc(kPrivHashCapacity));
    if (!noAccessHash || !readWriteHash || !readOnlyHash) {
        SHARE_LOGE("%s:%d QARNCSzHashAlloc failed [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (!FillListtoHash(noAccess.get(), noAccessHash.addr()) || !FillListtoHash(readOnly.get(), readOnlyHash.addr()) ||
        !FillListtoHash(readWrite.get(), readWriteHash.addr())) {
        SHARE_LOGE("%s:%d failed to transfer list to hash");
        return false;
    }
    if (!ForEachItem(permissions, [&](const Json::Value& item) {
            return FillSharePermission(item, kind, noAccessHash.addr(), readWriteHash.addr(), readOnlyHash.addr());
        }))
        return false;
    std::string noAccessText, readWriteText, readOnlyText;
    if (!TransferHashVal2String(noAccessHash.get(), noAccessText) ||
        !TransferHashVal2String(readWriteHash.get(), readWriteText) ||
        !TransferHashVal2String(readOnlyHash.get(), readOnlyText)) {
        SHARE_LOGE("%s:%d failed to transfer hash into string[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (QARNSharePrivListSet(share, noAccessText.c_str(), readWriteText.c_str(), readOnlyText.c_str()) < 0) {
        SHARE_LOGE("%s:%d failed to set share permission[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (ORVEShareUpdate(share) >= 0) return true;
    MapUpdateFailure(share, &errorCode);
    return false;
}

bool SharePermission::FillSharePermission(const Json::Value& item, int kind, PQARNSZHASH* noAccess,
                                          PQARNSZHASH* readWrite, PQARNSZHASH* readOnly) {
    if (!noAccess || !readWrite || !readOnly || !*noAccess || !*readWrite || !*readOnly) return false;
    std::string name = share_json::StringOr(share_json::Member(item, "name"), "");
    // The pseudo user by the name the listings show is its entry "ftp".
    if (kind == PERM_SYSTEM && strcasecmp(name.c_str(), kPermFtpShownName) == 0) name = kPermFtpUser;
    const std::string text = (IsPermissionGroupKind(kind) ? "@" : "") + name;
    char key[kPermGroupNameBuf] = {0};
    if (QARNCUnicodeUTF8StrUpper(text.c_str(), key, sizeof(key)) < 0) {
        SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper [%s] failed. [0x%04X %s:%d]", text.c_str(), ORVE_PLATFORM_ERR);
        return false;
    }
    for (PQARNSZHASH* hash : {noAccess, readWrite, readOnly}) QARNCSzHashRemoveKey(*hash, key);
    const std::pair<const char*, PQARNSZHASH*> order[] = {
        {"is_deny", noAccess}, {"is_writable", readWrite}, {"is_readonly", readOnly}};
    for (const auto& entry : order) {
        if (!FlagOf(item, entry.first)) continue;
        if (QARNCSzHashSetValue(entry.second, key, text.c_str()) < 0) {
            SHARE_LOGE("%s:%d QARNCSzHashSetValue failed [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            return false;
        }
        break;
    }
    return true;
}

bool SharePermission::FillListtoHash(PQARNSZLIST list, PQARNSZHASH* hash) {
    if (!list || !hash || !*hash) {
        SHARE_LOGE("%s:%d bad parameters");
        return false;
    }
    for (int i = 0; i < list->nItem; ++i) {
        const char* entry = QARNCSzListGet(list, i);
        if (!entry) continue;
        char key[kPermGroupNameBuf] = {0};
        if (QARNCUnicodeUTF8StrUpper(entry, key, sizeof(key)) < 0) {
            SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper [%s] failed [0x%04X %s:%d]", entry, ORVE_PLATFORM_ERR);
            continue;
        }
        if (QARNCSzHashSetValue(hash, key, entry) < 0)
            SHARE_LOGE("%s:%d QARNCSzHashSetValue failed [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
    }
    return true;
}

bool SharePermission::TransferHashVal2String(PQARNSZHASH hash, std::string& text) {
    if (!hash) return false;
    for (int i = 0; i < hash->nSlot; ++i) {
        const QARNSZHASH_SLOT& slot = hash->pSlots[i];
        if (!slot.szKey || !slot.szValue) continue;
        if (!text.empty()) text += ",";
        text += slot.szValue;
    }
    return true;
}

void SharePermission::SetSharePermissioniByUsrGrp() {
    std::string name;
    int kind = PERM_LOCAL_USER;
    Json::Value permissions;
    if (!CheckSetSharePermissionParam(name, kind, permissions)) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    if (permissions.isObject()) {
        if (!SetSingleSharePermissionByUsrGrp(name, kind, permissions)) {
            response->SetError(errorCode, Json::Value());
            return;
        }
    } else {
        for (const Json::Value& item : permissions) {
            if (SetSingleSharePermissionByUsrGrp(name, kind, item)) continue;
            Json::Value detail(Json::objectValue);
            detail["fail_share"] = item["name"];
            response->SetError(errorCode, detail);
            return;
        }
    }
    ORVEServiceTypeReload(kFileServices);
    response->SetSuccess(Json::Value());
}

bool SharePermission::SetSingleSharePermissionByUsrGrp(const std::string& name, int kind, const Json::Value& item) {
    const std::string folder = share_json::StringOr(share_json::Member(item, "name"), "");
    ShareRecord share;
    if (!LoadPermissionShare(folder.c_str(), &share, &errorCode)) return false;
    if (share->fStatus & ORVESHARE_STATUS_ACL_MODE) return SetAllACLModeShareByUsrGrp(share.get(), item, kind, name);
    return SetSharePrivByUsrGrp(share.get(), item, kind, name);
}

bool SharePermission::SetAllACLModeShareByUsrGrp(PORVESHARE share, const Json::Value& item, int kind,
                                                 const std::string& name) {
    // Custom counts only as the item's one true flag: custom rights stay as they are.
    bool onlyCustom = FlagOf(item, "is_custom");
    for (const char* flag : {"is_deny", "is_writable", "is_readonly"}) onlyCustom = onlyCustom && !FlagOf(item, flag);
    const int right = RightOfItem(item, onlyCustom);
    if (ORVEShareSetAcl(share, AclIdType(kind), name.c_str(), right) >= 0) return true;
    MapSetAclFailure(kSetAclByUsrGrpFailures, share, name.c_str(), right, &errorCode);
    return false;
}

bool SharePermission::SetSharePrivByUsrGrp(PORVESHARE share, const Json::Value& item, int kind,
                                           const std::string& name) {
    Json::Value single(Json::objectValue);
    single["name"] = name;
    for (const char* flag : {"is_deny", "is_writable", "is_readonly"}) single[flag] = FlagOf(item, flag);
    return SetSharePriv(share, single, kind);
}
