// Snapshots through orve-webapi: take one, change the files, restore, and the
// files are back; list in both versions with filters, paging and the extra
// attributes; delete with a refused snapshot; the settings; and error codes
// mapped from platform failures armed with ORVE_FAULTS.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// Each snapshot of docs has its part: the GMT+08 name is left out of version 1 lists, manual-1 is
// locked, and manual-2 is unlocked and marked as scheduled. Attributes are stored as text, such as
// "true", and manual-1 lacks some so that the values for missing ones can be checked. The folder
// ro is there for the refused restore.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}],
  "shares": [
    {"name": "docs", "volume": "/volume1",
     "snapshots": [{"name": "GMT+08-2021.03.04-05.06.07", "attrs": {"desc": "old form", "snap_size": "10"}},
                   {"name": "manual-1", "attrs": {"desc": "Before upgrade", "lock": "true"}},
                   {"name": "manual-2", "attrs": {"desc": "after", "schedule_snapshot": "true", "lock": "false"}}]},
    {"name": "ro", "volume": "/volume1", "readonly": {"reason": "held by sync", "subscriber": "sync"},
     "snapshots": [{"name": "s"}]}]})";

const char kApi[] = "ORVE.Core.Share.Snapshot";

// Snap() and Restore() go through orve-webapi, while Write() and Read() touch the folder's files
// directly, so a test can change files behind the API and see what a restore does to them. Tests
// within one fixture body build on earlier steps, as deleted snapshots and changed attributes stay
// under the root.
class Snapshots : public ::testing::Test {
   protected:
    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", kWorld);
        // Loads the world and counts with version 2, because version 1 would report 2 for the same
        // folder.
        ASSERT_EQ(Reply(scratch_.Request(kApi, 2, "list", {"--world", world, "name=docs"}))["data"]["total"], 3);
    }
    Json::Value Reply(const WebapiResult& result) {
        EXPECT_EQ(result.exitStatus, 0) << Describe(result);
        return result.reply;
    }
    // Faults given in `env` hold for this call alone, so a later call in the same test starts
    // without them.
    Json::Value Snap(const std::string& method, const std::vector<std::string>& args, int version = 1,
                     const Environment& env = {}) {
        WebapiResult result = scratch_.Request(kApi, version, method, args, env);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return Reply(result);
    }
    // Restoring belongs to the folder's API, ORVE.Core.Share, and not to the one in kApi.
    Json::Value Restore(const std::vector<std::string>& args, const Environment& env = {}) {
        return Reply(scratch_.Request("ORVE.Core.Share", 1, "restore", args, env));
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next request runs. An existing file is replaced.
    void Write(const std::string& path, const std::string& text) { std::ofstream(scratch_.RealPath(path)) << text; }
    std::string Read(const std::string& path) {
        std::ifstream in(scratch_.RealPath(path));
        // Keeps a missing file apart from an empty one, which would read as "".
        if (!in) return "<none>";
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Scratch scratch_;
};

// A snapshot's name is in its "time" member. The order of the reply is kept, so comparing the
// result checks the sorting as well, and a reply without snapshots gives an empty list.
std::vector<std::string> Times(const Json::Value& reply) {
    std::vector<std::string> names;
    for (const auto& entry : reply["data"]["snapshots"]) names.push_back(entry["time"].asString());
    return names;
}

TEST_F(Snapshots, TakeChangeRestoreAndTheFilesAreBack) {
    Write("/volume1/docs/report.txt", "draft 1");
    Json::Value created = Snap("create", {"name=docs", R"(snapinfo={"desc": "before edits"})"});
    ASSERT_EQ(created["success"], true) << created;
    // For create, the reply's data is the name itself and not an object.
    const std::string name = created["data"].asString();
    // One file is changed and one is added, so the restore has to do both: bring back the old text
    // and remove what the snapshot did not have.
    Write("/volume1/docs/report.txt", "draft 2");
    Write("/volume1/docs/extra.txt", "x");

    Json::Value restored = Restore({"name=docs", "snapshot=" + name});
    ASSERT_EQ(restored["success"], true) << restored;
    EXPECT_EQ(Read("/volume1/docs/report.txt"), "draft 1");
    EXPECT_EQ(Read("/volume1/docs/extra.txt"), "<none>");

    Json::Value folder =
        Reply(scratch_.Request("ORVE.Core.Share", 1, "get", {"name=docs", R"(additional=["snapshot_list"])"}));
    EXPECT_EQ(folder["data"]["snapshot_info"]["last_restore"], name) << folder;

    // The filter finds EDITS in the description "before edits", so it looks beyond the name and
    // ignores case. No snapshot of kWorld matches, which makes the new one the first entry.
    Json::Value listed = Snap("list", {"name=docs", "substr=EDITS", R"(additional=["desc", "lock"])"}, 2);
    EXPECT_EQ(listed["data"]["snapshots"][0]["time"], name) << listed;
    EXPECT_EQ(listed["data"]["snapshots"][0]["lock"], false);
}

TEST_F(Snapshots, ListBothVersionsWithFiltersPagingAndAttributes) {
    EXPECT_EQ(Times(Snap("list", {"name=docs"}, 2)),
              (std::vector<std::string>{"GMT+08-2021.03.04-05.06.07", "manual-1", "manual-2"}));
    Json::Value v1 = Snap("list", {"name=docs"}, 1);
    EXPECT_EQ(Times(v1), (std::vector<std::string>{"manual-1", "manual-2"}));
    // The total is taken after the GMT+08 name has been left out: 2 here, 3 in version 2.
    EXPECT_EQ(v1["data"]["total"], 2);

    // Skipping one of three names and taking one gives manual-1, while the total still tells 3,
    // the count before paging.
    Json::Value page = Snap("list",
                            {"name=docs", "offset=1", "limit=1",
                             R"(additional=["desc", "lock", "snap_size", "schedule_snapshot", "ruuid"])"},
                            2);
    EXPECT_EQ(page["data"]["total"], 3);
    Json::Value expected;
    // The stored text "true" turns into a JSON true. Attributes that manual-1 lacks are still
    // present in the reply, as an empty text or as false. Comparing whole values also catches
    // members nobody asked for.
    JsonText::FromString(R"([{"time": "manual-1", "desc": "Before upgrade", "lock": true, "snap_size": "",
                              "schedule_snapshot": false, "ruuid": ""}])",
                         expected);
    EXPECT_EQ(page["data"]["snapshots"], expected);

    Json::Value filtered = Snap("list", {"name=docs", R"(filter={"attr": ["lock==true"]})"}, 2);
    EXPECT_EQ(Times(filtered), std::vector<std::string>{"manual-1"});

    // Version 1 pages, filters and fills the attributes of the names it lists.
    Json::Value v1Page =
        Snap("list", {"name=docs", "offset=1", "limit=1", R"(additional=["desc", "schedule_snapshot"])"}, 1);
    EXPECT_EQ(v1Page["data"]["total"], 2);
    JsonText::FromString(R"([{"time": "manual-2", "desc": "after", "schedule_snapshot": true}])", expected);
    EXPECT_EQ(v1Page["data"]["snapshots"], expected);
    Json::Value v1Filtered = Snap("list", {"name=docs", R"(filter={"attr": ["lock==true"]})"}, 1);
    EXPECT_EQ(Times(v1Filtered), std::vector<std::string>{"manual-1"});
    EXPECT_EQ(Snap("list", {"name=docs", "substr=old"}, 1)["data"]["total"], 0);  // only the hidden name matches
    // An offset past the end is no error and leaves the total as it is.
    EXPECT_EQ(Snap("list", {"name=docs", "offset=10"}, 2)["data"]["total"], 3);
    // Entries of `additional` have to be texts; a number is refused.
    EXPECT_EQ(Snap("list", {"name=docs", R"(additional=[1])"}, 2)["error"]["code"], 403);
}

