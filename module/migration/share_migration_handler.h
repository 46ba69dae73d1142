// ShareMigrationHandler: the handler of ORVE.Core.Share.Migration and
// .Migration.Task: checking folders for the move from privilege lists to
// access-control lists, and running that migration, or a survey that suggests
// whether it is needed, as background tasks of the host's polling service. One
// object serves one request or one background task; no handler lock.
//
// A folder is converted (convert.cc) by building an access-control list for its
// root from the folder's privilege lists and writing it there; the migration task
// (migrate_task.cc) then gives every item below the root a list that inherits,
// and marks the folder migrated. The task does this for each folder under the
// platform's migration mark (ORVEShareMigrateBegin), one task per folder at a
// time; a folder left unmarked gets its root's list back, so that a later
// migration converts its privilege lists as a first one would. The tree walks
// (tree_walk.h) work on directory descriptors and never follow a symbolic link
// below a folder's root.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "orve_acl.h"
#include "orve_share.h"
#include "qarn_util.h"
#include "webapi.h"

class ShareMigrationHandler : public ServerFormHandler {
public:
    ShareMigrationHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareMigrationHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void CheckShareACL();
    void MigrateStart();
    void MigrateStatus();
    void MigrateStop();   // answers only on failure
    void MigrateList();

    // Bodies of the two background tasks; each reports through the response.
    void Migrate();
    void CheckSuggestion();

    // ---- parameter tests ----
    // The parameter is present, an array, and every element a text; copied out.
    bool CheckArrayParam(const char* name, Json::Value& out);
    // The parameter is present and an integer; copied out.
    bool CheckIntParam(const char* name, int& out);
    // The task kind the parameter names: 2 "migrate", 1 "suggestion", else -1.
    int CheckPollingParam(const char* name);

    // ---- whether a folder can be migrated ----
    // True when it can; otherwise the name is listed under its reason and under
    // "fail_shares" of `result`, each name once.
    bool CheckShareCanMigrate(const char* name, Json::Value& result);
    bool GetMountList();
    bool IncludeCifsMount(const char* path);
    // The list in force on `path`, or a new empty list (*fresh true) when none is.
    // *acl is the caller's.
    bool ExtractPathACL(const char* path, PORVE_ACL* acl, bool* fresh);
    // Names of a privilege string that resolve to a user or group; -1 on failure.
    int CountValidName(const char* privilege);
    // Of those, the administrators.
    int CountValidAdmin(const char* privilege);

    // ---- conversion of one folder ----
    bool ConvertShare(const char* name);
    bool IsOldShareDefaultACL(PORVE_ACL acl);
    bool DefaultACLReset(PORVE_ACL acl, bool* fresh);
    bool ConvertCustomRule(const char* name, PORVE_ACL acl);
    bool ConvertNameList(const char* privilege, int kind, PORVE_ACL acl, bool fresh);
    bool ConvertShareNA(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh);
    bool ConvertShareRW(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh, bool admin);
    bool ConvertShareRO(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh, bool admin);
    bool GetACLPerm(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, unsigned int* allow, unsigned int* deny);
    bool FilterROPerm(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl);
    bool SetShareStatus(const char* name);

    // ---- progress and the tree walks ----
    int CountProgressTotal(const Json::Value& names, int method, Json::Value& result);
    void UpdateProgress(const char* name, const char* path);
    void EndProgress(const Json::Value& result);
    bool ReplaceShare(const char* name);
    unsigned int GetPersonalWebPerm(const char* name, int depth);
    bool AllocACLWebDefault(unsigned int mask);
    bool ModifyACLWebDefault(unsigned int mask);

private:
    friend class ReplaceVisitor;

    // The child's progress write: "shares", "share", "path", "total", "done".
    void WriteProgress(const std::string& name, const char* path);
    void WriteFinalRecord(const Json::Value& result);
    // The progress total; `walksWeb` false when the task leaves the tree of the
    // folder "web" unwalked, which then counts as one step.
    int CountProgress(const Json::Value& names, int method, bool walksWeb, Json::Value& result);
    bool EnsureWorkingACL();
    // The ids of the tasks of the kind "polling" names, group "admin"; answers the
    // error itself and gives false when the kind or the listing fails.
    bool ListKindTasks(ORVE::APIPolling& polling, std::vector<std::string>* ids);
    // The ACE maker shared by the three privilege kinds.
    bool AppendEntry(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, int kind);

    int errorCode;
    int progressTotal = 0;
    int progressDone = 0;
    PQARNSZLIST cifsMountList = nullptr;  // read from the mount configuration on first use
    Json::Value progressObject;          // the task's "shares", repeated in every progress record
    PORVE_ACL workingACL = nullptr;       // no entries, flag word 1: written below every folder root
    PORVE_ACL webDefaultACL = nullptr;    // loaded once by the walk of "homes"
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
};

// The child functions handed to the polling service; the argument is not used.
void SuggestionChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg);
void MigrateChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg);
