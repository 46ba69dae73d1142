// Migrations as an administrator meets them when a first attempt goes wrong,
// through orve-webapi: a migration that fails in its walk or its marking and is
// started again, with and without a permission set in between; two migrations of
// one folder at once; permission sets sent while a large tree is migrated. Each
// ends with the rights that one clean migration of the lists then in force gives,
// compared user by user and group by group from list, list_by_user and the lists
// on disk. And the pseudo user set by its shown name.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"
#include "world_fixture.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Parse;
using orve_accept::Scratch;

const char kMigration[] = "ORVE.Core.Share.Migration";
const char kPermission[] = "ORVE.Core.Share.Permission";

// carl stands in the read-write and the read-only list of "docs"; "kept" has a
// list of its own on its root before any migration (written by the test).
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "users": [{"name": "admin", "uid": 1024, "groups": ["administrators"]},
            {"name": "alice", "uid": 2001}, {"name": "bob", "uid": 2002},
            {"name": "carl", "uid": 2003, "groups": ["staff"]}, {"name": "dave", "uid": 2004},
            {"name": "erin", "uid": 2005, "groups": ["guests"]}],
  "groups": [{"name": "administrators", "gid": 101}, {"name": "staff", "gid": 3001}, {"name": "guests", "gid": 3002}],
  "shares": [{"name": "docs", "volume": "/volume1",
              "privileges": {"rw": ["alice", "carl", "@staff", "admin"], "ro": ["carl", "erin"],
                             "na": ["bob", "@guests"]}},
             {"name": "kept", "volume": "/volume1",
              "privileges": {"rw": ["alice", "admin"], "ro": ["carl"], "na": ["bob"]}}]
})";
const char* const kUsers[] = {"admin", "alice", "bob", "carl", "dave", "erin"};
const char* const kFolders[] = {"docs", "kept"};
// carl may write and alice only read on "kept"; staff may write.
const char kKeptList[] = "orve-acl 1\n1 2003 0x7ff 0x6 1\n1 2001 0x75 0x6 1\n4 3001 0x7ff 0x6 1";
const char* const kTreeItems[] = {"a", "a/x.txt", "b", "b/c", "b/c/y.txt", "top.txt"};

std::string Attribute(const std::string& realPath, const char* name) {
    char buf[8192];
    const ssize_t n = lgetxattr(realPath.c_str(), name, buf, sizeof buf);
    return n < 0 ? "(none)" : std::string(buf, static_cast<size_t>(n));
}

// One device: a root seeded with a world, and the requests a client sends it.
class Device {
public:
    explicit Device(const std::string& world) {
        const std::string file = scratch_.WriteLocalFile("world.json", world);
        const orve_accept::WebapiResult seeded = scratch_.Request("ORVE.Core.Share", 1, "list", {"--world", file});
        EXPECT_TRUE(seeded.reply["success"].asBool()) << Describe(seeded);
    }

    Json::Value Request(const char* api, const std::string& method, const std::string& params,
                        const Environment& env = {}) const {
        const orve_accept::WebapiResult result = scratch_.Request(api, 1, method, {"--params", params}, env);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }

    std::string Real(const std::string& systemPath) const { return scratch_.RealPath(systemPath); }
    void File(const std::string& systemPath) const { std::ofstream(Real(systemPath)) << "x"; }
    void Tree(const char* folder) const {
        for (const char* item : {"a/x.txt", "b/c/y.txt", "top.txt"})
            File(std::string("/volume1/") + folder + "/" + item);
    }
    void KeepOwnList() const {
        ASSERT_EQ(0, lsetxattr(Real("/volume1/kept").c_str(), "user.orve.acl", kKeptList, strlen(kKeptList), 0));
    }

    std::string Start(const std::string& shares, const Environment& env = {}) const {
        const Json::Value started = Request(kMigration, "start",
                                            "{\"polling\": \"migrate\", \"shares\": " + shares +
                                                ", \"migrate_method\": 0}",
                                            env);
        EXPECT_TRUE(started["data"]["task_id"].isString()) << JsonText::ToString(started);
        return started["data"]["task_id"].asString();
    }

