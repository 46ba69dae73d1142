// ORVE.Core.Share.Permission list: the permission that the users or groups of one
// kind have on one folder, from the user and group database ("all") or from the
// folder's own permission lists (a filtered listing).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "json_read.h"
#include "orve_user.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "permission_vocabulary.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_permission.h"

#undef SHARE_LOG_SOURCE
// Answers with one page of users or groups and the permission each has on a folder.
// ListSharePermission lets CheckListShareParam turn the request into the object `param`, takes the
// lock, loads the folder and calls EnumUsrGrpPermission; the later steps read their settings from
// `param` and leave "items" and "total" in it. For the type "all" the account database supplies
// the page and the names are then looked up in the folder's lists. For the other types the
// folder's lists supply the names, which are filtered and paged here. Steps that know a precise
// reason for a failure put it in errorCode before returning false.
#define SHARE_LOG_SOURCE "permission.cc"

namespace {

const int kPermListCapacity = 1024;
const int kAllNameListCapacity = 512;
const int kWorkgroupBuf = 128;
const int kErrDomainBuilding = 0xE500;
const int kErrAclUnreadable = 0xD900;

// "permission_type": the code, and the flag of the items of one list.
enum PermissionType : int {
    // The codes look like bits, and 15 is 1 + 2 + 4 + 8, but the code below compares them for
    // equality only, so a sum such as 3 would select no list.
    PERM_TYPE_ALL = 0,
    PERM_TYPE_DENY = 1,
    PERM_TYPE_WRITABLE = 2,
    PERM_TYPE_READONLY = 4,
    PERM_TYPE_CUSTOM = 8,
    PERM_TYPE_ANY = 15,
};

// A null flag means that the type alone does not tell an item's permission; it is then found by
// searching the lists for the name.
const struct {
    const char* word;
    int code;
    const char* flag;
} kPermissionTypes[] = {{"all", PERM_TYPE_ALL, nullptr},         {"deny", PERM_TYPE_DENY, "is_deny"},
                        {"writable", PERM_TYPE_WRITABLE, "is_writable"}, {"readonly", PERM_TYPE_READONLY, "is_readonly"},
                        {"custom", PERM_TYPE_CUSTOM, "is_custom"},  {"any", PERM_TYPE_ANY, nullptr}};

const ParamRule kListParams[] = {{"name", 4, true},          {"user_group_type", 4, true},
                                 {"limit", 1, false},        {"offset", 1, false},
                                 {"substr", 4, false},       {"domain", 4, false},
                                 {"with_inherit", 5, false}, {"is_unite_permission", 5, false},
                                 {"permission_type", 4, false}};

int IntOf(const Json::Value& param, const char* key) {
    // A missing key reads as 0, which is also the code of "all" and a limit of no items, so
    // CheckListShareParam has to fill `param` before this is used.
    return static_cast<int>(share_json::Int64Or(share_json::Member(param, key), 0));
}

std::string TextOf(const Json::Value& param, const char* key) {
    return share_json::StringOr(share_json::Member(param, key), "");
}

// A new item: the name, the four permission flags false and "is_admin".
Json::Value NewItem(const char* name, int kind) {
    Json::Value item(Json::objectValue);
    item["name"] = name;
    item["is_readonly"] = false;
    item["is_writable"] = false;
    item["is_deny"] = false;
    item["is_custom"] = false;
    // A group is tested for being an administrators' group, a user for being a member of one. Only
    // the answer 1 counts, so a failed test gives false.
    item["is_admin"] = IsPermissionGroupKind(kind) ? ORVEGroupIsAdminGroup(name) == 1
                                                   : QARNGroupIsAdminGroupMem(name, 0) == 1;
    return item;
}

// One permission list and the item flag it gives.
struct FlagList {
    PQARNSZLIST list;
    const char* flag;
};

// Sets the flag of the first list (in the given order) that names `name`.
template <size_t N>
void SetFirstFlag(const FlagList (&lists)[N], int kind, const char* name, Json::Value& item) {
    // At most one flag is set. A name that stands in several lists gets the flag of the earliest,
    // so the order of the array decides the result, and the two listings below use different
    // orders.
    for (const FlagList& entry : lists) {
        if (!SharePermission::isInPermissionList(kind, name, entry.list)) continue;
        item[entry.flag] = true;
        return;
    }
}

// "inherit" of a user's item from its groups; false (logged by the caller) when
// the user's groups cannot be had.
bool FillInherit(const char* name, PORVESHARE share, const Json::Value& param, bool aclMode, PQARNSZLIST custom,
                 PQARNSZLIST noAccess, PQARNSZLIST readWrite, PQARNSZLIST readOnly, Json::Value& item) {
    // The hash holds the user's groups and is released on return. On failure `item` is left
    // unchanged and the caller decides what to do with it.
    SzHash groups(QARNGroupInfoHashGet(name, 1, 1));
    if (!groups) return false;
    if (aclMode)
        FillAclInheritPermission(groups.get(), share, item, TextOf(param, "name").c_str());
    else
        FillPrivInheritPermission(custom, noAccess, readWrite, readOnly, groups.get(), item);
    return true;
}

// The name kind a name has (after the "@" of a group): 2 domain, 8 directory,
// 1 local.
int NameKind(const char* name) {
    // The backslash is tested first, so a name holding both signs, such as "CORP\ann@lab", counts
    // as a domain name.
    if (strchr(name, '\\')) return 2;
    if (strchr(name, '@')) return 8;
    return 1;
}

// Gives the value NameKind must return for a name to belong to this kind; the numbers of the two
// functions have to stay the same. Local and system accounts share the value 1.
int WantedNameKind(int kind) {
    if (kind == PERM_DOMAIN_USER || kind == PERM_DOMAIN_GROUP) return 2;
    if (kind == PERM_LDAP_USER || kind == PERM_LDAP_GROUP) return 8;
    return 1;
}

// How a filtered listing of domain names selects them.
enum class DomainMode { kNone, kDomainPrefix, kAnyDomain, kWorkgroup, kUnit };

}  // namespace

