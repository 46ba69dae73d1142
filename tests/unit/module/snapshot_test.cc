// ORVE.Core.Share.Snapshot create, delete, set, list and the folder's snapshot
// settings, in process, with the error maps driven by fault points.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_scan.h"
#include "immutable_file.h"
#include "module_test_util.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "share_snapshot_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

// The four snapshots of "docs" differ in their lock text: none at all, "FALSE", "true" and
// "false". Only the last counts as unlocked. Only daily-2 carries the folder's saved settings, and
// "True" in snapconf is there to show that just the exact "true" counts. "plain" starts with no
// snapshots and no settings, and "onext4" lies on a file system without snapshots. Most expected
// lists below follow from these values, so a change here moves them too.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}, {"path": "/volume2", "fs": "ext4"}],
  "shares": [
    {"name": "docs", "volume": "/volume1", "snapshot_browsing": true,
     "snapshots": [
       {"name": "GMT+08-2021.03.04-05.06.07", "attrs": {"desc": "xABCx", "snap_size": "1024"}},
       {"name": "daily-1", "attrs": {"desc": "nightly", "lock": "FALSE", "ruuid": "r1", "schedule_snapshot": "true"}},
       {"name": "daily-2", "attrs": {"lock": "true", "ruuid": "q"}, "shareinfo": true},
       {"name": "daily-3", "attrs": {"lock": "false", "desc": "Abc"}}],
     "snapconf": {"local_time_format": "True"}},
    {"name": "plain", "volume": "/volume1"},
    {"name": "onext4", "volume": "/volume2"}]})";

const char kApi[] = "ORVE.Core.Share.Snapshot";

// Version 1 of the listing leaves out "GMT+08-2021.03.04-05.06.07", which version 2 shows. Tests
// that look for snapshots with such names, new ones among them, therefore pass 2 and do not rely
// on the default.
Json::Value Call(void (ShareSnapshotHandler::*method)(), const std::string& params, int version = 1) {
    return orve_test::Serve(method, Parse(params), kApi, version);
}

// Keeps the order of the reply; the "time" key holds the snapshot's name. A refused request has no
// "data" and gives an empty list here, so a caller that expects no names must check "success"
// first.
std::vector<std::string> Times(const Json::Value& body) {
    std::vector<std::string> names;
    for (const auto& entry : body["data"]["snapshots"]) names.push_back(entry["time"].asString());
    return names;
}

// ---- create, delete, set ----

TEST(SnapshotCreate, TakesARealReadOnlyCopyWithTheAttributes) {
    TestRoot root{std::string(kWorld)};
    // The five bytes of this text are what the listing later reports as a snap_size of "5".
    root.WriteFile("/volume1/plain/a.txt", "first");
    Json::Value body = Call(&ShareSnapshotHandler::SnapshotCreate,
                            R"({"name": "plain", "snapinfo": {"desc": "before", "lock": true, "hide": true}})");
    ASSERT_TRUE(body["success"].asBool()) << body;
    const std::string name = body["data"].asString();
    EXPECT_EQ(name.compare(0, 7, "GMT+00-"), 0) << name;
    const std::string copy = root.Real("/volume1/@sharesnap/plain/" + name + "/a.txt");
    std::ifstream in(copy);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first");
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others, so the copied file must be writable
    // for none of them.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    Json::Value listed =
        Call(&ShareSnapshotHandler::SnapshotList,
             R"({"name": "plain", "additional": ["desc", "lock", "snap_size", "schedule_snapshot"]})", 2);
    ASSERT_EQ(listed["data"]["total"], 1) << listed;
    const Json::Value& entry = listed["data"]["snapshots"][0];
    EXPECT_EQ(entry["time"], name);
    EXPECT_EQ(entry["desc"], "before");
    EXPECT_EQ(entry["lock"], true);
    EXPECT_EQ(entry["snap_size"], "5");
    // The request did not set this attribute, and a missing one is listed as false. A missing lock
    // is listed the other way, as true.
    EXPECT_EQ(entry["schedule_snapshot"], false);

    Json::Value log = orve_standin::SnapshotLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["snapshot"], name);
    EXPECT_EQ(log[0]["user"], "user");
    EXPECT_EQ(log[0]["success"], 1);
}

