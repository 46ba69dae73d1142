// ORVE.Core.Share.Snapshot set_schedule and get_schedule through orve-webapi:
// a schedule set, read back, changed, seen by the folder's own reply, and
// rolled back when the configuration cannot be written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// The second name holds characters that a shell takes literally inside double quotes, the third
// holds a quote and a dollar sign, which it does not. The raw string needs its json delimiter
// because the text "(x)" contains a parenthesis followed by a quote, which would end a plain raw
// string early.
const char kWorld[] = R"json({"shares": [{"name": "docs", "volume": "/volume1"},
                                         {"name": "notes & 'drafts'; (x)", "volume": "/volume1"},
                                         {"name": "say \"$HOME\"", "volume": "/volume1"}]})json";

// Run() gives the whole result of one call and Reply() checks it and unwraps the JSON.
// TaskCommands() goes around the API and reads the scheduler's own table, so a test can see tasks
// that no reply mentions.
class SnapshotSchedule : public ::testing::Test {
   protected:
    void SetUp() override {
        // One request both loads the world and shows that the folder starts without a task.
        ASSERT_EQ(Run("get_schedule", {"--world", scratch_.WriteLocalFile("world.json", kWorld), "name=docs"})
                      .reply["error"]["code"],
                  3300);  // no task yet
    }
    WebapiResult Run(const std::string& method, const std::vector<std::string>& args, const Environment& env = {}) {
        return scratch_.Request("ORVE.Core.Share.Snapshot", 1, method, args, env);
    }
    Json::Value Reply(const WebapiResult& result) {
        // Refusals pass through here as well: they are told by the error code in the reply, while
        // the exit status stays 0.
        EXPECT_EQ(result.exitStatus, 0) << Describe(result);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }
    // The command lines of the scheduler's tasks, from its records.
    std::vector<std::string> TaskCommands() const {
        std::vector<std::string> commands;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(scratch_.RealPath("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            // The fixed order lets a test compare the whole list. If the table cannot be read the
            // list is empty, which fails a comparison with an expected command.
            if (sqlite3_prepare_v2(db, "SELECT command FROM sched_tasks ORDER BY id", -1, &stmt, nullptr) == SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    commands.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return commands;
    }
    Scratch scratch_;
};

TEST_F(SnapshotSchedule, SetReadBackAndChange) {
    // A task_id of -1 asks for a new task. The test takes the id it was given from get_schedule.
    Json::Value set = Reply(Run("set_schedule", {"name=docs", "task_id=-1", "enable_snapshot_schedule=true",
                                                 R"(schedule={"hour": 2, "week_day": "0,6"})"}));
    ASSERT_EQ(set["success"], true) << set;
    Json::Value got = Reply(Run("get_schedule", {"name=docs"}));
    ASSERT_EQ(got["success"], true) << got;
    const Json::Int64 id = got["data"]["task_id"].asInt64();
    EXPECT_GT(id, 0);
    EXPECT_EQ(got["data"]["schedule"]["hour"], 2);
    EXPECT_EQ(got["data"]["enable_snapshot_schedule"], true);

    // The folder's own reply comes from another API and has to show the same schedule, here by its
    // week_day.
    Json::Value folder =
        Reply(scratch_.Request("ORVE.Core.Share", 1, "get", {"name=docs", R"(additional=["snapshot_schedule"])"}));
    EXPECT_EQ(folder["data"]["snapshot_info"]["schedule"]["week_day"], "0,6") << folder;

    const std::string idArg = "task_id=" + std::to_string(id);
    // This change names the task by its id and sends no schedule. The id and the hour 2 must
    // survive it, with just the switch turned off.
    ASSERT_EQ(Reply(Run("set_schedule", {"name=docs", idArg, "enable_snapshot_schedule=false"}))["success"], true);
    got = Reply(Run("get_schedule", {"name=docs"}));
    EXPECT_EQ(got["data"]["task_id"].asInt64(), id);
    EXPECT_EQ(got["data"]["enable_snapshot_schedule"], false);
    EXPECT_EQ(got["data"]["schedule"]["hour"], 2);

    // A second new task for the same folder is refused.
    EXPECT_EQ(Reply(Run("set_schedule", {"name=docs", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={"hour": 3})"}))["error"]["code"],
              403);
}

TEST_F(SnapshotSchedule, ANewTaskIsRolledBackWhenTheConfigurationWriteFails) {
    // The fault is in the environment of this one call, so the requests after it run without it.
    Json::Value set = Reply(Run("set_schedule",
                                {"name=docs", "task_id=-1", "enable_snapshot_schedule=true", R"(schedule={"hour": 2})"},
                                {{"ORVE_FAULTS", "ORVEShareSnapConfUpdate=0x1000"}}));
    EXPECT_EQ(set["error"]["code"], 3300) << set;
    // No task id is stored: the folder has no task to read.
    EXPECT_EQ(Reply(Run("get_schedule", {"name=docs"}))["error"]["code"], 3300);
    // The folder may get its task afterwards: nothing of the failed one is left in the way.
    ASSERT_EQ(Reply(Run("set_schedule", {"name=docs", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={"hour": 2})"}))["success"],
              true);
}

TEST_F(SnapshotSchedule, TheTaskCommandQuotesTheFolderName) {
    ASSERT_EQ(Reply(Run("set_schedule", {"name=notes & 'drafts'; (x)", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={"hour": 1})"}))["success"],
              true);
    // A name that the shell would read otherwise inside the double quotes is refused.
    EXPECT_EQ(Reply(Run("set_schedule", {R"(name=say "$HOME")", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={"hour": 1})"}))["error"]["code"],
              403);
    // The list must match as a whole: one command, with the name unchanged between double quotes,
    // and none for the refused folder.
    EXPECT_EQ(TaskCommands(), std::vector<std::string>{
                                  R"cmd(/usr/orve/bin/orvesnapschedtask.sh local share "notes & 'drafts'; (x)")cmd"});
}

TEST_F(SnapshotSchedule, MissingFolderAndBadNames) {
    EXPECT_EQ(Reply(Run("get_schedule", {"name=gone"}))["error"]["code"], 402);
    EXPECT_EQ(Reply(Run("set_schedule", {"name=gone", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={})"}))["error"]["code"],
              402);
    // No such folder exists either, yet the code is 403 and not 402: the name is judged before the
    // folder is looked up.
    EXPECT_EQ(Reply(Run("set_schedule", {R"(name=do"cs)", "task_id=-1", "enable_snapshot_schedule=true",
                                         R"(schedule={})"}))["error"]["code"],
              403);
}

}  // namespace