void SharePermission::ListSharePermission() {
    Json::Value param(Json::objectValue);
    if (!CheckListShareParam(param)) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    const int kind = IntOf(param, "user_group_type");
    // Asked before the lock is taken, so a request that has to be refused while the database is
    // being built does not wait for the lock or load the folder.
    if ((kind == PERM_DOMAIN_USER || kind == PERM_DOMAIN_GROUP) && ORVEWinsIsDbBuilding() != 0) {
        SHARE_LOGE("%s:%d the domain database is being built");
        response->SetError(errorCode = SHARE_ERR_DOMAIN_BUILDING, Json::Value());
        return;
    }
    // The lock comes before the folder is loaded, so that the record and the lists taken from it
    // are read under the lock.
    if (!ShLock()) {
        SHARE_LOGE("%s:%d ShLock failed.");
        response->SetError(errorCode = SHARE_ERR_LOCK, Json::Value());
        return;
    }
    const std::string name = TextOf(param, "name");
    ShareRecord share;
    if (!LoadPermissionShare(name.c_str(), &share, &errorCode)) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    // Created here because the fill functions only append: a listing without a match then answers
    // with an empty array and not with null.
    param["items"] = Json::Value(Json::arrayValue);
    if (!EnumUsrGrpPermission(param, share.get())) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    // `param` also holds the request's own values, so the reply is built anew from the two results
    // alone.
    Json::Value reply(Json::objectValue);
    reply["items"] = std::move(param["items"]);
    reply["total"] = param["total"];
    response->SetSuccess(std::move(reply));
}

