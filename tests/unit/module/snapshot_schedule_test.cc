// ORVE.Core.Share.Snapshot set_schedule and get_schedule, and the one formatter
// of the scheduled snapshot task's command line.
#include <gtest/gtest.h>

#include <string>

#include "module_test_util.h"
#include "orve_sched.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "scheduled_snapshot_task.h"
#include "share_snapshot_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

// The folders cover the states a stored task id can be in: "plain" has none, "sched" has a task
// whose id the fixture leaves open, "big" has an id of 2^32, which would read as 0 if cut to 32
// bits, and "stale" stores 777 with no task behind it. The scheduler therefore starts with two
// tasks, and the counts of 2 and 3 in the tests below rest on that.
const char kWorld[] = R"({"shares": [
  {"name": "plain", "volume": "/volume1"},
  {"name": "sched", "volume": "/volume1",
   "schedule": {"enabled": true, "schedule": {"hour": 3}}},
  {"name": "big", "volume": "/volume1",
   "schedule": {"id": 4294967296, "enabled": true, "schedule": {"hour": 4}}},
  {"name": "stale", "volume": "/volume1", "snapconf": {"schedule_task_id": "777"}}]})";

Json::Value Set(const Json::Value& params) {
    return orve_test::Serve(&ShareSnapshotHandler::ScheduleSnapshotSet, params, "ORVE.Core.Share.Snapshot");
}
Json::Value Set(const char* params) { return Set(Parse(params)); }
// The name goes in as a std::string and not as JSON text, so a name with a NUL inside reaches the
// handler at full length.
Json::Value Get(const std::string& name) {
    Json::Value params;
    params["name"] = name;
    return orve_test::Serve(&ShareSnapshotHandler::ScheduleSnapshotGet, params, "ORVE.Core.Share.Snapshot");
}

// Reads the id through the platform library and not through the handler, so the tests see what was
// really recorded. Any result other than 1 becomes an empty text, a failing call included, so an
// armed ORVEShareSnapConfGet fault would look just like a folder without a task.
std::string StoredId(const char* share) {
    char buf[64] = {0};
    return ORVEShareSnapConfGet(share, "schedule_task_id", buf, sizeof(buf)) == 1 ? buf : "";
}

// Probes two windows of ten ids, 1 to 10 and 4294967296 to 4294967305, and counts those that have
// a task. A task outside both windows is not counted, so a fixture with other ids needs another
// base here.
long long TaskCount() {
    // Ids run on from the largest one given ("big"'s).
    long long count = 0;
    for (long long base : {1LL, 4294967296LL})
        for (long long id = base; id < base + 10; ++id) count += orve_standin::SchedTask(id).isNull() ? 0 : 1;
    return count;
}

// Inside double quotes the shell still acts on the quote, backslash, dollar and backtick, so these
// four get a backslash. The characters ' ( ) ; & | mean nothing there and pass unchanged. Control
// characters are refused, not escaped.
TEST(ScheduledSnapshotTaskFormat, QuotesTheNameForTheShell) {
    const struct {
        std::string name;
        const char* command;  // null: refused
    } cases[] = {
        {"media", "/usr/orve/bin/orvesnapschedtask.sh local share \"media\""},
        {"a\"b$c", "/usr/orve/bin/orvesnapschedtask.sh local share \"a\\\"b\\$c\""},
        {"x\\y`z`", "/usr/orve/bin/orvesnapschedtask.sh local share \"x\\\\y\\`z\\`\""},
        {"it's (ok) ;&|", "/usr/orve/bin/orvesnapschedtask.sh local share \"it's (ok) ;&|\""},
        {"line\nbreak", nullptr},
        {"tab\there", nullptr},
        {"del\x7f", nullptr},
        {std::string(975, 'n'), nullptr},  // the line would not fit in 1024 bytes
        {std::string(500, '$'), nullptr},  // fits only unescaped
    };
    for (const auto& c : cases) {
        // The preset text shows that a refusal leaves the output alone: the call must return false
        // and the text must still be "untouched".
        std::string command = "untouched";
        EXPECT_EQ(ScheduledSnapshotTask::FormatCommand(c.name, &command), c.command != nullptr) << c.name;
        EXPECT_EQ(command, c.command ? c.command : "untouched") << c.name;
    }
    std::string name;
    // The task name is no shell text, so the quote stays as it is. "Share [" and "] Snapshot" take
    // 17 characters, so 1006 more give 1023 and fit in 1024 bytes with the closing NUL, while 1007
    // do not.
    ASSERT_TRUE(ScheduledSnapshotTask::FormatName("a\"b", &name));
    EXPECT_EQ(name, "Share [a\"b] Snapshot");
    EXPECT_FALSE(ScheduledSnapshotTask::FormatName("a\rb", &name));
    EXPECT_FALSE(ScheduledSnapshotTask::FormatName(std::string(1007, 'n'), &name));
    EXPECT_TRUE(ScheduledSnapshotTask::FormatName(std::string(1006, 'n'), &name));
    std::string command;
    // The fixed part takes 48 characters up to and including the opening quote, and the closing
    // quote one more: 48 + 974 + 1 = 1023, the longest line that leaves room for the NUL.
    EXPECT_TRUE(ScheduledSnapshotTask::FormatCommand(std::string(974, 'n'), &command));
    EXPECT_EQ(command.size(), 1023u);
}

