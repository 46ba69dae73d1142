// The snapshot library's operations: real copies, refusals, the per-item result
// set, the library's selectors, browsing, restore, and the busy mark.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_scan.h"
#include "immutable_file.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "records_change_meanwhile.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

// The tests lean on these exact records. "docs" holds three snapshots on btrfs: one without a lock
// attribute, one with lock "true" and one with lock "false", so counts and limits below start from
// three. "onext4" sits on an ext4 volume, where the snapshot calls answer 0xD900. "vault" and
// "shut" differ only in whether the encrypted folder is mounted.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs"},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1048576, "free_bytes": 1048576}],
  "shares": [
    {"name": "docs", "volume": "/volume1",
     "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00", "attrs": {"ruuid": "r1"}},
                   {"name": "GMT+02-2026.01.01-00.00.00", "attrs": {"ruuid": "r2", "lock": "true"}},
                   {"name": "other", "attrs": {"ruuid": "r3", "lock": "false"}}]},
    {"name": "onext4", "volume": "/volume2"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": true}},
    {"name": "shut", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": false}}]})";

class SnapshotOps : public ::testing::Test {
   protected:
    // The world is built in the initializer list because SetUp already loads two of its folders.
    SnapshotOps() : root(std::string(kWorld)) {}
    void SetUp() override {
        ASSERT_EQ(ORVEShareGet("docs", &docs), 0);
        ASSERT_EQ(ORVEShareGet("onext4", &ext), 0);
        result = QARNCMResultAlloc();
        names = QARNCSzListAlloc(4);
    }
    // The chain is not released here: Listed frees it, so a test that adds a selector has to call
    // Listed afterwards.
    void TearDown() override {
        ORVEShareFree(docs);
        ORVEShareFree(ext);
        QARNCMResultFree(result);
        QARNCSzListFree(names);
    }
    // Reads the items by index until the call answers non-zero, which marks the end, so no
    // separate count is needed. The order is that of the names handed to the operation.
    std::vector<int> ItemErrors() const {
        std::vector<int> errors;
        int error = 0;
        for (int i = 0; QARNCMResultGetCoreErrorByIndex(result, i, &error) == 0; ++i) errors.push_back(error);
        return errors;
    }
    // How many snapshots the folder `name` lists, loaded afresh.
    static int CountOf(const char* name) {
        PORVESHARE share = nullptr;
        // -1 means the folder could not be loaded, which keeps it apart from 0, a folder without
        // snapshots.
        if (ORVEShareGet(name, &share) != 0) return -1;
        PQARNSZLIST list = QARNCSzListAlloc(4);
        const int count = ORVEShareSnapList(share, &list, nullptr);
        QARNCSzListFree(list);
        ORVEShareFree(share);
        return count;
    }
    // Lists "docs" through the selectors gathered in chain and uses the chain up. A failed listing
    // also gives an empty vector, so an empty answer alone does not tell "none matched" from
    // "listing failed".
    std::vector<std::string> Listed() {
        PQARNSZLIST list = QARNCSzListAlloc(4);
        std::vector<std::string> out;
        if (ORVEShareSnapList(docs, &list, chain) >= 0)
            for (int i = 0; i < list->nItem; ++i) out.push_back(QARNCSzListGet(list, i));
        QARNCSzListFree(list);
        ORVEShareSnapEnumFree(chain);
        // The freed chain is reset so that the next ORVEShareSnapSelectorAdd starts a new one;
        // LibrarySelectors does this five times in one test.
        chain = nullptr;
        return out;
    }
    TestRoot root;
    PORVESHARE docs = nullptr, ext = nullptr;
    PQARNCMRESULT result = nullptr;
    PQARNSZLIST names = nullptr;
    PORVESNAP_CHAIN chain = nullptr;
};

TEST_F(SnapshotOps, CreateGivesUniqueNamesAndRefuses) {
    char first[64], second[64];
    ASSERT_EQ(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
    ASSERT_EQ(ORVEShareSnapCreate(docs, second, sizeof(second), nullptr), 0);
    // Both takes can fall within the same second, so a name made from the time alone would not be
    // enough to tell them apart.
    EXPECT_STRNE(first, second);
    EXPECT_EQ(ORVEShareSnapHasShareInfoFile(docs, first), 1);
    EXPECT_EQ(ORVEShareSnapHasShareInfoFile(docs, "other"), 0);
    // Three answers are told apart: 1 for a copy with the file, 0 for one without it, and -1 with
    // an error code for a snapshot that does not exist.
    EXPECT_EQ(ORVEShareSnapHasShareInfoFile(docs, "nosuch"), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1500);

    EXPECT_LT(ORVEShareSnapCreate(ext, first, sizeof(first), nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    // The folder now holds five snapshots, three from the fixture and two just taken, so a limit
    // of 5 is already reached.
    orve_standin::SetConf("snapshot_limit", "5");
    EXPECT_LT(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2400);
    orve_standin::SetConf("snapshot_limit", "99999999999999999999");  // no limit that can be reached
    EXPECT_EQ(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
    // A limit that is not a number refuses the take with the same code as a limit that is reached;
    // it does not count as "no limit".
    orve_standin::SetConf("snapshot_limit", "many");
    EXPECT_LT(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2400);
    // With six snapshots held, 100 leaves room again, so the next refusal can only come from the
    // busy mark.
    orve_standin::SetConf("snapshot_limit", "100");
    ASSERT_TRUE(orve_standin::MarkShareBusy("docs", "move"));
    EXPECT_LT(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);
    orve_standin::ClearShareBusy("docs");
    EXPECT_EQ(ORVEShareSnapCreate(docs, first, sizeof(first), nullptr), 0);
}

TEST_F(SnapshotOps, DeleteReportsEachItemInOrder) {
    // One name for each outcome: "other" can be deleted because its lock is "false", the second is
    // locked, and the third does not exist.
    for (const char* name : {"other", "GMT+02-2026.01.01-00.00.00", "nosuch"}) QARNCSzListPush(&names, name);
    // The call as a whole fails although its first item was deleted; the error left behind here is
    // that of the last failing item.
    EXPECT_NE(ORVEShareSnapDelete(docs, names, &result), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1500);
    EXPECT_EQ(ItemErrors(), (std::vector<int>{0, 0xF400, 0x1500}));
    struct stat st;
    EXPECT_NE(stat(root.Real("/volume1/@sharesnap/docs/other").c_str(), &st), 0);
    EXPECT_EQ(stat(root.Real("/volume1/@sharesnap/docs/GMT+02-2026.01.01-00.00.00").c_str(), &st), 0);

    // A refusal of the whole folder leaves no items, even though the same result object held three
    // from the call before.
    EXPECT_NE(ORVEShareSnapDelete(ext, names, &result), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    EXPECT_TRUE(ItemErrors().empty());
}

TEST_F(SnapshotOps, AnAttributeSetOnASnapshotDeletedMeanwhileFails) {
    PQARNSZHASH attrs = QARNCSzHashAlloc(4);
    QARNCSzHashSetValue(&attrs, "desc", "d");
    int set = 0, error = 0;
    // "docs" was loaded in SetUp, while "other" still had its record. The 0x1500 therefore shows
    // that setting attributes depends on the records as they are now, not on what the loaded
    // folder knew.
    EXPECT_TRUE(orve_test::RunWhileRecordsChange(
        root, [] { CountOf("docs"); },
        [&] {
            set = ORVEShareSnapAttrMultiSet(docs, "other", attrs);
            // The code is kept at once, before later library calls can replace it.
            error = QARNCErrGet();
        },
        "DELETE FROM snapshots WHERE name = 'other'"));
    QARNCSzHashFree(attrs);
    EXPECT_LT(set, 0);
    EXPECT_EQ(error, 0x1500);
}

TEST_F(SnapshotOps, LibrarySelectors) {
    PQARNSZLIST common = QARNCSzListAlloc(4);
    // Each entry is "name=ruuid", and both parts must agree with the snapshot. "other" and the
    // GMT+02 one match the fixture; the GMT+00 one has r1 there, not r9, so it is left out of the
    // listing.
    for (const char* text : {"other=r3", "GMT+00-2026.01.01-00.00.00=r9", "GMT+02-2026.01.01-00.00.00=r2"})
        QARNCSzListPush(&common, text);
    ASSERT_EQ(QARNCSzListSortItems(common, 1), 0);
    EXPECT_STREQ(QARNCSzListGet(common, 0), "GMT+00-2026.01.01-00.00.00=r9");
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapCommonSelector, common), 0);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"GMT+02-2026.01.01-00.00.00", "other"}));
    QARNCSzListFree(common);

    // 2026-01-01 00:00 UTC is 1767225600; "GMT+02" names 22:00 UTC the day before.
    const struct {
        // The form is "from,to" in seconds, with both ends included and an empty side left open.
        // The first range takes just the one second 1767225600. The GMT+02 name stands for
        // 1767225600 - 7200 = 1767218400 and so passes ",1767225599". "other" carries no time and
        // is left out even by ",", and a text without a comma selects nothing.
        const char* range;
        std::vector<std::string> listed;
    } cases[] = {{"1767225600,1767225600", {"GMT+00-2026.01.01-00.00.00"}},
                 {",1767225599", {"GMT+02-2026.01.01-00.00.00"}},
                 {",", {"GMT+00-2026.01.01-00.00.00", "GMT+02-2026.01.01-00.00.00"}},
                 {"no comma", {}}};
    for (const auto& c : cases) {
        // The selector argument is not const, hence the copy. It has to live until Listed has run
        // the chain.
        std::string range = c.range;
        ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapTimeSelector, &range[0]), 0);
        EXPECT_EQ(Listed(), c.listed) << c.range;
    }
}

