// The platform's per-process state against a world that other processes change:
// records keep their snapshot, every next call reads what was committed, a walk
// reads one snapshot and nothing read during it outlives it, and a forked child
// works through its own connection.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

// No volumes are listed, yet the tests below rely on their file systems: folders on /volume1 read
// as btrfs and those on /volume2 as ext4. The walk yields the folders by name, so alpha comes
// before gamma.
const char kWorld[] = R"JSON({"shares": [
  {"name": "alpha", "volume": "/volume1"}, {"name": "beta", "volume": "/volume1"},
  {"name": "gamma", "volume": "/volume2"}]})JSON";

// The exit status of `body` run in a forked child.
int InAnotherProcess(const std::function<int()>& body) {
    pid_t pid = fork();
    // The child leaves through _exit, which skips the exit handlers and the buffered output it
    // inherited from the parent. A failed expectation inside the body would not reach the parent's
    // results, so bodies report through their return value.
    if (pid == 0) _exit(body());
    int status = 0;
    // An exit status lies between 0 and 255, so -1 can stand for a failed fork, a failed wait or a
    // child ended by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Writes the world's records directly, as another program on the device would.
bool WriteWorld(const orve_test::TestRoot& root, const char* sql) {
    sqlite3* db = nullptr;
    // Opened without the create flag, so a missing database is a failure and not a new empty file.
    // The timeout lets the write wait up to ten seconds for a lock that another connection holds.
    // The chain stops at the first step that fails.
    bool ok = sqlite3_open_v2(root.Real("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK &&
              sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Needed after a failed open too, since SQLite usually hands back a handle even then; closing
    // a null one does nothing.
    sqlite3_close(db);
    return ok;
}

// Changes at once what the tests read back through different calls, so one commit is enough to
// tell a kept snapshot from a fresh read. The status bit is added with a bitwise or, which leaves
// the other bits as they were.
const char kChangeAlpha[] =
    "UPDATE shares SET external = 'usb', service_share = 1, acl_mode = 1, status = status | 2048, "
    "descr = 'changed', uuid = 'uuid-2', readonly = 1, readonly_reason = 'held' WHERE name = 'alpha'";

// Gives the flag, or -1 on failure, so that a failed call cannot pass for a 0.
int WinShare(PORVESHARE share) {
    int value = -1;
    return QARNShareIsWinShareGet(share, &value) == 0 ? value : -1;
}

std::string Uuid(PORVESHARE share) {
    char uuid[64] = "";
    return ORVEShareUuidGet(share, uuid, sizeof(uuid)) == 0 ? uuid : "failed";
}

// Tells three outcomes apart: "failed" for an error, an empty string when the folder has no
// reason, and the reason itself. The text belongs to the caller and is released with free.
std::string ReadOnlyReason(const char* name) {
    char* text = nullptr;
    if (ORVEShareAttrReadOnlyCanReg(name, 0, &text) != 0) return "failed";
    std::string reason = text ? text : "";
    free(text);
    return reason;
}

// Walks the folders, calling `visit` with each one's name.
void Walk(const std::function<void(const std::string&)>& visit) {
    PQARNSZLIST names = QARNCSzListAlloc(8);
    int visits = 0;
    // Kept in a named variable of exactly this function type, because its address travels through
    // the filter's void pointer and the callback casts it back to the same type.
    std::function<void(const std::string&)> counted = [&](const std::string& name) {
        ++visits;
        visit(name);
    };
    // A lambda without captures converts to the plain function pointer the filter takes. What it
    // needs from this call therefore comes through the argument.
    ORVESHARE_ENUM_FILTER filter{[](PORVESHARE share, void* arg) {
                                     (*static_cast<const std::function<void(const std::string&)>*>(arg))(
                                         share->szName);
                                     return 1;
                                 },
                                 &counted};
    // Every folder is accepted: the count is that of the visits.
    const int accepted = QARNShareEnum(&names, &filter);
    EXPECT_EQ(accepted, visits);
    QARNCSzListFree(names);
}

// Collects in the order of the walk, which is by name: a folder added last, such as delta, still
// appears between beta and gamma.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    Walk([&names](const std::string& name) { names.push_back(name); });
    return names;
}

TEST(Coherence, ARecordKeepsItsSnapshotAndTheNextCallsSeeAnotherProcessChange) {
    orve_test::TestRoot root{std::string(kWorld)};
    PORVESHARE before = nullptr;
    ASSERT_EQ(ORVEShareGet("alpha", &before), 0);
    // The world gives no uuid for alpha, so its value is read here for comparison after the
    // change.
    const std::string uuid = Uuid(before);
    // This process's connection and statements are in use before the change.
    EXPECT_EQ(BlShareIIsUsbSection("alpha"), 0);
    EXPECT_EQ(QARNShareIsServiceShareName("alpha"), 0);
    EXPECT_EQ(ORVEACLIsApply("/volume1/alpha"), 0);
    EXPECT_EQ(ReadOnlyReason("alpha"), "");

    // The helper waits for the child to end, so the change is committed before the next line runs.
    ASSERT_EQ(InAnotherProcess([&root] { return WriteWorld(root, kChangeAlpha) ? 0 : 1; }), 0);

    // The record fetched before the change answers from what it read then, both in its fields and
    // through the calls that take it.
    EXPECT_STREQ(before->szDesc, "");
    EXPECT_EQ(WinShare(before), 0);
    EXPECT_EQ(Uuid(before), uuid);
    // 0 means that the record is of the asked type and 1 that it is not, so the record fetched
    // after the change gives 1 for the same question.
    EXPECT_EQ(ORVEShareDBEnumTypeMatched(before, 0x001), 0) << "still an internal folder in the record";

    EXPECT_EQ(BlShareIIsUsbSection("alpha"), 1);
    EXPECT_EQ(QARNShareIsServiceShareName("ALPHA"), 1);
    EXPECT_EQ(ORVEACLIsApply("/volume1/alpha"), 1);
    EXPECT_EQ(ReadOnlyReason("alpha"), "held");
    PORVESHARE after = nullptr;
    ASSERT_EQ(ORVEShareGet("alpha", &after), 0);
    EXPECT_STREQ(after->szDesc, "changed");
    EXPECT_EQ(WinShare(after), 1);
    EXPECT_EQ(Uuid(after), "uuid-2");
    EXPECT_EQ(ORVEShareDBEnumTypeMatched(after, 0x001), 1);
    ORVEShareFree(after);
    ORVEShareFree(before);
}

TEST(Coherence, AChildWorksThroughItsOwnConnectionAndTheParentSeesWhatItWrote) {
    orve_test::TestRoot root{std::string(kWorld)};
    // Walking before the fork puts the parent's connection to use, so the child starts with an
    // inherited connection that it must not work through.
    ASSERT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // Exit status 1 means that the folder could not be added, 2 that the child did not read back
    // its own write, and 0 that both worked.
    int child = InAnotherProcess([] {
        std::string error;
        Json::Value share;
        share["name"] = "delta";
        share["volume"] = "/volume1";
        if (!orve_standin::AddShare(share, &error)) return 1;
        return Names().size() == 4 && BlShareIIsUsbSection("delta") == 0 ? 0 : 2;
    });
    ASSERT_EQ(child, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
    PORVESHARE delta = nullptr;
    ASSERT_EQ(ORVEShareGet("delta", &delta), 0);
    EXPECT_STREQ(delta->szPath, "/volume1/delta");
    ORVEShareFree(delta);
    // The parent's connection was left alone by the child: it still writes.
    orve_standin::SetSupport("support_q4q", 3);
    EXPECT_EQ(QARNCSupportGet("support_q4q"), 3);
}

TEST(Coherence, CallsDuringAWalkReadItsSnapshotAndNothingOfItOutlivesTheWalk) {
    orve_test::TestRoot root{std::string(kWorld)};
    std::vector<int> usbDuringWalk, fsDuringWalk;
    Walk([&](const std::string& name) {
        if (name == "alpha") {
            // The first readings are taken on alpha, before the change. The second ones follow on
            // gamma, after it was committed but within the same walk.
            usbDuringWalk.push_back(BlShareIIsUsbSection("gamma"));
            fsDuringWalk.push_back(ORVEGetFSType("/volume2/gamma", 0));
            // The child commits while the parent is still inside the walk, so the read snapshot
            // must not block a writer for longer than its timeout.
            int child = InAnotherProcess([&root] {
                return WriteWorld(root,
                                  "UPDATE shares SET external = 'usb' WHERE name = 'gamma';"
                                  "UPDATE volumes SET fs = 'btrfs' WHERE path = '/volume2'")
                           ? 0
                           : 1;
            });
            EXPECT_EQ(child, 0);
        }
        if (name == "gamma") {
            usbDuringWalk.push_back(BlShareIIsUsbSection("gamma"));
            fsDuringWalk.push_back(ORVEGetFSType("/volume2/gamma", 0));
            PORVESHARE gamma = nullptr;
            // Inside the visitor a failed ASSERT returns from this one visit only; the walk goes
            // on.
            ASSERT_EQ(ORVEShareGet("gamma", &gamma), 0);
            EXPECT_EQ(ORVEShareDBEnumTypeMatched(gamma, 0x002), 1) << "the walk's snapshot holds no USB folder";
            ORVEShareFree(gamma);
        }
    });
    // Both pairs keep the old answer. The same two questions right after the walk give the new
    // one, which shows that nothing cached during it was kept.
    EXPECT_EQ(usbDuringWalk, (std::vector<int>{0, 0}));
    EXPECT_EQ(fsDuringWalk, (std::vector<int>{ORVE_FSTYPE_EXT4, ORVE_FSTYPE_EXT4}));

    EXPECT_EQ(BlShareIIsUsbSection("gamma"), 1);
    EXPECT_EQ(ORVEGetFSType("/volume2/gamma", 0), ORVE_FSTYPE_BTRFS);
    Walk([](const std::string& name) {
        if (name == "gamma") {
            EXPECT_EQ(BlShareIIsUsbSection("gamma"), 1) << "a new walk reads anew";
        }
    });
}

TEST(Coherence, AWriteOfThisProcessDuringAWalkIsSeenByTheWalksNextCalls) {
    orve_test::TestRoot root{std::string(kWorld)};
    std::vector<int> mounts, fsTypes;
    // Takes one reading of the mount count and of the file system at a path inside alpha. Until
    // the mount exists the path belongs to the volume and reads as btrfs; afterwards it reads as
    // the mounted ext4.
    auto look = [&] {
        PQARNSZLIST list = QARNCSzListAlloc(4);
        mounts.push_back(FSPathEnum(0, &list));
        QARNCSzListFree(list);
        fsTypes.push_back(ORVEGetFSType("/volume1/alpha/disk", 0));
    };
    Walk([&](const std::string& name) {
        if (name != "alpha") return;
        look();
        orve_standin::AddMount("/volume1/alpha/disk", "ext4");
        look();
    });
    EXPECT_EQ(mounts, (std::vector<int>{0, 1}));
    EXPECT_EQ(fsTypes, (std::vector<int>{ORVE_FSTYPE_BTRFS, ORVE_FSTYPE_EXT4}));
}

TEST(Coherence, ANestedWalkLeavesTheOuterWalksFolderReadable) {
    orve_test::TestRoot root{std::string(kWorld)};
    std::vector<std::string> seen;
    Walk([&](const std::string& outer) {
        // The inner walk ends while the outer one is still on beta. If its end dropped the state
        // they share, the lookup just below or the visit to gamma would fail.
        if (outer == "beta") Walk([](const std::string&) {});
        PORVESHARE share = nullptr;
        ASSERT_EQ(ORVEShareGet(outer.c_str(), &share), 0);
        seen.push_back(std::string(share->szName) + ":" + share->szPath);
        ORVEShareFree(share);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha:/volume1/alpha", "beta:/volume1/beta", "gamma:/volume2/gamma"}));
}

TEST(Coherence, ACallerBuiltRecordIsReadAsTheStoredFolderItNames) {
    orve_test::TestRoot root{std::string(kWorld)};
    // Holds nothing but a name, so unlike a record from ORVEShareGet it has no snapshot to answer
    // from. The same record gives 0 before the change and 1 after it.
    ORVESHARE own{};
    char name[] = "alpha";
    own.szName = name;
    EXPECT_EQ(WinShare(&own), 0);
    ASSERT_EQ(InAnotherProcess([&root] { return WriteWorld(root, kChangeAlpha) ? 0 : 1; }), 0);
    EXPECT_EQ(WinShare(&own), 1);
    EXPECT_EQ(Uuid(&own), "uuid-2");
    ORVEShareFree(&own);  // not the library's: left alone

    // A name with no stored folder makes the call fail and leaves its error number behind.
    char missing[] = "nothere";
    own.szName = missing;
    EXPECT_EQ(WinShare(&own), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
}

TEST(Coherence, ARecordMayBeUsedAndReleasedByAnotherThread) {
    orve_test::TestRoot root{std::string(kWorld)};
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("beta", &share), 0);
    int winShare = -1;
    // The record was fetched on the main thread but is read and freed here, so it must not depend
    // on state tied to the thread that made it.
    std::thread other([&] {
        winShare = WinShare(share);
        ORVEShareFree(share);
    });
    // Joined before the result is read, so the write to winShare is complete and the two threads
    // do not race on it.
    other.join();
    EXPECT_EQ(winShare, 0);
}

}  // namespace