// The whole text must be the number. A plain strtoll would skip the blank in " 7" and stop at the
// x in "7x", and both must fail here. The twenty nines lie beyond the int64_t range and are
// refused, not clamped. -1 parses, though in a request it stands for "no task yet".
TEST(ScheduledSnapshotTaskFormat, ParsesOnlyWholeDecimalIds) {
    const struct {
        const char* text;
        bool ok;
        int64_t id;
    } cases[] = {{"7", true, 7},   {"4294967296", true, 4294967296LL},
                 {"-1", true, -1}, {"", false, 0},
                 {"7x", false, 0}, {" 7", false, 0},
                 {"x", false, 0},  {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        int64_t id = 0;
        EXPECT_EQ(ScheduledSnapshotTask::ParseTaskId(c.text, &id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
    int64_t id = 0;
    EXPECT_FALSE(ScheduledSnapshotTask::ParseTaskId(nullptr, &id));
}

TEST(ScheduleSnapshotSet, NewTaskGetsEveryFixedFieldAndItsIdIsRecorded) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Set(R"({"name": "plain", "task_id": -1, "enable_snapshot_schedule": true,
                               "schedule": {"hour": 5, "week_day": "1,2"}})");
    ASSERT_TRUE(body["success"].asBool()) << body;
    const std::string id = StoredId("plain");
    // std::stoll throws on an empty text, so this check ends the test with a readable failure
    // first.
    ASSERT_FALSE(id.empty());
    Json::Value task = orve_standin::SchedTask(std::stoll(id));
    ASSERT_TRUE(task.isObject());
    EXPECT_EQ(task["name"], "Share [plain] Snapshot");
    EXPECT_EQ(task["command"], "/usr/orve/bin/orvesnapschedtask.sh local share \"plain\"");
    EXPECT_EQ(task["app"], "ORVE.QLT.Share.Snapshot");
    EXPECT_EQ(task["app_name"], "#share:share#");
    EXPECT_EQ(task["action"], "#iscsilun:snapshot#");
    for (const char* flag : {"can_run_app_same_time", "can_run_task_same_time", "can_run_from_ui"})
        EXPECT_EQ(task[flag], 1) << flag;
    for (const char* flag : {"owner", "can_edit_name", "can_edit_owner", "can_edit_from_ui"})
        EXPECT_EQ(task[flag], 0) << flag;
    EXPECT_EQ(task["enabled"], true);
    EXPECT_EQ(task["schedule"], Parse(R"({"hour": 5, "week_day": "1,2"})"));

    Json::Value got = Get("plain");
    ASSERT_TRUE(got["success"].asBool()) << got;
    EXPECT_EQ(got["data"]["task_id"].asInt64(), std::stoll(id));
    EXPECT_EQ(got["data"]["schedule"], Parse(R"({"hour": 5, "week_day": "1,2"})"));
    EXPECT_EQ(got["data"]["enable_snapshot_schedule"], true);
}

TEST(ScheduleSnapshotSet, ExistingTaskChangesStateAndScheduleOnly) {
    TestRoot root{std::string(kWorld)};
    const long long id = std::stoll(StoredId("sched"));
    const Json::Value before = orve_standin::SchedTask(id);
    // This request has no "schedule" key, which must leave the stored schedule as it was. Only the
    // second request, which has one, may replace it.
    Json::Value params = Parse(R"({"name": "sched", "enable_snapshot_schedule": false})");
    // Where int64_t is long, a bare long long matches no Json::Value constructor exactly and the
    // assignment would be ambiguous, hence the cast.
    params["task_id"] = static_cast<Json::Int64>(id);
    ASSERT_TRUE(Set(params)["success"].asBool());
    Json::Value after = orve_standin::SchedTask(id);
    EXPECT_EQ(after["enabled"], false);
    EXPECT_EQ(after["name"], before["name"]);
    EXPECT_EQ(after["command"], before["command"]);
    EXPECT_EQ(after["schedule"], before["schedule"]);

    params["schedule"] = Parse(R"({"hour": 9})");
    params["enable_snapshot_schedule"] = true;
    ASSERT_TRUE(Set(params)["success"].asBool());
    EXPECT_EQ(orve_standin::SchedTask(id)["schedule"], Parse(R"({"hour": 9})"));
    EXPECT_EQ(StoredId("sched"), std::to_string(id));
    EXPECT_EQ(TaskCount(), 2);  // the fixture's two tasks, no new one
}

TEST(ScheduleSnapshotSet, TaskIdMustBeTheFolderOwn) {
    TestRoot root{std::string(kWorld)};
    const std::string schedId = StoredId("sched");
    const std::string bigId = StoredId("big");
    // The codes show the order of the checks. An unknown folder answers 402 whatever its task_id,
    // then an id that is not the folder's own answers 403. "stale" with 777 passes that check,
    // since 777 is what it stores, and fails only when the task is loaded, with 3300.
    const struct {
        std::string params;
        int code;  // 0: success
    } cases[] = {
        // Another folder's task, or any id where the folder has none.
        {R"({"name": "sched", "task_id": )" + bigId + R"(, "enable_snapshot_schedule": true})", 403},
        {R"({"name": "plain", "task_id": )" + schedId + R"(, "enable_snapshot_schedule": true})", 403},
        {R"({"name": "plain", "task_id": 5, "enable_snapshot_schedule": true})", 403},
        // A second task for a folder whose task still loads.
        {R"({"name": "sched", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})", 403},
        // A new task needs a schedule.
        {R"({"name": "plain", "task_id": -1, "enable_snapshot_schedule": true})", 403},
        // The stored id of a folder whose task no longer loads does not load here either.
        {R"({"name": "stale", "task_id": 777, "enable_snapshot_schedule": true})", 3300},
        {R"({"name": "nothere", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})", 402},
        {R"({"name": "nothere", "task_id": 3, "enable_snapshot_schedule": true})", 402},
    };
    // The rows share one root, so a refused request that still created a task or changed an id
    // would show in the checks after the loop.
    for (const auto& c : cases) {
        Json::Value body = Set(c.params.c_str());
        EXPECT_EQ(ErrorCode(body), c.code) << c.params << " " << body;
    }
    EXPECT_EQ(TaskCount(), 2);
    EXPECT_EQ(StoredId("plain"), "");
    EXPECT_EQ(StoredId("sched"), schedId);

    // A stored id that no longer loads is replaced by a new task.
    ASSERT_TRUE(
        Set(R"({"name": "stale", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {"hour": 1}})")["success"]
            .asBool());
    EXPECT_NE(StoredId("stale"), "777");
    EXPECT_EQ(orve_standin::SchedTask(std::stoll(StoredId("stale")))["name"], "Share [stale] Snapshot");
}

TEST(ScheduleSnapshotSet, RefusesNamesAndTypesBeforeAnyPlatformCall) {
    TestRoot root{std::string(kWorld)};
    // With this fault a request that got as far as allocating a task would answer 3300, so a 403
    // also proves that the check came first. The names with a quote, backslash, dollar or backtick
    // would pass FormatCommand, which escapes them; the handler refuses them on its own.
    orve_standin::ArmFault("ORVESchedTaskAlloc", 0x0100);  // never reached
    const char* const cases[] = {
        R"({"name": "a\"b", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "a\\b", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "a$b", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "a`b", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "a\nb", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "a\u0000b", "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": 5, "task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "plain", "task_id": "-1", "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "plain", "task_id": 1.5, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "plain", "task_id": 18446744073709551615, "enable_snapshot_schedule": true})",
        R"({"name": "plain", "task_id": -1, "enable_snapshot_schedule": 1, "schedule": {}})",
        R"({"name": "plain", "task_id": -1, "enable_snapshot_schedule": true, "schedule": []})",
        R"({"task_id": -1, "enable_snapshot_schedule": true, "schedule": {}})",
        R"({"name": "plain", "enable_snapshot_schedule": true, "schedule": {}})",
    };
    for (const char* params : cases) EXPECT_EQ(ErrorCode(Set(params)), 403) << params;
    orve_standin::ClearFaults();
    // The length of 7 keeps the NUL and the x. Without it the name would end at the NUL and be
    // "plain", a real folder, and the answer would be 3300 for its missing task.
    EXPECT_EQ(ErrorCode(Get(std::string("plain\0x", 7))), 403);
}

