// ORVE.Core.Share.Permission list_by_user and list_by_group: the permission of one
// user, or of any of a set of groups, on every folder of the requested kinds.
// Both walk the folders with QARNShareEnum; their per-folder callbacks share one
// body and differ only in the three ways that ListBySide states.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "json_read.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "permission_vocabulary.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_permission.h"

#undef SHARE_LOG_SOURCE
#define SHARE_LOG_SOURCE "permission.cc"

// The listing context of list_by_user, handed to its callback.
struct ShareListByUserContext {
    char userName[kPermNameBuf];
    char substr[kPermNameBuf];
    int offset;
    int limit;
    int total;
    int mask;
    int kind;
    PQARNSZHASH groups;  // the user's groups
    Json::Value items;
};

// The listing context of list_by_group, handed to its callback.
struct ShareListByGroupContext {
    char substr[kPermGroupNameBuf];
    int offset;
    int limit;
    int mask;
    int total;
    int kind;
    Json::Value items;
    PQARNSZHASH groups;  // the requested groups, upper-cased
};

int FillShareUserPermissionCallback(PORVESHARE share, void* context);
int FillShareGroupPermissionCallback(PORVESHARE share, void* context);

namespace {

const int kUserEnumListCapacity = 1024;
const int kGroupEnumListCapacity = 512;
const int kGroupHashCapacity = 1024;
const int kFolderListCapacity = 1024;

// The keys of a folder item. Static strings: neither making an item nor copying
// the reply duplicates them.
const Json::StaticString kName("name"), kSharePath("share_path"), kIsReadonly("is_readonly"),
    kIsWritable("is_writable"), kIsDeny("is_deny"), kIsCustom("is_custom"), kIsAclmode("is_aclmode"),
    kIsMask("is_mask"), kIsUnitePermission("is_unite_permission"), kIsSyncShare("is_sync_share"),
    kHasMountPoint("has_mount_point");

// The rules of both listings, "name" of type `nameType`.
Json::Value ListByRules(int nameType) {
    const ParamRule params[] = {{"name", nameType, true}, {"user_group_type", 4, true}, {"limit", 1, false},
                                {"offset", 1, false},     {"substr", 4, false},         {"share_type", 9, false}};
    return ParamRules(params);
}

// Copies a text into a context buffer; false when it does not fit (a name is
// never cut short).
template <size_t N>
bool CopyInto(char (&buf)[N], const std::string& text) {
    if (text.size() >= N) {
        SHARE_LOGE("%s:%d %s is too long", text.c_str());
        return false;
    }
    snprintf(buf, N, "%s", text.c_str());
    return true;
}

// What the two listings do differently.
struct ListBySide {
    // Whether the folder is in ACL mode.
    virtual bool AclMode(PORVESHARE share) const = 0;
    // "inherit" of the item from the folder's access-control list, or from its
    // privilege lists; nothing by group.
    virtual void InheritFromAcl(PORVESHARE share, Json::Value& item) const = 0;
    virtual void InheritFromLists(PQARNSZLIST custom, PQARNSZLIST noAccess, PQARNSZLIST readWrite,
                                  PQARNSZLIST readOnly, Json::Value& item) const = 0;
    // Whether the listed user or groups are named in a permission list.
    virtual bool Named(PQARNSZLIST list) const = 0;
};

struct UserSide : ListBySide {
    explicit UserSide(const ShareListByUserContext& context) : context(context) {}
    bool AclMode(PORVESHARE share) const override {
        int aclMode = 0;
        return QARNShareIsWinShareGet(share, &aclMode) == 0 && aclMode != 0;
    }
    void InheritFromAcl(PORVESHARE share, Json::Value& item) const override {
        FillAclInheritPermission(context.groups, share, item, context.userName);
    }
    void InheritFromLists(PQARNSZLIST custom, PQARNSZLIST noAccess, PQARNSZLIST readWrite, PQARNSZLIST readOnly,
                          Json::Value& item) const override {
        FillPrivInheritPermission(custom, noAccess, readWrite, readOnly, context.groups, item);
    }
    bool Named(PQARNSZLIST list) const override {
        return SharePermission::isInPermissionList(context.kind, context.userName, list);
    }
    const ShareListByUserContext& context;
};

struct GroupSide : ListBySide {
    explicit GroupSide(const ShareListByGroupContext& context) : context(context) {}
    bool AclMode(PORVESHARE share) const override { return (share->fStatus & ORVESHARE_STATUS_ACL_MODE) != 0; }
    void InheritFromAcl(PORVESHARE, Json::Value&) const override {}
    void InheritFromLists(PQARNSZLIST, PQARNSZLIST, PQARNSZLIST, PQARNSZLIST, Json::Value&) const override {}
    bool Named(PQARNSZLIST list) const override { return IsAnyGroupInHash(list, context.groups); }
    const ShareListByGroupContext& context;
};

// The page position of the walk, shared by both contexts.
struct ListByPage {
    const char* substr;
    int offset;
    int limit;
    int* total;
    Json::Value* items;
    const Json::Value& blank;  // the item before its folder is known
};

// A folder item before its folder is known: every flag false, "inherit" "-"
// when the items carry it. Each item starts as a copy of it, which is cheaper
// than putting the keys in one by one.
Json::Value BlankItem(bool withInherit) {
    Json::Value item(Json::objectValue);
    item[kName] = "";
    item[kSharePath] = "";
    if (withInherit) item[kPermInheritKey] = kPermNoLetter;
    for (const Json::StaticString& flag : {kIsReadonly, kIsWritable, kIsDeny, kIsCustom, kIsAclmode, kIsMask,
                                           kIsUnitePermission, kIsSyncShare})
        item[flag] = false;
    return item;
}

// Whether the folder's name contains the substring, both upper-cased.
bool NameMatches(PORVESHARE share, const char* substr) {
    char upperName[kPermNameBuf] = {0};
    char upperSubstr[kPermNameBuf] = {0};
    const char* name = share->szName ? share->szName : "";
    if (QARNCUnicodeUTF8StrUpper(name, upperName, sizeof(upperName)) < 0) {
        SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper(%s) failed [0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
        return false;
    }
    if (QARNCUnicodeUTF8StrUpper(substr, upperSubstr, sizeof(upperSubstr)) < 0) {
        SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper %s) failed [0x%04X %s:%d]", substr, ORVE_PLATFORM_ERR);
        return false;
    }
    return strstr(upperName, upperSubstr) != nullptr;
}

// The one body of the two callbacks: filters, counts and pages one folder and
// makes its item.
int FillShareItem(PORVESHARE share, int mask, const ListByPage& page, const ListBySide& side) {
    if (!share || ORVEShareDBEnumTypeMatched(share, mask) != 0) return 1;
    if (!NameMatches(share, page.substr)) return 1;
    const int before = (*page.total)++;
    const bool onPage = page.limit == -1 ? before >= page.offset
                                         : page.offset <= before && before - page.offset < page.limit;
    if (!onPage) return 1;

    Json::Value item(page.blank);
    item[kName] = share->szName ? share->szName : "";
    item[kSharePath] = share->szPath ? share->szPath : "";
    int skipSmbPerm = 0;
    if (QARNShareIsSkipSmbPermGet(share, &skipSmbPerm) < 0) skipSmbPerm = 0;
    if (QARNCSupportGet("support_q4q") != 0 && ORVEQ4QIsSyncedShare(share->szName) != 0) item[kIsSyncShare] = true;

    SzList noAccess(QARNCSzListAlloc(kFolderListCapacity)), readWrite(QARNCSzListAlloc(kFolderListCapacity)),
        readOnly(QARNCSzListAlloc(kFolderListCapacity)), custom(QARNCSzListAlloc(kFolderListCapacity));
    if (!noAccess || !readWrite || !readOnly || !custom) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return 1;
    }
    if (side.AclMode(share)) {
        item[kIsUnitePermission] = skipSmbPerm == 0;
        const int mounted = ORVEFSIsInMountTable(share->szPath);
        if (mounted == ORVE_MOUNT_TABLE_MOUNT_POINT || mounted == ORVE_MOUNT_TABLE_INSIDE) {
            item[kHasMountPoint] = true;
            page.items->append(std::move(item));
            return 1;
        }
        item[kIsAclmode] = true;
        if (ORVEShareListAcl(share, readOnly.addr(), readWrite.addr(), noAccess.addr(), custom.addr()) < 0) {
            SHARE_LOGE("%s:%d failed to get share %s acl", share->szName);
            return 1;
        }
        side.InheritFromAcl(share, item);
    } else {
        if (!SharePermission::EnumShareUsrGrp(share, readOnly.addr(), readWrite.addr(), noAccess.addr())) {
            SHARE_LOGE("%s:%d failed to get share %s permission", share->szName);
            return 1;
        }
        side.InheritFromLists(custom.get(), noAccess.get(), readWrite.get(), readOnly.get(), item);
    }
    const std::pair<PQARNSZLIST, Json::StaticString> order[] = {
        {custom.get(), kIsCustom}, {noAccess.get(), kIsDeny}, {readWrite.get(), kIsWritable},
        {readOnly.get(), kIsReadonly}};
    for (const auto& entry : order) {
        if (!side.Named(entry.first)) continue;
        item[entry.second] = true;
        break;
    }
    if (IsPhotoShareAclOff(share)) item[kIsMask] = true;
    page.items->append(std::move(item));
    return 1;
}

}  // namespace