TEST(SnapshotCreate, FailuresMapAndStillLog) {
    // Each row gives the library error to raise and the code the reply must carry. Several errors
    // share a code, such as 0x1500 and 0x6E00 with 3329, and an error without a code of its own,
    // such as 0x1234, falls back to 3300.
    const struct {
        const char* params;
        const char* fault;
        int error;
        int code;
    } cases[] = {
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x1500, 3329},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x6E00, 3329},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x0400, 3330},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x6400, 3330},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x2400, 3341},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x2900, 3118},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0xD900, 3331},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0xE400, 3342},
        {R"({"name": "plain"})", "ORVEShareSnapCreate", 0x1234, 3300},
        {R"({"name": "onext4"})", nullptr, 0, 3331},  // the library's own refusal off Btrfs
        {R"({"name": "plain"})", "QARNCSzHashAlloc", 0x0100, 3300},
        {R"({"name": "gone"})", nullptr, 0, 402},
        {R"({"name": "plain"})", "ORVEShareGet", 0x0400, 3328},
        {R"({"name": "plain"})", "ORVEShareGet", 0x1000, 3300},
        {R"({"name": 3})", nullptr, 0, 403},
        {R"({"name": "plain", "snapinfo": []})", nullptr, 0, 403},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        Json::Value body = Call(&ShareSnapshotHandler::SnapshotCreate, c.params);
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(body), c.code) << c.params << " " << (c.fault ? c.fault : "") << std::hex << c.error;
        // A log entry is written only once the create call itself was tried, also when it fails.
        // Codes 402, 403 and 3328 come from earlier steps. 3300 can come from either side, so the
        // fault decides: 0x1234 from ORVEShareSnapCreate counts as reached, while 0x1000 from
        // ORVEShareGet and the failed hash allocation do not. A new create row must not use
        // 0x1000, or it would be taken for the ORVEShareGet case.
        const bool reached = c.code != 402 && c.code != 403 && c.code != 3328 && !(c.fault && c.error == 0x1000) &&
                             !(c.fault && std::string(c.fault) == "QARNCSzHashAlloc");
        Json::Value log = orve_standin::SnapshotLog();
        ASSERT_EQ(log.size(), reached ? 1u : 0u) << c.params << " " << std::hex << c.error;
        if (reached) {
            EXPECT_EQ(log[0]["success"], 0);
            EXPECT_EQ(log[0]["snapshot"], "");
        }
    }
}

TEST(SnapshotCreate, AFailedLogEntryIsLoggedAndTheSnapshotStands) {
    TestRoot root{std::string(kWorld)};
    orve_standin::ArmFault("ORVEShareSnapCreateLogSet", 0x1000);
    orve_test::SyslogClear();
    Json::Value body = Call(&ShareSnapshotHandler::SnapshotCreate, R"({"name": "plain"})");
    // The snapshot exists by the time its log entry is written, so a failed entry shows only in
    // the syslog and not in the reply.
    EXPECT_TRUE(body["success"].asBool()) << body;
    EXPECT_TRUE(orve_test::SyslogContains("Failed to write create snapshot log for share [plain].[0x1000"));
}

TEST(SnapshotCreate, AttributeHashFromSnapinfo) {
    // Values of a wrong type inside snapinfo are dropped and the snapshot is still taken, while a
    // snapinfo that is no object is refused with 403 in the test above. A desc with a NUL is
    // dropped whole and not cut to "x". The lock is stored as "false" even when none was asked
    // for, since a snapshot without the attribute would count as locked.
    const struct {
        const char* snapinfo;
        const char* desc;  // expected stored texts; null: absent
        const char* lock;
    } cases[] = {
        {"null", nullptr, "false"},
        {R"({"desc": 5, "lock": "true"})", nullptr, "false"},
        {R"({"desc": "x", "lock": false})", "x", "false"},
        {R"({"desc": "x\u0000y", "lock": true})", nullptr, "true"},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        // The text "null" stands for leaving the key out. That row sends {"name": "plain"}, and
        // the others send {"name": "plain", "snapinfo": {...}}.
        const std::string params =
            std::string(R"({"name": "plain")") +
            (std::string(c.snapinfo) == "null" ? "" : std::string(", \"snapinfo\": ") + c.snapinfo) + "}";
        ASSERT_TRUE(Call(&ShareSnapshotHandler::SnapshotCreate, params)["success"].asBool()) << params;
        Json::Value entry = Call(&ShareSnapshotHandler::SnapshotList,
                                 R"({"name": "plain", "additional": ["desc", "lock"]})", 2)["data"]["snapshots"][0];
        EXPECT_EQ(entry["desc"], c.desc ? c.desc : "") << c.snapinfo;
        EXPECT_EQ(entry["lock"], std::string(c.lock) == "true") << c.snapinfo;
    }
}

