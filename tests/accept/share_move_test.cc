// set's background move through orve-webapi: a move started by one request runs
// on after it, later requests follow and stop it, and a child killed at any
// moment leaves the folder whole at its source or its destination.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "file_scan.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// /volume3 carries the one write_bytes_per_sec entry, which makes moves to it slow enough to
// follow, stop or kill: 400 files of 20000 bytes are 8 MB, over two and a half seconds at 3000000
// bytes a second. Raising that rate or shrinking the files would let a move end before a test
// reaches it. /volume4 has 4096 bytes free, so that even ten small files do not fit.
const char kWorld[] = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume3", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888,
     "write_bytes_per_sec": 3000000},
    {"path": "/volume4", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 4096}
  ],
  "shares": [{"name": "docs", "volume": "/volume1"}, {"name": "photo", "volume": "/volume1"}]
})";

// Each orve-webapi run of these tests gets this environment: Request() adds it, and the run with
// closed streams passes it itself.
const Environment kEnv = {{"ORVE_WAIT_SCALE", "0.01"}};

// Each request is a separate run of orve-webapi, so what links one to the next is the state kept
// under the root of scratch_. StartMove() begins a move and returns its ids, Follow() polls with
// them, and the other helpers look at the result from three sides: Files() reads the disk,
// PathOf() asks the API, and Query() reads the databases. googletest builds a new fixture for
// every test, so no test sees another's moves.
class ShareMoveTest : public ::testing::Test {
protected:
    // The world is handed over with this first request alone; later ones work on what it left
    // under the root. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", kWorld);
        ASSERT_TRUE(Request("list", "{}", {"--world", world})["success"].asBool());
    }

    Json::Value Request(const std::string& method, const std::string& params,
                        std::vector<std::string> extra = {}) const {
        // `extra` is a copy, so appending to it leaves the caller's list alone. SetUp() thus sends
        // --world, the file, --params and {} in that order.
        extra.push_back("--params");
        extra.push_back(params);
        const WebapiResult result = scratch_.Request("ORVE.Core.Share", 1, method, extra, kEnv);
        // ASSERT macros return void and cannot be used in a function with a result, so a bad reply
        // is recorded here and the caller goes on with whatever was parsed.
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }

    Json::Value StartMove(const std::string& name, const std::string& volume) const {
        // The names go into the JSON text as they are, so they must hold no quotes or backslashes.
        // StartMove("docs", "/volume3") sends {"name": "docs", "shareinfo": {"name": "docs",
        // "vol_path": "/volume3"}}.
        return Request("set", R"({"name": ")" + name + R"(", "shareinfo": {"name": ")" + name +
                                  R"(", "vol_path": ")" + volume + R"("}})");
    }

    // Spreads the files over twenty subfolders, d0 to d19, so a move has a tree to carry. File 25
    // becomes d5/f25 and holds `size` times the letter z followed by 25. The number at the end
    // keeps contents distinct when the letters repeat: files 0 and 26 are both filled with a, but
    // end in 0 and 26.
    void Fill(const std::string& folder, int files, size_t size) const {
        for (int i = 0; i < files; ++i) {
            std::ofstream out(scratch_.RealPath(folder + "/d" + std::to_string(i % 20) + "/f" + std::to_string(i)),
                              std::ios::binary);
            out << std::string(size, static_cast<char>('a' + i % 26)) << i;
        }
    }

    // Every file of a folder with its size and a digest of its content.
    std::map<std::string, std::string> Files(const std::string& folder) const {
        return orve_test::FileDigests(scratch_.RealPath(folder));
    }

    // Tells the volume the API reports, which says nothing about where the files are; tests pair
    // it with Files(). A reply without data gives an empty string.
    std::string PathOf(const std::string& name) const {
        return Request("get", R"({"name": ")" + name + R"("})")["data"]["vol_path"].asString();
    }

    // move_status by both ids until it reports the end; the progress values seen.
    Json::Value Follow(const Json::Value& started, std::vector<double>* progress) const {
        // There are three ways out: a failed reply is returned at once, a finished one ends the
        // polling, and after 600 rounds, at least 18 seconds of pauses, a null value comes back.
        // Its "success" reads as false, so a caller's ASSERT on it also catches the timeout.
        const std::string params = R"({"task_id": ")" + started["task_id"].asString() + R"(", "bg_taskid": ")" +
                                   started["bg_taskid"].asString() + R"("})";
        for (int i = 0; i < 600; ++i) {
            Json::Value status = Request("move_status", params);
            if (!status["success"].asBool()) return status;
            // A missing member would read as 0.0 and break the check that progress does not fall.
            // The value is stored before the test for the end, so that the final 1.0 is in the
            // list too.
            if (status["data"].isMember("progress")) progress->push_back(status["data"]["progress"].asDouble());
            if (status["data"]["finished"].asBool()) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return Json::Value();
    }

    // The first number a query of a database under the root answers (0 when none).
    long long Query(const std::string& database, const std::string& sql, const std::string& key = "") const {
        sqlite3* db = nullptr;
        long long value = 0;
        // Opening read-only creates no file, so looking at a database that is not there yet leaves
        // the root unchanged and gives 0.
        if (sqlite3_open_v2(scratch_.RealPath(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
                // Statements without a parameter are run with an empty key and skip the binding.
                // SQLITE_TRANSIENT makes SQLite keep its own copy of the text.
                if (!key.empty()) sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        // SQLite wants the handle closed even when opening failed, and its statements finalized
        // before that; both calls accept a null pointer.
        sqlite3_close(db);
        return value;
    }
    long long Count(const std::string& sql) const { return Query("/var/orve-standin/world.db", sql); }
    // The process of the polling task `taskId`, from the host's task records.
    pid_t ChildOf(const std::string& taskId) const {
        return static_cast<pid_t>(
            Query("/var/orve-host/tasks.db", "SELECT create_pid FROM tasks WHERE task_id = ?1", taskId));
    }

    Scratch scratch_;
};

TEST_F(ShareMoveTest, AMoveRunsAfterItsRequestAndIsFollowedToTheEnd) {
    // About 6 MB, two seconds at the rate of /volume3, which leaves room for many polls 30
    // milliseconds apart.
    Fill("/volume1/docs", 3000, 2000);
    const auto before = Files("/volume1/docs");
    // Without this check, a folder that was never filled would pass the later comparison, as empty
    // equals empty.
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), 3000u);
    Json::Value started = StartMove("docs", "/volume3");
    ASSERT_TRUE(started["success"].asBool()) << started.toStyledString();
    EXPECT_EQ(started["data"]["name"], "docs");

    std::vector<double> progress;
    Json::Value done = Follow(started["data"], &progress);
    ASSERT_TRUE(done["success"].asBool()) << done.toStyledString();
    EXPECT_EQ(done["data"]["status"], "SUCCESS");
    ASSERT_GE(progress.size(), 2u);
    // Progress may stand still between two polls but must not fall. A first value below 1.0 shows
    // that the set request returned before the move was done.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_LT(progress.front(), 1.0);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(Files("/volume3/docs"), before);
    // A plain copy would pass the check of the destination; the empty source is what makes it a
    // move.
    EXPECT_TRUE(Files("/volume1/docs").empty());
    EXPECT_EQ(PathOf("docs"), "/volume3");
}

