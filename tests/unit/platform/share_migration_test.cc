// The stand-in's migration calls: the root's list kept while a folder is
// migrated and given back when the migration ends without marking the folder
// (by its end, or by the next begin after a killed one), one migration of a
// folder at a time, and ORVEShareUpdate refusing a change that would be lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "records_change_meanwhile.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "shares": [{"name": "pub", "volume": "/volume1", "privileges": {"rw": ["admin"]}},
             {"name": "bare", "volume": "/volume1"}]
})";
const std::string kOwn = "orve-acl 1\n1 1024 0x75 0x6 1";
const std::string kConverted = "orve-acl 1\n2 0 0x7ff 0x6 1\n1 1024 0x7ff 0x6 1";

std::string Attribute(const TestRoot& root, const char* folder, const char* name) {
    char buf[4096];
    const ssize_t n = lgetxattr(root.Real(std::string("/volume1/") + folder).c_str(), name, buf, sizeof buf);
    return n < 0 ? "(none)" : std::string(buf, static_cast<size_t>(n));
}
std::string RootList(const TestRoot& root, const char* folder) { return Attribute(root, folder, "user.orve.acl"); }

void WriteRootList(const TestRoot& root, const char* folder, const std::string& text) {
    ASSERT_EQ(0, lsetxattr(root.Real(std::string("/volume1/") + folder).c_str(), "user.orve.acl", text.data(),
                           text.size(), 0));
}

struct Share {
    PORVESHARE record = nullptr;
    explicit Share(const char* name) { EXPECT_EQ(0, ORVEShareGet(name, &record)) << name; }
    ~Share() { ORVEShareFree(record); }
};

// Marks the folder migrated, as the migration's last step does.
void Mark(const char* name) {
    Share share(name);
    ASSERT_EQ(0, QARNShareIsWinShareSet(share.record, 1));
    ASSERT_EQ(0, QARNSharePrivListSet(share.record, "", "", ""));
    ASSERT_EQ(0, ORVEShareUpdate(share.record));
}