TEST(SnapshotDelete, PartialFailureNamesEachRefusedSnapshot) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Call(&ShareSnapshotHandler::SnapshotDelete,
                            R"({"name": "docs", "snapshots": ["daily-1", "daily-2", "nosuch", "daily-3"]})");
    // The request counts as a success although three of the four names are refused; the refusals
    // are found only in "data".
    ASSERT_TRUE(body["success"].asBool()) << body;
    // Locked as the listing shows it: "true", "FALSE" alike; only "false" is not.
    EXPECT_EQ(body["data"], Parse(R"([{"daily-1": 3337}, {"daily-2": 3337}, {"nosuch": 3300}])"));
    EXPECT_EQ(Times(Call(&ShareSnapshotHandler::SnapshotList, R"({"name": "docs"})", 2)),
              (std::vector<std::string>{"GMT+08-2021.03.04-05.06.07", "daily-1", "daily-2"}));
    struct stat st;
    EXPECT_EQ(stat(root.Real("/volume1/@sharesnap/docs/daily-1").c_str(), &st), 0);
    EXPECT_EQ(stat(root.Real("/volume1/@sharesnap/docs/daily-2").c_str(), &st), 0);
    EXPECT_NE(stat(root.Real("/volume1/@sharesnap/docs/daily-3").c_str(), &st), 0);
    Json::Value log = orve_standin::SnapshotLog();
    ASSERT_EQ(log.size(), 4u);
    // The log has one entry for each name asked for, refused or not, also in request order, so the
    // single success comes last.
    const int successes[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(log[i]["success"], successes[i]) << i;

    Json::Value gone = Call(&ShareSnapshotHandler::SnapshotDelete, R"({"name": "docs", "snapshots": ["daily-3"]})");
    EXPECT_EQ(gone["data"], Parse(R"([{"daily-3": 3300}])")) << gone;  // already gone
    // No lock attribute at all: locked.
    EXPECT_EQ(Call(&ShareSnapshotHandler::SnapshotDelete,
                   R"({"name": "docs", "snapshots": ["GMT+08-2021.03.04-05.06.07"]})")["data"],
              Parse(R"([{"GMT+08-2021.03.04-05.06.07": 3337}])"));
}

TEST(SnapshotDelete, WholeRefusalsAndFailures) {
    const struct {
        const char* fault;
        int error;
        int code;
        // Zero in each row: a delete refused as a whole writes no log entry, unlike a failed
        // create, which writes one.
        size_t logEntries;
    } cases[] = {
        {"ORVEShareSnapDelete", 0x2900, 3118, 0},
        {"ORVEShareSnapDelete", 0x0400, 3330, 0},
        {"ORVEShareSnapDelete", 0x6400, 3330, 0},
        {"ORVEShareSnapDelete", 0xD900, 3331, 0},
        // Refused with no item error: the last error's code, never a success.
        {"ORVEShareSnapDelete", 0x1500, 3329, 0},
        {"ORVEShareSnapDelete", 0x2400, 3341, 0},
        {"ORVEShareSnapDelete", 0xE400, 3342, 0},
        {"ORVEShareSnapDelete", 0x1234, 3300, 0},
        {"QARNCSzListAlloc", 0x0100, 3300, 0},
        {"QARNCMResultAlloc", 0x0100, 3300, 0},
        {"ORVEShareGet", 0x0400, 3328, 0},
        {"ORVEShareGet", 0x1400, 402, 0},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        orve_standin::ArmFault(c.fault, c.error);
        Json::Value body = Call(&ShareSnapshotHandler::SnapshotDelete, R"({"name": "docs", "snapshots": ["daily-1"]})");
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(body), c.code) << c.fault << " " << std::hex << c.error;
        EXPECT_EQ(orve_standin::SnapshotLog().size(), c.logEntries) << c.fault;
    }
    TestRoot root{std::string(kWorld)};
    // No fault is needed here. The ext4 volume is reported before anyone asks whether "x" exists,
    // as the whole request fails and not the one item.
    EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotDelete, R"({"name": "onext4", "snapshots": ["x"]})")),
              3331);
    // A folder that is busy with another operation answers the same 3330 as the 0x0400 and 0x6400
    // errors in the table.
    orve_standin::MarkShareBusy("docs", "move");
    EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotDelete, R"({"name": "docs", "snapshots": ["daily-1"]})")),
              3330);
    orve_standin::ClearShareBusy("docs");
}