    // The task's last state once it has finished.
    Json::Value Await(const std::string& taskId) const {
        for (int i = 0; i < 3000; ++i) {
            const Json::Value status = Request(kMigration, "status", "{\"task_id\": \"" + taskId + "\"}");
            if (!status["success"].asBool() || status["data"]["finish"].asBool()) return status["data"]["data"];
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "task " << taskId << " did not finish";
        return Json::Value();
    }
    Json::Value Migrate(const std::string& shares, const Environment& env = {}) const {
        return Await(Start(shares, env));
    }

    // alice loses read-write, bob his deny, dave gets read-write.
    void SetInBetween(const char* folder) const {
        const Json::Value reply = Request(kPermission, "set",
                                          std::string("{\"name\": \"") + folder +
                                              R"(", "user_group_type": "local_user", "permissions": [
            {"name": "alice", "is_writable": false}, {"name": "bob", "is_deny": false},
            {"name": "dave", "is_writable": true}]})");
        EXPECT_EQ(Parse(R"({"success": true})"), reply) << folder;
    }

    // Everything that tells a folder's rights: the items of list (users and
    // groups), each user's item of list_by_user, and the lists on disk.
    Json::Value Rights(const char* folder) const {
        Json::Value rights(Json::objectValue);
        for (const char* kind : {"local_user", "local_group"}) {
            const Json::Value listed = Request(kPermission, "list",
                                               std::string("{\"name\": \"") + folder +
                                                   "\", \"user_group_type\": \"" + kind + "\", \"with_inherit\": true}");
            for (const Json::Value& item : listed["data"]["items"]) rights[kind][item["name"].asString()] = item;
        }
        for (const char* user : kUsers) {
            const Json::Value shares = Request(kPermission, "list_by_user",
                                               std::string("{\"name\": \"") + user +
                                                   "\", \"user_group_type\": \"local_user\"}")["data"]["shares"];
            for (const Json::Value& share : shares)
                if (share["name"] == folder) rights["by_user"][user] = share;
        }
        const std::string root = std::string("/volume1/") + folder;
        rights["disk"]["."] = Attribute(Real(root), "user.orve.acl");
        rights["disk"]["journal"] = Attribute(Real(root), "user.orve.migration");
        for (const char* item : kTreeItems) rights["disk"][item] = Attribute(Real(root + "/" + item), "user.orve.acl");
        return rights;
    }

private:
    Scratch scratch_;
};

// The rights of both folders after one clean migration, with or without the set
// made first.
Json::Value CleanRights(bool withSet) {
    Device device(kWorld);
    device.KeepOwnList();
    for (const char* folder : kFolders) {
        device.Tree(folder);
        if (withSet) device.SetInBetween(folder);
    }
    const Json::Value last = device.Migrate(R"(["docs", "kept"])");
    EXPECT_FALSE(last.isMember("fail")) << JsonText::ToString(last);
    Json::Value rights(Json::objectValue);
    for (const char* folder : kFolders) rights[folder] = device.Rights(folder);
    return rights;
}