TEST_F(ShareMoveTest, AStoppedMoveLeavesTheSourceWholeTheLockFreeAndTheServicesResumed) {
    Fill("/volume1/photo", 400, 20000);
    const auto before = Files("/volume1/photo");
    ASSERT_FALSE(before.empty());
    Json::Value started = StartMove("photo", "/volume3");
    ASSERT_TRUE(started["success"].asBool()) << started.toStyledString();
    // Lets the move get under way. Its 8 MB need far longer than 300 milliseconds, so the stop
    // meets it while it is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string ids = R"({"task_id": ")" + started["data"]["task_id"].asString() + R"(", "bg_taskid": ")" +
                            started["data"]["bg_taskid"].asString() + R"("})";
    EXPECT_TRUE(Request("stop_move", ids)["success"].asBool());
    // The stopped task reads as cancelled, also when asked again.
    for (int i = 0; i < 2; ++i) {
        Json::Value status = Request("move_status", ids);
        EXPECT_TRUE(status["success"].asBool()) << status.toStyledString();
        // A cancelled task has its status one level deeper than a finished one: data.data.status
        // here, data.status after a completed move.
        EXPECT_EQ(status["data"]["data"]["status"], "cancelled") << status.toStyledString();
    }

    EXPECT_EQ(PathOf("photo"), "/volume1");
    EXPECT_EQ(Files("/volume1/photo"), before);
    // Whatever had reached the destination before the stop must be gone again.
    EXPECT_TRUE(Files("/volume3/photo").empty());
    // The lock is free: another change of the folder goes through at once, and
    // it finds the pauses of the stopped move lapsed: no service stays paused.
    Json::Value again = Request("set", R"({"name": "photo", "shareinfo": {"name": "photo", "vol_path": "/volume1",
                                          "desc": "after the stop"}})");
    EXPECT_TRUE(again["success"].asBool()) << again.toStyledString();
    // So do a create and a delete, which take the handler's lock.
    EXPECT_TRUE(Request("create", R"({"name": "later", "shareinfo": {"name": "later", "vol_path": "/volume1"}})")
                    ["success"].asBool());
    EXPECT_TRUE(Request("delete", R"({"name": "later"})")["success"].asBool());
    EXPECT_EQ(Count("SELECT count(*) FROM service_pauses"), 0);
    EXPECT_GE(Count("SELECT count FROM service_reloads WHERE type = 8"), 2);
}

