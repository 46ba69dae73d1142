// ORVE.Core.Share.Migration start and the two background tasks it launches: the
// migration of folders to access-control lists and the survey that suggests
// whether a migration is needed. Each task reports through its own response: every
// SetSuccess replaces the state that the polling service's status returns.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "json_read.h"
#include "migration_tasks.h"
#include "migration_util.h"
#include "orve_service.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_migration_handler.h"
#include "tree_walk.h"

namespace {

const int kMethodRootOnly = 1;
const int kFileServices = 8;  // the service type reloaded after permissions change

const MigrationTaskKind kTaskKinds[] = {
    {"suggestion", 1, "MigrateSuggestion", SuggestionChildFunc},
    {"migrate", 2, "MigrateShare", MigrateChildFunc},
};

// Personal web folders of "homes": inside a user's home (depth 2) or two levels
// deeper (depth 4).
const struct {
    const char* name;
    unsigned int permission;
} kPersonalWebFolders[] = {{"photo", 0x7FF}, {"blog", 0x7FF}, {"www", 0x75}};

bool IsWeb(const char* name) { return strcasecmp(name, "web") == 0; }

// The platform's mark of one folder as migrated by this task, from its test to
// its marking: no other task converts the folder meanwhile, and a permission set
// meanwhile is refused busy. Ending it without the folder marked in ACL mode
// gives the root back the list it had.
class FolderMigration {
public:
    explicit FolderMigration(const char* name) : name_(name), held_(ORVEShareMigrateBegin(name) >= 0) {
        if (!held_) SHARE_LOGE("%s:%d ORVEShareMigrateBegin [%s] fail[0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
    }
    ~FolderMigration() {
        if (held_ && ORVEShareMigrateEnd(name_) < 0)
            SHARE_LOGE("%s:%d ORVEShareMigrateEnd [%s] fail[0x%04X %s:%d]", name_, ORVE_PLATFORM_ERR);
    }
    FolderMigration(const FolderMigration&) = delete;
    FolderMigration& operator=(const FolderMigration&) = delete;
    bool held() const { return held_; }

private:
    const char* name_;
    const bool held_;
};

// Gives a web folder the owner of its parent directory, keeping its group.
bool ChownAsParentDir(const MigrationItem& item) {
    if ((item.depth != 2 && item.depth != 4) || !item.parentSt) return false;
    return fchownat(item.fd, "", item.parentSt->st_uid, static_cast<gid_t>(-1), AT_EMPTY_PATH) == 0;
}

}  // namespace

const MigrationTaskKind* FindMigrationTaskKind(const std::string& word) {
    for (const MigrationTaskKind& kind : kTaskKinds)
        if (word == kind.word) return &kind;
    return nullptr;
}

const MigrationTaskKind* FindMigrationTaskKind(int number) {
    for (const MigrationTaskKind& kind : kTaskKinds)
        if (number == kind.kind) return &kind;
    return nullptr;
}

// The walk of the migration: the working list on every item below the root, the
// web default list on the personal web folders of "homes".
class ReplaceVisitor : public MigrationVisitor {
public:
    ReplaceVisitor(ShareMigrationHandler& handler, const char* folder, bool homes)
        : handler_(handler), folder_(homes ? "homes" : folder), homes_(homes) {}

    bool Descend(const MigrationItem& dir) override {
        if (!WebPermission(dir)) return true;
        if (!ChownAsParentDir(dir)) SHARE_LOGE("%s:%d ChownAsParentDir [%s] fail", dir.path.c_str());
        return false;
    }

    bool Visit(const MigrationItem& item) override {
        PORVE_ACL acl = ListFor(item);
        if (!acl) return false;
        if (item.depth >= 1 && ORVEACLSet(item.path.c_str(), item.fd, acl) < 0) {
            SHARE_LOGE("%s:%d Failed to set acl of [%s][0x%04X %s:%d]", item.path.c_str(), ORVE_PLATFORM_ERR);
            return false;
        }
        if (item.directory && item.depth <= 1) handler_.UpdateProgress(folder_, item.path.c_str());
        return true;
    }

private:
    unsigned int WebPermission(const MigrationItem& item) const {
        return homes_ ? handler_.GetPersonalWebPerm(item.name, item.depth) : 0;
    }