TEST_F(Snapshots, DeleteSetAndSettings) {
    // The locked manual-1 is refused while manual-2 goes, and the request as a whole still
    // succeeds. The data lists just the refused names, each with its code.
    Json::Value deleted = Snap("delete", {"name=docs", R"(snapshots=["manual-1", "manual-2"])"});
    ASSERT_EQ(deleted["success"], true) << deleted;
    Json::Value refused;
    JsonText::FromString(R"([{"manual-1": 3337}])", refused);
    EXPECT_EQ(deleted["data"], refused);
    // Taking the lock off is enough for the same delete to work, and with nothing refused the data
    // is null.
    ASSERT_EQ(Snap("set", {"name=docs", "snapshot=manual-1", R"(snapinfo={"lock": false})"})["success"], true);
    EXPECT_TRUE(Snap("delete", {"name=docs", R"(snapshots=["manual-1"])"})["data"].isNull());
    EXPECT_EQ(Times(Snap("list", {"name=docs"}, 2)), std::vector<std::string>{"GMT+08-2021.03.04-05.06.07"});

    ASSERT_EQ(Snap("set_share_conf", {"name=docs", R"(sharesnapinfo={"enable_snapshot_browsing": true,
                                                                      "snapshot_local_time_format": true})"})
                  ["success"],
              true);
    // Reading takes a list of setting names where writing takes an object with values.
    Json::Value conf = Snap(
        "get_share_conf", {"name=docs", R"(sharesnapinfo=["enable_snapshot_browsing", "snapshot_local_time_format"])"});
    EXPECT_EQ(conf["data"]["enable_snapshot_browsing"], true) << conf;
    EXPECT_EQ(conf["data"]["snapshot_local_time_format"], true);
    EXPECT_EQ(Snap("check_shareconf", {"name=docs", "snapshot=GMT+08-2021.03.04-05.06.07"})["data"]["result"], false);
}

