// ORVE.Core.Share.Migration through orve-webapi: a migration of real folder
// trees as a background task that outlives the request, its status to the end,
// the task list, stop, and the polling service's refusal.
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

#include "json_text.h"
#include "run_webapi.h"
#include "world_fixture.h"

namespace {

using orve_accept::Environment;
using orve_accept::Parse;

// The docs lists give ann read-write only through staff, bob read-only and cid no access, so one
// folder covers a group entry, a user entry and a deny. The rule in migrate_rules comes back after
// the migration as an extra deny entry for uid 2003. The mount below remote makes check refuse
// that folder, and other is the target of the links that lead out of docs.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "users": [{"name": "admin", "uid": 1024, "groups": ["administrators"]},
            {"name": "ann", "uid": 2001, "groups": ["staff"]}, {"name": "bob", "uid": 2002},
            {"name": "cid", "uid": 2003}],
  "groups": [{"name": "administrators", "gid": 101}, {"name": "staff", "gid": 3001}],
  "cifs_mounts": ["/volume1/remote/far"],
  "migrate_rules": ["docs:user:cid:deny:0x20"],
  "shares": [{"name": "docs", "volume": "/volume1",
              "privileges": {"rw": ["@staff"], "ro": ["bob"], "na": ["cid"]}},
             {"name": "homes", "volume": "/volume1", "privileges": {"rw": ["ann", "bob"]}},
             {"name": "other", "volume": "/volume1"},
             {"name": "remote", "volume": "/volume1"}]
})";

const char kMigration[] = "ORVE.Core.Share.Migration";

