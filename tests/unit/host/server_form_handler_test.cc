// ServerFormHandler: locks between processes, their time bound, a lock kept by
// a forked child, and the form error of a request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "host_test_util.h"
#include "test_root.h"
#include "webapi.h"

namespace {

using host_test::ForkRun;
using host_test::WaitExit;

// A path as the device sees it; root_.Real() turns it into the place under the test root. Handlers
// contend only when they name the same path, so the tests share this one.
constexpr const char* kLock = "/tmp/sharelock";

// Runs the body at once in the calling process, so an EXPECT inside it counts for the running
// test. The steady clock keeps the result unaffected by changes of the system time.
double SecondsOf(const std::function<void()>& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LockTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so forked children are dealt with while the
    // root still stands, also after an ASSERT has left a test early.
    void TearDown() override { host_test::ReapChildren(); }
    orve_test::TestRoot root_;
    // 0.05 of the two-second bound that LockBoundTest measures gives the 100 ms.
    host_test::ScopedWaitScale scale_{"0.05"};  // a refused lock gives up after 100 ms
};

TEST_F(LockTest, CreatesTheLockFileUnderTheRoot) {
    struct stat st;
    // The file must be absent first, otherwise the second stat would not prove that taking the
    // lock made it.
    ASSERT_NE(stat(root_.Real(kLock).c_str(), &st), 0);
    ServerFormHandler handler(kLock);
    EXPECT_TRUE(handler.ExLock());
    EXPECT_EQ(stat(root_.Real(kLock).c_str(), &st), 0);
    int fd = -1;
    // None of the directories in this path has been made by the test, so success means that the
    // parents are created along with the file.
    EXPECT_TRUE(ServerFormHandler::LockFile("/tmp/deep/dir/other.lock", true, &fd));
    EXPECT_EQ(stat(root_.Real("/tmp/deep/dir/other.lock").c_str(), &st), 0);
    ServerFormHandler::UnlockFile(fd);
}

TEST_F(LockTest, ALinkAtTheLockFileIsNeverFollowed) {
    const std::string lock = root_.Real(kLock), target = root_.Real("/etc/planted");
    ::mkdir(root_.Real("/tmp").c_str(), 0755);
    ::mkdir(root_.Real("/etc").c_str(), 0755);
    // The link dangles: its target does not exist. An open that creates files and follows links
    // would therefore make the target, which the last check would notice.
    ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
    ServerFormHandler handler(kLock);
    EXPECT_FALSE(handler.ExLock());
    EXPECT_FALSE(handler.ShLock());
    int fd = -1;
    EXPECT_FALSE(ServerFormHandler::LockFile(kLock, true, &fd));
    struct stat st;
    // lstat looks at the entry itself, so anything left at the target's place would be found, even
    // another link.
    EXPECT_NE(lstat(target.c_str(), &st), 0);  // nothing made where the link points
}

TEST_F(LockTest, ExclusiveExcludesOtherProcesses) {
    ServerFormHandler holder(kLock);
    ASSERT_TRUE(holder.ExLock());
    EXPECT_TRUE(holder.ExLock());  // held again by the same handler
    // A child cannot report through gtest to its parent, so its findings travel in the exit code.
    // Here 0 means that the exclusive, the shared and the static lock were all refused.
    pid_t other = ForkRun([] {
        ServerFormHandler handler(kLock);
        int fd = -1;
        return !handler.ExLock() && !handler.ShLock() && !ServerFormHandler::LockFile(kLock, false, &fd) ? 0 : 1;
    });
    EXPECT_EQ(WaitExit(other), 0);
}

TEST_F(LockTest, SharedLocksGoTogetherAndExcludeExclusive) {
    ServerFormHandler reader(kLock);
    ASSERT_TRUE(reader.ShLock());
    EXPECT_TRUE(reader.ShLock());
    pid_t other = ForkRun([] {
        ServerFormHandler shared(kLock);
        ServerFormHandler exclusive(kLock);
        int fd = -1;
        // The order matters: the child first joins the parent's shared lock, and only then tries
        // the two exclusive ones, which must fail against the shared locks now held.
        bool ok = shared.ShLock() && !exclusive.ExLock() && !ServerFormHandler::LockFile(kLock, true, &fd);
        return ok ? 0 : 1;
    });
    EXPECT_EQ(WaitExit(other), 0);
}

TEST_F(LockTest, SharedLockOfAHandlerBecomesExclusive) {
    ServerFormHandler handler(kLock);
    ASSERT_TRUE(handler.ShLock());
    EXPECT_TRUE(handler.ExLock());
    EXPECT_TRUE(handler.ShLock());  // an exclusive lock also serves as the shared one
    // The exit code is turned round here: getting the shared lock is the failure, because the
    // parent's handler should now hold the lock exclusively.
    pid_t other = ForkRun([] {
        ServerFormHandler reader(kLock);
        return reader.ShLock() ? 1 : 0;
    });
    EXPECT_EQ(WaitExit(other), 0);
}

// Two pipes put the processes in step: "ready" tells the parent that the child has its shared
// lock, and "go" tells the child to let it go.
TEST_F(LockTest, RefusedUpgradeKeepsTheSharedLock) {
    ServerFormHandler handler(kLock);
    ASSERT_TRUE(handler.ShLock());
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t reader = ForkRun([&] {
        // With the unused ends closed, a parent that dies shows up as end of file on "go", and the
        // child leaves with code 3 instead of blocking for good.
        close(go[1]);
        close(ready[0]);
        ServerFormHandler shared(kLock);
        if (!shared.ShLock() || write(ready[1], "r", 1) != 1) return 2;
        char byte;
        return read(go[0], &byte, 1) == 1 ? 0 : 3;  // holds the shared lock until told
    });
    close(go[0]);
    // The parent's copy of the write end must go, or the read below would hang if the child ended
    // without writing.
    close(ready[1]);
    char byte;
    // Waits until the child really holds its lock. Without this the upgrade could be tried too
    // early and succeed.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_FALSE(handler.ExLock());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    // The reader has to be gone before the next step, so that a refusal of the writer can be put
    // down to this handler alone.
    EXPECT_EQ(WaitExit(reader), 0);
    pid_t writer = ForkRun([] {
        ServerFormHandler exclusive(kLock);
        return exclusive.ExLock() ? 1 : 0;
    });
    EXPECT_EQ(WaitExit(writer), 0);  // refused: the handler still holds its shared lock
    EXPECT_TRUE(handler.ExLock());
}

TEST_F(LockTest, ReleasedByTheDestructor) {
    {
        // The inner scope ends the handler before the fork, so the child inherits no lock from it.
        ServerFormHandler holder(kLock);
        ASSERT_TRUE(holder.ExLock());
    }
    pid_t other = ForkRun([] {
        ServerFormHandler handler(kLock);
        return handler.ExLock() ? 0 : 1;
    });
    EXPECT_EQ(WaitExit(other), 0);
}

TEST_F(LockTest, UnlockFileReleases) {
    int fd = -1;
    ASSERT_TRUE(ServerFormHandler::LockFile(kLock, true, &fd));
    ASSERT_GE(fd, 0);
    ServerFormHandler::UnlockFile(fd);
    // fcntl fails on a closed descriptor. The check has to come before the next lock is taken,
    // since a new open could be given the same number again.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    ServerFormHandler handler(kLock);
    EXPECT_TRUE(handler.ExLock());
}

// Both handlers live in one process and still exclude each other, so the lock belongs to the
// handler and not to the process as a whole. The limits leave room around 100 ms: slightly below
// for timer rounding, well above for a busy machine.
TEST_F(LockTest, RefusedLockGivesUpWithinTheScaledTime) {
    ServerFormHandler holder(kLock);
    ASSERT_TRUE(holder.ExLock());
    ServerFormHandler other(kLock);
    double seconds = SecondsOf([&] { EXPECT_FALSE(other.ShLock()); });
    EXPECT_GE(seconds, 0.09);
    EXPECT_LT(seconds, 0.6);
}

// Stands outside the fixture because it needs another scale. Ten times two seconds would be
// twenty, so a result of at most 2.5 shows that the scale can shorten the wait but not stretch it.
TEST(LockBoundTest, NeverWaitsMoreThanTwoSeconds) {
    orve_test::TestRoot root;
    host_test::ScopedWaitScale scale("10");  // a larger scale does not lengthen the lock wait
    ServerFormHandler holder(kLock);
    ASSERT_TRUE(holder.ExLock());
    int fd = -1;
    double seconds = SecondsOf([&] { EXPECT_FALSE(ServerFormHandler::LockFile(kLock, true, &fd)); });
    EXPECT_GE(seconds, 1.8);
    EXPECT_LE(seconds, 2.5);
}

// After a fork both processes hold descriptors of the same open file, and the lock lasts as long
// as one of them keeps it.
TEST_F(LockTest, LockSurvivesForkIntoAChild) {
    int fd = -1;
    ASSERT_TRUE(ServerFormHandler::LockFile(kLock, true, &fd));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = ForkRun([&] {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1) return 2;
        ServerFormHandler::UnlockFile(fd);  // as a background child does when it ends
        return 0;
    });
    close(go[0]);
    // A plain close and not UnlockFile, because the lock has to outlive this descriptor for as
    // long as the child has its copy.
    close(fd);  // the request's process lets its descriptor go
    int again = -1;
    // Even a shared lock is refused, which shows that the child still holds the lock exclusively.
    EXPECT_FALSE(ServerFormHandler::LockFile(kLock, false, &again));
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    EXPECT_EQ(WaitExit(child), 0);
    EXPECT_TRUE(ServerFormHandler::LockFile(kLock, true, &again));
    ServerFormHandler::UnlockFile(again);
}