TEST(SnapshotDelete, OneSnapshotThatCannotBeRemovedIsNamedAndTheOthersAreDeletedAndLogged) {
    TestRoot root{std::string(kWorld)};
    // The snapshots need a file inside them, because the test blocks the removal of one by making
    // its copy of this file immutable.
    root.WriteFile("/volume1/plain/a.txt", "data");
    const std::string stuck = Call(&ShareSnapshotHandler::SnapshotCreate, R"({"name": "plain"})")["data"].asString();
    ASSERT_FALSE(stuck.empty());
    // Each take gets a name of its own, also within one second.
    const std::string gone = Call(&ShareSnapshotHandler::SnapshotCreate, R"({"name": "plain"})")["data"].asString();
    ASSERT_FALSE(gone.empty());
    ASSERT_NE(stuck, gone);
    // The two creates have already written entries, so the delete's own are found at this index
    // and the next.
    const size_t logged = orve_standin::SnapshotLog().size();
    Json::Value body;
    {
        // The braces limit the object's life to the delete call, so the checks below run after it
        // is gone. On a file system without the flag, GTEST_SKIP returns from the whole test and
        // not just from this block.
        orve_test::ImmutableFile immutable(root.Real("/volume1/@sharesnap/plain/" + stuck + "/a.txt"));
        if (!immutable.held()) GTEST_SKIP() << "this file system cannot make a file immutable";
        body = Call(&ShareSnapshotHandler::SnapshotDelete,
                    R"({"name": "plain", "snapshots": [")" + stuck + R"(", ")" + gone + R"("]})");
    }
    ASSERT_TRUE(body["success"].asBool()) << body;
    Json::Value refused;
    // The key is a name made at run time, so the expected value is built by hand. append returns
    // the new element, which gives [{stuck: 3337}], the same code as for a locked snapshot.
    refused.append(Json::Value(Json::objectValue))[stuck] = 3337;
    EXPECT_EQ(body["data"], refused);
    EXPECT_EQ(Times(Call(&ShareSnapshotHandler::SnapshotList, R"({"name": "plain"})", 2)),
              std::vector<std::string>{stuck});
    // The failed removal must not have emptied the snapshot either: its file still reads as it was
    // written.
    EXPECT_EQ(orve_test::ReadFileBytes(root.Real("/volume1/@sharesnap/plain/" + stuck + "/a.txt")), "data");
    struct stat st;
    EXPECT_NE(stat(root.Real("/volume1/@sharesnap/plain/" + gone).c_str(), &st), 0);
    const Json::Value log = orve_standin::SnapshotLog();
    ASSERT_EQ(log.size(), logged + 2);
    // The operator[] of Json::Value takes an int or an ArrayIndex, and a size_t fits neither
    // exactly, so the index is cast.
    EXPECT_EQ(log[static_cast<Json::ArrayIndex>(logged)]["success"], 0);
    EXPECT_EQ(log[static_cast<Json::ArrayIndex>(logged + 1)]["success"], 1);
}

TEST(SnapshotDelete, ItemErrorsAndLogFailures) {
    TestRoot root{std::string(kWorld)};
    // The last argument picks the call that fails. The errors are read for "nosuch" first and
    // daily-2 second, so daily-2 drops out of the reply although it was refused. In the same way
    // the first of the three log writes is lost below, which leaves two entries.
    orve_standin::ArmFault("QARNCMResultGetCoreErrorByIndex", 0x0D00, 2);  // the second item of the reply
    orve_standin::ArmFault("ORVEShareSnapDeleteLogSet", 0x1000, 1);
    orve_test::SyslogClear();
    Json::Value body = Call(&ShareSnapshotHandler::SnapshotDelete,
                            R"({"name": "docs", "snapshots": ["nosuch", "daily-2", "daily-3"]})");
    ASSERT_TRUE(body["success"].asBool()) << body;
    EXPECT_EQ(body["data"], Parse(R"([{"nosuch": 3300}])"));  // daily-2's error could not be read
    EXPECT_TRUE(orve_test::SyslogContains("Failed to write delete snapshot log for share [docs].[0x1000"));
    EXPECT_EQ(orve_standin::SnapshotLog().size(), 2u);
}

