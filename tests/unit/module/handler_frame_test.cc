// The frame every handler shares: the exclusive-lock refusal while an encryption
// job runs, the release of the move record, answers that no step refined.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "module_test_util.h"
#include "move_task.h"
#include "share_crypto_handler.h"
#include "share_handler.h"
#include "orve_standin.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

ORVE::APIRequest EmptyRequest() {
    return ORVE::APIRequest("ORVE.Core.Share", "create", 1, "admin", Json::Value(Json::objectValue));
}

// The lock file is empty and nobody holds a lock on it: its existence alone must make ExLock
// refuse.
template <class H>
void ExpectRefusedWhileEncryptionBusy() {
    TestRoot root;
    root.WriteFile("/tmp/enc.share.lock", "");
    ORVE::APIRequest request = EmptyRequest();
    ORVE::APIResponse response;
    // The form error is shared static state, so whatever an earlier test left is taken out first;
    // the one read below then comes from this handler.
    ServerFormHandler::TakeFormErrInfo();
    {
        H handler(&request, &response);
        EXPECT_FALSE(handler.ExLock());
    }
    Json::Value form = ServerFormHandler::TakeFormErrInfo();
    EXPECT_EQ(form["section"].asString(), "common");
    EXPECT_EQ(form["key"].asString(), "error_apply_occupied");
}

TEST(HandlerFrame, ExclusiveLockIsRefusedWhileTheEncryptionLockFileExists) {
    ExpectRefusedWhileEncryptionBusy<ShareHandler>();
    ExpectRefusedWhileEncryptionBusy<ShareCryptoHandler>();
}

TEST(HandlerFrame, ExclusiveLockExcludesOthersUntilTheHandlerEnds) {
    TestRoot root;
    ORVE::APIRequest request = EmptyRequest();
    ORVE::APIResponse response;
    const std::string lockPath = root.Real("/tmp/sharelock");
    {
        ShareHandler handler(&request, &response);
        ASSERT_TRUE(handler.ExLock());
        int fd = open(lockPath.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // flock locks belong to the open file description, so a second open conflicts even within
        // one process. A refused shared lock proves the handler's lock is exclusive, and LOCK_NB
        // turns the wait into an error instead of a hang.
        EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
        close(fd);
    }
    int fd = open(lockPath.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
    close(fd);
}

TEST(HandlerFrame, TheServingHandlerReleasesTheMoveTaskRecord) {
    TestRoot root;
    ORVE::APIRequest request = EmptyRequest();
    ORVE::APIResponse response;
    {
        ShareHandler handler(&request, &response);
        // The test never deletes the task: the handler alive at this point takes care of it when
        // its scope ends, and must also reset the global so that no later handler sees a stale
        // pointer.
        gMoveTask = new VKR::Task("@administrators", "sharemove-test");
    }
    EXPECT_EQ(gMoveTask, nullptr);
}

TEST(HandlerFrame, AFailureWithoutAPreciseCodeAnswers3300) {
    TestRoot root;
    // The enumeration fails with an error that has no answer code of its own, so the reply falls
    // back to the general one.
    orve_standin::ArmFault("QARNShareEnum", 0x2900);
    Json::Value body = orve_test::Serve(&ShareHandler::ListShare, Json::Value());
    EXPECT_FALSE(body["success"].asBool());
    EXPECT_EQ(orve_test::ErrorCode(body), 3300);
}

}  // namespace
