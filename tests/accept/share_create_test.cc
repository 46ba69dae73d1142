// ORVE.Core.Share create and clone through orve-webapi: the folder made and then
// listed and read with its attributes, a clone from a fixture snapshot holding
// files, a clone or restore killed midway (ORVE_KILL_AT), and platform failures
// armed through ORVE_FAULTS mapped to error codes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_scan.h"
#include "json_text.h"
#include "run_webapi.h"
#include "world_fixture.h"

namespace {

using orve_accept::Environment;
using orve_accept::Parse;

// The folders and volumes are picked to suit the tests below: docs carries a snapshot with two
// files, public serves as the name already taken, and the second volume is ext4 so that a clone
// can cross from one file system type to another. The feasibility entry named busy is what makes
// create answer 3343 for that name in ErrorCodes. A folder added here also changes the expected
// names and the total of 3 in ListAndGetShowTheNewFolder.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "feasibility": [{"operation": 26, "mode": "hard", "name": "busy", "result": 1, "findings": ["held"]}],
  "shares": [{"name": "public", "volume": "/volume1"},
             {"name": "docs", "volume": "/volume1",
              "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00",
                             "files": {"report.txt": "january", "old/notes.txt": "kept"}}]}]
})";

// Reply, Exists and scratch_ are inherited from WorldTest, which receives the world text through
// the constructor. googletest constructs a new fixture object for each TEST_F.
class ShareCreate : public orve_accept::WorldTest {
protected:
    ShareCreate() : WorldTest(kWorld) {}

    // The parameters travel as one JSON text behind --params, and env holds for this single call,
    // so a fault armed for one request is not passed to the next. Tests that need the exit status
    // call scratch_.Request directly, because only the JSON reply comes back from here.
    Json::Value Request(const std::string& method, const std::string& params, const Environment& env = {}) const {
        return Reply(scratch_.Request("ORVE.Core.Share", 1, method, {"--params", params}, env));
    }

    // Takes a path as the served system names it and maps it into the scratch root, so file
    // contents are checked on disk and not through a reply.
    std::string Read(const std::string& systemPath) const {
        return orve_test::ReadFileBytes(scratch_.RealPath(systemPath));
    }
};

TEST_F(ShareCreate, ListAndGetShowTheNewFolder) {
    EXPECT_EQ(Request("create", R"({"name": "projects", "shareinfo": {"name": "projects", "vol_path": "/volume1",
        "desc": "Team projects", "hidden": true, "enable_recycle_bin": true, "recycle_bin_admin_only": true,
        "hide_unreadable": true, "enable_snapshot_browsing": true, "share_quota": 2048}})"),
              Parse(R"({"success": true, "data": {"name": "projects"}})"));
    // The recycle directory has to exist as soon as create has answered, as a result of
    // enable_recycle_bin.
    EXPECT_TRUE(Exists("/volume1/projects/#recycle"));

    const Json::Value got = Request("get", R"({"name": "projects", "additional": ["hidden", "recyclebin",
        "advance_setting", "enable_snapshot_browsing", "share_quota"]})");
    ASSERT_TRUE(got["success"].asBool()) << got.toStyledString();
    const Json::Value& share = got["data"];
    EXPECT_EQ(share["name"], "projects");
    EXPECT_EQ(share["desc"], "Team projects");
    EXPECT_EQ(share["vol_path"], "/volume1");
    EXPECT_EQ(share["hidden"], true);
    EXPECT_EQ(share["enable_recycle_bin"], true);
    EXPECT_EQ(share["recycle_bin_admin_only"], true);
    EXPECT_EQ(share["hide_unreadable"], true);
    EXPECT_EQ(share["enable_snapshot_browsing"], true);
    // The quota is sent as share_quota but read back as quota_value. It is compared as a double
    // because jsoncpp treats an integer 2048 and a real 2048.0 as different values.
    EXPECT_EQ(share["quota_value"].asDouble(), 2048.0);

    const Json::Value listed = Request("list", R"({"additional": ["hidden"]})");
    std::vector<std::string> names;
    for (const auto& item : listed["data"]["shares"]) names.push_back(item["name"].asString());
    // Comparing vectors checks the order too: the world lists public before docs, yet the reply
    // must give docs, projects, public.
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "projects", "public"}));
    EXPECT_EQ(listed["data"]["total"], 3);
}