TEST(SnapshotDelete, RefusesNonTextNamesBeforeAnyPlatformCall) {
    TestRoot root{std::string(kWorld)};
    // A request that got as far as building its list of names would answer 3300, as the table of
    // whole refusals shows. A 403 therefore means that every name was checked first, and that the
    // valid "daily-1" beside a number was not deleted on the way.
    orve_standin::ArmFault("QARNCSzListAlloc", 0x0100);
    for (const char* params :
         {R"({"name": "docs", "snapshots": ["daily-1", 3]})", R"({"name": "docs", "snapshots": [null]})",
          R"({"name": "docs", "snapshots": [["x"]]})", R"({"name": "docs", "snapshots": ["a\u0000b"]})",
          R"({"name": "docs", "snapshots": "x"})", R"({"name": "docs"})"})
        EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotDelete, params)), 403) << params;
}

TEST(SnapshotEdit, SetsAttributesAndMapsFailures) {
    TestRoot root{std::string(kWorld)};
    ASSERT_TRUE(
        Call(&ShareSnapshotHandler::SnapshotEdit,
             R"({"name": "docs", "snapshot": "daily-2", "snapinfo": {"desc": "kept", "lock": false}})")["success"]
            .asBool());
    // An empty snapinfo is accepted and changes nothing: the listing below still shows the desc
    // and the lock of the first edit. A missing snapinfo is refused with 403 further down.
    ASSERT_TRUE(Call(&ShareSnapshotHandler::SnapshotEdit,
                     R"({"name": "docs", "snapshot": "daily-2", "snapinfo": {}})")["success"]
                    .asBool());
    // "kept" occurs only in the desc just written, so the filter also shows that the listing
    // searches the new text.
    Json::Value entry = Call(&ShareSnapshotHandler::SnapshotList,
                             R"({"name": "docs", "substr": "kept", "additional": ["desc", "lock"]})", 2);
    EXPECT_EQ(entry["data"]["snapshots"], Parse(R"([{"time": "daily-2", "desc": "kept", "lock": false}])"));
    // daily-2 was locked in the fixture. The delete names no refused item now, which shows that
    // the edit really unlocked it.
    EXPECT_TRUE(
        Call(&ShareSnapshotHandler::SnapshotDelete, R"({"name": "docs", "snapshots": ["daily-2"]})")["data"].isNull());

    EXPECT_EQ(
        ErrorCode(Call(&ShareSnapshotHandler::SnapshotEdit, R"({"name": "docs", "snapshot": "x", "snapinfo": {}})")),
        3329);
    EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotEdit, R"({"name": "docs", "snapshot": "x"})")), 403);
    EXPECT_EQ(
        ErrorCode(Call(&ShareSnapshotHandler::SnapshotEdit, R"({"name": "gone", "snapshot": "x", "snapinfo": {}})")),
        402);
    // The snapinfo is empty again, and still the fault shows in the reply: the library is called
    // even when there is nothing to set.
    orve_standin::ArmFault("ORVEShareSnapAttrMultiSet", 0xE400);
    EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotEdit,
                             R"({"name": "docs", "snapshot": "daily-1", "snapinfo": {}})")),
              3342);
}

// ---- list ----