    PORVE_ACL ListFor(const MigrationItem& item) {
        const unsigned int web = WebPermission(item);
        if (!web) return handler_.EnsureWorkingACL() ? handler_.workingACL : nullptr;
        if (!handler_.webDefaultACL) {
            if (!handler_.AllocACLWebDefault(web)) {
                SHARE_LOGE("%s:%d AllocACLWebDefault fail");
                return nullptr;
            }
        } else if (!handler_.ModifyACLWebDefault(web)) {
            SHARE_LOGE("%s:%d ModifyACLWebDefault fail");
            return nullptr;
        }
        return handler_.webDefaultACL;
    }

    ShareMigrationHandler& handler_;
    const char* folder_;
    const bool homes_;
};

// The walk of the survey: ends at the first item whose permissions are not what
// a migrated folder has (an inheriting list below the root) or what a folder
// without lists has (a mode with all of the bits 0644).
class SuggestionVisitor : public MigrationVisitor {
public:
    SuggestionVisitor(ShareMigrationHandler& handler, const char* folder) : handler_(handler), folder_(folder) {}

    bool Visit(const MigrationItem& item) override {
        if (ORVEACLIsSupport(item.path.c_str(), item.fd, 2) == 1) {
            unsigned int bits = 0;
            if (ORVEACLArchiveGet(item.path.c_str(), item.fd, &bits) < 0) return false;
            if (item.depth >= 1 && (bits & 9) != 1) return false;
        } else if ((item.st.st_mode & 0644) != 0644) {
            return false;
        }
        if (item.directory && item.depth <= 1) handler_.UpdateProgress(folder_, item.path.c_str());
        return true;
    }

private:
    ShareMigrationHandler& handler_;
    const char* folder_;
};

void SuggestionChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg) {
    ShareMigrationHandler handler(request, response);
    handler.CheckSuggestion();
}

void MigrateChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg) {
    ShareMigrationHandler handler(request, response);
    handler.Migrate();
}

void ShareMigrationHandler::MigrateStart() {
    ORVE::APIPolling polling;
    const MigrationTaskKind* kind = FindMigrationTaskKind(CheckPollingParam("polling"));
    Json::Value shares;
    int method = 0;
    const char* failed = !kind                                                          ? "polling"
                         : !CheckArrayParam("shares", shares)                           ? "shares"
                         : kind->kind == 2 && !CheckIntParam("migrate_method", method) ? "migrate_method"
                                                                                        : nullptr;
    if (failed) {
        SHARE_LOGE("%s:%d failed to check parameter %s", failed);
        response->SetError(errorCode, Json::Value());
        return;
    }
    polling.SetRequest(request);
    polling.SetGroupAttr("admin");
    polling.SetRemoveAttr(false);
    polling.SetPrefixAttr(kind->prefix);
    if (!polling.Start(response, kind->child, nullptr))
        response->SetError(SHARE_ERR_POLLING_REFUSED, Json::Value(polling.GetError()));
}

void ShareMigrationHandler::Migrate() {
    Json::Value result(Json::objectValue);
    Json::Value shares;
    int method = 0;
    progressTotal = progressDone = 0;
    if (!CheckArrayParam("shares", shares)) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "shares");
        WriteFinalRecord(result);
        return;
    }
    progressObject = shares;
    if (!CheckIntParam("migrate_method", method)) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "migrate_method");
        WriteFinalRecord(result);
        return;
    }
    const int total = CountProgress(shares, method, false, result);
    if (total < 0) {
        WriteFinalRecord(result);
        return;
    }
    progressTotal = total;
    for (const Json::Value& value : shares) {
        const char* name = value.asCString();
        // Tested under the mark, so that a folder another task migrated meanwhile
        // is refused as migrated before.
        FolderMigration migration(name);
        if (!CheckShareCanMigrate(name, result)) {
            SHARE_LOGE("%s:%d CheckShareCanMigrate [%s] fail", name);
            continue;
        }
        if (!migration.held()) {  // another task migrates it, or the platform refused
            migration::AppendOnce(result["fail_shares"], name);
            continue;
        }
        if (!ConvertShare(name)) {
            migration::AppendOnce(result["fail_shares"], name);
            SHARE_LOGE("%s:%d ConvertShare [%s] fail", name);
            continue;
        }
        UpdateProgress(name, "");
        if (!IsWeb(name) && method != kMethodRootOnly && !ReplaceShare(name)) {
            migration::AppendOnce(result["fail_shares"], name);
            SHARE_LOGE("%s:%d ReplaceShare [%s] fail", name);
            continue;
        }
        if (!SetShareStatus(name)) {
            migration::AppendOnce(result["fail_shares"], name);
            SHARE_LOGE("%s:%d SetShareStatus [%s] fail", name);
        }
    }
    ORVEServiceTypeReload(kFileServices);
    EndProgress(result);
}