TEST(MigrationRetry, ARetryAfterAFailedWalkOrMarkingGivesTheRightsOfOneCleanMigration) {
    const Json::Value clean[] = {CleanRights(false), CleanRights(true)};
    // What one clean migration gives, as the listing shows it: carl, in the
    // read-write and the read-only list, may write; on "kept" the privilege lists
    // only restrict the list it had (carl cut to read-only, alice stays so).
    EXPECT_TRUE(clean[0]["docs"]["local_user"]["carl"]["is_writable"].asBool()) << JsonText::ToString(clean[0]);
    EXPECT_TRUE(clean[0]["kept"]["local_user"]["carl"]["is_readonly"].asBool()) << JsonText::ToString(clean[0]);
    EXPECT_TRUE(clean[1]["docs"]["local_user"]["dave"]["is_writable"].asBool()) << JsonText::ToString(clean[1]);
    EXPECT_FALSE(clean[1]["docs"]["local_user"]["alice"]["is_writable"].asBool()) << JsonText::ToString(clean[1]);

    // Fault points of the walk (its folder load, an item's list) and of the
    // marking (its folder load, each setter, the store), for the first folder.
    const char* const faults[] = {"ORVEACLSet=0x0B00@2",        "ORVEACLSet=0x0B00@4",
                                  "ORVEShareGet=0x0B00@5",      "ORVEShareGet=0x0B00@6",
                                  "QARNShareIsWinShareSet=0x0B00", "QARNShareACLStatusSet=0x0B00",
                                  "QARNShareIsSkipSmbPermSet=0x0B00", "QARNSharePrivListSet=0x0B00",
                                  "ORVEShareUpdate=0x0B00"};
    for (const char* folder : kFolders) {
        for (const char* fault : faults) {
            for (int withSet = 0; withSet < 2; ++withSet) {
                SCOPED_TRACE(std::string(folder) + " " + fault + (withSet ? " with a set" : ""));
                Device device(kWorld);
                device.KeepOwnList();
                for (const char* other : kFolders) device.Tree(other);
                const std::string before = Attribute(device.Real(std::string("/volume1/") + folder), "user.orve.acl");

                const Json::Value failed = device.Migrate("[\"" + std::string(folder) + "\"]",
                                                          {{"ORVE_FAULTS", fault}});
                EXPECT_EQ(Parse("[\"" + std::string(folder) + "\"]"), failed["fail"]["fail_shares"])
                    << JsonText::ToString(failed);
                // The list the migration wrote is gone: the root has what it had.
                const std::string root = device.Real(std::string("/volume1/") + folder);
                EXPECT_EQ(before, Attribute(root, "user.orve.acl"));
                EXPECT_EQ("(none)", Attribute(root, "user.orve.migration"));

                if (withSet) device.SetInBetween(folder);
                const Json::Value retried = device.Migrate(R"(["docs", "kept"])");
                EXPECT_FALSE(retried.isMember("fail")) << JsonText::ToString(retried);
                EXPECT_EQ(clean[withSet][folder], device.Rights(folder));
            }
        }
    }
}

TEST(MigrationRetry, TwoMigrationsOfOneFolderGiveTheRightsOfOne) {
    const Json::Value clean = CleanRights(false);
    for (int round = 0; round < 3; ++round) {
        Device device(kWorld);
        device.KeepOwnList();
        for (const char* folder : kFolders) device.Tree(folder);
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 25; ++j)
                device.File("/volume1/docs/d" + std::to_string(i) + "/f" + std::to_string(j));
        const std::string first = device.Start(R"(["docs", "kept"])");
        const std::string second = device.Start(R"(["docs", "kept"])");
        const Json::Value ends[] = {device.Await(first), device.Await(second)};
        // One of them migrates each folder; the other names it as not migrated by it.
        for (const char* folder : kFolders) {
            int migrated = 0;
            for (const Json::Value& end : ends) {
                bool failed = false;
                for (const Json::Value& name : end["fail"]["fail_shares"]) failed = failed || name == folder;
                migrated += !failed;
            }
            EXPECT_EQ(1, migrated) << folder << " " << JsonText::ToString(ends[0]) << JsonText::ToString(ends[1]);
            EXPECT_EQ(clean[folder], device.Rights(folder)) << folder;
        }
    }
}