TEST(SnapshotList, VersionsPagingAndFilters) {
    TestRoot root{std::string(kWorld)};
    const struct {
        // Filters add up: "hide==false" holds for a snapshot without that attribute, "ruuid!="
        // drops those without an ruuid, and daily-1 and daily-2 pass both. The substr ignores
        // case, so "ABC" finds "xABCx" and "Abc". A "common" entry must match in both name and
        // ruuid, so daily-3 with "x" is out. The name GMT+08-2021.03.04-05.06.07 is 1614805567 in
        // UTC seconds, inside the asked range.
        const char* params;
        int version;
        // The names on the asked page. A negative offset counts as 0 and a negative limit as no
        // limit, but a limit of 0 gives an empty page. With offset 3 and the largest int64 limit
        // the sum of both would overflow, and the page must still hold daily-3.
        std::vector<std::string> names;
        // Counted after the version and the filters are applied but before paging: offset 1 with
        // limit 2 returns two names and a total of 4, while the substr "ABC" brings the total down
        // to 2.
        int total;
    } cases[] = {
        {R"({"name": "docs"})", 2, {"GMT+08-2021.03.04-05.06.07", "daily-1", "daily-2", "daily-3"}, 4},
        {R"({"name": "docs"})", 1, {"daily-1", "daily-2", "daily-3"}, 3},
        {R"({"name": "docs", "offset": 1, "limit": 2})", 2, {"daily-1", "daily-2"}, 4},
        {R"({"name": "docs", "offset": -5, "limit": -7})",
         2,
         {"GMT+08-2021.03.04-05.06.07", "daily-1", "daily-2", "daily-3"},
         4},
        {R"({"name": "docs", "limit": 0})", 2, {}, 4},
        {R"({"name": "docs", "offset": 12})", 2, {}, 4},
        {R"({"name": "docs", "offset": 9223372036854775807, "limit": 9223372036854775807})", 2, {}, 4},
        {R"({"name": "docs", "offset": 3, "limit": 9223372036854775807})", 2, {"daily-3"}, 4},
        {R"({"name": "docs", "substr": "ABC"})", 2, {"GMT+08-2021.03.04-05.06.07", "daily-3"}, 2},
        {R"({"name": "docs", "substr": ""})", 2, {"GMT+08-2021.03.04-05.06.07", "daily-1", "daily-2", "daily-3"}, 4},
        {R"({"name": "docs", "filter": {"attr": ["lock==true"]}})", 2, {"daily-2"}, 1},
        {R"({"name": "docs", "filter": {"attr": ["hide==false", "ruuid!="]}})", 2, {"daily-1", "daily-2"}, 2},
        {R"({"name": "docs", "filter": {"time": ["1614800000,1614900000"]}})", 2, {"GMT+08-2021.03.04-05.06.07"}, 1},
        {R"({"name": "docs", "filter": {"attr": "lock==true", "time": {}}})",
         2,
         {"GMT+08-2021.03.04-05.06.07", "daily-1", "daily-2", "daily-3"},
         4},
        {R"({"name": "docs", "common": [{"time": "daily-2", "ruuid": "q"}, {"time": "daily-1"},
                                       {"time": "daily-1", "ruuid": "r1"}, {"time": "daily-3", "ruuid": "x"}]})",
         2,
         {"daily-1", "daily-2"},
         2},
    };
    for (const auto& c : cases) {
        Json::Value body = Call(&ShareSnapshotHandler::SnapshotList, c.params, c.version);
        ASSERT_TRUE(body["success"].asBool()) << c.params << body;
        EXPECT_EQ(Times(body), c.names) << c.params << " v" << c.version;
        EXPECT_EQ(body["data"]["total"], c.total) << c.params << " v" << c.version;
    }
}

TEST(SnapshotList, ExtraAttributes) {
    TestRoot root{std::string(kWorld)};
    Json::Value body =
        Call(&ShareSnapshotHandler::SnapshotList,
             R"({"name": "docs", "additional": ["lock", "schedule_snapshot", "snap_size", "ruuid", "desc",
                                                             "unknown"]})",
             2);
    const Json::Value& entries = body["data"]["snapshots"];
    ASSERT_EQ(entries.size(), 4u) << body;
    // Comparing the whole object also shows that "unknown" adds no key. The attributes this
    // snapshot lacks get their defaults: locked, not scheduled and an empty ruuid.
    EXPECT_EQ(entries[0], Parse(R"({"time": "GMT+08-2021.03.04-05.06.07", "lock": true, "schedule_snapshot": false,
                                    "snap_size": "1024", "ruuid": "", "desc": "xABCx"})"));
    EXPECT_EQ(entries[1]["lock"], true);  // "FALSE" is not "false"
    EXPECT_EQ(entries[1]["schedule_snapshot"], true);
    EXPECT_EQ(entries[3]["lock"], false);
    EXPECT_EQ(Call(&ShareSnapshotHandler::SnapshotList, R"({"name": "docs", "additional": ["unknown"], "limit": 1})",
                   2)["data"]["snapshots"],
              Parse(R"([{"time": "GMT+08-2021.03.04-05.06.07"}])"));
}

