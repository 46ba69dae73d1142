// SharePermission: the handler of ORVE.Core.Share.Permission: folder permissions
// listed by folder (list), by user (list_by_user) and by group (list_by_group),
// and set for many users or groups on one folder (set) or for one user or group
// on many folders (set_by_user_group). One object serves one request; the three
// lists take the shared lock, the two sets no handler lock.
//
// A folder keeps its permissions either in its three privilege lists (no access,
// read-write, read-only: comma-separated user names and "@group" names) or, in
// ACL mode, in its access-control list. The vocabulary that the five methods
// share is declared here (user and group kinds, the share-type mask, the
// privilege-list string form and the membership test) and in
// permission_vocabulary.h (permission letters, group hashes, the enumeration of
// the system's internal users with the pseudo user "ftp").
#pragma once

#include <json/json.h>

#include <string>

#include "orve_share.h"
#include "platform_holder.h"
#include "qarn_util.h"
#include "webapi.h"

// The user or group kind that the request word "user_group_type" names.
enum PermissionUsrGrpType : int {
    PERM_LOCAL_USER = 1,
    PERM_LOCAL_GROUP = 2,
    PERM_DOMAIN_USER = 3,
    PERM_DOMAIN_GROUP = 4,
    PERM_LDAP_USER = 5,
    PERM_LDAP_GROUP = 6,
    PERM_SYSTEM = 7,  // the internal users and the pseudo user "ftp"
};

// True for the group kinds 2, 4 and 6; every other kind is a user kind.
inline bool IsPermissionGroupKind(int kind) {
    return kind == PERM_LOCAL_GROUP || kind == PERM_DOMAIN_GROUP || kind == PERM_LDAP_GROUP;
}

class SharePermission : public ServerFormHandler {
public:
    SharePermission(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~SharePermission() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void ListSharePermission();          // list
    void ListSharePermissionByUsr();     // list_by_user
    void ListSharePermissionByGrp();     // list_by_group
    void SetSharePermission();           // set
    void SetSharePermissioniByUsrGrp();  // set_by_user_group

    // ---- vocabulary ----
    // The kind of a "user_group_type" word (exact words; any other is 1).
    static void FillUsrGrpType(const std::string& word, int& kind);
    // The share-type mask of one "share_type" word (any other word: 0x307).
    static int GetShareType(const std::string& word);
    // The mask of a "share_type" value: a word, or the OR of an array's words (0
    // for an empty array). -1 when the array holds an element that is no string.
    static int GetJoinShareType(const Json::Value& value);
    // Appends the entries of a privilege string to *list; false for a null
    // string or list, or when the split fails (logged).
    static bool SepRight2List(const char* text, PQARNSZLIST* list);
    // Splits the folder's read-only, read-write and no-access strings into the
    // three lists, in that order; false (logged) at the first that fails.
    static bool EnumShareUsrGrp(PORVESHARE share, PQARNSZLIST* readOnly, PQARNSZLIST* readWrite,
                                PQARNSZLIST* noAccess);
    // Equal ignoring case; false when either is null.
    static bool isUncodeMatch(const char* a, const char* b);
    // Whether `name` of `kind` is named in a permission list: group kinds by
    // "@" entries, user kinds by the whole entry; the pseudo user's shown name
    // "Anonymous FTP/WebDAV" (kind 7) matches the entry "ftp".
    static bool isInPermissionList(int kind, const char* name, PQARNSZLIST list);

    // ---- list (permission_list.cc) ----
    // Reads and checks the list parameters into `param`; false with errorCode 403.
    bool CheckListShareParam(Json::Value& param);
    // Fills param "items" and "total" for one folder; false with errorCode set.
    bool EnumUsrGrpPermission(Json::Value& param, PORVESHARE share);
    // The page of names of the kind from the user and group database; "total".
    bool EnumUsrGrpList(Json::Value& param, PQARNSZLIST* names);
    // Items of permission type "all": one per name of `names`.
    bool FillUsrGrpPermission(PQARNSZLIST noAccess, PQARNSZLIST readOnly, PQARNSZLIST readWrite, PQARNSZLIST custom,
                              PQARNSZLIST names, PORVESHARE share, Json::Value& param, bool aclMode);
    // Items of a filtered listing: the names of the folder's own lists.
    bool FillUsrGrpPermission(PQARNSZLIST noAccess, PQARNSZLIST readOnly, PQARNSZLIST readWrite, PQARNSZLIST custom,
                              PORVESHARE share, Json::Value& param, bool aclMode);

    // ---- list_by_user and list_by_group (permission_list_by.cc) ----
    // Puts the upper-cased group name or names into *hash (key and value);
    // elements that are no string or fail are logged and passed over.
    bool FillJsonListtoHash(const Json::Value& names, PQARNSZHASH* hash);
    // The steps before the walk that both share: the mask of "share_type" into
    // *mask (403 for an element that is no string), the walk's folder list of
    // `capacity` entries into *folders, the shared lock (3328). False when a
    // step failed, its error answered.
    bool StartFolderWalk(int capacity, int* mask, SzList* folders);
    // Sets *items to [], walks every folder through `filter` (whose context
    // holds *items and *total) and answers {"shares": *items, "total": *total},
    // or the failure of the walk.
    void AnswerFolderWalk(SzList* folders, ORVESHARE_ENUM_FILTER filter, Json::Value* items, const int* total);

    // ---- set and set_by_user_group (permission_set.cc) ----
    // Checks and reads the parameters of both sets; false with errorCode 403.
    bool CheckSetSharePermissionParam(std::string& name, int& kind, Json::Value& permissions);
    // ACL path of set: one ORVEShareSetAcl per item.
    bool SetAllACLModeShare(PORVESHARE share, int kind, const Json::Value& permissions);
    // Privilege-list path of both sets: merges the items into the three lists.
    bool SetSharePriv(PORVESHARE share, const Json::Value& permissions, int kind);
    // Applies one item to the no-access, read-write and read-only hashes.
    bool FillSharePermission(const Json::Value& item, int kind, PQARNSZHASH* noAccess, PQARNSZHASH* readWrite,
                             PQARNSZHASH* readOnly);
    // Puts a list's names into a hash: key upper-cased, value as written.
    bool FillListtoHash(PQARNSZLIST list, PQARNSZHASH* hash);
    // Joins a hash's values with ",".
    bool TransferHashVal2String(PQARNSZHASH hash, std::string& text);
    // One folder of set_by_user_group.
    bool SetSingleSharePermissionByUsrGrp(const std::string& name, int kind, const Json::Value& item);
    bool SetAllACLModeShareByUsrGrp(PORVESHARE share, const Json::Value& item, int kind, const std::string& name);
    bool SetSharePrivByUsrGrp(PORVESHARE share, const Json::Value& item, int kind, const std::string& name);

private:
    int errorCode;
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
};
