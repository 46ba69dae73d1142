// ORVE.Core.Share.Migration check, status and stop, ORVE.Core.Share.Migration.Task
// list, and the tests of whether a folder can be migrated.
#include "share_migration_handler.h"

#include <cstring>

#include "json_read.h"
#include "migration_tasks.h"
#include "migration_util.h"
#include "orve_user.h"
#include "share_error_code.h"
#include "share_log.h"

namespace {

const char kMountConf[] = "/usr/orve/etc/mount.conf";
const int kListCapacity = 1024;
const int kRealNameBuf = 493;

// The reasons of the check, in the order they are tested.
const char kOther[] = "other";
const char kUmountEnc[] = "umount_enc";
const char kCifsShare[] = "cifs_share";
const char kNotSupport[] = "not_support";
const char kMigratedBefore[] = "migrated_before";
const char kServiceShare[] = "service_share";
const char kAclExceed[] = "acl_exceed";

bool Refuse(const char* name, const char* reason, Json::Value& result) {
    migration::AppendOnce(result[reason], name);
    migration::AppendOnce(result["fail_shares"], name);
    return false;
}

// Names of a privilege string that resolve to an account, and with `adminsOnly`
// only those of administrators.
int CountNames(const char* privilege, bool adminsOnly) {
    SzList names;
    if (!migration::SplitPrivilege(privilege, &names)) return -1;
    int count = 0;
    for (int i = 0; i < names->nItem; ++i) {
        const char* entry = names->ppszItem[i];
        if (!entry) continue;
        if (entry[0] == '@') {
            GroupRecord group;
            if (ORVEGroupGet(entry + 1, group.addr()) < 0) continue;
            if (!adminsOnly || ORVEGroupIsAdminGroup(entry + 1) == 1) ++count;
        } else {
            char realName[kRealNameBuf];
            if (QARNUserRealNameGet(entry, realName, sizeof realName) < 0) continue;
            if (!adminsOnly || QARNGroupIsAdminGroupMem(entry, 1) == 1) ++count;
        }
    }
    return count;
}

}  // namespace

namespace migration {

bool LoadShare(const char* name, ShareRecord* share) {
    if (ORVEShareGet(name, share->addr()) >= 0) return true;
    if (QARNCErrGet() == kErrNoSuchShare)
        SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name);
    else
        SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
    return false;
}

bool SplitPrivilege(const char* privilege, SzList* list) {
    list->reset(QARNCSzListAlloc(kListCapacity));
    if (!*list) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed, orveerr=0x%04X\n", QARNCErrGet());
        return false;
    }
    if (privilege && *privilege && QARNCStrSep(privilege, ",", list->addr()) < 0) {
        SHARE_LOGE("%s:%d QARNCStrSep %s failed [%X]", privilege, QARNCErrGet());
        return false;
    }
    return true;
}

void AppendOnce(Json::Value& list, const char* name) {
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    for (const Json::Value& item : list)
        if (item.isString() && item.asString() == name) return;
    list.append(name);
}

}  // namespace migration

ShareMigrationHandler::ShareMigrationHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), errorCode(SHARE_ERR_DEFAULT), request(request), response(response) {
    EnsureWorkingACL();
}

ShareMigrationHandler::~ShareMigrationHandler() {
    if (workingACL) ORVEACLFree(workingACL);
    if (webDefaultACL) ORVEACLFree(webDefaultACL);
    if (cifsMountList) QARNCSzListFree(cifsMountList);
}

void ShareMigrationHandler::HandleLoadAction() {}
void ShareMigrationHandler::HandleApplyAction() {}

bool ShareMigrationHandler::EnsureWorkingACL() {
    if (workingACL) return true;
    workingACL = ORVEACLAlloc(0);
    if (!workingACL) {
        SHARE_LOGE("%s:%d ORVEACLAlloc fail");
        return false;
    }
    workingACL->fFlags = ORVE_ACL_FLAG_INHERIT;
    return true;
}

// ---- parameter tests ----

bool ShareMigrationHandler::CheckArrayParam(const char* name, Json::Value& out) {
    if (!name) return false;
    if (!request->HasParam(name)) {
        SHARE_LOGE("%s:%d loass parameter: shares");
        return false;
    }
    Json::Value value = request->GetParam(name, Json::Value());
    if (!value.isArray()) {
        SHARE_LOGE("%s:%d lost parameter: shares not a array");
        return false;
    }
    if (!share_json::AllTexts(value)) {
        SHARE_LOGE("%s:%d lost parameter: shares holds a value that is not a name");
        return false;
    }
    out = value;
    return true;
}

