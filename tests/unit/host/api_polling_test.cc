// APIPolling: background tasks in forked children, their status, stop and list.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "host_test_util.h"
#include "json_text.h"
#include "orve_standin.h"
#include "test_root.h"
#include "vkr_task.h"
#include "webapi.h"

namespace {

using host_test::WaitFor;

constexpr const char* kUser = "@administrators";

// Bad text is recorded as a test failure but does not stop the test, so the caller still goes on
// with the value.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(JsonText::FromString(text, value)) << text;
    return value;
}

// ---- child functions; `arg` points at the read end of a pipe where noted ----

void AnswerPidAndReturn(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    // The pid in the answer lets a test compare the process that ran this function with its own
    // and with the recorded one.
    Json::Value data;
    data["pid"] = static_cast<Json::Int64>(getpid());
    response->SetSuccess(data);
}

// Answers step 1, then blocks until the test writes a byte to the pipe at `arg`, so that the test
// can look at the task between its two answers. At end of file or on a read error it returns with
// step 1 as its last answer.
void TwoStepsAfterGo(ORVE::APIRequest*, ORVE::APIResponse* response, void* arg) {
    Json::Value data;
    data["step"] = 1;
    response->SetSuccess(data);
    char byte;
    if (read(*static_cast<int*>(arg), &byte, 1) != 1) return;
    data["step"] = 2;
    response->SetSuccess(data);
}

// Returns normally after an error answer, so the task finishes although it did not succeed.
void FailWith3301(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    response->SetError(3301, Parse(R"({"name":"media"})"));
}

// Gives no answer and does not return; pause sits in a loop because it returns after a handled
// signal.
void RunUntilKilled(ORVE::APIRequest*, ORVE::APIResponse*, void*) {
    for (;;) pause();
}

// SIGTERM is ignored before the answer is given, so a test that has seen the body knows that
// SIGTERM can no longer end this process.
void IgnoreTermUntilKilled(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    signal(SIGTERM, SIG_IGN);
    response->SetSuccess(Parse(R"({"ignoring":true})"));
    for (;;) pause();
}

// Leaves an answer behind but skips the normal return through _exit, so the process is gone while
// its record is not finished.
void CrashAfterProgress(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    response->SetSuccess(Parse(R"({"progress":10})"));
    _exit(3);
}

void Throw(ORVE::APIRequest*, ORVE::APIResponse*, void*) { throw std::runtime_error("bad"); }