TEST_F(ShareMoveTest, AKilledChildNeverLosesTheFolder) {
    Fill("/volume1/docs", 300, 10000);
    const auto before = Files("/volume1/docs");
    ASSERT_FALSE(before.empty());
    std::string at = "/volume1";
    // The delays aim the kill at different stages. The folder holds 3 MB, about one second of
    // writing to /volume3, so 0 strikes at the start and 900 near the end of such a move.
    for (int delayMillis : {0, 150, 400, 900}) {
        SCOPED_TRACE(delayMillis);
        const std::string to = at == "/volume1" ? "/volume3" : "/volume1";
        Json::Value started = StartMove("docs", to);
        ASSERT_TRUE(started["success"].asBool()) << started.toStyledString();
        // The child's process id is in the polling task's record.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMillis));
        const pid_t child = ChildOf(started["data"]["task_id"].asString());
        // ChildOf() gives 0 when there is no record, and kill() with 0 would signal the test's own
        // process group, so the test must stop here.
        ASSERT_GT(child, 1);
        kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        // The kill may fall before or after the folder has changed its volume. Both outcomes are
        // allowed, so the test asks where the folder is instead of assuming it.
        const std::string now = PathOf("docs");
        const std::string other = now == "/volume1" ? to : at;
        EXPECT_EQ(Files(now + "/docs"), before) << now;
        EXPECT_TRUE(Files(other + "/docs").empty()) << other;
        Json::Value next = Request("set", R"({"name": "docs", "shareinfo": {"name": "docs", "vol_path": ")" + now +
                                              R"(", "desc": "next"}})");
        EXPECT_TRUE(next["success"].asBool()) << next.toStyledString();
        // The next round starts from wherever this one ended: if the folder is still on /volume1
        // the target is /volume3 again, otherwise it goes back.
        at = now;
    }
}