TEST(ScheduleSnapshotSet, EachFailingStepAnswers3300AndLeavesNoNewTask) {
    const struct {
        const char* fault;
        const char* log;  // null: nothing logged
    } cases[] = {
        {"ORVESchedTaskAlloc", nullptr},
        {"QARNCSzHashAlloc", "QARNCSzHashAlloc() failed"},
        {"ORVEShareSnapConfGet", "sharesnap config"},
        {"ORVESchedCTaskSetState", "Failed to set task state"},
        {"ORVESchedTaskConvertFromJson_Schedule", "Convert task from json (schedule) failed. [0x0900"},
        {"ORVESchedCTaskSetCommand", "Failed to set task info"},
        {"ORVESchedCTaskSetCanEditFromUI", "Failed to set task info"},
        {"ORVESchedTaskSave", "Save task failed. [0x0900"},
        {"ORVESchedCTaskGetID", "Get schedule id failed. [0x0900"},
        {"ORVEShareSnapConfUpdate", "Failed to add schedule config for share(plain) [0x0900"},
    };
    for (const auto& c : cases) {
        // A new root for each row, because the ORVESchedCTaskGetID row leaves a third task behind
        // that would upset the next count.
        TestRoot root{std::string(kWorld)};
        // Without this, a message from an earlier row, such as "Failed to set task info", which
        // two rows expect, could pass for this one's.
        orve_test::SyslogClear();
        orve_standin::ArmFault(c.fault, 0x0900);
        Json::Value body = Set(R"({"name": "plain", "task_id": -1, "enable_snapshot_schedule": true,
                                   "schedule": {"hour": 1}})");
        // The faults must go before StoredId is called: it uses ORVEShareSnapConfGet itself, and
        // with that call still failing it would return an empty text whatever was stored.
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(body), 3300) << c.fault;
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << c.fault << "\n" << orve_test::SyslogDump();
        }
        EXPECT_EQ(StoredId("plain"), "") << c.fault;
        // A task saved but whose id cannot be read back stays; every other one is gone.
        EXPECT_EQ(TaskCount(), std::string(c.fault) == "ORVESchedCTaskGetID" ? 3 : 2) << c.fault;
    }
}