std::string StoredAcl(const std::string& realPath) {
    char buf[4096];
    // lgetxattr reads the attribute of a link itself, not of its target. Every failure gives an
    // empty string, so a path that does not exist looks the same as an item without a list.
    ssize_t n = lgetxattr(realPath.c_str(), "user.orve.acl", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// The rights a list grants a user (allowed bits not denied before them), for the
// user's id and the ids of its groups.
unsigned int Rights(const std::string& acl, int uid, const std::vector<int>& gids) {
    std::istringstream in(acl);
    std::string line;
    unsigned int allow = 0, deny = 0;
    std::getline(in, line);  // "orve-acl 1"
    while (std::getline(in, line)) {
        unsigned int kind, perm, inherit, allowed;
        int id;
        // An entry has five fields: "1 2003 0x20 0x6 0" reads as kind 1, id 2003, rights 0x20,
        // inheritance 0x6, not allowed. Lines that do not yield all five are skipped.
        if (sscanf(line.c_str(), "%u %d %x %x %u", &kind, &id, &perm, &inherit, &allowed) != 5) continue;
        // Kind 1 is matched against the user's id and kind 4 against its group ids. Entries of
        // other kinds, such as the 2 and 8 in the lists below homes, add nothing here, so those
        // lists are compared as text instead.
        bool concerns = (kind == 1 && id == uid);
        for (int gid : gids) concerns = concerns || (kind == 4 && id == gid);
        if (!concerns) continue;
        if (allowed)
            allow |= perm & ~deny;
        else
            deny |= perm;
    }
    // Masking once more also removes bits that a later entry denies: 0x7ff allowed and then 0x20
    // denied leaves 0x7df. A denied bit is therefore missing from the result wherever its entry
    // stands in the list.
    return allow & ~deny;
}

class Migration : public orve_accept::WorldTest {
protected:
    Migration() : WorldTest(kWorld) {}

    // Faults passed in env accompany this one request; the status polls that follow a start run
    // without them.
    Json::Value Request(const std::string& api, const std::string& method, const std::string& params,
                        const Environment& env = {}) const {
        return Reply(scratch_.Request(api, 1, method, {"--params", params}, env));
    }

    // The rights of the local users on a folder, as the permission listing shows them.
    Json::Value Permissions(const std::string& folder) const {
        // The result is keyed by user name and keeps four flags, so two listings compare equal
        // whatever the order of their items or their other fields. A flag that an item lacks is
        // kept as null, which differs from false.
        Json::Value reply = Request("ORVE.Core.Share.Permission", "list",
                                    "{\"name\": \"" + folder + "\", \"user_group_type\": \"local_user\"}");
        Json::Value rights(Json::objectValue);
        for (const Json::Value& item : reply["data"]["items"]) {
            Json::Value right(Json::objectValue);
            for (const char* key : {"is_writable", "is_readonly", "is_deny", "is_custom"}) right[key] = item[key];
            rights[item["name"].asString()] = right;
        }
        return rights;
    }

    // An ofstream creates the file but no directories, so the parent directories must exist by the
    // time RealPath has returned.
    void File(const std::string& systemPath) const {
        std::ofstream(scratch_.RealPath(systemPath)) << "x";
    }

    // Polls the task's status until it has finished; the statuses seen, in order.
    std::vector<Json::Value> AwaitFinish(const std::string& taskId) const {
        std::vector<Json::Value> seen;
        // The wait ends after 600 polls, at least 12 seconds of sleeping, or at the first status
        // that fails. The last element can thus be an unfinished or failed status, and callers
        // have to check it before relying on the migration's results.
        for (int i = 0; i < 600; ++i) {
            Json::Value reply = Request(kMigration, "status", "{\"task_id\": \"" + taskId + "\"}");
            EXPECT_TRUE(reply["success"].asBool()) << JsonText::ToString(reply);
            seen.push_back(reply["data"]);
            if (!reply["success"].asBool() || reply["data"]["finish"].asBool()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }
};

// The permissions must be listed before the start, because the same listing is compared again once
// the task has finished. The checks on the stored lists also depend on the wait, since start
// returns while the work is still going on.
TEST_F(Migration, MigratesWholeTreesInTheBackground) {
    // docs: 20 x 10 directories of 15 files each, and a link to a file outside.
    int files = 0;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 10; ++j) {
            const std::string dir = "/volume1/docs/d" + std::to_string(i) + "/e" + std::to_string(j);
            for (int k = 0; k < 15; ++k, ++files) File(dir + "/f" + std::to_string(k));
        }
    }
    File("/volume1/other/outside.txt");
    // One link leads to a file and the other to a directory, both in a folder that is not
    // migrated. If the walk followed either of them, its target would end up with a list, which is
    // checked after the migration.
    ASSERT_EQ(0, symlink(scratch_.RealPath("/volume1/other/outside.txt").c_str(),
                         scratch_.RealPath("/volume1/docs/d0/outside-link").c_str()));
    ASSERT_EQ(0, symlink(scratch_.RealPath("/volume1/other").c_str(),
                         scratch_.RealPath("/volume1/docs/d1/other-link").c_str()));
    File("/volume1/homes/ann/www/index.html");
    File("/volume1/homes/ann/notes.txt");
    File("/volume1/homes/bob/photo/p.jpg");
    // 20 x 10 x 15 = 3000; the later count of inheriting items relies on this number.
    ASSERT_EQ(3000, files);

    // One unsuitable folder fails the whole check, but only that folder is named: once under its
    // cause and once in fail_shares. docs and homes do not appear.
    EXPECT_EQ(Request(kMigration, "check", R"({"shares": ["docs", "homes", "remote"]})"),
              Parse(R"({"success": false, "error": {"code": 3300,
                        "errors": {"cifs_share": ["remote"], "fail_shares": ["remote"]}}})"));

    const Json::Value rightsBefore = Permissions("docs");
    // The four are admin, ann, bob and cid; admin is listed although no privilege list of docs
    // names it.
    ASSERT_EQ(4u, rightsBefore.size()) << JsonText::ToString(rightsBefore);
    EXPECT_TRUE(rightsBefore["bob"]["is_readonly"].asBool()) << JsonText::ToString(rightsBefore);
    EXPECT_TRUE(rightsBefore["cid"]["is_deny"].asBool()) << JsonText::ToString(rightsBefore);

    Json::Value started = Request(kMigration, "start", R"({"polling": "migrate", "shares": ["docs", "homes"],
                                                            "migrate_method": 0})");
    ASSERT_TRUE(started["data"]["task_id"].isString()) << JsonText::ToString(started);
    const std::string taskId = started["data"]["task_id"].asString();
    EXPECT_EQ(0u, taskId.find("MigrateShare"));

    std::vector<Json::Value> seen = AwaitFinish(taskId);
    ASSERT_FALSE(seen.empty());
    const Json::Value last = seen.back();
    // docs: 1 + 20 + 1 steps; homes: 1 + 2 + 1.
    EXPECT_EQ(Parse(R"({"success": true, "finish": true, "error": {"code": 0},
                        "data": {"shares": ["docs", "homes"], "share": "homes", "path": "homes/",
                                 "total": 26, "done": 26}})"),
              last);
    // Which intermediate states are seen depends on timing, so only what holds at any moment is
    // checked: done never exceeds the total of 26, and the path lies in the folder named beside
    // it. A status without a path is passed over.
    for (const Json::Value& status : seen) {
        const Json::Value& data = status["data"];
        if (!data.isMember("path")) continue;
        EXPECT_LE(data["done"].asInt(), 26);
        const std::string path = data["path"].asString();
        EXPECT_EQ(0u, path.find(data["share"].asString() + "/")) << path;
    }

    // The root carries the converted list, every item below one that inherits.
    const std::string docsAcl = StoredAcl(scratch_.RealPath("/volume1/docs"));
    EXPECT_EQ(0x7FFu, Rights(docsAcl, 2001, {3001}));  // ann through staff: read-write, as before
    EXPECT_EQ(0x75u, Rights(docsAcl, 2002, {}));       // bob: read-only
    EXPECT_EQ(0u, Rights(docsAcl, 2003, {}));          // cid: no access, and the rule's deny
    // The deny has to be looked for as text, since a result of 0 from Rights would not show
    // whether the rule's own entry was written. The leading newline ties the match to the start of
    // an entry.
    EXPECT_NE(std::string::npos, docsAcl.find("\n1 2003 0x20 0x6 0")) << docsAcl;
    int inheriting = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string dir = "/volume1/docs/d" + std::to_string(i);
        // The whole text is compared, so an item counts only if it has the inherit flag and no
        // entries of its own. Each true comparison adds 1.
        inheriting += StoredAcl(scratch_.RealPath(dir)) == "orve-acl 1 flags 0x1";
        for (int j = 0; j < 10; ++j) {
            const std::string sub = dir + "/e" + std::to_string(j);
            inheriting += StoredAcl(scratch_.RealPath(sub)) == "orve-acl 1 flags 0x1";
            for (int k = 0; k < 15; ++k)
                inheriting += StoredAcl(scratch_.RealPath(sub + "/f" + std::to_string(k))) == "orve-acl 1 flags 0x1";
        }
    }
    // The sum is 3220: the directories of both levels and the files. The two links are not
    // counted, and a single item without the expected list makes the total fall short.
    EXPECT_EQ(20 + 200 + 3000, inheriting);
    EXPECT_EQ("", StoredAcl(scratch_.RealPath("/volume1/other/outside.txt")));
    EXPECT_EQ("", StoredAcl(scratch_.RealPath("/volume1/other")));

    const std::string homesAcl = StoredAcl(scratch_.RealPath("/volume1/homes"));
    EXPECT_EQ(0x7FFu, Rights(homesAcl, 2001, {3001}));
    EXPECT_EQ(0x7FFu, Rights(homesAcl, 2002, {}));
    // www and photo get entries of their own instead of inheriting: 0x75 is the mask bob has on
    // docs as a reader, 0x7ff the read-write one. The file inside www is left without a list,
    // while notes.txt beside it inherits like the items in docs.
    EXPECT_EQ("orve-acl 1\n2 0 0x75 0x6 1\n8 0 0x75 0x6 1", StoredAcl(scratch_.RealPath("/volume1/homes/ann/www")));
    EXPECT_EQ("orve-acl 1\n2 0 0x7ff 0x6 1\n8 0 0x7ff 0x6 1", StoredAcl(scratch_.RealPath("/volume1/homes/bob/photo")));
    EXPECT_EQ("", StoredAcl(scratch_.RealPath("/volume1/homes/ann/www/index.html")));
    EXPECT_EQ("orve-acl 1 flags 0x1", StoredAcl(scratch_.RealPath("/volume1/homes/ann/notes.txt")));

    // Listing the folder's permissions gives every user the right it had before.
    EXPECT_EQ(rightsBefore, Permissions("docs"));

    // Both folders are migrated now.
    EXPECT_EQ(Request(kMigration, "check", R"({"shares": ["docs", "homes"]})")["error"]["errors"],
              Parse(R"({"migrated_before": ["docs", "homes"], "fail_shares": ["docs", "homes"]})"));
    // A finished task is no longer listed, so the reply has no data member at all rather than an
    // empty list.
    EXPECT_EQ(Request("ORVE.Core.Share.Migration.Task", "list", R"({"polling": "migrate"})"),
              Parse(R"({"success": true})"));
}