// Holds what the polling tests share: a fresh root, a request to start tasks from, and the pids of
// the started tasks. A test that starts a task without the Start helper has to call Remember
// itself, or TearDown will not wait for that process.
class PollingTest : public ::testing::Test {
protected:
    // Every task process has ended before the root goes, so that none writes
    // into a removed root.
    void TearDown() override {
        for (pid_t pid : started_) {
            // waitpid gives 0 while the process runs, its pid when it is reaped here, and -1 when
            // the test has already reaped it, so anything but 0 means ended. A process still
            // running after 3 seconds is killed and reaped.
            if (!WaitFor([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, 3000)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    // Starts `child` with the prefix and group; the started task's id, or "".
    std::string Start(ORVE::APIPolling::ChildFunc child, void* arg = nullptr, const std::string& prefix = "sharemove",
                      const std::string& group = "admin", bool remove = false) {
        ORVE::APIPolling polling;
        polling.SetRequest(&request_);
        polling.SetGroupAttr(group);
        polling.SetRemoveAttr(remove);
        polling.SetPrefixAttr(prefix);
        ORVE::APIResponse response;
        // A refused start returns before Remember, so there is no pid to wait for.
        if (!polling.Start(&response, child, arg)) return "";
        Json::Value body = response.GetBody();
        EXPECT_TRUE(body["success"].asBool());
        std::string id = body["data"]["task_id"].asString();
        Remember(id);
        return id;
    }

    void Remember(const std::string& id) {
        // The pid is read from the stored record, since the start answer is used here just for its
        // task id. The caller owns the object that getTask returns.
        std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
        if (task) started_.push_back(task->getCreatePid());
    }


    // Status until `done` holds for it (at most 3 s); the last status.
    Json::Value StatusWhen(const std::string& id, const std::function<bool(const Json::Value&)>& done) {
        Json::Value status;
        ORVE::APIPolling polling(&request_);
        // A failed Status counts as not done and is tried again. After a timeout the last status
        // is returned without a failure, so callers assert on it once more.
        WaitFor([&] { return polling.Status(id, status) && done(status); });
        return status;
    }

    std::vector<pid_t> started_;
    orve_test::TestRoot root_;
    ORVE::APIRequest request_{"ORVE.Core.Share", "set", 1, "admin",
                              Parse(R"({"name":"media","vol_path":"/volume2"})")};
};

TEST_F(PollingTest, StartRunsTheChildInAnotherProcess) {
    std::string id = Start(AnswerPidAndReturn);
    // rfind from position 0 can match at the very start alone, so this checks that the id begins
    // with the prefix.
    ASSERT_EQ(id.rfind("sharemove", 0), 0u) << id;
    Json::Value status = StatusWhen(id, [](const Json::Value& s) { return s["finish"].asBool(); });
    EXPECT_TRUE(status["finish"].asBool());
    EXPECT_TRUE(status["success"].asBool());
    EXPECT_EQ(status["error"]["code"].asInt(), 0);
    ASSERT_TRUE(status["data"]["pid"].isIntegral());
    EXPECT_NE(status["data"]["pid"].asInt64(), getpid());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    // The record, its property and the child's own answer must agree on one pid, since stopping
    // and reaping rely on it.
    EXPECT_EQ(task->getCreatePid(), status["data"]["pid"].asInt64());
    EXPECT_EQ(task->getProperty("create pid").asInt64(), status["data"]["pid"].asInt64());
    EXPECT_EQ(task->getProperty("group").asString(), "admin");
    EXPECT_FALSE(task->getProperty("remove").asBool());
    EXPECT_TRUE(task->isFinished());
}

TEST_F(PollingTest, TaskDoesNotHoldTheRequestsOutputOpen) {
    // The request's process answers on a pipe and ends, as the command-line host
    // does; its reader must see the end of the reply while the task still runs.
    int reply[2];
    ASSERT_EQ(pipe(reply), 0);
    pid_t requestProcess = fork();
    if (requestProcess == 0) {
        // After the dup2 the two original descriptors are closed, which leaves standard output as
        // this process's one write end, as a real host would have it.
        dup2(reply[1], 1);
        close(reply[0]);
        close(reply[1]);
        ORVE::APIPolling polling;
        polling.SetRequest(&request_);
        polling.SetPrefixAttr("sharemove");
        ORVE::APIResponse response;
        // Exits 1 and 2 tell a failed start from a short write; WaitExit below expects 0. Leaving
        // through _exit keeps the forked copy from running the rest of the test or TearDown.
        if (!polling.Start(&response, RunUntilKilled, nullptr)) _exit(1);
        std::string text = JsonText::ToString(response.GetBody());
        if (write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
        _exit(0);
    }
    // The test's own write end has to go too, or the read below would never report the end of the
    // reply.
    close(reply[1]);
    std::string text;
    bool ended = WaitFor([&] {
        struct pollfd pfd = {reply[0], POLLIN, 0};
        // A poll with no timeout keeps read from blocking, so a pipe that is held open makes
        // WaitFor run out after 3 seconds and not hang the test.
        if (poll(&pfd, 1, 0) != 1) return false;
        char buf[256];
        ssize_t n = read(reply[0], buf, sizeof(buf));
        if (n > 0) text.append(buf, n);
        // read gives 0 once no process has the write end open; a task that had inherited it would
        // prevent that.
        return n == 0;
    });
    close(reply[0]);
    EXPECT_TRUE(ended) << "the task holds the reply pipe open";
    EXPECT_EQ(host_test::WaitExit(requestProcess), 0);
    std::string id = Parse(text)["data"]["task_id"].asString();
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    // This task was started by the forked process and is not the test's child, so waitpid cannot
    // reach it: its end is watched through ProcessRunning, and it is stopped here because TearDown
    // does not know it.
    pid_t taskPid = task->getCreatePid();
    EXPECT_TRUE(orve_standin::ProcessRunning(taskPid, 0));
    ORVE::APIPolling polling(&request_);
    EXPECT_TRUE(polling.Stop(id, true));
    EXPECT_TRUE(WaitFor([&] { return !orve_standin::ProcessRunning(taskPid, 0); }));
}

TEST_F(PollingTest, StatusFollowsTheChildsAnswersAndFinish) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The child is forked and so has its own copy of the pipe's descriptors; the address of go[0]
    // is valid there as well.
    std::string id = Start(TwoStepsAfterGo, &go[0]);
    ASSERT_FALSE(id.empty());
    Json::Value status = StatusWhen(id, [](const Json::Value& s) { return s["data"]["step"].asInt() == 1; });
    EXPECT_EQ(status["data"]["step"].asInt(), 1);
    // Certain and not a matter of timing: the child is blocked in read until the byte is written
    // below.
    EXPECT_FALSE(status["finish"].asBool());
    EXPECT_TRUE(status["success"].asBool());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    status = StatusWhen(id, [](const Json::Value& s) { return s["finish"].asBool(); });
    EXPECT_TRUE(status["finish"].asBool());
    EXPECT_EQ(status["data"]["step"].asInt(), 2);
    close(go[0]);
    close(go[1]);
}

TEST_F(PollingTest, StatusBeforeAnyAnswerIsARunningSuccess) {
    std::string id = Start(RunUntilKilled);
    ASSERT_FALSE(id.empty());
    ORVE::APIPolling polling(&request_);
    Json::Value status;
    ASSERT_TRUE(polling.Status(id, status));
    EXPECT_TRUE(status["success"].asBool());
    EXPECT_FALSE(status["finish"].asBool());
    // With no answer yet the data is null and the error code 0, so a caller can tell a silent task
    // from a failed one.
    EXPECT_TRUE(status["data"].isNull());
    EXPECT_EQ(status["error"]["code"].asInt(), 0);
    EXPECT_TRUE(polling.Stop(id, true));
}

TEST_F(PollingTest, StatusOfAnErrorAnswer) {
    std::string id = Start(FailWith3301);
    Json::Value status = StatusWhen(id, [](const Json::Value& s) { return s["finish"].asBool(); });
    EXPECT_FALSE(status["success"].asBool());
    // The child's own error code comes through the status, and the call that reads it is not
    // itself a failure.
    EXPECT_EQ(status["error"]["code"].asInt(), 3301);
}

TEST_F(PollingTest, InfoHoldsTheRequestWithoutSecrets) {
    // The secret members sit at the top level, inside nested objects and inside an array element,
    // each next to a harmless one that has to survive.
    ORVE::APIRequest request("ORVE.Core.Share.Migration", "start", 1, "ann",
                             Parse(R"({"name":"media","password":"p1","enc_passwd":"p2","eam_passwd":"p3",
                                      "opts":{"passphrase":"p4","keep":1,"deep":{"key":"p5","passwd":"p6","x":2}},
                                      "list":[{"password":"p7","y":3}]})"));
    ORVE::APIPolling polling;
    polling.SetRequest(&request);
    polling.SetGroupAttr("admin");
    polling.SetPrefixAttr("MigrateShare");
    ORVE::APIResponse response;
    ASSERT_TRUE(polling.Start(&response, AnswerPidAndReturn, nullptr));
    std::string id = response.GetBody()["data"]["task_id"].asString();
    // Started without the helper because the request differs, so the task is handed to TearDown
    // here.
    Remember(id);
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    Json::Value info = task->getProperty("info");
    // Comparing whole objects shows that the secret members are absent, not blanked: of `deep`,
    // with key, passwd and x, just x is left.
    EXPECT_EQ(info["param"], Parse(R"({"name":"media","opts":{"keep":1,"deep":{"x":2}},"list":[{"y":3}]})"));
    EXPECT_EQ(info["api"].asString(), "ORVE.Core.Share.Migration");
    EXPECT_EQ(info["method"].asString(), "start");
    EXPECT_EQ(info["version"].asInt(), 1);
    EXPECT_EQ(info["user"].asString(), "ann");
    std::string stored = JsonText::ToString(info);
    // Looks for the values in the whole stored text, so a secret copied to some other member of
    // info is found too.
    for (const char* secret : {"p1", "p2", "p3", "p4", "p5", "p6", "p7"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
}

TEST_F(PollingTest, StopEndsTheTask) {
    std::string id = Start(RunUntilKilled);
    ASSERT_FALSE(id.empty());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    pid_t pid = task->getCreatePid();
    ASSERT_NE(pid, getpid());
    ORVE::APIPolling polling(&request_);
    EXPECT_TRUE(polling.Stop(id, false));
    int status = 0;
    // The task is the test's direct child, so its end can be collected here; TearDown's later
    // waitpid then gives -1 and goes on.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // SIGTERM has to be what ended it: a stop that went straight to SIGKILL would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    Json::Value out;
    // After this stop the record remains and reads as finished, unlike that of a task that had to
    // be killed.
    ASSERT_TRUE(polling.Status(id, out));
    EXPECT_TRUE(out["finish"].asBool());
}

TEST_F(PollingTest, StopKillsATaskThatIgnoresTerm) {
    host_test::ScopedWaitScale scale("0.05");
    std::string id = Start(IgnoreTermUntilKilled);
    ASSERT_FALSE(id.empty());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->waitForDataReady("body", 3));  // SIGTERM is ignored from then on
    ORVE::APIPolling polling(&request_);
    EXPECT_TRUE(polling.Stop(id, true));
    int status = 0;
    EXPECT_EQ(waitpid(task->getCreatePid(), &status, 0), task->getCreatePid());
    // The ignored SIGTERM cannot have ended the process, so the stop must have gone on to SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The record stays, marked stopped: its status tells so, and listings leave it out.
    std::unique_ptr<VKR::Task> kept(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->getProperty("stopped").asBool());
    EXPECT_FALSE(kept->isFinished());
    Json::Value out;
    // A killed task is stopped but not finished, so its status is refused with 508 and not
    // reported as an end.
    EXPECT_FALSE(polling.Status(id, out));
    EXPECT_EQ(polling.GetError(), 508);
    ASSERT_TRUE(polling.List("sharemove", Json::Value(Json::arrayValue), out));
    // The group itself is missing from the listing, not present with an empty array.
    EXPECT_EQ(out, Json::Value(Json::objectValue));
    kept->remove();
}

TEST_F(PollingTest, StopOfAnEndedProcessMarksItFinished) {
    std::string id = Start(CrashAfterProgress);
    ASSERT_FALSE(id.empty());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    // Reaps the process first, so that Stop meets a record whose process no longer exists; 3 is
    // the child's _exit status.
    EXPECT_EQ(host_test::WaitExit(task->getCreatePid()), 3);
    ORVE::APIPolling polling(&request_);
    EXPECT_TRUE(polling.Stop(id, false));
    Json::Value out;
    ASSERT_TRUE(polling.Status(id, out));
    // Stop turns the unfinished record into a finished one; without it the same crash reads as
    // 508, as the next test shows.
    EXPECT_TRUE(out["finish"].asBool());
}

TEST_F(PollingTest, StatusOfATaskWhoseProcessDiedIs508) {
    std::string id = Start(CrashAfterProgress);
    ASSERT_FALSE(id.empty());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    ORVE::APIPolling polling(&request_);
    Json::Value out;
    // Not yet reaped: an ended process counts as gone even as a zombie.
    ASSERT_TRUE(WaitFor([&] { return !polling.Status(id, out) && polling.GetError() == 508; }));
    // Collects the zombie, after which the same 508 must still come: the answer does not depend on
    // the process having been reaped.
    EXPECT_EQ(host_test::WaitExit(task->getCreatePid()), 3);
    EXPECT_FALSE(polling.Status(id, out));
    EXPECT_EQ(polling.GetError(), 508);
}

TEST_F(PollingTest, ChildThatThrowsLeavesAnUnfinishedRecord) {
    std::string id = Start(Throw);
    ASSERT_FALSE(id.empty());
    ORVE::APIPolling polling(&request_);
    Json::Value out;
    // The exception ends the child before the task is marked finished, so the status becomes the
    // same 508 as after a crash.
    EXPECT_TRUE(WaitFor([&] { return !polling.Status(id, out) && polling.GetError() == 508; }));
}

TEST_F(PollingTest, UnknownAndMalformedIdsAre404) {
    ORVE::APIPolling polling(&request_);
    Json::Value out;
    // An unknown but well-formed id, one with a slash, the parent directory's name and an empty
    // one get the same 404 from Status and Stop.
    for (const std::string& id : {std::string("sharemove404"), std::string("a/b"), std::string(".."), std::string()}) {
        EXPECT_FALSE(polling.Status(id, out)) << id;
        EXPECT_EQ(polling.GetError(), 404) << id;
        EXPECT_FALSE(polling.Stop(id, true)) << id;
        EXPECT_EQ(polling.GetError(), 404) << id;
    }
}

TEST_F(PollingTest, FinishedTaskWithRemoveIsDeletedOnceRead) {
    std::string id = Start(AnswerPidAndReturn, nullptr, "sharemove", "admin", true);
    ASSERT_FALSE(id.empty());
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(id));
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->getProperty("remove").asBool());
    ASSERT_TRUE(task->waitForDataReady("body", 3));
    ORVE::APIPolling polling(&request_);
    Json::Value out;
    // The wait ends at the first status that shows the finish, and that very read deletes the
    // record, so the next one gets 404.
    ASSERT_TRUE(WaitFor([&] { return polling.Status(id, out) && out["finish"].asBool(); }));
    EXPECT_FALSE(polling.Status(id, out));
    EXPECT_EQ(polling.GetError(), 404);
}

TEST_F(PollingTest, ListByPrefixAndGroup) {
    // Two prefixes that part after "MigrateS" and two groups, so that a match by prefix and a
    // match by group can be told apart.
    std::string share1 = Start(AnswerPidAndReturn, nullptr, "MigrateShare", "admin");
    std::string suggest = Start(AnswerPidAndReturn, nullptr, "MigrateSuggestion", "admin");
    std::string share2 = Start(AnswerPidAndReturn, nullptr, "MigrateShare", "other");
    std::string move = Start(AnswerPidAndReturn, nullptr, "sharemove", "admin");
    for (const std::string& id : {share1, suggest, share2, move}) ASSERT_FALSE(id.empty());
    ORVE::APIPolling polling(&request_);
    Json::Value out;
    ASSERT_TRUE(polling.List("MigrateShare", Json::Value(Json::arrayValue), out));
    // "MigrateShare" finds share1 and share2 but not the "MigrateSuggestion" task, and groups the
    // ids by their group.
    EXPECT_EQ(out, Parse("{\"admin\":[\"" + share1 + "\"],\"other\":[\"" + share2 + "\"]}"));
    ASSERT_TRUE(polling.List("Migrate", Parse(R"(["admin"])"), out));
    EXPECT_EQ(out, Parse("{\"admin\":[\"" + share1 + "\",\"" + suggest + "\"]}"));
    // An empty prefix with null groups lists everything: share1, suggest and move under admin,
    // share2 under other.
    ASSERT_TRUE(polling.List("", Json::Value(), out));
    EXPECT_EQ(out["admin"].size(), 3u);
    EXPECT_EQ(out["other"].size(), 1u);
    // A group without tasks is a success with an empty object, not an error.
    ASSERT_TRUE(polling.List("MigrateShare", Parse(R"(["nobody"])"), out));
    EXPECT_EQ(out, Json::Value(Json::objectValue));
}

TEST_F(PollingTest, PollingCallsAreFailable) {
    ORVE::APIPolling polling(&request_);
    orve_standin::ArmFault("APIPolling::Start", 0x100);
    EXPECT_EQ(Start(AnswerPidAndReturn), "");
    // The failed start must not leave a record behind.
    EXPECT_EQ(VKR::TaskMgr(kUser).getAllTaskId("").size(), 0u);
    orve_standin::ClearFaults();
    std::string id = Start(AnswerPidAndReturn);
    ASSERT_FALSE(id.empty());
    Json::Value out;
    for (const char* point : {"APIPolling::Status", "APIPolling::List", "APIPolling::Stop"}) {
        orve_standin::ArmFault(point, 0x100);
        bool ok = std::string(point) == "APIPolling::Status" ? polling.Status(id, out)
                  : std::string(point) == "APIPolling::List" ? polling.List("", Json::Value(), out)
                                                               : polling.Stop(id, false);
        EXPECT_FALSE(ok) << point;
        // The polling object reports 500 whatever number was armed, here 0x100.
        EXPECT_EQ(polling.GetError(), 500) << point;
        orve_standin::ClearFaults();
    }
    // The task can still be read, so the failed Stop before it did not take the record away.
    EXPECT_TRUE(polling.Status(id, out));
}

TEST_F(PollingTest, FailedStartAnswers500) {
    ORVE::APIPolling polling;
    polling.SetRequest(&request_);
    // The slash makes the start fail; the response is then left without an answer and the error is
    // found on the polling object.
    polling.SetPrefixAttr("bad/prefix");
    ORVE::APIResponse response;
    EXPECT_FALSE(polling.Start(&response, AnswerPidAndReturn, nullptr));
    EXPECT_EQ(polling.GetError(), 500);
    EXPECT_FALSE(response.HasAnswer());
}

}  // namespace