// A child process that begins the migration of `name`, writes `list` on its
// root, and then waits until it is killed.
class OtherMigration {
public:
    OtherMigration(const TestRoot& root, const char* name, const std::string& list) {
        int ready[2];
        EXPECT_EQ(0, pipe(ready));
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char ok = ORVEShareMigrateBegin(name) == 0 ? '1' : '0';
            lsetxattr(root.Real(std::string("/volume1/") + name).c_str(), "user.orve.acl", list.data(), list.size(),
                      0);
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = '0';
        EXPECT_EQ(1, read(ready[0], &ok, 1));
        close(ready[0]);
        EXPECT_EQ('1', ok);
    }
    ~OtherMigration() { Kill(); }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(ShareMigration, AnEndWithoutTheMarkGivesTheRootBackItsListAndAMarkedFolderKeepsTheNewOne) {
    TestRoot root{std::string(kWorld)};
    WriteRootList(root, "pub", kOwn);
    for (const char* folder : {"pub", "bare"}) {
        SCOPED_TRACE(folder);
        const std::string before = RootList(root, folder);
        ASSERT_EQ(0, ORVEShareMigrateBegin(folder));
        EXPECT_EQ(before == "(none)" ? "" : before, Attribute(root, folder, "user.orve.migration"));
        WriteRootList(root, folder, kConverted);
        ASSERT_EQ(0, ORVEShareMigrateEnd(folder));
        EXPECT_EQ(before, RootList(root, folder));
        EXPECT_EQ("(none)", Attribute(root, folder, "user.orve.migration"));

        ASSERT_EQ(0, ORVEShareMigrateBegin(folder));
        WriteRootList(root, folder, kConverted);
        Mark(folder);
        ASSERT_EQ(0, ORVEShareMigrateEnd(folder));
        EXPECT_EQ(kConverted, RootList(root, folder));
        EXPECT_EQ("(none)", Attribute(root, folder, "user.orve.migration"));
    }
    // An end without a begin of this process changes nothing.
    EXPECT_LT(ORVEShareMigrateEnd("pub"), 0);
    EXPECT_EQ(0x0D00, QARNCErrGet());
    EXPECT_LT(ORVEShareMigrateBegin("gone"), 0);
    EXPECT_EQ(0x1400, QARNCErrGet());
}

TEST(ShareMigration, OneMigrationOfAFolderAtATimeAndAKilledOnesListIsGivenBack) {
    TestRoot root{std::string(kWorld)};
    WriteRootList(root, "pub", kOwn);
    OtherMigration other(root, "pub", kConverted);
    EXPECT_LT(ORVEShareMigrateBegin("pub"), 0);
    EXPECT_EQ(0x6400, QARNCErrGet());
    EXPECT_EQ(0, ORVEShareMigrateBegin("bare"));  // another folder
    EXPECT_EQ(0, ORVEShareMigrateEnd("bare"));

    // Meanwhile the folder's record is not changed by anyone else.
    {
        Share share("pub");
        ASSERT_EQ(0, QARNSharePrivListSet(share.record, "", "bob", ""));
        EXPECT_LT(ORVEShareUpdate(share.record), 0);
        EXPECT_EQ(0x6400, QARNCErrGet());
    }
    Share stored("pub");
    EXPECT_STREQ("admin", stored.record->szReadWrite);

    // Killed: its mark lapses, and the next begin gives the root back its list.
    other.Kill();
    EXPECT_EQ(kConverted, RootList(root, "pub"));
    ASSERT_EQ(0, ORVEShareMigrateBegin("pub"));
    EXPECT_EQ(kOwn, RootList(root, "pub"));
    EXPECT_EQ(kOwn, Attribute(root, "pub", "user.orve.migration"));
    EXPECT_EQ(0, ORVEShareMigrateEnd("pub"));
    Share share("pub");
    ASSERT_EQ(0, QARNSharePrivListSet(share.record, "", "bob", ""));
    EXPECT_EQ(0, ORVEShareUpdate(share.record));
}

// A move that begins while a migration begins: the move gives way to a mark
// it finds, so the migration must find the move's journal row written after
// it looked for one but before it marked the folder.
TEST(ShareMigration, ABeginFindsAMoveThatBeganWhileItMarkedTheFolder) {
    TestRoot root{std::string(kWorld)};
    const std::string holders = root.Real("/var/orve-standin/holders");
    ASSERT_TRUE(mkdir(holders.c_str(), 0700) == 0 || errno == EEXIST);
    const int mover = open((holders + "/1-1").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // a live mover's holder
    ASSERT_GE(mover, 0);
    ASSERT_EQ(0, flock(mover, LOCK_SH));
    int begun = 0, error = 0;
    EXPECT_TRUE(orve_test::RunWhileRecordsChange(
        root, [] { Share warm("pub"); },
        [&] {
            begun = ORVEShareMigrateBegin("pub");
            error = QARNCErrGet();
        },
        "INSERT INTO share_moves(name, holder, phase, plan) VALUES('pub', '1-1', 'copying', '{}')"));
    EXPECT_LT(begun, 0);
    EXPECT_EQ(0x6400, error);
    if (begun == 0) ORVEShareMigrateEnd("pub");
    close(mover);
}

TEST(ShareMigration, ARecordReadBeforeTheFolderWasMigratedNeverTakesItOutOfAclMode) {
    TestRoot root{std::string(kWorld)};
    Share stale("pub");
    Mark("pub");
    ASSERT_EQ(0, QARNSharePrivListSet(stale.record, "", "bob", ""));
    EXPECT_LT(ORVEShareUpdate(stale.record), 0);
    EXPECT_EQ(0x6400, QARNCErrGet());
    Share stored("pub");
    EXPECT_EQ(1, ORVEACLIsApply("/volume1/pub"));
    EXPECT_STREQ("", stored.record->szReadWrite);
    // A record read since is written as usual.
    ASSERT_EQ(0, QARNShareIsSkipSmbPermSet(stored.record, 0));
    EXPECT_EQ(0, ORVEShareUpdate(stored.record));
}

TEST(ShareMigration, FaultPoints) {
    TestRoot root{std::string(kWorld)};
    for (const char* call : {"ORVEShareMigrateBegin", "ORVEShareMigrateEnd"}) {
        orve_standin::ClearFaults();
        orve_standin::ArmFault(call, 0x0B00);
        const bool begun = ORVEShareMigrateBegin("pub") == 0;
        EXPECT_EQ(std::string(call) != "ORVEShareMigrateBegin", begun) << call;
        if (begun) {
            EXPECT_LT(ORVEShareMigrateEnd("pub"), 0);
            EXPECT_EQ(0x0B00, QARNCErrGet());
        } else {
            EXPECT_EQ(0x0B00, QARNCErrGet());
        }
    }
}

}  // namespace