bool ShareMigrationHandler::CheckIntParam(const char* name, int& out) {
    if (!name) return false;
    if (!request->HasParam(name)) {
        SHARE_LOGE("%s:%d lost parameter: %s", name);
        return false;
    }
    Json::Value value = request->GetParam(name, Json::Value());
    if (!value.isInt()) {
        SHARE_LOGE("%s:%d lost parameter: %s not a int", name);
        return false;
    }
    out = value.asInt();
    return true;
}

int ShareMigrationHandler::CheckPollingParam(const char* name) {
    if (!name || !request->HasParam(name)) return -1;
    Json::Value value = request->GetParam(name, Json::Value());
    if (!share_json::IsText(value)) return -1;
    const std::string word = value.asString();
    if (const MigrationTaskKind* kind = FindMigrationTaskKind(word)) return kind->kind;
    SHARE_LOGE("%s:%d polling parm:[%s]", word.c_str());
    return -1;
}

// ---- check ----

void ShareMigrationHandler::CheckShareACL() {
    Json::Value shares;
    if (!CheckArrayParam("shares", shares)) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "shares");
        response->SetError(errorCode, Json::Value());
        return;
    }
    if (shares.empty()) {
        response->SetError(errorCode, Json::Value());
        return;
    }
    Json::Value result(Json::objectValue);
    bool all = true;
    for (const Json::Value& name : shares) all = CheckShareCanMigrate(name.asCString(), result) && all;
    if (all)
        response->SetSuccess(Json::Value());
    else
        response->SetError(errorCode, result);
}

bool ShareMigrationHandler::CheckShareCanMigrate(const char* name, Json::Value& result) {
    if (!name) return false;
    ShareRecord share;
    if (!migration::LoadShare(name, &share)) return Refuse(name, kOther, result);
    int locked = 0;
    if (QARNShareIsEncryptedGet(share.get(), &locked) < 0) return Refuse(name, kOther, result);
    if (locked) return Refuse(name, kUmountEnc, result);
    if (IncludeCifsMount(share->szPath)) return Refuse(name, kCifsShare, result);
    if (ORVEACLIsSupport(share->szPath, -1, 1) == 0) return Refuse(name, kNotSupport, result);
    int aclMode = 0;
    if (QARNShareIsWinShareGet(share.get(), &aclMode) < 0) return Refuse(name, kOther, result);
    if (aclMode) return Refuse(name, kMigratedBefore, result);
    if (ORVEShareIsSupportAcl(share.get()) == 0) return Refuse(name, kServiceShare, result);

    AclList pathAcl;
    bool fresh = false;
    if (!ExtractPathACL(share->szPath, pathAcl.addr(), &fresh)) return Refuse(name, kOther, result);
    // The entries the conversion would leave in the list, counted in that order: on a
    // fresh list every valid name, on a kept one the no-access names and, of the
    // others, only the administrators.
    const char* const privileges[] = {share->szNoAccess, share->szReadWrite, share->szReadOnly};
    long long entries = fresh ? 0 : pathAcl->aceCount;
    for (int i = 0; i < 3; ++i) {
        const bool adminsOnly = !fresh && i > 0;
        const int count = adminsOnly ? CountValidAdmin(privileges[i]) : CountValidName(privileges[i]);
        if (count < 0) return Refuse(name, kOther, result);
        entries += count;
    }
    if (entries > ORVEACLGetMaxACECount()) return Refuse(name, kAclExceed, result);
    return true;
}