TEST_F(ShareCreate, EncryptedFolderIsMountedWithItsPassword) {
    EXPECT_EQ(Request("create", R"({"name": "vault", "shareinfo": {"name": "vault", "vol_path": "/volume2",
        "encryption": true, "enc_passwd": "vault password"}})"),
              Parse(R"({"success": true, "data": {"name": "vault"}})"));
    const Json::Value got = Request("get", R"({"name": "vault", "additional": ["encryption"]})");
    EXPECT_EQ(got["data"]["encryption"], 2) << got.toStyledString();  // encrypted and mounted
    EXPECT_TRUE(Exists("/volume2/vault"));
}

TEST_F(ShareCreate, CloneFromASnapshotHoldsTheSnapshotsFiles) {
    // The live file must differ from the snapshot's, or the test could not tell which of them was
    // copied. The unnamed stream is destroyed at the end of the statement, so the text is on disk
    // before the clone request starts.
    std::ofstream(scratch_.RealPath("/volume1/docs/report.txt")) << "june";
    EXPECT_EQ(Request("clone", R"({"shareinfo": {"name": "docs-january", "name_org": "docs", "vol_path": "/volume2"},
        "snapshot": "GMT+00-2026.01.01-00.00.00"})"),
              Parse(R"({"success": true, "data": {"name": "docs-january"}})"));
    EXPECT_EQ(Read("/volume2/docs-january/report.txt"), "january");
    EXPECT_EQ(Read("/volume2/docs-january/old/notes.txt"), "kept");
    // Cloning from the snapshot must leave the source folder's live file as it was.
    EXPECT_EQ(Read("/volume1/docs/report.txt"), "june");
    EXPECT_TRUE(Request("get", R"({"name": "docs-january"})")["success"].asBool());

    // Without a snapshot key the clone takes the live folder, hence june here and january above.
    EXPECT_EQ(Request("clone", R"({"shareinfo": {"name": "docs-now", "name_org": "docs", "vol_path": "/volume1"}})"),
              Parse(R"({"success": true, "data": {"name": "docs-now"}})"));
    EXPECT_EQ(Read("/volume1/docs-now/report.txt"), "june");
}

// A clone or a restore whose process is killed midway leaves nothing that
// blocks the folder: the next request settles the leftover and the name and the
// folder are usable again.
TEST_F(ShareCreate, AKilledCloneOrRestoreLeavesTheNameAndTheFolderUsable) {
    std::ofstream(scratch_.RealPath("/volume1/docs/report.txt")) << "june";
    const std::string clone = R"({"shareinfo": {"name": "docs-copy", "name_org": "docs", "vol_path": "/volume2"}})";
    // This goes past the Request helper because a killed process gives no reply to parse; the test
    // looks at the exit status, which is -1 here.
    const auto killed = scratch_.Request("ORVE.Core.Share", 1, "clone", {"--params", clone},
                                         {{"ORVE_KILL_AT", "clone:copied"}});
    EXPECT_EQ(killed.exitStatus, -1) << orve_accept::Describe(killed);
    // The very same request is repeated without the kill point, so what the first run left under
    // docs-copy must not stand in its way.
    EXPECT_EQ(Request("clone", clone), Parse(R"({"success": true, "data": {"name": "docs-copy"}})"));
    EXPECT_EQ(Read("/volume2/docs-copy/report.txt"), "june");

    const std::string restore = R"({"name": "docs", "snapshot": "GMT+00-2026.01.01-00.00.00"})";
    const auto stopped = scratch_.Request("ORVE.Core.Share", 1, "restore", {"--params", restore},
                                          {{"ORVE_KILL_AT", "restore:set-aside"}});
    EXPECT_EQ(stopped.exitStatus, -1) << orve_accept::Describe(stopped);
    // The order matters: this get is the first request after the kill, so the plain disk read on
    // the next line sees the folder after the leftover was settled. It must hold june, the content
    // from before the restore.
    EXPECT_TRUE(Request("get", R"({"name": "docs"})")["success"].asBool());
    EXPECT_EQ(Read("/volume1/docs/report.txt"), "june");
    EXPECT_EQ(Request("restore", restore), Parse(R"({"success": true})"));
    EXPECT_EQ(Read("/volume1/docs/report.txt"), "january");
}