bool SharePermission::CheckListShareParam(Json::Value& param) {
    // Built on the first call and kept, since the rules do not depend on the request.
    static const Json::Value rules = ParamRules(kListParams);
    std::string name, word, substr, domain, type;
    // The rules are checked first, then each text is read; the first failure ends the chain, and
    // all of them answer with the same error code. A missing "permission_type" becomes "all".
    if (!ParameterChecker::check(request, rules) || !ReadTextParam(request, "name", "", &name) ||
        !ReadTextParam(request, "user_group_type", "", &word) || !ReadTextParam(request, "substr", "", &substr) ||
        !ReadTextParam(request, "domain", "", &domain) || !ReadTextParam(request, "permission_type", "all", &type)) {
        SHARE_LOGE("%s:%d bad parameters");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    param["name"] = name;
    int kind = PERM_LOCAL_USER;
    // An unknown word gives a local user here and is not refused, unlike an unknown
    // "permission_type" further down.
    FillUsrGrpType(word, kind);
    param["user_group_type"] = kind;
    // Domain kinds need a joined domain and directory kinds a bound directory; without it the
    // request is refused here, before the lock or any enumeration.
    if (((kind == PERM_DOMAIN_USER || kind == PERM_DOMAIN_GROUP) && ORVEWinsIsJoined() == 0) ||
        ((kind == PERM_LDAP_USER || kind == PERM_LDAP_GROUP) && ORVELDAPIsBinded() == 0)) {
        SHARE_LOGE("%s:%d user_group_type %s is not available here", word.c_str());
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    // A negative offset becomes 0, which the page loop relies on when it uses the offset as an
    // index.
    param["offset"] = ReadIntParam(request, "offset", 0, 0);
    // -1 stands for no limit; it is the default and also what any lower number becomes.
    param["limit"] = ReadIntParam(request, "limit", -1, -1);
    param["substr"] = substr;
    param["domain"] = domain;
    param["with_inherit"] = share_json::BoolOr(request->GetParam("with_inherit", false), false);
    param["is_unite_permission"] = share_json::BoolOr(request->GetParam("is_unite_permission", false), false);
    for (const auto& entry : kPermissionTypes) {
        if (type != entry.word) continue;
        param["permission_type"] = entry.code;
        return true;
    }
    SHARE_LOGE("%s:%d bad permission_type %s", type.c_str());
    errorCode = SHARE_ERR_BAD_PARAMETER;
    return false;
}

bool SharePermission::EnumUsrGrpPermission(Json::Value& param, PORVESHARE share) {
    if (!share) return false;
    // The four lists belong to this function and are only lent to the functions it calls. `custom`
    // is filled from access control alone and stays empty when the rights come from the folder's
    // strings.
    SzList noAccess(QARNCSzListAlloc(kPermListCapacity)), readWrite(QARNCSzListAlloc(kPermListCapacity)),
        readOnly(QARNCSzListAlloc(kPermListCapacity)), custom(QARNCSzListAlloc(kPermListCapacity));
    if (!noAccess || !readWrite || !readOnly || !custom) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    // Starts as 0, so the folder's strings are used unless the call reports access-control mode.
    int aclMode = 0;
    QARNShareIsWinShareGet(share, &aclMode);
    // "is_unite_permission" makes even a folder in access-control mode read its strings. aclMode
    // itself stays set, so "inherit" is still worked out from the access control.
    if (aclMode && !share_json::Flag(param, "is_unite_permission")) {
        const int mounted = ORVEFSIsInMountTable(share->szPath);
        if (mounted == ORVE_MOUNT_TABLE_MOUNT_POINT || mounted == ORVE_MOUNT_TABLE_INSIDE) {
            SHARE_LOGE("%s:%d share %s path is in the mount table", share->szName);
            errorCode = SHARE_ERR_PATH_MOUNTED;
            return false;
        }
        if (ORVEShareListAcl(share, readOnly.addr(), readWrite.addr(), noAccess.addr(), custom.addr()) < 0) {
            // The platform's last error is read directly after the failed call, before another
            // call can replace it. Other errors keep the code errorCode already has.
            if (QARNCErrGet() == kErrAclUnreadable) errorCode = SHARE_ERR_ACL_NOT_SUPPORTED;
            SHARE_LOGE("%s:%d failed to get share %s acl", share->szName);
            return false;
        }
    } else if (!EnumShareUsrGrp(share, readOnly.addr(), readWrite.addr(), noAccess.addr())) {
        SHARE_LOGE("%s:%d failed to get share %s permission", share->szName);
        return false;
    }
    SzList names(QARNCSzListAlloc(kAllNameListCapacity));
    if (!names) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc(BUFSIZ) failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    // For "all" the names are already one page chosen by the database. For the other types all
    // entries of the folder's lists have to be filtered before a page can be cut from them.
    if (IntOf(param, "permission_type") == PERM_TYPE_ALL) {
        if (!EnumUsrGrpList(param, names.addr())) {
            SHARE_LOGE("%s:%d failed to enum user, group list");
            return false;
        }
        FillUsrGrpPermission(noAccess.get(), readOnly.get(), readWrite.get(), custom.get(), names.get(), share, param,
                             aclMode != 0);
        return true;
    }
    if (!FillUsrGrpPermission(noAccess.get(), readOnly.get(), readWrite.get(), custom.get(), share, param,
                              aclMode != 0)) {
        SHARE_LOGE("%s:%d failed to resolve user/group list [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

// Puts the names of one page into `names` and the size of the whole listing into param["total"].
// Offset, limit and search text go to the enumeration, so the caller must not page the result a
// second time.
bool SharePermission::EnumUsrGrpList(Json::Value& param, PQARNSZLIST* names) {
    if (!names) return false;
    const int offset = IntOf(param, "offset");
    const int limit = IntOf(param, "limit");
    const std::string substr = TextOf(param, "substr");
    const std::string domain = TextOf(param, "domain");
    int total;
    switch (IntOf(param, "user_group_type")) {
        case PERM_LOCAL_GROUP:
            total = QARNGroupInfoEnumBySubstr(QARN_ACCOUNT_LOCAL, nullptr, offset, limit, substr.c_str(), 1,
                                              PushGroupNameCallback, names);
            break;
        case PERM_DOMAIN_USER:
            total = QARNUserInfoEnumBySubstr(QARN_ACCOUNT_DOMAIN, domain.c_str(), offset, limit, substr.c_str(), 1,
                                             PushUserNameCallback, names);
            break;
        case PERM_DOMAIN_GROUP:
            total = QARNGroupInfoEnumBySubstr(QARN_ACCOUNT_DOMAIN, domain.c_str(), offset, limit, substr.c_str(), 1,
                                              PushGroupNameCallback, names);
            break;
        case PERM_LDAP_USER:
            total = QARNUserInfoEnumBySubstr(QARN_ACCOUNT_DIRECTORY, domain.c_str(), offset, limit, substr.c_str(),
                                             1, PushUserNameCallback, names);
            break;
        case PERM_LDAP_GROUP:
            total = QARNGroupInfoEnumBySubstr(QARN_ACCOUNT_DIRECTORY, domain.c_str(), offset, limit, substr.c_str(),
                                              1, PushGroupNameCallback, names);
            break;
        case PERM_SYSTEM:
            // System users go through the function that puts "ftp" in front of the internal users,
            // so its total includes the pseudo user too.
            total = EnumInternalUsersWithFtp(offset, limit, substr, names);
            break;
        // Local users are the default, in line with FillUsrGrpType, which maps unknown words to
        // them.
        default:
            total = QARNUserInfoEnumBySubstr(QARN_ACCOUNT_LOCAL, nullptr, offset, limit, substr.c_str(), 1,
                                             PushUserNameCallback, names);
            break;
    }
    if (total < 0) {
        // The database can start building after the test in ListSharePermission, so the same
        // condition is reported from here as well.
        if (QARNCErrGet() == kErrDomainBuilding) errorCode = SHARE_ERR_DOMAIN_BUILDING;
        return false;
    }
    param["total"] = total;
    return true;
}

bool SharePermission::FillUsrGrpPermission(PQARNSZLIST noAccess, PQARNSZLIST readOnly, PQARNSZLIST readWrite,
                                           PQARNSZLIST custom, PQARNSZLIST names, PORVESHARE share,
                                           Json::Value& param, bool aclMode) {
    if (!noAccess || !readOnly || !readWrite || !custom || !names) return false;
    const int kind = IntOf(param, "user_group_type");
    const bool withInherit = share_json::Flag(param, "with_inherit");
    // Only users have groups to inherit from here: items of groups and of system users keep the
    // "-" set below.
    const bool inheritWorkedOut = kind == PERM_LOCAL_USER || kind == PERM_DOMAIN_USER || kind == PERM_LDAP_USER;
    // Read-only comes first: a name in both the read-only and the no-access list is shown as
    // read-only in this listing.
    const FlagList order[] = {{readOnly, "is_readonly"}, {readWrite, "is_writable"}, {noAccess, "is_deny"},
                              {custom, "is_custom"}};
    Json::Value& items = param["items"];
    for (int i = 0; i < names->nItem; ++i) {
        const char* name = QARNCSzListGet(names, i);
        if (!name) continue;
        Json::Value item = NewItem(name, kind);
        SetFirstFlag(order, kind, name, item);
        if (withInherit) {
            // Set before the groups are asked for, so the key is present for each kind when the
            // request wants it.
            item["inherit"] = "-";
            if (inheritWorkedOut &&
                !FillInherit(name, share, param, aclMode, custom, noAccess, readWrite, readOnly, item)) {
                SHARE_LOGE("%s:%d Failed to get user gid list.");
                // A user whose groups cannot be had is left out of the items; the listing itself
                // goes on.
                continue;
            }
        }
        items.append(std::move(item));
    }
    return true;
}

// Builds the filtered listing in four steps: choose the candidate entries, keep those that fit the
// kind, domain and search text, narrow them to a unit where needed, then cut out the page.
// Filtering comes before paging, because offset and total refer to the filtered names.
bool SharePermission::FillUsrGrpPermission(PQARNSZLIST noAccess, PQARNSZLIST readOnly, PQARNSZLIST readWrite,
                                           PQARNSZLIST custom, PORVESHARE share, Json::Value& param, bool aclMode) {
    if (!noAccess || !readOnly || !readWrite || !custom || !share) return false;
    const int kind = IntOf(param, "user_group_type");
    const bool group = IsPermissionGroupKind(kind);
    const std::string substr = TextOf(param, "substr");
    const std::string domain = TextOf(param, "domain");
    // The search text is upper-cased once here and each name in the loop, so that a plain strstr
    // finds it whatever the letter case.
    char upperSubstr[kPermNameBuf] = {0};
    if (QARNCUnicodeUTF8StrUpper(substr.c_str(), upperSubstr, sizeof(upperSubstr)) < 0) {
        SHARE_LOGE("%s:%d failed to convert search pattern [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }

    // The domain step.
    DomainMode mode = DomainMode::kNone;
    std::string domainPrefix, workgroupPrefix;
    if (kind == PERM_DOMAIN_USER || kind == PERM_DOMAIN_GROUP) {
        // With trusted domains the "domain" value is the name of a domain and is matched as a
        // prefix. Without them it names a unit inside the one domain, which cannot be seen in the
        // name and is filtered after the loop.
        if (ORVEWinIsEnableTrustDomain() != 0) {
            mode = domain.empty() ? DomainMode::kAnyDomain : DomainMode::kDomainPrefix;
            // The backslash belongs to the prefix: "CORP\" fits "CORP\ann" but not "CORP2\ann".
            domainPrefix = domain + "\\";
        } else {
            char workgroup[kWorkgroupBuf] = {0};
            if (ORVEWorkgroupGet(workgroup, sizeof(workgroup)) != 0) return false;
            workgroupPrefix = std::string(workgroup) + "\\";
            mode = domain.empty() ? DomainMode::kWorkgroup : DomainMode::kUnit;
        }
    }
    SzList system;
    if (kind == PERM_SYSTEM) {
        system.reset(QARNCSzListAlloc(kPermListCapacity));
        if (!system) return false;
        // Lets the search in the loop find an internal user whatever the letter case of the
        // folder's entry.
        system->fFlags = QARNSZLIST_FLAG_CASELESS;
        // Offset 0 and limit -1 ask for all internal users that fit the search text, as paging is
        // done on the filtered names at the end.
        if (EnumInternalUsersWithFtp(0, -1, substr, system.addr()) < 0) return false;
    }
    int (*const realName)(const char*, char*, int) = group ? QARNGroupRealNameGet : QARNUserRealNameGet;

    // The candidates.
    SzList merged;
    // Points either to one of the caller's lists or to `merged`, and owns neither; `merged` is
    // declared outside the branch so that it outlives the loop.
    PQARNSZLIST candidates = nullptr;
    const int type = IntOf(param, "permission_type");
    const std::pair<int, PQARNSZLIST> single[] = {
        {PERM_TYPE_DENY, noAccess}, {PERM_TYPE_WRITABLE, readWrite}, {PERM_TYPE_READONLY, readOnly},
        {PERM_TYPE_CUSTOM, custom}};
    for (const auto& entry : single)
        if (entry.first == type) candidates = entry.second;
    if (type == PERM_TYPE_ANY) {
        merged.reset(QARNCSzListAlloc(kPermListCapacity));
        // "any" takes the union of the four lists; the lists themselves stay unchanged and are
        // searched again later for each item's flag.
        if (!merged || QARNCSzListOr(merged.addr(), noAccess) < 0 || QARNCSzListOr(merged.addr(), readWrite) < 0 ||
            QARNCSzListOr(merged.addr(), readOnly) < 0 || QARNCSzListOr(merged.addr(), custom) < 0) {
            SHARE_LOGE("%s:%d failed to merge permission lists [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            return false;
        }
        candidates = merged.get();
    }
    // Reached when the type matches no list, which includes PERM_TYPE_ALL: that type belongs to
    // the other overload.
    if (!candidates) {
        SHARE_LOGE("%s:%d invalid permission type 0x%04x", type);
        return false;
    }

    SzList names(QARNCSzListAlloc(kPermListCapacity));
    if (!names) {
        SHARE_LOGE("%s:%d failed to alloc name list [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    names->fFlags = QARNSZLIST_FLAG_UNIQUE;
    const int wanted = WantedNameKind(kind);
    for (int i = 0; i < candidates->nItem; ++i) {
        const char* name = QARNCSzListGet(candidates, i);
        if (!name) continue;
        // Keeps "@" entries for a group listing and the others for a user listing. The sign is
        // then skipped, so the tests below and the listed name work on the bare name.
        if (group != (name[0] == '@')) continue;
        if (group) ++name;
        if (NameKind(name) != wanted) continue;
        if (mode == DomainMode::kDomainPrefix && strncasecmp(name, domainPrefix.c_str(), domainPrefix.size()) != 0)
            continue;
        if (!substr.empty()) {
            // The stored "ftp" is searched by its shown name: "anonymous" finds it although the
            // entry does not contain that text. strcasestr ignores case, so the upper-cased
            // pattern fits here too.
            if (strcasecmp(name, kPermFtpUser) == 0) {
                if (!strcasestr(kPermFtpShownName, upperSubstr)) continue;
            } else {
                char upperName[kPermNameBuf] = {0};
                // A name that cannot be converted counts as not matching and is passed over.
                if (QARNCUnicodeUTF8StrUpper(name, upperName, sizeof(upperName)) < 0 ||
                    !strstr(upperName, upperSubstr))
                    continue;
            }
        }
        char listed[kPermNameBuf] = {0};
        // Domain names are listed in the form the account database gives and not as the folder
        // stores them. In the unit mode the stored name is kept, since the unit filter after the
        // loop works on the names collected here.
        if (wanted == 2 && mode != DomainMode::kUnit) {
            if (mode == DomainMode::kWorkgroup &&
                strncasecmp(name, workgroupPrefix.c_str(), workgroupPrefix.size()) != 0)
                continue;
            // An entry whose real name cannot be had is logged and left out; it does not end the
            // listing.
            if (realName(name, listed, sizeof(listed)) < 0) {
                SHARE_LOGE("%s:%d failed to get real name for %s [0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
                continue;
            }
        } else {
            // Local and system accounts look alike by name, so a system listing keeps only entries
            // found among the internal users. That list includes "ftp" when the search text fits
            // it.
            if (kind == PERM_SYSTEM && QARNCSzListFind(system.get(), name) < 0) continue;
            snprintf(listed, sizeof(listed), "%s", name);
        }
        if (QARNCSzListInsert(names.addr(), 0, listed) < 0) {
            SHARE_LOGE("%s:%d failed to insert %s [0x%04X %s:%d]", listed, ORVE_PLATFORM_ERR);
            return false;
        }
    }

    if (mode == DomainMode::kUnit) {
        SzList inUnit(QARNCSzListAlloc(kPermListCapacity));
        if (!inUnit) {
            SHARE_LOGE("%s:%d failed to alloc temp list [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            return false;
        }
        // Takes the collected names and fills `inUnit` with those that belong to the unit given in
        // `domain`.
        if (ORVEWinsDNUGPagingEnumInclude(inUnit.addr(), names.get(), group, 0, -1, 0, domain.c_str(), 0, 1) < 0) {
            SHARE_LOGE("%s:%d failed to filter domain user/group by OU [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            return false;
        }
        // release gives the list up to `names`, which then owns it; the loop and the total below
        // see the narrowed list only.
        names.reset(inUnit.release());
    }

    // The page.
    const int offset = IntOf(param, "offset");
    const int limit = IntOf(param, "limit");
    // Group items get no "inherit" key in this listing, while system users are worked out like
    // other users.
    const bool withInherit = share_json::Flag(param, "with_inherit") && !group;
    // No-access comes first here: for "any", a name in both the no-access and the read-only list
    // is shown as denied.
    const FlagList anyOrder[] = {{noAccess, "is_deny"}, {custom, "is_custom"}, {readWrite, "is_writable"},
                                 {readOnly, "is_readonly"}};
    // With a single type each candidate came from that type's list, so its flag is set without a
    // search. It stays null for "any", which sends each item through SetFirstFlag.
    const char* typeFlag = nullptr;
    for (const auto& entry : kPermissionTypes)
        if (entry.code == type) typeFlag = entry.flag;
    Json::Value& items = param["items"];
    int dropped = 0;
    // Starts at the offset, so counter - offset is the number of items added so far. An offset
    // beyond the last name gives no items but still a total.
    int64_t counter = offset;
    for (int i = offset; i < names->nItem; ++i) {
        const char* name = QARNCSzListGet(names.get(), i);
        if (!name) continue;
        // Added items count towards the limit, not visited names: with limit 2 and names a, b, c,
        // where the groups of b cannot be had, the page holds a and c. A limit of 0 gives the
        // total alone.
        if (limit != -1 && counter - offset >= limit) {
            ++counter;
            continue;
        }
        Json::Value item = NewItem(name, kind);
        if (typeFlag)
            item[typeFlag] = true;
        else
            SetFirstFlag(anyOrder, kind, name, item);
        if (withInherit &&
            !FillInherit(name, share, param, aclMode, custom, noAccess, readWrite, readOnly, item)) {
            SHARE_LOGE("%s:%d failed to get user gid list [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            // The counter is not raised for a dropped user, so the next name can take its place on
            // the page.
            ++dropped;
            continue;
        }
        items.append(std::move(item));
        ++counter;
    }
    // The total is the number of filtered names less the users dropped while this page was built:
    // 25 names with one dropped give 24.
    param["total"] = names->nItem - dropped;
    return true;
}