TEST(SnapshotList, RefusalsAndFailures) {
    // Numbers are not converted: "1" and 1.5 are refused, and so is a limit above the int64 range.
    // A filter list with a wrong element is refused too, whereas a filter that is no list at all
    // is ignored, as the test of the filters shows.
    const struct {
        const char* params;
        const char* fault;
        int error;
        int code;
    } cases[] = {
        {R"({"name": "docs"})", "ORVEShareSnapList", 0x2900, 3118},
        {R"({"name": "docs", "filter": {"attr": ["lock==true"]}})", "ORVEShareSnapList", 0x2900, 3118},
        {R"({"name": "docs"})", "ORVEShareSnapList", 0x1234, 3300},
        {R"({"name": "docs"})", "ORVEShareSnapSelectorAdd", 0x0100, 3300},
        {R"({"name": "docs"})", "QARNCSzListAlloc", 0x0100, 3300},
        {R"({"name": "docs", "common": [{"time": "a", "ruuid": "b"}]})", "QARNCSzListSortItems", 0x0D00, 3300},
        {R"({"name": "gone"})", nullptr, 0, 402},
        {R"({"name": "docs"})", "ORVEShareGet", 0x0400, 3328},
        {R"({"name": "docs", "offset": "1"})", nullptr, 0, 403},
        {R"({"name": "docs", "offset": 1.5})", nullptr, 0, 403},
        {R"({"name": "docs", "limit": 18446744073709551615})", nullptr, 0, 403},
        {R"({"name": "docs", "additional": ["lock", 1]})", nullptr, 0, 403},
        {R"({"name": "docs", "additional": "lock"})", nullptr, 0, 403},
        {R"({"name": "docs", "filter": {"attr": [1]}})", nullptr, 0, 403},
        {R"({"name": "docs", "filter": {"time": [null]}})", nullptr, 0, 403},
        {R"({"name": "docs", "common": [{"time": 1, "ruuid": "x"}]})", nullptr, 0, 403},
        {R"({"name": "docs", "common": [{"time": "t", "ruuid": ["x"]}]})", nullptr, 0, 403},
        {R"({"name": "docs", "common": ["x"]})", nullptr, 0, 403},
        {R"({"name": "docs", "substr": "a\u0000b"})", nullptr, 0, 403},
        {R"({"name": "docs\u0000x"})", nullptr, 0, 403},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::SnapshotList, c.params, 2)), c.code)
            << c.params << " " << (c.fault ? c.fault : "");
    }
}

// ---- settings ----

TEST(SnapshotShareConf, CheckSetAndGet) {
    TestRoot root{std::string(kWorld)};
    auto check = [](const char* snapshot) {
        return Call(&ShareSnapshotHandler::CheckRestoreShareConfig,
                    std::string(R"({"name": "docs", "snapshot": ")") + snapshot + "\"}");
    };
    EXPECT_EQ(check("daily-2")["data"], Parse(R"({"result": true})"));
    EXPECT_EQ(check("daily-1")["data"], Parse(R"({"result": false})"));
    // An unknown snapshot is an error of its own, so a result of false means that the snapshot
    // exists but holds no folder settings.
    EXPECT_EQ(ErrorCode(check("nosuch")), 3339);
    EXPECT_EQ(ErrorCode(Call(&ShareSnapshotHandler::CheckRestoreShareConfig, R"({"name": "docs"})")), 403);

    auto get = [](const char* params) { return Call(&ShareSnapshotHandler::SnapshotShareConfGet, params)["data"]; };
    const char* both =
        R"({"name": "docs", "sharesnapinfo": ["enable_snapshot_browsing", "snapshot_local_time_format"]})";
    EXPECT_EQ(get(both),
              Parse(R"({"enable_snapshot_browsing": true, "snapshot_local_time_format": false})"));  // "True"
    // With no known key asked for, "data" is left null and not an empty object.
    EXPECT_TRUE(get(R"({"name": "docs", "sharesnapinfo": []})").isNull());
    EXPECT_TRUE(get(R"({"name": "docs", "sharesnapinfo": ["other"]})").isNull());
    // "plain" has no stored settings at all, and the missing value reads as false.
    EXPECT_EQ(get(R"({"name": "plain", "sharesnapinfo": ["snapshot_local_time_format"]})"),
              Parse(R"({"snapshot_local_time_format": false})"));

    EXPECT_TRUE(Call(&ShareSnapshotHandler::SnapshotShareConfSet,
                     R"({"name": "docs", "sharesnapinfo": {"enable_snapshot_browsing": false,
                                                           "snapshot_local_time_format": true}})")["success"]
                    .asBool());
    EXPECT_EQ(get(both), Parse(R"({"enable_snapshot_browsing": false, "snapshot_local_time_format": true})"));
    // An empty object is a valid request that sets nothing; the folder must exist all the same, as
    // the failures below show.
    EXPECT_TRUE(Call(&ShareSnapshotHandler::SnapshotShareConfSet, R"({"name": "docs", "sharesnapinfo": {}})")["success"]
                    .asBool());
    EXPECT_TRUE(Call(&ShareSnapshotHandler::SnapshotShareConfSet,
                     R"({"name": "docs", "sharesnapinfo": {"enable_snapshot_browsing": true}})")["success"]
                    .asBool());
    EXPECT_EQ(get(both)["enable_snapshot_browsing"], true);
    struct stat st;
    // lstat looks at the entry itself and does not follow it, so a link counts whether or not its
    // target exists. The fixture and the two earlier requests are not checked here, only that the
    // entry is there once browsing is on.
    EXPECT_EQ(lstat(root.Real("/volume1/docs/#snapshot").c_str(), &st), 0);
}