TEST(ScheduleSnapshotSet, ExistingTaskIsNeverRemovedOnFailure) {
    TestRoot root{std::string(kWorld)};
    const std::string id = StoredId("sched");
    // The same failing step makes the handler remove a task it has just created, as the test above
    // shows. Here the task was there before the request, so it has to stay.
    orve_standin::ArmFault("ORVEShareSnapConfUpdate", 0x0900);
    EXPECT_EQ(
        ErrorCode(Set((R"({"name": "sched", "enable_snapshot_schedule": false, "task_id": )" + id + "}").c_str())),
        3300);
    orve_standin::ClearFaults();
    EXPECT_TRUE(orve_standin::SchedTask(std::stoll(id)).isObject());
    orve_standin::ArmFault("ORVESchedTaskLoad", 0x0900);
    EXPECT_EQ(
        ErrorCode(Set((R"({"name": "sched", "enable_snapshot_schedule": false, "task_id": )" + id + "}").c_str())),
        3300);
    EXPECT_TRUE(orve_test::SyslogContains("Failed to load task id(" + id + ") [0x0900"));
}

TEST(ScheduleSnapshotGet, ReadsTheStoredTaskWith64BitIds) {
    TestRoot root{std::string(kWorld)};
    Json::Value big = Get("big");
    ASSERT_TRUE(big["success"].asBool()) << big;
    EXPECT_EQ(big["data"]["task_id"].asInt64(), 4294967296LL);
    EXPECT_EQ(big["data"]["schedule"], Parse(R"({"hour": 4})"));
    EXPECT_EQ(big["data"]["enable_snapshot_schedule"], true);

    // No stored id stands for task -1, which the scheduler never finds.
    EXPECT_EQ(ErrorCode(Get("plain")), 3300);
}

TEST(ScheduleSnapshotGet, Failures) {
    const struct {
        const char* name;
        // The "sched" row is the one whose task loads, so it alone gets as far as turning the
        // schedule into JSON.
        const char* fault;
        int code;
    } cases[] = {
        {"nothere", nullptr, 402},
        {"stale", nullptr, 3300},  // the stored task no longer loads
        {"plain", "ORVESchedTaskAlloc", 3300},
        {"plain", "QARNCSzHashAlloc", 3300},
        {"plain", "ORVEShareSnapConfList", 3300},
        {"plain", nullptr, 3300},  // the scheduler never finds task -1
        {"sched", "ORVESchedTaskConvertToJson_Schedule", 3300},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        if (c.fault) orve_standin::ArmFault(c.fault, 0x0900);
        EXPECT_EQ(ErrorCode(Get(c.name)), c.code) << c.name << " " << (c.fault ? c.fault : "");
    }
}

}  // namespace