TEST(MigrationRetry, APermissionSetDuringTheMigrationIsRefusedOrInForce) {
    Json::Value world = Parse(kWorld);
    for (int k = 0; k < 80; ++k) {
        Json::Value user(Json::objectValue);
        user["name"] = "u" + std::to_string(k);
        user["uid"] = 4000 + k;
        world["users"].append(user);
    }
    Device device(JsonText::ToString(world));
    device.Tree("docs");
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 150; ++j) device.File("/volume1/docs/d" + std::to_string(i) + "/f" + std::to_string(j));

    // The k-th set gives uk read-write, alternately by folder and by user.
    auto set = [&device](int k) {
        const std::string user = "u" + std::to_string(k);
        return k % 2 ? device.Request(kPermission, "set_by_user_group",
                                      "{\"name\": \"" + user + R"(", "user_group_type": "local_user",
                                         "permissions": {"name": "docs", "is_writable": true}})")
                     : device.Request(kPermission, "set",
                                      "{\"name\": \"docs\", \"user_group_type\": \"local_user\", "
                                      "\"permissions\": [{\"name\": \"" + user + "\", \"is_writable\": true}]}");
    };
    std::vector<bool> answered;
    const std::string task = device.Start(R"(["docs"])");
    for (int k = 0; k < 79; ++k) {
        const Json::Value reply = set(k);
        answered.push_back(reply["success"].asBool());
        if (!answered.back()) {
            EXPECT_EQ(3300, reply["error"]["code"].asInt()) << JsonText::ToString(reply);
        }
        const Json::Value status = device.Request(kMigration, "status", "{\"task_id\": \"" + task + "\"}");
        if (status["data"]["finish"].asBool()) break;
    }
    const Json::Value last = device.Await(task);
    EXPECT_FALSE(last.isMember("fail")) << JsonText::ToString(last);
    answered.push_back(set(79)["success"].asBool());  // after the end: on the folder's list
    EXPECT_TRUE(answered.back());

    const Json::Value rights = device.Rights("docs");
    const Json::Value listed = device.Request(kPermission, "list",
                                              R"({"name": "docs", "user_group_type": "local_user", "limit": 200})");
    Json::Value byName(Json::objectValue);
    for (const Json::Value& item : listed["data"]["items"]) byName[item["name"].asString()] = item;
    int refused = 0;
    for (size_t k = 0; k < answered.size(); ++k) {
        const int index = k + 1 == answered.size() ? 79 : static_cast<int>(k);
        const std::string user = "u" + std::to_string(index);
        EXPECT_EQ(answered[k], byName[user]["is_writable"].asBool()) << user << " answered " << answered[k];
        refused += !answered[k];
    }
    // What the migration converted stays: alice may write, bob may not enter.
    EXPECT_TRUE(rights["local_user"]["alice"]["is_writable"].asBool()) << JsonText::ToString(rights);
    EXPECT_TRUE(rights["local_user"]["bob"]["is_deny"].asBool()) << JsonText::ToString(rights);
    RecordProperty("refused_sets", refused);
}

TEST(MigrationRetry, ThePseudoUserSetByItsShownNameIsTheEntryFtp) {
    Device device(R"({
      "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
      "users": [{"name": "admin", "uid": 1024, "groups": ["administrators"]}],
      "groups": [{"name": "administrators", "gid": 101}],
      "shares": [{"name": "lists", "volume": "/volume1", "privileges": {"ro": ["ftp"]}},
                 {"name": "acl", "volume": "/volume1", "acl_mode": true}]
    })");
    for (const char* folder : {"lists", "acl"}) {
        SCOPED_TRACE(folder);
        for (const char* flag : {"is_writable", "is_deny"}) {
            EXPECT_EQ(Parse(R"({"success": true})"),
                      device.Request(kPermission, "set_by_user_group",
                                     std::string(R"({"name": "Anonymous FTP/WebDAV", "user_group_type": "system",
                                                     "permissions": [{"name": ")") +
                                         folder + "\", \"" + flag + "\": true}]}"));
            const Json::Value listed =
                device.Request(kPermission, "list",
                               std::string("{\"name\": \"") + folder + "\", \"user_group_type\": \"system\"}");
            ASSERT_EQ("ftp", listed["data"]["items"][0]["name"].asString()) << JsonText::ToString(listed);
            EXPECT_TRUE(listed["data"]["items"][0][flag].asBool()) << JsonText::ToString(listed);
            int named = 0;
            for (const Json::Value& item : listed["data"]["items"])
                named += item["name"] == "ftp" || item["name"] == "Anonymous FTP/WebDAV";
            EXPECT_EQ(1, named) << JsonText::ToString(listed);
            const Json::Value shares = device.Request(
                kPermission, "list_by_user",
                R"({"name": "Anonymous FTP/WebDAV", "user_group_type": "system"})")["data"]["shares"];
            int shown = 0;
            for (const Json::Value& share : shares) {
                if (share["name"] != folder) continue;
                ++shown;
                EXPECT_TRUE(share[flag].asBool()) << JsonText::ToString(share);
            }
            EXPECT_EQ(1, shown) << JsonText::ToString(shares);
        }
    }
    // Stored as the entry itself: nothing else in the lists.
    const Json::Value migrated = device.Migrate(R"(["lists"])");
    EXPECT_FALSE(migrated.isMember("fail")) << JsonText::ToString(migrated);
    const Json::Value listed =
        device.Request(kPermission, "list", R"({"name": "lists", "user_group_type": "system"})");
    EXPECT_TRUE(listed["data"]["items"][0]["is_deny"].asBool()) << JsonText::ToString(listed);
}

}  // namespace
