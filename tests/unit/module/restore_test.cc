// ORVE.Core.Share restore: the folder's files back as the snapshot holds them,
// its settings with restore_config, the refusals and the event-log entries.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "module_test_util.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "share_snapshot_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

// "docs" has one snapshot without saved settings and one with them, for the restore_config cases.
// "ro" carries a reason text that the refusal must hand on. "vault" and "locked" differ in whether
// the encrypted folder is mounted, which decides between refusal and success.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}],
  "shares": [
    {"name": "docs", "volume": "/volume1", "desc": "Documents",
     "snapshots": [{"name": "plainsnap"}, {"name": "withconf", "shareinfo": true}]},
    {"name": "ro", "volume": "/volume1", "readonly": {"reason": "held by sync", "subscriber": "sync"},
     "snapshots": [{"name": "s"}]},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": true},
     "snapshots": [{"name": "s"}]},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": false},
     "snapshots": [{"name": "s"}]}]})";

// Takes the parameters as JSON text. Tests that splice in a snapshot name rely on it needing no
// escaping.
Json::Value Restore(const std::string& params) { return orve_test::Serve(&ShareHandler::RestoreShare, Parse(params)); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return "<none>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Looks at the entry itself and does not follow links, so a dangling link would still count as
// present.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Returns the name the handler gave to the new snapshot. A reply without data yields an empty
// string, so a caller should check for that before building paths from it.
std::string Snapshot(const std::string& share) {
    Json::Value params;
    params["name"] = share;
    return orve_test::Serve(&ShareSnapshotHandler::SnapshotCreate, params, "ORVE.Core.Share.Snapshot")["data"]
        .asString();
}

// Covers the three ways a folder can drift from its snapshot: a file changed, a file deleted and a
// file added.
TEST(RestoreShare, BringsTheFilesBackAndLogsTheEvent) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/docs/keep.txt", "v1");
    root.WriteFile("/volume1/docs/sub/gone.txt", "here");
    const std::string snapshot = Snapshot("docs");
    ASSERT_FALSE(snapshot.empty());
    root.WriteFile("/volume1/docs/keep.txt", "v2");
    root.WriteFile("/volume1/docs/new.txt", "later");
    ASSERT_EQ(remove(root.Real("/volume1/docs/sub/gone.txt").c_str()), 0);

    Json::Value body = Restore(R"({"name": "docs", "snapshot": ")" + snapshot + "\"}");
    ASSERT_TRUE(body["success"].asBool()) << body;
    EXPECT_EQ(ReadFile(root.Real("/volume1/docs/keep.txt")), "v1");
    EXPECT_EQ(ReadFile(root.Real("/volume1/docs/sub/gone.txt")), "here");
    // The restore replaces the content and does not merge it: a file that the snapshot lacks must
    // go.
    EXPECT_FALSE(Exists(root.Real("/volume1/docs/new.txt")));
    // The restored files are the folder's again: writable, and the snapshot stays as it was.
    root.WriteFile("/volume1/docs/keep.txt", "v3");
    EXPECT_EQ(ReadFile(root.Real("/volume1/@sharesnap/docs/" + snapshot + "/keep.txt")), "v1");
    char last[64] = {0};
    // The result 1 means that the key was found; the failed restore further down expects 0 for the
    // same key.
    ASSERT_EQ(ORVEShareSnapConfGet("docs", "last_restore", last, sizeof(last)), 1);
    EXPECT_EQ(last, snapshot);

    Json::Value events = orve_standin::EventLog();
    ASSERT_EQ(events.size(), 1u);
    // 331350021 is 0x13C00005, one below the 0x13C00006 that the failures log. The third text is
    // null here; a refusal with a reason puts it there.
    EXPECT_EQ(events[0], Parse(R"({"log": 9, "level": 1, "event": 331350021,
                                   "texts": ["docs", ")" +
                               snapshot + R"(", null, null]})"));
}

TEST(RestoreShare, RestoreConfigBringsTheSavedSettingsBack) {
    TestRoot root{std::string(kWorld)};
    // The folder's description changes after the snapshot saved it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Real("/var/orve-standin/world.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE shares SET descr = 'changed' WHERE name = 'docs'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Reads the record afresh on each call. The text is copied into a string before the record is
    // freed.
    auto desc = [] {
        PORVESHARE share = nullptr;
        std::string text = ORVEShareGet("docs", &share) == 0 ? share->szDesc : "<none>";
        ORVEShareFree(share);
        return text;
    };
    ASSERT_EQ(desc(), "changed");
    ASSERT_TRUE(Restore(R"({"name": "docs", "snapshot": "withconf"})")["success"].asBool());
    EXPECT_EQ(desc(), "changed");  // data only
    // "plainsnap" holds no settings, so asking for them is an error and not a silent restore of
    // the data alone.
    EXPECT_EQ(ErrorCode(Restore(R"({"name": "docs", "snapshot": "plainsnap", "restore_config": true})")), 3340);
    EXPECT_TRUE(orve_test::SyslogContains("Error: share [docs] cann't restore share config."));
    Json::Value body = Restore(R"({"name": "docs", "snapshot": "withconf", "restore_config": true})");
    EXPECT_TRUE(body["success"].asBool()) << body;
    EXPECT_EQ(desc(), "Documents");
}

