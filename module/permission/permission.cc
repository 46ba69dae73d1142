// The permission handler's frame and vocabulary: user and group kinds, the
// share-type mask, privilege strings and lists, permission letters, group
// hashes, the internal users with the pseudo user "ftp", the photo folder.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "json_read.h"
#include "orve_acl.h"
#include "permission_vocabulary.h"
#include "platform_error.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_permission.h"

#undef SHARE_LOG_SOURCE
// Supplies the pieces that permission requests share: word-to-code tables, the splitting and
// searching of a folder's permission lists, a user's permission through its groups, and checked
// reading of request values. A folder keeps its rights as comma-separated strings, in which a
// group's entry starts with "@". EnumShareUsrGrp splits these strings into lists,
// isInPermissionList searches the lists for one name, and the two inherit functions search them or
// the folder's access control for a user's groups. The pseudo user "ftp" has its own handling,
// because it is stored under one name and shown under another.
#define SHARE_LOG_SOURCE "permission.cc"

const char kPermFtpUser[] = "ftp";
const char kPermFtpShownName[] = "Anonymous FTP/WebDAV";
const Json::StaticString kPermInheritKey("inherit");
const Json::StaticString kPermNoLetter("-");

namespace {

const int kInheritListCapacity = 1024;

// Logs a failed argument test and records it as the platform's last error.
int InvalidArgument(const char* condition, int line) {
    // The printed value is a constant 0: the argument tests that end here are null tests, so there
    // is no other value to show.
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", SHARE_LOG_SOURCE, line, condition, 0);
    QARNCErrSetEx(kErrBadArgument, SHARE_LOG_SOURCE, line);
    // The result is a constant -1, so a caller can log, record the error and fail in a single
    // return statement.
    return -1;
}

// The one body of the two name callbacks.
template <typename Record>
int PushName(Record* record, void* arg, const char* recordCondition, int line) {
    // The enumeration hands its list through an untyped pointer, so the argument given along with
    // a name callback must be a PQARNSZLIST*, not the list itself.
    auto* list = static_cast<PQARNSZLIST*>(arg);
    if (!record) return InvalidArgument(recordCondition, line);
    if (!list) return InvalidArgument("__null != ppslList", line);
    if (!*list) return InvalidArgument("NULL != *ppslList", line);
    if (QARNCSzListPush(list, record->szName) < 0) {
        SHARE_LOGE("%s:%d QARNCSzListPush(%s) failed [0x%04X %s:%d]", record->szName ? record->szName : "",
                   ORVE_PLATFORM_ERR);
        return -1;
    }
    return 0;
}

// The letter of an access-control right.
const char* LetterOfRight(int right) {
    static const struct {
        int right;
        const char* letter;
    } kLetters[] = {{ORVESHARE_RIGHT_RO, "ro"}, {ORVESHARE_RIGHT_RW, "rw"}, {ORVESHARE_RIGHT_NA, "na"},
                    {ORVESHARE_RIGHT_CUSTOM, "cu"}};
    for (const auto& entry : kLetters)
        if (entry.right == right) return entry.letter;
    // A right outside the table gives the same "-" as having no permission at all.
    return "-";
}

}  // namespace

// errorCode starts as the general error, so a failure path that sets no code of its own still
// answers with an error.
SharePermission::SharePermission(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), errorCode(SHARE_ERR_DEFAULT), request(request), response(response) {}

SharePermission::~SharePermission() = default;

void SharePermission::HandleLoadAction() {}
void SharePermission::HandleApplyAction() {}

// ---- kinds and masks ----

void SharePermission::FillUsrGrpType(const std::string& word, int& kind) {
    static const struct {
        const char* word;
        int kind;
    } kKinds[] = {{"local_group", PERM_LOCAL_GROUP}, {"domain_user", PERM_DOMAIN_USER},
                  {"domain_group", PERM_DOMAIN_GROUP}, {"system", PERM_SYSTEM},
                  {"ldap_user", PERM_LDAP_USER},       {"ldap_group", PERM_LDAP_GROUP}};
    // The default is set before the search, so "local_user", an empty word and an unknown word all
    // end as a local user; a caller that must refuse unknown words has to test them itself.
    kind = PERM_LOCAL_USER;
    for (const auto& entry : kKinds) {
        if (word != entry.word) continue;
        kind = entry.kind;
        return;
    }
}

int SharePermission::GetShareType(const std::string& word) {
    // Each word is a set of bits. "def" is local, usb, sata, enc and dec together: 0x1 + 0x2 + 0x4
    // + 0x100 + 0x200 = 0x307. "all" adds gluster, cluster and the bit 0x400, which has no word of
    // its own.
    static const struct {
        const char* word;
        int mask;
    } kTypes[] = {{"all", 0xF0F}, {"def", 0x307},   {"local", 0x1},   {"sata", 0x4},    {"usb", 0x2},
                  {"enc", 0x100}, {"dec", 0x200},   {"gluster", 0x8}, {"cluster", 0x800}};
    for (const auto& entry : kTypes)
        if (word == entry.word) return entry.mask;
    // An unknown word counts as "def" and is not reported.
    return 0x307;
}