TEST_F(ShareMoveTest, AMoveStartedWithClosedStandardStreamsHoldsTheLockToItsEnd) {
    Fill("/volume1/docs", 400, 20000);
    const auto before = Files("/volume1/docs");
    // A new descriptor gets the lowest free number, so in a process started without standard
    // streams a lock file can land on 0, 1 or 2. A child that then reopens its standard streams
    // would close the lock with them. This run bypasses Request() and therefore names the root and
    // the API itself.
    const WebapiResult run = orve_accept::RunWebapiStreamsClosed(
        {"--root", scratch_.root(), "--api", "ORVE.Core.Share", "--version", "1", "--method", "set", "--params",
         R"({"name": "docs", "shareinfo": {"name": "docs", "vol_path": "/volume3", "enable_recycle_bin": false}})"},
        kEnv);
    ASSERT_TRUE(run.outIsJson) << Describe(run);
    ASSERT_TRUE(run.reply["success"].asBool()) << Describe(run);
    // While the move runs, every request that takes the lock is refused.
    Json::Value created = Request("create", R"({"name": "during", "shareinfo": {"name": "during", "vol_path": "/volume1"}})");
    // These two requests rely on the 8 MB move still being busy; with a faster volume they could
    // go through.
    EXPECT_EQ(created["error"]["code"], 3328) << created.toStyledString();
    Json::Value changed = Request("set", R"({"name": "docs", "shareinfo": {"name": "docs", "vol_path": "/volume1",
                                            "enable_recycle_bin": true}})");
    EXPECT_EQ(changed["error"]["code"], 3328) << changed.toStyledString();

    std::vector<double> progress;
    Json::Value done = Follow(run.reply["data"], &progress);
    ASSERT_TRUE(done["success"].asBool()) << done.toStyledString();
    EXPECT_EQ(PathOf("docs"), "/volume3");
    EXPECT_EQ(Files("/volume3/docs"), before);
    Json::Value got = Request("get", R"({"name": "docs", "additional": ["recyclebin"]})");
    // The move asked for false and the refused change for true, so false shows that the refused
    // one left no trace. The missing folder "during" shows the same for the create.
    EXPECT_EQ(got["data"]["enable_recycle_bin"], false) << got.toStyledString();
    EXPECT_FALSE(Request("get", R"({"name": "during"})")["success"].asBool());
}

TEST_F(ShareMoveTest, AKilledChildIsNoLongerMovingTheFolder) {
    Fill("/volume1/docs", 400, 20000);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A killed move may still have changed the volume, so each round asks for the current one
        // and heads for the other.
        Json::Value started = StartMove("docs", PathOf("docs") == "/volume1" ? "/volume3" : "/volume1");
        ASSERT_TRUE(started["success"].asBool()) << started.toStyledString();
        const std::string params = R"({"name": "docs", "additional": ["is_share_moving"]})";
        const std::string listParams = R"({"substr": "docs", "additional": ["is_share_moving"]})";
        // Seen as moving right after the start, which gives the false values after the kill their
        // meaning.
        EXPECT_EQ(Request("list", listParams)["data"]["shares"][0]["is_share_moving"], true);
        const pid_t child = ChildOf(started["data"]["task_id"].asString());
        ASSERT_GT(child, 1);
        kill(child, SIGKILL);
        // Ended, perhaps not yet reaped: not moving, at once.
        for (int i = 0; i < 200 && access(("/proc/" + std::to_string(child) + "/stat").c_str(), F_OK) == 0; ++i) {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The program name stands in parentheses and may itself hold spaces or a closing one,
            // so the search runs from the end. In "123 (x) Z 1" the state letter is two characters
            // after the last parenthesis. An empty line, from a process that vanished before the
            // read, just leads to another round.
            const size_t close = line.rfind(')');
            if (close != std::string::npos && line.compare(close + 2, 1, "Z") == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Json::Value got = Request("get", params);
        // A zombie keeps its process id until it is reaped, so a test that the id exists would
        // still call the folder moving.
        EXPECT_EQ(got["data"]["is_share_moving"], false) << got.toStyledString();
        EXPECT_EQ(got["data"]["task_id"], "");
        EXPECT_EQ(Request("list", listParams)["data"]["shares"][0]["is_share_moving"], false);
    }
}

TEST_F(ShareMoveTest, TooLittleRoomIsRefusedBeforeAnythingIsCopied) {
    Fill("/volume1/docs", 10, 5000);
    // Ten files of 5001 bytes are 50010 bytes against 4096 free. The refusal comes in the reply to
    // set itself, so there is no task to follow.
    Json::Value started = StartMove("docs", "/volume4");
    EXPECT_EQ(started["error"]["code"], 3320) << started.toStyledString();
    EXPECT_EQ(PathOf("docs"), "/volume1");
    EXPECT_EQ(Files("/volume1/docs").size(), 10u);
}

}  // namespace