TEST(RestoreShare, AFailedCopyLeavesTheFolderAsItWas) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/docs/keep.txt", "v1");
    const std::string snapshot = Snapshot("docs");
    root.WriteFile("/volume1/docs/keep.txt", "v2");
    // The snapshot's data cannot be read: the copy fails halfway.
    const std::string data = root.Real("/volume1/@sharesnap/docs/" + snapshot);
    // Only the directory is renamed; the snapshot was created through the handler, so the request
    // names one that did exist.
    ASSERT_EQ(rename(data.c_str(), (data + ".away").c_str()), 0);
    EXPECT_EQ(ErrorCode(Restore(R"({"name": "docs", "snapshot": ")" + snapshot + "\"}")), 3300);
    // Still "v2": neither the snapshot's "v1" nor a missing file is acceptable after a failure.
    EXPECT_EQ(ReadFile(root.Real("/volume1/docs/keep.txt")), "v2");
    EXPECT_TRUE(orve_test::SyslogContains("Error: Share[docs] restore to snapshot[" + snapshot + "] failed. [0x2900"));
    char last[64] = {0};
    // A failed restore must not be recorded as the last one.
    EXPECT_EQ(ORVEShareSnapConfGet("docs", "last_restore", last, sizeof(last)), 0);
    Json::Value events = orve_standin::EventLog();
    ASSERT_EQ(events.size(), 1u);
    // Failure is logged with level 3, success with level 1.
    EXPECT_EQ(events[0]["level"], 3);
    EXPECT_EQ(events[0]["event"], 0x13C00006);
}

TEST(RestoreShare, RefusalsMapToTheirCodes) {
    // A null fault arms nothing. The codes tell where a request ends: missing or mistyped
    // parameters give 403, an unknown folder 402, and a library error without a mapping of its
    // own, such as 0x1234, gives 3300.
    const struct {
        const char* params;
        const char* fault;
        int error;
        int code;
        // Tells whether the refusal writes an event. Bad parameters and an empty name or snapshot
        // write none. An empty name gives 402 just as the unknown "gone" does, yet only "gone" is
        // logged.
        bool event;
    } cases[] = {
        {R"({"name": "docs"})", nullptr, 0, 403, false},
        {R"({"name": "docs", "snapshot": "plainsnap", "restore_config": "yes"})", nullptr, 0, 403, false},
        {R"({"name": "docs", "snapshot": 3})", nullptr, 0, 403, false},
        {R"({"name": "gone", "snapshot": "s"})", nullptr, 0, 402, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareGet", 0x0400, 3328, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareGet", 0x1000, 3300, true},
        {R"({"name": "vault", "snapshot": "s"})", nullptr, 0, 3338, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareSnapRestore", 0x6400, 3330, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareSnapRestore", 0x9A00, 3334, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareSnapRestore", 0x2B00, 3340, true},
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareSnapRestore", 0x1234, 3300, true},
        {R"({"name": "docs", "snapshot": "nosuch"})", nullptr, 0, 3300, true},
        // 0xF400 for a folder that has no reason text.
        {R"({"name": "docs", "snapshot": "plainsnap"})", "ORVEShareSnapRestore", 0xF400, 3300, true},
        {R"({"name": "ro", "snapshot": "s"})", "ORVEShareAttrReadOnlyCanReg", 0x1000, 3330, true},
        {R"({"name": "", "snapshot": "s"})", nullptr, 0, 402, false},
        {R"({"name": "docs", "snapshot": ""})", nullptr, 0, 3300, false},
    };
    for (const auto& c : cases) {
        // A new root for each row, because the event counts of 0 or 1 refer to that row alone.
        TestRoot root{std::string(kWorld)};
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        EXPECT_EQ(ErrorCode(Restore(c.params)), c.code) << c.params << " " << (c.fault ? c.fault : "");
        // Disarms a fault before the log is read and the next row starts.
        orve_standin::ClearFaults();
        Json::Value events = orve_standin::EventLog();
        EXPECT_EQ(events.size(), c.event ? 1u : 0u) << c.params;
        // Checks the size again so that a missing event is reported once, by the line above, and
        // not a second time as a wrong number.
        if (c.event && events.size() == 1) {
            EXPECT_EQ(events[0]["event"], 0x13C00006) << c.params;
        }
    }
}

TEST(RestoreShare, TheLibraryOwnRefusals) {
    TestRoot root{std::string(kWorld)};
    Json::Value ro = Restore(R"({"name": "ro", "snapshot": "s"})");
    EXPECT_EQ(ErrorCode(ro), 3333);
    // The reason stored with the read-only mark reaches the client as errMsg, and the event as its
    // third text.
    EXPECT_EQ(ro["error"]["errors"], Parse(R"({"errMsg": "held by sync"})"));
    Json::Value events = orve_standin::EventLog();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["texts"], Parse(R"(["ro", "s", "held by sync", null])"));

    // The mounted "vault" is refused with 3338 in the table; the same kind of folder goes through
    // when it is not mounted.
    EXPECT_TRUE(Restore(R"({"name": "locked", "snapshot": "s"})")["success"].asBool());  // locked passes step 4

    // The mount lies below the folder, not on it, and is enough to block the restore. The reply is
    // the 3334 that the table expects for the library error 0x9A00.
    orve_standin::AddMount("/volume1/docs/disk", "ext4");
    EXPECT_EQ(ErrorCode(Restore(R"({"name": "docs", "snapshot": "plainsnap"})")), 3334);
    EXPECT_TRUE(orve_test::SyslogContains("Error: share [docs] has mount point on it."));

    // "ro" is still read-only, which gave 3333 at the start of this test. The answer 3330 shows
    // that the busy state is tested first.
    ASSERT_TRUE(orve_standin::MarkShareBusy("ro", "move"));
    EXPECT_EQ(ErrorCode(Restore(R"({"name": "ro", "snapshot": "s"})")), 3330);
    orve_standin::ClearShareBusy("ro");
}

}  // namespace
