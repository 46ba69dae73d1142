// Two requests on one folder at once, through orve-webapi, started many times
// with varied delays between them: restore against clone and delete, snapshot
// take against delete, rename and another take. Whatever each reply says, the
// end state is one true state: every folder record has its directory and every
// directory its record, every snapshot record its copy and every copy its
// record, a clone holds one state of its source, and a folder deleted stays
// deleted with nothing of it left for a new folder of its name to inherit.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_scan.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "shares": [{"name": "public", "volume": "/volume1"}]
})";

const char kShareApi[] = "ORVE.Core.Share";
const char kSnapshotApi[] = "ORVE.Core.Share.Snapshot";
const int kDelaysMillis[] = {0, 3, 8, 15, 30, 60};

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

class ShareBusy : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", kWorld);
        ASSERT_TRUE(Call(kShareApi, "list", "{}", {"--world", world})["success"].asBool());
    }

    Json::Value Call(const char* api, const std::string& method, const std::string& params,
                     std::vector<std::string> extra = {}) const {
        extra.push_back("--params");
        extra.push_back(params);
        const WebapiResult result = scratch_.Request(api, 1, method, extra);
        EXPECT_TRUE(result.outIsJson) << method << " " << Describe(result);
        return result.reply;
    }

    // Two calls, the second started `delayMillis` after the first.
    std::pair<Json::Value, Json::Value> Race(const char* api1, const std::string& method1, const std::string& params1,
                                             const char* api2, const std::string& method2,
                                             const std::string& params2, int delayMillis) const {
        Json::Value first, second;
        std::thread runner([&] { first = Call(api1, method1, params1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMillis));
        second = Call(api2, method2, params2);
        runner.join();
        return {first, second};
    }

    void Create(const std::string& name) const {
        const Json::Value reply = Call(kShareApi, "create",
                                       "{\"name\": " + Quote(name) + ", \"shareinfo\": {\"name\": " + Quote(name) +
                                           ", \"vol_path\": \"/volume1\"}}");
        ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    }

    // Replaces the folder's files by `files` files of the generation `tag`.
    void Fill(const std::string& folder, const std::string& tag, int files = 300) const {
        RemoveFiles(scratch_.RealPath("/volume1/" + folder));
        for (int i = 0; i < files; ++i) {
            std::ofstream out(scratch_.RealPath("/volume1/" + folder + "/" + tag + std::to_string(i % 10) + "/f" +
                                                std::to_string(i)),
                              std::ios::binary);
            out << std::string(4000, static_cast<char>('a' + i % 26)) << tag << i;
        }
    }

    static void RemoveFiles(const std::string& dir) {
        DIR* entries = opendir(dir.c_str());
        if (!entries) return;
        std::vector<std::string> names;
        while (struct dirent* entry = readdir(entries))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(entries);
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                RemoveFiles(path);
                rmdir(path.c_str());
            } else {
                unlink(path.c_str());
            }
        }
    }

    std::string TakeSnapshot(const std::string& folder) const {
        const Json::Value reply = Call(kSnapshotApi, "create", "{\"name\": " + Quote(folder) + "}");
        EXPECT_TRUE(reply["success"].asBool()) << reply.toStyledString();
        return reply["data"].asString();
    }

    std::map<std::string, std::string> Files(const std::string& systemDir) const {
        return orve_test::FileDigests(scratch_.RealPath(systemDir));
    }

    bool Exists(const std::string& systemPath) const {
        struct stat st;
        return lstat(scratch_.RealPath(systemPath).c_str(), &st) == 0;
    }

    // Rows of one column of a query on the world's records.
    std::vector<std::string> Column(const std::string& sql, const std::string& key = "") const {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(scratch_.RealPath("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
                if (!key.empty()) sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }

    // The one true state: folders, snapshot records and copies agree, and no
    // record belongs to a folder that is gone.
    void ExpectOneTrueState() const {
        const std::vector<std::string> shares = Column("SELECT name FROM shares");
        const std::set<std::string> folders(shares.begin(), shares.end());
        for (const std::string& name : folders) EXPECT_TRUE(Exists("/volume1/" + name)) << name;
        DIR* volume = opendir(scratch_.RealPath("/volume1").c_str());
        ASSERT_NE(volume, nullptr);
        while (struct dirent* entry = readdir(volume)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' || name[0] == '@') continue;
            EXPECT_TRUE(folders.count(name)) << "a directory without its record: " << name;
        }
        closedir(volume);
        for (const char* table : {"snapshots", "snapconf"})
            for (const std::string& owner : Column(std::string("SELECT DISTINCT share FROM ") + table))
                EXPECT_TRUE(folders.count(owner)) << table << " of a folder that is gone: " << owner;
        std::set<std::string> records;
        for (const std::string& row : Column("SELECT share || '/' || name FROM snapshots")) {
            records.insert(row);
            EXPECT_TRUE(Exists("/volume1/@sharesnap/" + row)) << "a snapshot record without its copy: " << row;
        }
        const std::string snapshots = scratch_.RealPath("/volume1/@sharesnap");
        DIR* owners = opendir(snapshots.c_str());
        if (!owners) return;
        while (struct dirent* owner = readdir(owners)) {
            if (owner->d_name[0] == '.') continue;
            EXPECT_TRUE(folders.count(owner->d_name)) << "snapshot copies of a folder that is gone: " << owner->d_name;
            DIR* copies = opendir((snapshots + "/" + owner->d_name).c_str());
            if (!copies) continue;
            while (struct dirent* copy = readdir(copies)) {
                if (copy->d_name[0] == '.') continue;
                const std::string key = std::string(owner->d_name) + "/" + copy->d_name;
                EXPECT_TRUE(records.count(key)) << "a snapshot copy without its record: " << key;
            }
            closedir(copies);
        }
        closedir(owners);
    }

    Scratch scratch_;
};

bool Succeeded(const Json::Value& reply) { return reply["success"].asBool(); }
int Code(const Json::Value& reply) { return reply["error"]["code"].isInt() ? reply["error"]["code"].asInt() : 0; }

TEST_F(ShareBusy, ACloneDuringARestoreCopiesOneState) {
    Create("docs");
    Fill("docs", "old");
    const auto snapshotState = Files("/volume1/docs");
    const std::string snapshot = TakeSnapshot("docs");
    int round = 0;
    for (int delay : kDelaysMillis) {
        SCOPED_TRACE(delay);
        Fill("docs", "new");
        const auto liveState = Files("/volume1/docs");
        const std::string copy = "copy" + std::to_string(round++);
        auto replies = Race(kShareApi, "restore", "{\"name\": \"docs\", \"snapshot\": " + Quote(snapshot) + "}",
                            kShareApi, "clone",
                            "{\"shareinfo\": {\"name\": " + Quote(copy) + ", \"name_org\": \"docs\", "
                            "\"vol_path\": \"/volume1\"}}",
                            delay);
        if (Succeeded(replies.first))
            EXPECT_EQ(Files("/volume1/docs"), snapshotState);
        else
            EXPECT_EQ(Code(replies.first), 3330) << replies.first.toStyledString();
        if (Succeeded(replies.second)) {
            const auto cloned = Files("/volume1/" + copy);
            EXPECT_TRUE(cloned == snapshotState || cloned == liveState) << "a clone of two states";
        } else {
            // Busy (3330), or the handler's lock while another request held it.
            EXPECT_TRUE(Code(replies.second) == 3330 || Code(replies.second) == 3328) << replies.second;
            EXPECT_FALSE(Exists("/volume1/" + copy));
        }
    }
    ExpectOneTrueState();
}

TEST_F(ShareBusy, ADeleteDuringARestoreNeverComesBack) {
    int round = 0;
    for (int delay : kDelaysMillis) {
        SCOPED_TRACE(delay);
        const std::string name = "r" + std::to_string(round++);
        Create(name);
        Fill(name, "old", 1000);
        const std::string snapshot = TakeSnapshot(name);
        Fill(name, "new", 1000);
        auto replies = Race(kShareApi, "restore", "{\"name\": " + Quote(name) + ", \"snapshot\": " + Quote(snapshot) + "}",
                            kShareApi, "delete", "{\"name\": " + Quote(name) + "}", delay);
        const bool deleted = Column("SELECT name FROM shares WHERE name = ?1", name).empty();
        EXPECT_EQ(deleted, Succeeded(replies.second)) << replies.second.toStyledString();
        if (deleted) {
            EXPECT_FALSE(Exists("/volume1/" + name));
            // A new folder of the name starts afresh.
            Create(name);
            const Json::Value got = Call(kShareApi, "get", "{\"name\": " + Quote(name) + ", \"additional\": [\"snapshot_info\"]}");
            EXPECT_EQ(got["data"]["snapshot_info"]["last_restore"], "-1") << got.toStyledString();
            EXPECT_TRUE(got["data"]["snapshot_info"]["snapshots"].isNull()) << got.toStyledString();
            EXPECT_TRUE(Files("/volume1/" + name).empty());
        } else {
            EXPECT_TRUE(Exists("/volume1/" + name));
        }
    }
    ExpectOneTrueState();
}

TEST_F(ShareBusy, ATakeDuringADeleteLeavesNothingBehind) {
    int round = 0;
    for (int delay : kDelaysMillis) {
        SCOPED_TRACE(delay);
        const std::string name = "t" + std::to_string(round++);
        Create(name);
        Fill(name, "data");
        auto replies = Race(kSnapshotApi, "create", "{\"name\": " + Quote(name) + "}", kShareApi, "delete",
                            "{\"name\": " + Quote(name) + "}", delay);
        if (!Succeeded(replies.first)) {
            EXPECT_TRUE(Code(replies.first) == 3330 || Code(replies.first) == 402 || Code(replies.first) == 3300)
                << replies.first.toStyledString();
        }
        if (Column("SELECT name FROM shares WHERE name = ?1", name).empty()) {
            Create(name);
            EXPECT_TRUE(Column("SELECT name FROM snapshots WHERE share = ?1", name).empty());
        }
    }
    ExpectOneTrueState();
}

TEST_F(ShareBusy, ATakeDuringARenameKeepsRecordAndCopyTogether) {
    Create("a0");
    Fill("a0", "data", 1000);
    std::string name = "a0";
    int round = 0;
    for (int delay : kDelaysMillis) {
        SCOPED_TRACE(delay);
        const std::string next = "a" + std::to_string(++round);
        auto replies = Race(kSnapshotApi, "create", "{\"name\": " + Quote(name) + "}", kShareApi, "set",
                            "{\"name\": " + Quote(name) + ", \"shareinfo\": {\"name\": " + Quote(next) +
                                ", \"vol_path\": \"/volume1\"}}",
                            delay);
        if (!Succeeded(replies.second)) {
            EXPECT_EQ(Code(replies.second), 3330) << replies.second.toStyledString();
        }
        if (Succeeded(replies.second)) name = next;
        ExpectOneTrueState();
    }
    // Every snapshot follows the folder to its last name.
    EXPECT_EQ(Column("SELECT name FROM snapshots WHERE share = ?1", name).size(),
              Column("SELECT name FROM snapshots").size());
}

TEST_F(ShareBusy, TwoTakesAtOnceNeverShareAName) {
    Create("docs");
    Fill("docs", "data", 100);
    const auto state = Files("/volume1/docs");
    std::set<std::string> taken;
    for (int repeat = 0; repeat < 2; ++repeat)
        for (int delay : {0, 0, 1, 2, 5}) {
            auto replies = Race(kSnapshotApi, "create", "{\"name\": \"docs\"}", kSnapshotApi, "create",
                                "{\"name\": \"docs\"}", delay);
            for (const Json::Value* reply : {&replies.first, &replies.second}) {
                if (!Succeeded(*reply)) {
                    EXPECT_EQ(Code(*reply), 3330) << reply->toStyledString();
                    continue;
                }
                EXPECT_TRUE(taken.insert((*reply)["data"].asString()).second)
                    << "a name given twice: " << (*reply)["data"].asString();
            }
        }
    // Every listed snapshot holds the folder's files.
    for (const std::string& snapshot : taken) EXPECT_EQ(Files("/volume1/@sharesnap/docs/" + snapshot), state) << snapshot;
    EXPECT_EQ(Column("SELECT name FROM snapshots WHERE share = 'docs'").size(), taken.size());
    ExpectOneTrueState();
}

}  // namespace