TEST(SnapshotShareConf, Failures) {
    const struct {
        void (ShareSnapshotHandler::*method)();
        const char* params;
        const char* fault;
        int error;
        // The code depends on the method and not only on the error. ORVEShareGet with 0x0400 gives
        // 3300 from the two settings methods but 3328 from the restore check, and 0x2900 from the
        // file check gives 3339, where the listing maps the same number to 3118.
        int code;
    } cases[] = {
        {&ShareSnapshotHandler::SnapshotShareConfSet,
         R"({"name": "docs", "sharesnapinfo": {"enable_snapshot_browsing": true, "snapshot_local_time_format": false}})",
         "ORVEShareSnapBind", 0x2900, 3300},
        {&ShareSnapshotHandler::SnapshotShareConfSet,
         R"({"name": "docs", "sharesnapinfo": {"enable_snapshot_browsing": false}})", "ORVEShareSnapUnbind", 0x2900,
         3300},
        {&ShareSnapshotHandler::SnapshotShareConfSet,
         R"({"name": "docs", "sharesnapinfo": {"snapshot_local_time_format": true}})", "ORVEShareSnapConfSet", 0x1000,
         3300},
        {&ShareSnapshotHandler::SnapshotShareConfSet,
         R"({"name": "docs", "sharesnapinfo": {"enable_snapshot_browsing": 1}})", nullptr, 0, 403},
        {&ShareSnapshotHandler::SnapshotShareConfSet,
         R"({"name": "docs", "sharesnapinfo": {"snapshot_local_time_format": "true"}})", nullptr, 0, 403},
        {&ShareSnapshotHandler::SnapshotShareConfSet, R"({"name": "gone", "sharesnapinfo": {}})", nullptr, 0, 402},
        {&ShareSnapshotHandler::SnapshotShareConfSet, R"({"name": "docs", "sharesnapinfo": {}})", "ORVEShareGet",
         0x0400, 3300},
        {&ShareSnapshotHandler::SnapshotShareConfSet, R"({"name": "docs", "sharesnapinfo": []})", nullptr, 0, 403},
        {&ShareSnapshotHandler::SnapshotShareConfGet, R"({"name": "gone", "sharesnapinfo": []})", nullptr, 0, 402},
        {&ShareSnapshotHandler::SnapshotShareConfGet, R"({"name": "docs", "sharesnapinfo": []})", "ORVEShareGet",
         0x0400, 3300},
        {&ShareSnapshotHandler::SnapshotShareConfGet, R"({"name": "docs", "sharesnapinfo": [1]})", nullptr, 0, 403},
        {&ShareSnapshotHandler::SnapshotShareConfGet, R"({"name": "docs", "sharesnapinfo": {}})", nullptr, 0, 403},
        {&ShareSnapshotHandler::CheckRestoreShareConfig, R"({"name": "docs", "snapshot": "daily-1"})",
         "ORVEShareSnapHasShareInfoFile", 0x2900, 3339},
        {&ShareSnapshotHandler::CheckRestoreShareConfig, R"({"name": "docs", "snapshot": "daily-1"})", "ORVEShareGet",
         0x0400, 3328},
        {&ShareSnapshotHandler::CheckRestoreShareConfig, R"({"name": "gone", "snapshot": "daily-1"})", nullptr, 0, 402},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        // Nothing clears the faults by hand, so the table needs a fault to end with its row. The
        // row for "gone" right after an ORVEShareGet fault expects 402 and would answer 3300 if
        // that fault were still armed.
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        EXPECT_EQ(ErrorCode(Call(c.method, c.params)), c.code) << c.params << " " << (c.fault ? c.fault : "");
    }
    // A failed bind leaves the time format unwritten.
    TestRoot root{std::string(kWorld)};
    // Browsing is handled before the time format, and its failure ends the request. "plain" has no
    // stored format in the fixture, so a value found below could only come from this request.
    orve_standin::ArmFault("ORVEShareSnapBind", 0x2900);
    Call(
        &ShareSnapshotHandler::SnapshotShareConfSet,
        R"({"name": "plain", "sharesnapinfo": {"enable_snapshot_browsing": true, "snapshot_local_time_format": true}})");
    char text[16] = {0};
    // A result of 0 means that no value is stored, where 1 would mean that one was found.
    EXPECT_EQ(ORVEShareSnapConfGet("plain", "local_time_format", text, sizeof(text)), 0);
}

}  // namespace