// A survey is started without migrate_method, and its id has a different prefix from a
// migration's. Its record outlives the work: status still answers after the end, until stop, which
// takes the kind of polling and not a task id, removes it.
TEST_F(Migration, SurveyTaskListAndStop) {
    File("/volume1/other/a/x.txt");
    Json::Value started = Request(kMigration, "start", R"({"polling": "suggestion", "shares": ["other"]})");
    const std::string taskId = started["data"]["task_id"].asString();
    ASSERT_EQ(0u, taskId.find("MigrateSuggestion")) << JsonText::ToString(started);
    std::vector<Json::Value> seen = AwaitFinish(taskId);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Parse(R"({"suggestion": 0})"), seen.back()["data"]);

    EXPECT_EQ(Request("ORVE.Core.Share.Migration.Task", "list", R"({"polling": "suggestion"})"),
              Parse(R"({"success": true})"));
    EXPECT_EQ(Request(kMigration, "stop", R"({"polling": "suggestion"})"), Parse(R"({"success": true})"));
    // Stopped tasks are gone with their records.
    EXPECT_EQ(Request(kMigration, "status", "{\"task_id\": \"" + taskId + "\"}"),
              Parse(R"({"success": false, "error": {"code": 117, "errors": 404}})"));
}

TEST_F(Migration, ErrorCodes) {
    // The rows share one world but do not affect each other, because each start among them is
    // refused or made to fail. An unknown task id gives 404, while a fault in the polling service
    // gives 500. "Migrate" with a capital is refused, as the polling names are case-sensitive.
    const struct {
        const char* api;
        const char* method;
        const char* params;
        const char* faults;
        const char* reply;
    } cases[] = {
        {kMigration, "status", R"({})", "", R"({"success": false, "error": {"code": 114}})"},
        {kMigration, "status", R"({"task_id": 5})", "", R"({"success": false, "error": {"code": 3300}})"},
        {kMigration, "status", R"({"task_id": "MigrateShare1_2_3"})", "",
         R"({"success": false, "error": {"code": 117, "errors": 404}})"},
        {kMigration, "status", R"({"task_id": "x"})", "APIPolling::Status=0x0100",
         R"({"success": false, "error": {"code": 117, "errors": 500}})"},
        {kMigration, "start", R"({"polling": "migrate", "shares": ["docs"], "migrate_method": 0})",
         "APIPolling::Start=0x0100", R"({"success": false, "error": {"code": 117, "errors": 500}})"},
        {kMigration, "start", R"({"polling": "Migrate", "shares": ["docs"], "migrate_method": 0})", "",
         R"({"success": false, "error": {"code": 3300}})"},
        {kMigration, "start", R"({"polling": "migrate", "shares": ["docs"]})", "",
         R"({"success": false, "error": {"code": 3300}})"},
        {kMigration, "stop", R"({"polling": "migrate"})", "APIPolling::List=0x0100",
         R"({"success": false, "error": {"code": 117}})"},
        {kMigration, "stop", R"({"polling": "none"})", "", R"({"success": false, "error": {"code": 3300}})"},
        {"ORVE.Core.Share.Migration.Task", "list", R"({"polling": "migrate"})", "APIPolling::List=0x0100",
         R"({"success": false, "error": {"code": 117}})"},
        {"ORVE.Core.Share.Migration.Task", "list", R"({})", "", R"({"success": false, "error": {"code": 3300}})"},
        {kMigration, "check", R"({"shares": ["docs", null]})", "", R"({"success": false, "error": {"code": 3300}})"},
        {kMigration, "check", R"({"shares": ["docs"]})", "ORVEShareGet=0x1000",
         R"({"success": false, "error": {"code": 3300, "errors": {"other": ["docs"], "fail_shares": ["docs"]}}})"},
    };
    for (const auto& c : cases) {
        Environment env;
        // An empty faults string leaves the variable unset. The environment is built anew for each
        // row, so a fault does not reach the next one.
        if (*c.faults) env.push_back({"ORVE_FAULTS", c.faults});
        EXPECT_EQ(Request(c.api, c.method, c.params, env), Parse(c.reply)) << c.method << " " << c.params;
    }
}

}  // namespace