// The destructor runs in the parent while the child still has the inherited descriptor, so it may
// give up the handler's own hold but must not release the lock for the child as well.
TEST_F(LockTest, HandlerLockKeptByChildAfterTheHandlerEnds) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Declared outside the inner scope so that the child can still be waited for after the handler
    // has ended.
    pid_t child;
    {
        ServerFormHandler handler(kLock);
        ASSERT_TRUE(handler.ExLock());
        child = ForkRun([&] {
            close(go[1]);
            char byte;
            return read(go[0], &byte, 1) == 1 ? 0 : 2;  // holds the inherited lock until told
        });
        close(go[0]);
    }
    ServerFormHandler other(kLock);
    EXPECT_FALSE(other.ShLock());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    EXPECT_EQ(WaitExit(child), 0);
    EXPECT_TRUE(other.ExLock());
}

TEST(FormErrInfoTest, TakenOnceAfterItIsSet) {
    orve_test::TestRoot root;
    // Checked before anything is set, so that an error left behind by an earlier test would be
    // noticed.
    EXPECT_TRUE(ServerFormHandler::TakeFormErrInfo().isNull());
    ServerFormHandler handler(kLock);
    handler.SetFormErrInfo("common", "error_apply_occupied", 0);
    // Set through a handler but taken through a static call: the error is kept outside the handler
    // object, and taking it empties the place.
    Json::Value info = ServerFormHandler::TakeFormErrInfo();
    EXPECT_EQ(info["section"].asString(), "common");
    EXPECT_EQ(info["key"].asString(), "error_apply_occupied");
    EXPECT_TRUE(ServerFormHandler::TakeFormErrInfo().isNull());
}

// The base's own actions leave nothing a request could meet: no lock is held
// afterwards and no form error is recorded.
TEST(ServerFormHandlerTest, BaseActionsHoldNoLockAndRecordNoFormError) {
    orve_test::TestRoot root;
    host_test::ScopedWaitScale scale("0.05");
    ServerFormHandler handler(kLock);
    handler.Process();
    handler.HandleLoadAction();
    handler.HandleApplyAction();
    EXPECT_TRUE(handler.Authenticate());
    int fd = -1;
    // The handler is still alive here, so its destructor cannot be what frees the lock. An
    // exclusive lock would be refused if one of the actions had left even a shared one.
    EXPECT_TRUE(ServerFormHandler::LockFile(kLock, true, &fd));
    ServerFormHandler::UnlockFile(fd);
    EXPECT_TRUE(ServerFormHandler::TakeFormErrInfo().isNull());
}

}  // namespace