// Takes one word or an array of words and joins their masks: ["usb", "enc"] gives 0x2 | 0x100 =
// 0x102. An empty array, or a value that is neither string nor array, gives 0, and an element that
// is not text gives -1, so callers must test for -1 before using the result as a mask.
int SharePermission::GetJoinShareType(const Json::Value& value) {
    if (value.isString()) return GetShareType(share_json::StringOr(value, ""));
    if (!value.isArray()) return 0;
    int mask = 0;
    for (const Json::Value& element : value) {
        if (!share_json::IsText(element)) {
            SHARE_LOGE("%s:%d share_type holds an element that is not a word");
            return -1;
        }
        mask |= GetShareType(element.asString());
    }
    return mask;
}

// ---- privilege strings and lists ----

bool SharePermission::SepRight2List(const char* text, PQARNSZLIST* list) {
    if (!text || !list || !*list) return false;
    // An empty string is a folder without entries of this sort: success, with the list left as it
    // was. A null string is a failure.
    if (!*text) return true;
    if (QARNCStrSep(text, ",", list) < 0) {
        SHARE_LOGE("%s:%d QARNCStrSep %s failed[0x%04X %s:%d]", text, ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

bool SharePermission::EnumShareUsrGrp(PORVESHARE share, PQARNSZLIST* readOnly, PQARNSZLIST* readWrite,
                                      PQARNSZLIST* noAccess) {
    if (!share || !readWrite || !noAccess || !*readWrite || !*noAccess) return false;
    // The strings are split in this order and the first failure ends the work, so after false the
    // earlier lists may already hold entries. A null readOnly is caught by SepRight2List.
    const struct {
        const char* text;
        PQARNSZLIST* list;
    } kSplits[] = {{share->szReadOnly, readOnly}, {share->szReadWrite, readWrite}, {share->szNoAccess, noAccess}};
    for (const auto& split : kSplits) {
        if (SepRight2List(split.text, split.list)) continue;
        SHARE_LOGE("%s:%d failed to seperate string into list[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

bool SharePermission::isUncodeMatch(const char* a, const char* b) {
    return a && b && QARNCUnicodeUTF8StrCaseCmp(a, b) == 0;
}

// `name` comes without the "@" of a group. For a group only "@" entries are compared, past that
// sign; for a user the whole entry is compared, so the group entry "@staff" does not match a user
// "staff".
bool SharePermission::isInPermissionList(int kind, const char* name, PQARNSZLIST list) {
    if (!list || !name || list->nItem <= 0) return false;
    const bool group = IsPermissionGroupKind(kind);
    // A system listing may carry the shown name of the pseudo user, while the folder's lists store
    // "ftp"; this lets "Anonymous FTP/WebDAV" find the entry "ftp".
    const bool shownFtp = kind == PERM_SYSTEM && strcasecmp(name, kPermFtpShownName) == 0;
    for (int i = 0; i < list->nItem; ++i) {
        const char* entry = QARNCSzListGet(list, i);
        if (!entry) continue;
        if (group) {
            if (entry[0] == '@' && isUncodeMatch(entry + 1, name)) return true;
            continue;
        }
        if (shownFtp && strcasecmp(entry, kPermFtpUser) == 0) return true;
        if (isUncodeMatch(entry, name)) return true;
    }
    return false;
}

// ---- group hashes and permission letters ----

bool IsAnyGroupInHash(PQARNSZLIST list, PQARNSZHASH groups) {
    // The hash is searched with upper-case names, so the entry "@staff" is looked up as "STAFF".
    // User entries are passed over, and a name that cannot be converted ends the whole search with
    // false.
    if (!list || list->nItem <= 0) return false;
    for (int i = 0; i < list->nItem; ++i) {
        const char* entry = QARNCSzListGet(list, i);
        if (!entry || entry[0] != '@') continue;
        char upper[kPermGroupNameBuf];  // filled, NUL included, by a successful upper-casing
        if (QARNCUnicodeUTF8StrUpper(entry + 1, upper, sizeof(upper)) < 0) {
            SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper [%s] failed. [0x%04X %s:%d]", entry + 1, ORVE_PLATFORM_ERR);
            return false;
        }
        if (QARNCSzHashGetValue(groups, upper)) return true;
    }
    return false;
}

void FillAclInheritPermission(PQARNSZHASH groups, PORVESHARE share, Json::Value& item, const char* name) {
    // Set first, so the item has a valid "inherit" even when one of the steps below fails and
    // returns early.
    item[kPermInheritKey] = kPermNoLetter;
    SzList names(QARNCSzListAlloc(kInheritListCapacity));
    if (!names) {
        SHARE_LOGE("%s:%d failed to allocate list[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return;
    }
    if (QARNCSzHashEnumKey(groups, names.addr()) < 0) {
        SHARE_LOGE("%s:%d failed to enum key from hash[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return;
    }
    // Json::StaticString keeps the pointer and does not copy the text, which works because
    // LetterOfRight returns string literals only.
    item[kPermInheritKey] = Json::StaticString(LetterOfRight(ORVEShareGetGroupsAclEx(share, names.get(), name)));
}

void FillPrivInheritPermission(PQARNSZLIST custom, PQARNSZLIST noAccess, PQARNSZLIST readWrite,
                               PQARNSZLIST readOnly, PQARNSZHASH groups, Json::Value& item) {
    // The order is the precedence between a user's groups: with one group in the no-access list
    // and another in the read-write list the result is "na", as the first list with a hit ends the
    // search.
    const struct {
        PQARNSZLIST list;
        const char* letter;
    } kOrder[] = {{noAccess, "na"}, {custom, "cu"}, {readWrite, "rw"}, {readOnly, "ro"}};
    for (const auto& entry : kOrder) {
        if (!IsAnyGroupInHash(entry.list, groups)) continue;
        item[kPermInheritKey] = Json::StaticString(entry.letter);
        return;
    }
    item[kPermInheritKey] = kPermNoLetter;
}

// ---- names of users and groups ----

int PushUserNameCallback(PQARNUSERINFO user, int, void* list) {
    return PushName(user, list, "__null != pUser", __LINE__);
}

int PushGroupNameCallback(PQARNGROUPINFO group, int, void* list) {
    return PushName(group, list, "__null != pGroup", __LINE__);
}

// Lists the internal users as if "ftp" stood at position 0 before those of the platform. The
// offset and limit given to the platform are shifted to make room for it.
int EnumInternalUsersWithFtp(int offset, int limit, const std::string& substr, PQARNSZLIST* users) {
    if (!users) return InvalidArgument("__null != ppslUsers", __LINE__);
    if (!*users) return InvalidArgument("NULL != *ppslUsers", __LINE__);
    // The search text is compared with the shown name, so "webdav" finds the pseudo user although
    // its stored name is "ftp".
    const bool ftpMatches = substr.empty() || strcasestr(kPermFtpShownName, substr.c_str()) != nullptr;
    int platformOffset = offset;
    int platformLimit = limit;
    if (ftpMatches && offset != 0) {
        // Position 0 belongs to "ftp", so offset 10 of the joined listing is offset 9 of the
        // platform's; offsets of 1 and below become 0.
        platformOffset = offset <= 1 ? 0 : offset - 1;
    } else if (ftpMatches && limit != 0) {
        if (QARNCSzListPush(users, kPermFtpUser) < 0) {
            SHARE_LOGE("%s:%d Failed to push %s [0x%04X %s:%d]", kPermFtpUser, ORVE_PLATFORM_ERR);
            return -1;
        }
        // "ftp" takes one place of the page: a limit of 10 leaves 9 for the platform. A negative
        // limit is passed on unchanged.
        if (limit > 0) platformLimit = limit - 1;
    }
    const int total = QARNUserInfoEnumInternalUsers(platformOffset, platformLimit, substr.c_str(), 0, 1,
                                                    PushUserNameCallback, users);
    if (total < 0) {
        SHARE_LOGE("%s:%d Failed to enum internal users [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return -1;
    }
    // The total covers the whole listing and not the page, so "ftp" is counted even when this page
    // did not push it.
    return ftpMatches ? total + 1 : total;
}

// ---- request values and folders ----

bool LoadPermissionShare(const char* name, ShareRecord* record, int* errorCode) {
    if (ORVEShareGet(name, record->addr()) >= 0 && *record) return true;
    // Only a folder that does not exist sets *errorCode; after any other failure the caller's
    // earlier code stands.
    if (QARNCErrGet() == kErrNoSuchShare) {
        *errorCode = SHARE_ERR_NOT_EXIST;
        SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name ? name : "");
    } else {
        SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name ? name : "", ORVE_PLATFORM_ERR);
    }
    return false;
}

bool ReadTextParam(const ORVE::APIRequest* request, const char* name, const char* def, std::string* out) {
    const Json::Value value = request->GetParam(name, Json::Value(def));
    if (!share_json::IsText(value)) {
        SHARE_LOGE("%s:%d parameter %s is not a text", name);
        return false;
    }
    *out = value.asString();
    return true;
}

// Reads a number and brings it into the range floor to INT32_MAX instead of refusing it: with
// floor -1, a value of -5 becomes -1. The 64-bit value is compared before the cast, so a large
// number cannot wrap round.
int ReadIntParam(const ORVE::APIRequest* request, const char* name, int def, int floor) {
    const int64_t value = share_json::Int64Or(request->GetParam(name, Json::Value(def)), def);
    if (value < floor) return floor;
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// ---- the photo folder ----

bool IsPhotoShareAclOff(PORVESHARE share) {
    // Starts as 1, so that only a status actually read as 0 counts as off. The tests below run
    // from left to right, and the status is asked for only when the folder is "photo" in any
    // letter case and the earlier tests hold.
    int status = 1;
    return share && share->szName && strcasecmp(share->szName, "photo") == 0 &&
           QARNCFileExist("/var/packages/Lumivault/enabled") == 1 && ORVEACLIsApply(share->szPath) == 1 &&
           QARNShareACLStatusGet(share, &status) == 0 && status == 0;
}