int FillShareUserPermissionCallback(PORVESHARE share, void* arg) {
    if (!arg) return 1;
    auto& context = *static_cast<ShareListByUserContext*>(arg);
    static const Json::Value blank = BlankItem(true);
    const ListByPage page{context.substr, context.offset, context.limit, &context.total, &context.items, blank};
    return FillShareItem(share, context.mask, page, UserSide(context));
}

int FillShareGroupPermissionCallback(PORVESHARE share, void* arg) {
    if (!arg) return 1;
    auto& context = *static_cast<ShareListByGroupContext*>(arg);
    static const Json::Value blank = BlankItem(false);
    const ListByPage page{context.substr, context.offset, context.limit, &context.total, &context.items, blank};
    return FillShareItem(share, context.mask, page, GroupSide(context));
}

void SharePermission::ListSharePermissionByUsr() {
    static const Json::Value rules = ListByRules(4);
    ShareListByUserContext context{};
    std::string name, substr, word;
    if (!ParameterChecker::check(request, rules) || !ReadTextParam(request, "name", "", &name) ||
        !ReadTextParam(request, "substr", "", &substr) || !ReadTextParam(request, "user_group_type", "", &word) ||
        !CopyInto(context.userName, name) || !CopyInto(context.substr, substr)) {
        SHARE_LOGE("%s:%d bad parameters");
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    context.offset = ReadIntParam(request, "offset", 0, 0);
    context.limit = ReadIntParam(request, "limit", -1, -1);
    FillUsrGrpType(word, context.kind);
    if (IsPermissionGroupKind(context.kind)) {
        SHARE_LOGE("%s:%d only can list user type, your type is [%s][0x%04X %s:%d]", word.c_str(),
                   ORVE_PLATFORM_ERR);
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    SzList folders;
    if (!StartFolderWalk(kUserEnumListCapacity, &context.mask, &folders)) return;
    SzHash groups(QARNGroupInfoHashGet(context.userName, 1, 1));
    if (!groups) {
        SHARE_LOGE("%s:%d Failed to get user gid list.");
        response->SetError(errorCode, Json::Value());
        return;
    }
    context.groups = groups.get();
    AnswerFolderWalk(&folders, {FillShareUserPermissionCallback, &context}, &context.items, &context.total);
}

void SharePermission::ListSharePermissionByGrp() {
    static const Json::Value rules = ListByRules(9);
    const Json::Value names = request->GetParam("name", Json::Value());
    if (!ParameterChecker::check(request, rules) || (names.isString() && !share_json::IsText(names))) {
        SHARE_LOGE("%s:%d bad parameters");
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    if (names.isArray() && names.empty()) {
        SHARE_LOGE("%s:%d should give at least one group name");
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    SzHash groups(QARNCSzHashAlloc(kGroupHashCapacity));
    if (!groups) {
        SHARE_LOGE("%s:%d QARNCSzHashAlloc failed [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        response->SetError(errorCode, Json::Value());
        return;
    }
    ShareListByGroupContext context{};
    std::string substr, word;
    if (!ReadTextParam(request, "substr", "", &substr) || !ReadTextParam(request, "user_group_type", "", &word) ||
        !CopyInto(context.substr, substr)) {
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    FillUsrGrpType(word, context.kind);
    context.offset = ReadIntParam(request, "offset", 0, 0);
    context.limit = ReadIntParam(request, "limit", -1, -1);
    FillJsonListtoHash(names, groups.addr());
    SzList folders;
    if (!StartFolderWalk(kGroupEnumListCapacity, &context.mask, &folders)) return;
    context.groups = groups.get();
    AnswerFolderWalk(&folders, {FillShareGroupPermissionCallback, &context}, &context.items, &context.total);
}

bool SharePermission::StartFolderWalk(int capacity, int* mask, SzList* folders) {
    *mask = GetJoinShareType(request->GetParam("share_type", ""));
    if (*mask < 0) {
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return false;
    }
    folders->reset(QARNCSzListAlloc(capacity));
    if (!*folders) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed, orveerr=0x%04X\n", QARNCErrGet());
        response->SetError(errorCode, Json::Value());
        return false;
    }
    if (!ShLock()) {
        SHARE_LOGE("%s:%d ShLock failed.");
        response->SetError(errorCode = SHARE_ERR_LOCK, Json::Value());
        return false;
    }
    return true;
}

void SharePermission::AnswerFolderWalk(SzList* folders, ORVESHARE_ENUM_FILTER filter, Json::Value* items,
                                       const int* total) {
    *items = Json::Value(Json::arrayValue);
    if (QARNShareEnum(folders->addr(), &filter) < 0) {
        SHARE_LOGE("%s:%d failed to enum share[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        response->SetError(errorCode, Json::Value());
        return;
    }
    Json::Value reply(Json::objectValue);
    reply["shares"] = std::move(*items);
    reply["total"] = *total;
    response->SetSuccess(std::move(reply));
}

bool SharePermission::FillJsonListtoHash(const Json::Value& names, PQARNSZHASH* hash) {
    if (!hash || !*hash) {
        SHARE_LOGE("%s:%d bad parameters");
        return false;
    }
    // One name upper-cased into the hash as key and value; false (logged) when it fails.
    auto store = [hash](const Json::Value& name) {
        if (!share_json::IsText(name)) {
            SHARE_LOGE("%s:%d group name is not a text");
            return false;
        }
        char upper[kPermGroupNameBuf] = {0};
        if (QARNCUnicodeUTF8StrUpper(name.asCString(), upper, sizeof(upper)) < 0) {
            SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper [%s] failed [0x%04X %s:%d]", name.asCString(),
                       ORVE_PLATFORM_ERR);
            return false;
        }
        if (QARNCSzHashSetValue(hash, upper, upper) < 0) {
            SHARE_LOGE("%s:%d QARNCSzHashSetValue failed [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            return false;
        }
        return true;
    };
    if (names.isString()) return store(names);
    if (!names.isArray()) return true;
    for (const Json::Value& name : names) store(name);
    return true;
}
