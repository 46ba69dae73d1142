// ORVE.Core.Share delete: the names left out, the platform deletion with its
// records and directories, the result of several names and the error codes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "module_test_util.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

const char kDeleteWorld[] = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824, "external": "usb"}
  ],
  "orveinfo": {"userHomeEnable": "yes"},
  "mounts": [{"path": "/volume1/media/disk", "fs": "ext4"}],
  "shares": [
    {"name": "plain", "volume": "/volume1",
     "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00"}],
     "schedule": {"enabled": true, "schedule": {"hour": 3}},
     "retention": {"enabled": true, "keep_daily": 7},
     "recycle_bin": {"enabled": true}},
    {"name": "other", "volume": "/volume1"},
    {"name": "homes", "volume": "/volume1"},
    {"name": "media", "volume": "/volume1"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret-1", "mounted": true}},
    {"name": "usbone", "volume": "/volumeUSB1", "external": "usb"},
    {"name": "sdone", "volume": "/volumeUSB1", "external": "sd"}
  ]
})";

Json::Value Delete(const Json::Value& params) { return Serve(&ShareHandler::DeleteShare, params); }
Json::Value Delete(const char* params) { return Delete(Parse(params)); }

bool Exists(const TestRoot& root, const std::string& systemPath) {
    struct stat st;
    return lstat(root.Real(systemPath).c_str(), &st) == 0;
}

// The number of rows a query of the world's records counts.
long long Count(const TestRoot& root, const std::string& sql) {
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(root.Real("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

bool HasShare(const TestRoot& root, const std::string& name) {
    return Count(root, "SELECT count(*) FROM shares WHERE name = '" + name + "'") == 1;
}

TEST(DeleteShare, RemovesTheFolderWithItsRecordsAndData) {
    TestRoot root{std::string(kDeleteWorld)};
    root.WriteFile("/volume1/plain/doc.txt", "data");
    root.WriteFile("/volume1/plain/#recycle/old.txt", "old");
    ASSERT_TRUE(Exists(root, "/volume1/@sharesnap/plain/GMT+00-2026.01.01-00.00.00"));
    ASSERT_EQ(Count(root, "SELECT count(*) FROM sched_tasks"), 1);

    const Json::Value body = Delete(R"({"name": "plain"})");
    EXPECT_EQ(body, Parse(R"({"success": true})"));
    EXPECT_FALSE(HasShare(root, "plain"));
    EXPECT_FALSE(Exists(root, "/volume1/plain"));
    EXPECT_FALSE(Exists(root, "/volume1/@sharesnap/plain"));
    for (const char* table : {"snapshots", "snapconf", "retention"})
        EXPECT_EQ(Count(root, std::string("SELECT count(*) FROM ") + table + " WHERE " +
                                  (std::string(table) == "retention" ? "name" : "share") + " = 'plain'"),
                  0)
            << table;
    EXPECT_EQ(Count(root, "SELECT count(*) FROM sched_tasks"), 0);
    EXPECT_TRUE(HasShare(root, "other"));
    EXPECT_EQ(orve_standin::ServiceReloads(8), 1);
}

TEST(DeleteShare, EncryptedFolderLosesItsDataDirectoryToo) {
    TestRoot root{std::string(kDeleteWorld)};
    ASSERT_TRUE(Exists(root, "/volume1/@vault@"));
    EXPECT_TRUE(Delete(R"({"name": ["vault"]})")["success"].asBool());
    EXPECT_FALSE(Exists(root, "/volume1/@vault@"));
    EXPECT_FALSE(Exists(root, "/volume1/vault"));
}

TEST(DeleteShare, NeverCrossesAMountPointOrALink) {
    TestRoot root{std::string(kDeleteWorld)};
    root.WriteFile("/volume1/media/film.mkv", "film");
    root.WriteFile("/volume1/media/disk/keep.txt", "mounted data");
    root.WriteFile("/volume1/other/target.txt", "outside");
    ASSERT_EQ(symlink(root.Real("/volume1/other").c_str(), root.Real("/volume1/media/link").c_str()), 0);

    EXPECT_TRUE(Delete(R"({"name": "media"})")["success"].asBool());
    EXPECT_FALSE(HasShare(root, "media"));
    EXPECT_FALSE(Exists(root, "/volume1/media/film.mkv"));
    EXPECT_FALSE(Exists(root, "/volume1/media/link"));
    EXPECT_TRUE(Exists(root, "/volume1/media/disk/keep.txt"));
    EXPECT_TRUE(Exists(root, "/volume1/other/target.txt"));
}

TEST(DeleteShare, LeavesOutExternalFoldersAndProtectedHomes) {
    const struct {
        const char* params;
        const char* reply;
        const char* kept;     // folders that must remain
        const char* deleted;  // a folder that must be gone, or ""
    } cases[] = {
        {R"({"name": ["plain", "usbone"]})", R"({"success": true, "data": {"warning_external": ["usbone"]}})",
         "usbone", "plain"},
        {R"({"name": ["plain", "HOMES", "sdone"]})",
         R"({"success": true, "data": {"warning_external": ["sdone"], "warning_homes": ["HOMES"]}})", "homes",
         "plain"},
        // Everything left out: the platform gets an empty list and the warnings stay unsaid.
        {R"({"name": ["usbone", "homes"]})", R"({"success": false, "error": {"code": 3300}})", "usbone", ""},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kDeleteWorld)};
        EXPECT_EQ(Delete(c.params), Parse(c.reply)) << c.params;
        // The platform's deletion ran, with whatever was left in the list.
        EXPECT_EQ(orve_standin::ServiceReloads(8), 1) << c.params;
        EXPECT_TRUE(HasShare(root, c.kept)) << c.params;
        if (*c.deleted) {
            EXPECT_FALSE(HasShare(root, c.deleted)) << c.params;
        }
    }
}

// What validate_delete blocks, delete itself does not refuse.
TEST(DeleteShare, RefusesNoClusterMountedOrFtpRootFolder) {
    TestRoot root{std::string(kDeleteWorld)};
    ASSERT_TRUE(orve_standin::AddShare(Parse(R"({"name": "clus", "volume": "/volume1", "cluster": true})"), nullptr));
    root.WriteFile("/etc/orveinfo.conf",
                   "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"other\"\n");
    EXPECT_EQ(Delete(R"({"name": ["clus", "media", "other"]})"), Parse(R"({"success": true})"));
    for (const char* name : {"clus", "media", "other"}) EXPECT_FALSE(HasShare(root, name)) << name;
}

TEST(DeleteShare, HomesGoesWhenUserHomesAreOff) {
    TestRoot root{std::string(kDeleteWorld)};
    root.WriteFile("/etc/orveinfo.conf", "userHomeEnable=\"no\"\n");
    EXPECT_EQ(Delete(R"({"name": "homes"})"), Parse(R"({"success": true})"));
    EXPECT_FALSE(HasShare(root, "homes"));
}

TEST(DeleteShare, SeveralNamesSucceedWhenOneIsDeleted) {
    const struct {
        const char* params;
        int code;  // 0: success
    } cases[] = {
        {R"({"name": "missing"})", 402},
        {R"({"name": ["missing", "plain"]})", 0},
        {R"({"name": ["plain", "missing", "other"]})", 0},
        {R"({"name": ["missing", "gone"]})", 402},
        // A folder that fails for another reason than its absence (the platform
        // refuses an empty name) is no 402, and fails no request that deletes another.
        {R"({"name": [""]})", 3300},
        {R"({"name": ["", "missing"]})", 402},
        {R"({"name": ["", "plain"]})", 0},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kDeleteWorld)};
        const Json::Value body = Delete(c.params);
        if (c.code == 0) {
            EXPECT_EQ(body, Parse(R"({"success": true})")) << c.params;
        } else {
            EXPECT_EQ(ErrorCode(body), c.code) << c.params;
        }
    }
}

