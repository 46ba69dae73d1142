// The host's fault points: each armed point fails its call with the armed
// number in the last-error record and leaves nothing changed; once cleared the
// same call succeeds. Every name is one ORVE_FAULTS accepts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>

#include "host_test_util.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"
#include "vkr_task.h"
#include "webapi.h"

namespace {

constexpr const char* kUser = "@administrators";
constexpr const char* kTask = "sharemove1";

// Loads the task anew, so it tells what was stored and not what some object holds in memory; a
// missing task counts as not finished.
bool StoredFinished() {
    std::unique_ptr<VKR::Task> task(VKR::TaskMgr(kUser).getTask(kTask));
    return task && task->isFinished();
}

struct HostPoint {
    const char* name;
    std::function<bool()> call;  // true when the call succeeded
    std::function<bool()> unchanged;  // after the failed call: nothing it would change changed
};

// The functions run inside the tests, after SetUp has stored the task they use. Rows whose
// `unchanged` is simply true have no stored effect to look at.
const HostPoint kPoints[] = {
    {"TaskMgr::getTask", [] { return std::unique_ptr<VKR::Task>(VKR::TaskMgr(kUser).getTask(kTask)) != nullptr; },
     [] { return true; }},
    {"Task::reload", [] { return VKR::Task(kUser, kTask).reload(); }, [] { return true; }},
    {"Task::waitForDataReady", [] { return VKR::Task(kUser, kTask).waitForDataReady("data", 1); },
     [] { return true; }},
    {"Task::remove", [] { return VKR::Task(kUser, kTask).remove(); },
     [] { return VKR::TaskMgr(kUser).getAllTaskId("").size() == 1; }},
    {"Task::finish",
     [] {
         // Success is read back from the stored record, not taken from finish itself.
         VKR::Task(kUser, kTask).finish();
         return StoredFinished();
     },
     [] { return !StoredFinished(); }},
    {"ServerFormHandler::ExLock", [] { return ServerFormHandler("/tmp/sharelock").ExLock(); }, [] { return true; }},
    {"ServerFormHandler::ShLock", [] { return ServerFormHandler("/tmp/sharelock").ShLock(); }, [] { return true; }},
    {"ServerFormHandler::LockFile",
     [] {
         // Gives the lock back after a success; a failed call returns before there is anything to
         // unlock.
         int fd = -1;
         if (!ServerFormHandler::LockFile("/tmp/sharelock", true, &fd)) return false;
         ServerFormHandler::UnlockFile(fd);
         return true;
     },
     [] { return true; }},
    {"ParameterChecker::check",
     [] {
         ORVE::APIRequest request("ORVE.Core.Share", "get", 1, "admin", Json::Value(Json::objectValue));
         Json::Value rules(Json::objectValue);
         // A rule without conditions, which the request's empty parameters pass once the fault is
         // cleared.
         rules["field"] = Json::Value(Json::objectValue);
         return ParameterChecker::check(&request, rules);
     },
     [] { return true; }},
};

class HostFaultPoint : public ::testing::TestWithParam<HostPoint> {
protected:
    void SetUp() override {
        VKR::Task task(kUser, kTask);
        task.beginUpdate();
        // waitForDataReady needs this property, and the remove row counts on this being the one
        // task.
        task.setProperty("data", 1);
        ASSERT_TRUE(task.endUpdate());
    }
    orve_test::TestRoot root_;
    host_test::ScopedWaitScale scale_{"0.05"};
};

TEST_P(HostFaultPoint, FailsItsCallWithTheArmedNumber) {
    const HostPoint& point = GetParam();
    EXPECT_TRUE(orve_standin::IsFaultPoint(point.name));
    std::string error;
    // For the remove row the text is "Task::remove=0x1234".
    ASSERT_TRUE(orve_standin::ArmFaultsFromSpec(std::string(point.name) + "=0x1234", &error)) << error;
    EXPECT_FALSE(point.call());
    // Read straight after the call, before `unchanged` makes calls of its own.
    EXPECT_EQ(QARNCErrGet(), 0x1234);
    // The point is still armed here, so a row's `unchanged` must not pass through its own point:
    // the finish row uses getTask, the remove row getAllTaskId.
    EXPECT_TRUE(point.unchanged());
    orve_standin::ClearFaults();
    EXPECT_TRUE(point.call());
}

INSTANTIATE_TEST_SUITE_P(Table, HostFaultPoint, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<HostPoint>& info) {
                             std::string name = info.param.name;
                             // Test names allow no colons, so "Task::remove" becomes
                             // "Task__remove".
                             for (auto& c : name)
                                 if (c == ':') c = '_';
                             return name;
                         });

}  // namespace