bool ShareMigrationHandler::GetMountList() {
    if (cifsMountList) {
        QARNCSzListFree(cifsMountList);
        cifsMountList = nullptr;
    }
    cifsMountList = QARNCSzListAlloc(kListCapacity);
    if (!cifsMountList) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc fail!! [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (QARNCFileEnumSection(kMountConf, &cifsMountList) < 0) {
        SHARE_LOGE("%s:%d QARNCFileEnumSection [%s] fail!! [0x%04X %s:%d]", kMountConf, ORVE_PLATFORM_ERR);
        return false;
    }
    for (int i = 0; i < cifsMountList->nItem; ++i) {
        const char* section = cifsMountList->ppszItem[i];
        if (section && strcmp(section, "general") == 0) return QARNCSzListRemove(cifsMountList, i) >= 0;
    }
    return true;
}

bool ShareMigrationHandler::IncludeCifsMount(const char* path) {
    if (!path) return false;
    if (!cifsMountList && !GetMountList()) {
        SHARE_LOGE("%s:%d GetMountList Fail");
        return false;
    }
    if (!cifsMountList) return false;
    const size_t length = strlen(path);
    for (int i = 0; i < cifsMountList->nItem; ++i) {
        const char* mount = cifsMountList->ppszItem[i];
        if (mount && strncmp(mount, path, length) == 0 && (mount[length] == '/' || mount[length] == '\0'))
            return true;
    }
    return false;
}

bool ShareMigrationHandler::ExtractPathACL(const char* path, PORVE_ACL* acl, bool* fresh) {
    if (!path || !acl) {
        SHARE_LOGE("%s:%d bad parameter");
        return false;
    }
    if (ORVEACLIsSupport(path, -1, 2) != 0) {
        *fresh = false;
        if (ORVEACLGet(path, -1, 1, acl) < 0) {
            SHARE_LOGE("%s:%d Get [%s] ACL fail[0x%04X %s:%d]", path, ORVE_PLATFORM_ERR);
            return false;
        }
        return true;
    }
    *fresh = true;
    *acl = ORVEACLAlloc(0);
    if (!*acl) {
        SHARE_LOGE("%s:%d ORVEACLAlloc fail");
        return false;
    }
    return true;
}

int ShareMigrationHandler::CountValidName(const char* privilege) { return CountNames(privilege, false); }
int ShareMigrationHandler::CountValidAdmin(const char* privilege) { return CountNames(privilege, true); }

// ---- status, stop and the task list ----

void ShareMigrationHandler::MigrateStatus() {
    ORVE::APIPolling polling(request);
    const Json::Value taskId = request->GetParam("task_id", Json::Value(""));
    if (!share_json::IsText(taskId)) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "task_id");
        response->SetError(errorCode, Json::Value());
        return;
    }
    const std::string id = taskId.asString();
    if (id.empty()) {
        response->SetError(SHARE_ERR_TASK_ID_MISSING, Json::Value());
        return;
    }
    Json::Value status;
    if (!polling.Status(id, status)) {
        SHARE_LOGE("%s:%d Internal error task_id=%s", id.c_str());
        response->SetError(SHARE_ERR_POLLING_REFUSED, Json::Value(polling.GetError()));
        return;
    }
    response->SetSuccess(status);
}

bool ShareMigrationHandler::ListKindTasks(ORVE::APIPolling& polling, std::vector<std::string>* ids) {
    const MigrationTaskKind* kind = FindMigrationTaskKind(CheckPollingParam("polling"));
    if (!kind) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "polling");
        response->SetError(errorCode, Json::Value());
        return false;
    }
    Json::Value groups(Json::arrayValue);
    groups.append("admin");
    Json::Value lists;
    if (!polling.List(kind->prefix, groups, lists)) {
        response->SetError(SHARE_ERR_POLLING_REFUSED, Json::Value());
        return false;
    }
    for (const Json::Value& list : lists) {
        if (!list.isArray()) continue;
        for (const Json::Value& id : list)
            if (share_json::IsText(id)) ids->push_back(id.asString());
    }
    return true;
}

void ShareMigrationHandler::MigrateStop() {
    ORVE::APIPolling polling(request);
    std::vector<std::string> ids;
    if (!ListKindTasks(polling, &ids)) return;
    for (const std::string& id : ids) polling.Stop(id, true);
}

void ShareMigrationHandler::MigrateList() {
    ORVE::APIPolling polling(request);
    std::vector<std::string> ids;
    if (!ListKindTasks(polling, &ids)) return;
    for (const std::string& id : ids) {
        Json::Value status;
        if (!polling.Status(id, status)) {
            SHARE_LOGE("%s:%d Internal error task_id=%s", id.c_str());
            response->SetError(SHARE_ERR_POLLING_REFUSED, Json::Value(polling.GetError()));
            return;
        }
        const Json::Value& finish = share_json::Member(status, "finish");
        if (finish.isBool() && finish.asBool()) continue;
        status["admin"] = id;
        response->SetSuccess(status);
        return;
    }
    response->SetSuccess(Json::Value());
}
