// Sixteen orve-webapi processes at once on one root, each creating and deleting
// folders of its own names: afterwards every record is whole and agrees with the
// directories on disk, and every refusal is the lock's 3328.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

const int kWorkers = 16;
const int kRounds = 8;

struct Worker {
    std::set<std::string> present;      // the folders this worker's replies say exist
    std::vector<std::string> problems;  // replies that are neither success nor 3328
    std::atomic<int> refusals{0};
};

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

enum class Outcome { kDone, kRefused, kOther };

// One request: success, the lock's refusal 3328, or any other answer (with its
// code in *code, -1 when there is none).
Outcome Serve(const Scratch& scratch, const std::string& method, const std::string& params, Worker* worker,
              int* code) {
    const WebapiResult result = scratch.Request("ORVE.Core.Share", 1, method, {"--params", params});
    *code = result.outIsJson && result.reply["error"]["code"].isInt() ? result.reply["error"]["code"].asInt() : -1;
    if (result.outIsJson && result.reply["success"] == Json::Value(true)) return Outcome::kDone;
    if (*code == 3328) {
        ++worker->refusals;
        return Outcome::kRefused;
    }
    return Outcome::kOther;
}

void Work(const Scratch& scratch, int id, Worker* worker) {
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "w" + std::to_string(id) + "_" + std::to_string(round);
        const std::string create = "{\"name\": " + Quote(name) + ", \"shareinfo\": {\"name\": " + Quote(name) +
                                   ", \"vol_path\": \"/volume1\"}}";
        int code = 0;
        switch (Serve(scratch, "create", create, worker, &code)) {
            case Outcome::kDone:
                worker->present.insert(name);
                break;
            case Outcome::kRefused:
                break;
            case Outcome::kOther:
                worker->problems.push_back("create " + name + " answered " + std::to_string(code));
        }
        if (round % 2 == 0) continue;
        // Two names in one delete; when neither exists (both creates refused) the
        // answer is 402.
        const std::string previous = "w" + std::to_string(id) + "_" + std::to_string(round - 1);
        const bool anyPresent = worker->present.count(previous) || worker->present.count(name);
        switch (Serve(scratch, "delete", "{\"name\": [" + Quote(previous) + ", " + Quote(name) + "]}", worker, &code)) {
            case Outcome::kDone:
                if (!anyPresent) worker->problems.push_back("delete of " + name + " succeeded without a folder");
                worker->present.erase(previous);
                worker->present.erase(name);
                break;
            case Outcome::kRefused:
                break;
            case Outcome::kOther:
                if (anyPresent || code != 402)
                    worker->problems.push_back("delete of " + name + " answered " + std::to_string(code));
        }
    }
}

std::set<std::string> Directories(const std::string& realPath) {
    std::set<std::string> names;
    if (DIR* dir = opendir(realPath.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && name[0] != '@') names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

TEST(ShareConcurrency, CreateAndDeleteFromSixteenProcesses) {
    Scratch scratch;
    const std::string world = scratch.WriteLocalFile(
        "world.json", R"({"volumes": [{"path": "/volume1", "fs": "ext4", "size_bytes": 1099511627776,
                                       "free_bytes": 549755813888}], "shares": []})");
    ASSERT_EQ(scratch.Request("ORVE.Core.Share", 1, "list", {"--world", world}).reply["success"], Json::Value(true));

    // Another holder keeps the lock until every worker's first request has
    // given up on it (at most twenty seconds), so that each worker meets a
    // refusal; the rest run side by side once it is let go.
    const int lockFd = open(scratch.RealPath("/tmp/sharelock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    std::vector<Worker> workers(kWorkers);
    std::thread holder([lockFd, &workers] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto allRefused = [&workers] {
            for (const Worker& worker : workers)
                if (worker.refusals == 0) return false;
            return true;
        };
        while (!allRefused() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        flock(lockFd, LOCK_UN);
    });
    std::vector<std::thread> threads;
    for (int id = 0; id < kWorkers; ++id) threads.emplace_back(Work, std::cref(scratch), id, &workers[id]);
    for (auto& thread : threads) thread.join();
    holder.join();
    close(lockFd);

    std::set<std::string> expected;
    int refusals = 0;
    for (const Worker& worker : workers) {
        for (const std::string& problem : worker.problems) ADD_FAILURE() << problem;
        expected.insert(worker.present.begin(), worker.present.end());
        // The held lock refused the worker's first request with 3328.
        EXPECT_GE(worker.refusals, 1);
        refusals += worker.refusals;
    }

    const WebapiResult list = scratch.Request("ORVE.Core.Share", 1, "list", {});
    ASSERT_TRUE(list.outIsJson) << Describe(list);
    std::multiset<std::string> listed;
    for (const Json::Value& share : list.reply["data"]["shares"]) listed.insert(share["name"].asString());
    EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), listed);
    EXPECT_EQ(list.reply["data"]["total"].asUInt(), expected.size());
    EXPECT_EQ(Directories(scratch.RealPath("/volume1")), expected);

    // The stored rows themselves: one per folder, each pointing at its directory.
    std::multiset<std::string> rows;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(scratch.RealPath("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, path, data_path FROM shares", -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "/volume1/" + name);
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)), "/volume1/" + name);
        rows.insert(name);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(rows, listed);

    RecordProperty("lock_refusals", refusals);

    // Every record is whole: each folder reads back with its own path.
    for (const std::string& name : expected) {
        const WebapiResult get =
            scratch.Request("ORVE.Core.Share", 1, "get", {"--params", "{\"name\": " + Quote(name) + "}"});
        EXPECT_EQ(get.reply["data"]["name"], Json::Value(name)) << Describe(get);
        EXPECT_EQ(get.reply["data"]["vol_path"], Json::Value("/volume1")) << Describe(get);
    }
}

}  // namespace