TEST_F(Snapshots, PlatformFailuresMapToTheirCodes) {
    // The code depends on the method and the failing call, not on the platform error alone: 0x2900
    // becomes 3118 for create and list, 3339 for check_shareconf and 3300 for set_share_conf.
    // Likewise ORVEShareGet=0x0400 gives 3328 in create but 3300 in get_share_conf. One table
    // shared by all methods would therefore break some of these rows.
    const struct {
        const char* method;
        std::vector<std::string> args;
        const char* faults;
        int code;
    } cases[] = {
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0x2900", 3118},
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0x1500", 3329},
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0x6400", 3330},
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0xD900", 3331},
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0x2400", 3341},
        {"create", {"name=docs"}, "ORVEShareSnapCreate=0xE400", 3342},
        {"create", {"name=docs"}, "ORVEShareGet=0x0400", 3328},
        {"create", {"name=gone"}, "", 402},
        {"list", {"name=docs"}, "ORVEShareSnapList=0x2900", 3118},
        {"delete", {"name=docs", R"(snapshots=["manual-2"])"}, "ORVEShareSnapDelete=0x0400", 3330},
        {"delete", {"name=docs", R"(snapshots=["manual-2"])"}, "ORVEShareSnapDelete=0x6E00", 3329},
        {"set", {"name=docs", "snapshot=manual-2", "snapinfo={}"}, "ORVEShareSnapAttrMultiSet=0x2400", 3341},
        {"check_shareconf", {"name=docs", "snapshot=manual-2"}, "ORVEShareSnapHasShareInfoFile=0x2900", 3339},
        {"get_share_conf", {"name=docs", "sharesnapinfo=[]"}, "ORVEShareGet=0x0400", 3300},
        {"set_share_conf",
         {"name=docs", R"(sharesnapinfo={"enable_snapshot_browsing": true})"},
         "ORVEShareSnapBind=0x2900",
         3300},
    };
    // The rows share one root and run in order. The two deletes of manual-2 have to fail, because
    // the rows for set and check_shareconf after them still use that snapshot.
    for (const auto& c : cases) {
        Json::Value reply = Snap(c.method, c.args, 1, {{"ORVE_FAULTS", c.faults}});
        EXPECT_EQ(reply["error"]["code"], c.code) << c.method << " " << c.faults << " " << reply;
    }
}

TEST_F(Snapshots, RestoreRefusals) {
    // The snapshot s exists, so the refusal comes from the folder being read-only. The reason
    // stored in kWorld has to reach the caller word for word in errMsg.
    Json::Value ro = Restore({"name=ro", "snapshot=s"});
    EXPECT_EQ(ro["error"]["code"], 3333) << ro;
    EXPECT_EQ(ro["error"]["errors"]["errMsg"], "held by sync");
    const struct {
        const char* faults;
        int code;
    } cases[] = {{"ORVEShareSnapRestore=0x6400", 3330},
                 {"ORVEShareSnapRestore=0x9A00", 3334},
                 {"ORVEShareSnapRestore=0x2B00", 3340},
                 {"ORVEShareSnapRestore=0x4200", 3300},
                 {"ORVEShareGet=0x0400", 3328}};
    // Each of these restores must be refused, so manual-2 can serve for all rows. 0x6400 gives
    // 3330 as it does for create, and 0x4200 gives the general 3300.
    for (const auto& c : cases)
        EXPECT_EQ(Restore({"name=docs", "snapshot=manual-2"}, {{"ORVE_FAULTS", c.faults}})["error"]["code"], c.code)
            << c.faults;
    // A missing argument and a missing folder are told apart: 403 for the request without a
    // snapshot, 402 for the unknown name.
    EXPECT_EQ(Restore({"name=docs"})["error"]["code"], 403);
    EXPECT_EQ(Restore({"name=gone", "snapshot=s"})["error"]["code"], 402);
}

}  // namespace