void ShareMigrationHandler::CheckSuggestion() {
    Json::Value result(Json::objectValue);
    Json::Value shares;
    int suggestion = 1;
    progressTotal = progressDone = 0;
    if (!CheckArrayParam("shares", shares)) {
        SHARE_LOGE("%s:%d failed to check parameter %s", "shares");
    } else if (!shares.empty()) {
        progressObject = shares;
        const int total = CountProgressTotal(shares, 0, result);
        if (total >= 0) {
            progressTotal = total;
            for (const Json::Value& value : shares) {
                ShareRecord share;
                if (!migration::LoadShare(value.asCString(), &share)) break;
                if (value.asString() == "web") {
                    suggestion = 1;
                    break;
                }
                UpdateProgress(share->szName, share->szPath);
                SuggestionVisitor visitor(*this, share->szName);
                suggestion = WalkMigrationTree(share->szPath, share->szName, visitor) ? 0 : 1;
                if (suggestion == 1) break;
            }
        }
    }
    result["suggestion"] = suggestion;
    response->SetSuccess(result);
}

int ShareMigrationHandler::CountProgressTotal(const Json::Value& names, int method, Json::Value& result) {
    return CountProgress(names, method, true, result);
}

int ShareMigrationHandler::CountProgress(const Json::Value& names, int method, bool walksWeb, Json::Value& result) {
    int count = 0;
    for (const Json::Value& value : names) {
        const char* name = share_json::IsText(value) ? value.asCString() : nullptr;
        if (!CheckShareCanMigrate(name, result)) {
            SHARE_LOGE("%s:%d CheckShareCanMigrate [%s] fail", name ? name : "");
            continue;
        }
        ShareRecord share;
        if (!migration::LoadShare(name, &share)) return -1;
        ++count;
        if (method == kMethodRootOnly || (!walksWeb && IsWeb(name))) continue;
        const int dirs = CountMigrationRootDirs(share->szPath);
        if (dirs < 0) return -1;
        count += dirs + 1;
    }
    return count;
}

void ShareMigrationHandler::UpdateProgress(const char* name, const char* path) {
    if (!name || !path || progressDone >= progressTotal) return;
    ++progressDone;
    WriteProgress(name, path);
}

void ShareMigrationHandler::WriteProgress(const std::string& name, const char* path) {
    const std::string pathText = path;
    const size_t at = pathText.find(name + "/");
    Json::Value record(Json::objectValue);
    record["shares"] = progressObject;
    record["share"] = name;
    record["path"] = at == std::string::npos ? name + "/" : pathText.substr(at);
    record["total"] = progressTotal;
    record["done"] = progressDone;
    response->SetSuccess(record);
}

void ShareMigrationHandler::EndProgress(const Json::Value& result) {
    const Json::Value& failed = share_json::Member(result, "fail_shares");
    if (progressDone < progressTotal || (failed.isArray() && !failed.empty())) WriteFinalRecord(result);
}

void ShareMigrationHandler::WriteFinalRecord(const Json::Value& result) {
    Json::Value record(Json::objectValue);
    record["total"] = progressTotal;
    record["done"] = progressDone;
    record["fail"] = result;
    response->SetSuccess(record);
}

bool ShareMigrationHandler::ReplaceShare(const char* name) {
    if (!name) return false;
    ShareRecord share;
    if (!migration::LoadShare(name, &share)) return false;
    ReplaceVisitor visitor(*this, name, strcasecmp(name, "homes") == 0);
    return WalkMigrationTree(share->szPath, name, visitor);
}

unsigned int ShareMigrationHandler::GetPersonalWebPerm(const char* name, int depth) {
    if (!name || (depth != 2 && depth != 4)) return 0;
    for (const auto& folder : kPersonalWebFolders)
        if (strcasecmp(name, folder.name) == 0) return folder.permission;
    return 0;
}

bool ShareMigrationHandler::AllocACLWebDefault(unsigned int mask) {
    if (webDefaultACL) return true;
    return ORVEACLWebDirDefaultAclGet(&webDefaultACL, mask) >= 0 && webDefaultACL;
}

bool ShareMigrationHandler::ModifyACLWebDefault(unsigned int mask) {
    if (!webDefaultACL) return false;
    for (PORVE_ACE ace = webDefaultACL->pFirst; ace; ace = ace->pNext) ace->permission = mask;
    return true;
}