TEST_F(ShareCreate, ErrorCodes) {
    // A fault's code depends on the call it is armed on: 0x0B00 gives 3320 from ORVEShareCreate
    // but 3300 from ORVEShareClone, and 0x6400 gives 3300 and 3330. In the raw strings, a\\b is a
    // JSON escape, so the name sent is a\b with one backslash.
    const struct {
        const char* method;
        const char* params;
        const char* faults;
        // Zero marks a request that must succeed in spite of its armed fault.
        int code;
    } cases[] = {
        {"create", R"({"name": "new"})", "", 403},
        {"create", R"({"name": "public", "shareinfo": {"name": "public", "vol_path": "/volume1"}})", "", 3301},
        {"create", R"({"name": "a\\b", "shareinfo": {"name": "a\\b", "vol_path": "/volume1"}})", "", 3319},
        {"create", R"({"name": "busy", "shareinfo": {"name": "busy", "vol_path": "/volume1"}})", "", 3343},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1/docs"}})", "", 3304},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0x0B00",
         3320},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0x1200",
         3305},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0xD700",
         3302},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0xE700",
         3312},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0xE800",
         3303},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareCreate=0x6400",
         3300},
        {"create", R"({"name": "new", "shareinfo": {"name": "new", "vol_path": "/volume1"}})", "ORVEShareEnum=0x1000",
         0},
        {"clone", R"({"shareinfo": {"name": "new"}})", "", 403},
        {"clone", R"({"shareinfo": {"name": "new", "name_org": "docs", "vol_path": "/volume1"}})",
         "ORVEShareClone=0x0B00", 3300},
        {"clone", R"({"shareinfo": {"name": "new", "name_org": "docs", "vol_path": "/volume1"}})",
         "ORVEShareClone=0x6400", 3330},
        {"clone", R"({"shareinfo": {"name": "new", "name_org": "docs", "vol_path": "/volume1"}})",
         "ORVEShareClone=0xBE00", 3304},
        {"clone", R"({"shareinfo": {"name": "new", "name_org": "docs", "vol_path": "/volume1"}})",
         "ORVEShareGet=0x1400", 3300},
        {"clone", R"({"shareinfo": {"name": "new", "name_org": "docs"}})", "", 3304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params + " " + c.faults);
        Environment env;
        // An empty faults text leaves the variable out of the environment altogether.
        if (*c.faults) env.push_back({"ORVE_FAULTS", c.faults});
        const Json::Value reply = Request(c.method, c.params, env);
        if (c.code == 0) {
            // A failed count of the folders is no limit reached.
            EXPECT_TRUE(reply["success"].asBool()) << reply.toStyledString();
            // The folder has to go again, because the rows that follow expect that no folder
            // called new exists.
            EXPECT_EQ(Request("delete", R"({"name": "new"})")["success"], true);
            continue;
        }
        EXPECT_EQ(reply["success"], false) << reply.toStyledString();
        EXPECT_EQ(reply["error"]["code"], c.code) << reply.toStyledString();
        // A refused request must leave neither a directory nor a registered folder behind. The get
        // runs without the row's faults, so its failure comes from the missing folder and not from
        // the armed fault.
        EXPECT_FALSE(Exists("/volume1/new"));
        EXPECT_FALSE(Request("get", R"({"name": "new"})")["success"].asBool());
    }
}

}  // namespace