TEST(DeleteShare, EmptyArrayAnswersNullBeforeTheLock) {
    TestRoot root{std::string(kDeleteWorld)};
    root.WriteFile("/tmp/enc.share.lock", "");
    EXPECT_EQ(Delete(R"({"name": []})"), Parse(R"({"success": true})"));
}

TEST(DeleteShare, RefusesNamesThatAreNotTexts) {
    TestRoot root{std::string(kDeleteWorld)};
    Json::Value nul;
    nul["name"] = std::string("plain\0x", 7);
    Json::Value nulInArray;
    nulInArray["name"].append(std::string("plain\0x", 7));
    const Json::Value cases[] = {Parse("{}"),
                                 Parse(R"({"name": 3})"),
                                 Parse(R"({"name": {"a": "plain"}})"),
                                 Parse(R"({"name": [1, 2]})"),
                                 Parse(R"({"name": ["plain", null]})"),
                                 Parse(R"({"name": ["plain", ["other"]]})"),
                                 nul,
                                 nulInArray};
    for (const auto& params : cases) {
        EXPECT_EQ(Delete(params), Parse(R"({"success": false, "error": {"code": 403}})")) << params.toStyledString();
        EXPECT_TRUE(HasShare(root, "plain"));
    }
}

TEST(DeleteShare, PlatformFailuresMapToCodes) {
    const struct {
        const char* fault;
        int error;
        int nth;
        int code;
        const char* log;
    } cases[] = {
        {"QARNCSzListAlloc", 0x0100, 0, 3300, "failed to allocate share name list"},
        {"QARNCMResultAlloc", 0x0100, 0, 3300, nullptr},
        {"ORVEShareDelete", 0x1000, 0, 3300, "ORVEShareDelete failed.[0x1000"},
        {"QARNCMResultGetCoreErrorByIndex", 0x0D00, 0, 3300, "[plain] fatal error for mresult [index=0]."},
        {"QARNCSzListPush", 0x0100, 0, 3300, "failed to push share [plain]"},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kDeleteWorld)};
        orve_test::SyslogClear();
        orve_standin::ArmFault(c.fault, c.error, c.nth);
        EXPECT_EQ(Delete(R"({"name": "plain"})"), Parse(R"({"success": false, "error": {"code": )" +
                                                        std::to_string(c.code) + "}}"))
            << c.fault;
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << c.fault << "\n" << orve_test::SyslogDump();
        }
    }
}

TEST(DeleteShare, LockRefusedAnswers3328) {
    TestRoot root{std::string(kDeleteWorld)};
    root.WriteFile("/tmp/enc.share.lock", "");
    orve_test::SyslogClear();
    const Json::Value body = Delete(R"({"name": "plain"})");
    EXPECT_EQ(ErrorCode(body), 3328);
    EXPECT_TRUE(orve_test::SyslogContains("ExLock failed."));
    EXPECT_TRUE(HasShare(root, "plain"));
}

}  // namespace