TEST_F(SnapshotOps, BrowsingAndAttributes) {
    // Unbinding answers 0 when nothing was bound and 1 when a binding was taken away, so neither
    // case is an error.
    EXPECT_EQ(ORVEShareSnapUnbind(docs), 0);
    EXPECT_EQ(ORVEShareSnapBind(docs), 0);
    EXPECT_EQ(ORVEShareSnapUnbind(docs), 1);
    EXPECT_LT(ORVEShareSnapBind(ext), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);

    PQARNSZHASH attrs = QARNCSzHashAlloc(4);
    QARNCSzHashSetValue(&attrs, "desc", "d");
    EXPECT_EQ(ORVEShareSnapAttrMultiSet(docs, "other", attrs), 0);
    EXPECT_LT(ORVEShareSnapAttrMultiSet(docs, "nosuch", attrs), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1500);
    QARNCSzHashFree(attrs);
    // Only "other" was given a desc, so listing by it shows that the attribute was stored and that
    // the failed call on "nosuch" changed nothing that is listed.
    std::string expression = "desc==d";
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapAttrSelector, &expression[0]), 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{"other"});
}

TEST_F(SnapshotOps, RestoreRefusalsAndTheBusyMark) {
    EXPECT_LT(ORVEShareSnapRestore(docs, "nosuch", 0), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1500);
    // The snapshot exists and the folder is free, so this refusal comes from the last argument;
    // with 0 the restore gets as far as the mount check below.
    EXPECT_LT(ORVEShareSnapRestore(docs, "other", 1), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2B00);
    EXPECT_LT(ORVEShareSnapRestore(ext, "x", 0), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    // Something mounted below the folder blocks the restore, with a code of its own.
    orve_standin::AddMount("/volume1/docs/inner", "ext4");
    EXPECT_LT(ORVEShareSnapRestore(docs, "other", 0), 0);
    EXPECT_EQ(QARNCErrGet(), 0x9A00);

    EXPECT_TRUE(orve_standin::MarkShareBusy("onext4", "move"));
    EXPECT_FALSE(orve_standin::MarkShareBusy("ONEXT4", "restore"));  // held, any case
    orve_standin::ClearShareBusy("onext4");
    EXPECT_TRUE(orve_standin::MarkShareBusy("onext4", "restore"));
    orve_standin::ClearShareBusy("onext4");
}

// What the snapshot calls answered while the move copied (0 until then).
struct DuringMove {
    // Borrowed from the fixture, which frees it in TearDown.
    PORVESHARE share = nullptr;
    int createError = 0;
    int restoreError = 0;
} gDuringMove;

// Progress callback for ORVEShareMove. Its two numbers are not used and it has no argument for
// context, so the folder and the answers pass through gDuringMove. Returning 0 lets the move go on
// to its end.
int TrySnapshotCalls(unsigned long long, unsigned long long) {
    char name[64] = {0};
    // Each error is read straight after its call, since the restore that follows would overwrite
    // it.
    if (ORVEShareSnapCreate(gDuringMove.share, name, sizeof(name), nullptr) < 0) gDuringMove.createError = QARNCErrGet();
    if (ORVEShareSnapRestore(gDuringMove.share, "other", 0) < 0) gDuringMove.restoreError = QARNCErrGet();
    return 0;
}

TEST_F(SnapshotOps, AFolderBeingMovedIsBusy) {
    root.WriteFile("/volume1/docs/a.txt", "data");
    char binPath[256] = {0};
    ASSERT_EQ(ORVEShareBinPathGet("/volume2", binPath, sizeof(binPath)), 0);
    // Both errors start at 0 and only the callback changes them, so the checks below also fail if
    // the move never called it.
    gDuringMove = DuringMove{docs, 0, 0};
    ASSERT_EQ(ORVEShareMove("docs", binPath, TrySnapshotCalls, nullptr, nullptr), 0) << std::hex << QARNCErrGet();
    EXPECT_EQ(gDuringMove.createError, 0x6400);
    EXPECT_EQ(gDuringMove.restoreError, 0x6400);
}

TEST_F(SnapshotOps, SnapshotsAndTheirConfigurationFollowARename) {
    ASSERT_EQ(ORVEShareSnapConfSet("docs", "local_time_format", "true"), 0);
    ASSERT_EQ(ORVEShareSnapConfSet("docs", "last_restore", "other"), 0);
    ASSERT_EQ(ORVEShareRename("docs", "papers"), 0);
    char text[64] = {0};
    // -1 says that the old name is no longer a folder; an existing folder that lacks the key would
    // answer 0.
    EXPECT_EQ(ORVEShareSnapConfGet("docs", "local_time_format", text, sizeof(text)), -1);
    EXPECT_EQ(ORVEShareSnapConfGet("papers", "local_time_format", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "true");
    EXPECT_EQ(ORVEShareSnapConfGet("papers", "last_restore", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "other");

    EXPECT_EQ(CountOf("papers"), 3);
    PORVESHARE papers = nullptr;
    // The fixture's docs object still carries the old name, so the restore needs the folder loaded
    // under its new one.
    ASSERT_EQ(ORVEShareGet("papers", &papers), 0);
    struct stat st;
    EXPECT_EQ(stat(root.Real("/volume1/@sharesnap/papers/other").c_str(), &st), 0);
    EXPECT_NE(stat(root.Real("/volume1/@sharesnap/docs").c_str(), &st), 0);
    EXPECT_EQ(ORVEShareSnapRestore(papers, "other", 0), 0);
    ORVEShareFree(papers);
}

TEST_F(SnapshotOps, AFolderBeingRestoredIsNotMoved) {
    root.WriteFile("/volume1/docs/a.txt", "data");
    char binPath[256] = {0};
    ASSERT_EQ(ORVEShareBinPathGet("/volume2", binPath, sizeof(binPath)), 0);
    ASSERT_TRUE(orve_standin::MarkShareBusy("docs", "restore"));
    EXPECT_LT(ORVEShareMove("docs", binPath, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);
    // The refused move must leave the source as it was.
    EXPECT_EQ(orve_test::ReadFileBytes(root.Real("/volume1/docs/a.txt")), "data");
    struct stat st;
    EXPECT_NE(lstat(root.Real("/volume2/docs").c_str(), &st), 0);  // nothing left at the destination
    orve_standin::ClearShareBusy("docs");
    // The same move succeeds once the mark is gone, which shows that the mark was the only
    // obstacle.
    EXPECT_EQ(ORVEShareMove("docs", binPath, nullptr, nullptr, nullptr), 0) << std::hex << QARNCErrGet();
    EXPECT_EQ(orve_test::ReadFileBytes(root.Real("/volume2/docs/a.txt")), "data");
}

TEST_F(SnapshotOps, MountPointOfAnUnlockedEncryptedFolder) {
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/vault"), 1);
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/shut"), 0);
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/docs"), 0);
    orve_standin::AddMount("/volume1/docs", "ext4");
    // A trailing slash makes no difference to the answer.
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/docs/"), 1);
    // A path that is not absolute is an error, below 0, and not simply "no mount point".
    EXPECT_LT(ORVEFSDirIsMntPoint("relative"), 0);
}

}  // namespace

namespace {

// A folder another process holds busy, for every operation on it.
TEST_F(SnapshotOps, AMarkedFolderIsBusyForEveryOperation) {
    ASSERT_TRUE(orve_standin::MarkShareBusy("docs", "restore"));
    // A rename reports the busy folder as 0x0400, while the other operations in this test give
    // 0x6400.
    EXPECT_EQ(ORVEShareRename("docs", "papers"), -1);
    EXPECT_EQ(QARNCErrGet(), 0x0400);
    PQARNSZLIST folders = QARNCSzListAlloc(2);
    QARNCSzListPush(&folders, "docs");
    // The call itself succeeds and the refusal is found in the item, unlike ORVEShareSnapDelete
    // below, which fails as a whole and sets the error.
    ASSERT_EQ(ORVEShareDelete(folders, 1, &result), 0);
    EXPECT_EQ(ItemErrors(), std::vector<int>{0x6400});
    PORVESHARE clone = nullptr;
    ORVESHARE_INIT init = {"copy", "/volume1/copy", nullptr, nullptr};
    ASSERT_EQ(ORVEShareDefaultGet(&init, &clone), 0);
    EXPECT_LT(ORVEShareClone(docs, clone, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);
    QARNCSzListPush(&names, "other");
    EXPECT_LT(ORVEShareSnapDelete(docs, names, &result), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);
    orve_standin::ClearShareBusy("docs");

    ORVEShareFree(clone);
    // Free again: each goes through.
    EXPECT_EQ(ORVEShareSnapDelete(docs, names, &result), 0);
    EXPECT_EQ(ORVEShareRename("docs", "papers"), 0);
    QARNCSzListFree(folders);
}

// A process that marked the folder and ended, even one not yet reaped, holds it
// no more.
TEST_F(SnapshotOps, TheMarkOfAnEndedProcessLapses) {
    pid_t child = fork();
    // _exit skips destructors and exit handlers, so the child does not tear down the test root it
    // shares with the parent. The exit status tells whether it got the mark.
    if (child == 0) _exit(orve_standin::MarkShareBusy("docs", "restore") ? 0 : 1);
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child unreaped, so its process id still exists
    // while the take below is tried. The waitpid at the end of the test reaps it.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(info.si_status, 0);
    char name[64] = {0};
    EXPECT_EQ(ORVEShareSnapCreate(docs, name, sizeof(name), nullptr), 0) << std::hex << QARNCErrGet();
    waitpid(child, nullptr, 0);
}

// A take that a folder lost under it (renamed after the caller loaded it)
// leaves neither record nor copy.
TEST_F(SnapshotOps, ATakeOfAFolderRenamedSinceItWasLoadedIsRefused) {
    // docs was loaded in SetUp and keeps the old name, which no folder has after this.
    ASSERT_EQ(ORVEShareRename("docs", "papers"), 0);
    char name[64] = {0};
    EXPECT_LT(ORVEShareSnapCreate(docs, name, sizeof(name), nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(CountOf("papers"), 3);
    struct stat st;
    // The refused take must not create a snapshot directory under the old name either.
    EXPECT_NE(lstat(root.Real("/volume1/@sharesnap/docs").c_str(), &st), 0);
}

// What a take killed half-way left is cleared by the next take; a copy that
// has no record is never reused nor removed.
TEST_F(SnapshotOps, LeftoversOfTakesAreClearedAndForeignCopiesKept) {
    root.WriteFile("/volume1/docs/a.txt", "data");
    root.WriteFile("/volume1/@sharesnap/docs/.@taking.999999999/partial", "half");
    char name[64] = {0};
    time_t now = time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    // The stray copy gets the name a UTC take would choose in this very second, so the take has to
    // step aside to another name. If the clock ticks over in between, the names differ anyway and
    // the checks still hold.
    char stray[64];
    strftime(stray, sizeof(stray), "GMT+00-%Y.%m.%d-%H.%M.%S", &parts);
    root.WriteFile(std::string("/volume1/@sharesnap/docs/") + stray + "/mine", "not the take's");
    ASSERT_EQ(ORVEShareSnapCreate(docs, name, sizeof(name), nullptr), 0);
    EXPECT_STRNE(name, stray);
    struct stat st;
    EXPECT_NE(lstat(root.Real("/volume1/@sharesnap/docs/.@taking.999999999").c_str(), &st), 0);
    EXPECT_EQ(orve_test::ReadFileBytes(root.Real(std::string("/volume1/@sharesnap/docs/") + stray + "/mine")),
              "not the take's");
    EXPECT_EQ(orve_test::ReadFileBytes(root.Real(std::string("/volume1/@sharesnap/docs/") + name + "/a.txt")), "data");
    // A copy is read-only, like every snapshot the fixture gave.
    for (const std::string& copy : {std::string(name), std::string("other")}) {
        ASSERT_EQ(stat(root.Real("/volume1/@sharesnap/docs/" + copy).c_str(), &st), 0) << copy;
        // 0222 covers the write bits of owner, group and others; none may be set.
        EXPECT_EQ(st.st_mode & 0222, 0u) << copy;
    }
}

// Names of local-time takes carry the whole offset, and stand for the moment
// the snapshot was taken.
TEST_F(SnapshotOps, LocalTimeNamesCarryHalfHourZones) {
    ASSERT_EQ(ORVEShareSnapConfSet("docs", "local_time_format", "true"), 0);
    const char* before = getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv gave. After that,
    // before serves only to tell an unset TZ from a set one.
    const std::string saved = before ? before : "";
    const struct {
        const char* zone;
        std::vector<std::string> forms;  // the offset texts the zone may carry (summer time)
    } cases[] = {
        {"Asia/Kolkata", {"GMT+0530-"}},
        {"America/St_Johns", {"GMT-0330-", "GMT-0230-"}},
        {"Asia/Shanghai", {"GMT+08-"}},
        {"UTC", {"GMT+00-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // localtime_r is not required to notice a changed TZ, so the zone is loaded explicitly.
        tzset();
        const time_t start = time(nullptr);
        struct tm parts {};
        localtime_r(&start, &parts);
        // An unknown zone falls back to an offset of 0, which would look like a wrong name further
        // down. The missing zone data is reported as such instead, and the other zones are still
        // tried.
        if (parts.tm_gmtoff == 0 && strcmp(c.zone, "UTC") != 0) {
            ADD_FAILURE() << "no zone data for " << c.zone << " on this machine";
            continue;
        }
        char name[64] = {0};
        ASSERT_EQ(ORVEShareSnapCreate(docs, name, sizeof(name), nullptr), 0) << std::hex << QARNCErrGet();
        const time_t end = time(nullptr);
        bool known = false;
        // rfind from position 0 is a prefix test. The dash that ends each form makes the whole
        // offset count: "GMT+08-" does not match a name starting with "GMT+0800-".
        for (const std::string& form : c.forms) known = known || std::string(name).rfind(form, 0) == 0;
        EXPECT_TRUE(known) << name;
        // The time selector reads the moment back: within the take's seconds.
        const std::string range = std::to_string(start) + "," + std::to_string(end + 2);
        EXPECT_EQ(ORVEShareSnapTimeSelector(name, nullptr, const_cast<char*>(range.c_str())), 1) << name;
    }
    // An unset TZ is put back as unset, not as empty, so later tests in this process see the zone
    // they would have seen without this one.
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The latest snapshot is the one taken last, whatever zone its name is in.
TEST(SnapshotLatest, IsTheOneTakenLastByTime) {
    // Comparing the clock texts in the names would pick the GMT+0530 snapshot, with its 05:00 on
    // the latest date, so the offsets have to be counted in. "manual" carries no time in its name.
    TestRoot root(std::string(R"({
      "volumes": [{"path": "/volume1", "fs": "btrfs"}],
      "shares": [{"name": "docs", "volume": "/volume1",
        "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00"}, {"name": "GMT+0530-2026.01.01-05.00.00"},
                      {"name": "GMT-0330-2025.12.31-21.00.00"}, {"name": "manual"}]}]})"));
    PORVESHARE docs = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &docs), 0);
    char latest[64] = {0};
    // 00:00 UTC; 23:30 UTC the day before; 00:30 UTC: the last is the St John's one.
    EXPECT_GT(ORVEShareSnapGetLatest(docs, latest, sizeof(latest)), 0);
    EXPECT_STREQ(latest, "GMT-0330-2025.12.31-21.00.00");
    ORVEShareFree(docs);
}

// A delete whose one snapshot cannot be removed reports that item as refused,
// deletes the others and keeps the refused one's record with its files.
TEST_F(SnapshotOps, AnItemWhoseFilesCannotBeRemovedIsRefusedAlone) {
    char a[64] = {0}, b[64] = {0};
    root.WriteFile("/volume1/docs/keep.txt", "data");
    ASSERT_EQ(ORVEShareSnapCreate(docs, a, sizeof(a), nullptr), 0);
    ASSERT_EQ(ORVEShareSnapCreate(docs, b, sizeof(b), nullptr), 0);
    const std::string stuck = root.Real(std::string("/volume1/@sharesnap/docs/") + a + "/keep.txt");
    int rc = 0;
    {
        // The block limits how long the file stays immutable: it covers the delete alone, and the
        // checks and the cleanup of the root come after it.
        orve_test::ImmutableFile immutable(stuck);
        if (!immutable.held()) GTEST_SKIP() << "this file system cannot make a file immutable";
        // The casts give the list a single element type; the char arrays and the literal would
        // otherwise decay to different pointer types.
        for (const char* name : {static_cast<const char*>(a), "other", static_cast<const char*>(b)})
            QARNCSzListPush(&names, name);
        rc = ORVEShareSnapDelete(docs, names, &result);
    }
    EXPECT_NE(rc, 0);
    EXPECT_EQ(QARNCErrGet(), 0xF400);  // an item's error, never the whole folder's 0x2900
    // The item that cannot be removed comes first, so the two zeros show that the delete carried
    // on after it.
    EXPECT_EQ(ItemErrors(), (std::vector<int>{0xF400, 0, 0}));
    // The listing is in name order: a has a GMT+00 name with a later date than the fixture's, and
    // still sorts before GMT+02.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"GMT+00-2026.01.01-00.00.00", a, "GMT+02-2026.01.01-00.00.00"}));
    EXPECT_EQ(orve_test::ReadFileBytes(stuck), "data");
    struct stat st;
    EXPECT_NE(lstat(root.Real(std::string("/volume1/@sharesnap/docs/") + b).c_str(), &st), 0);
}

}  // namespace
