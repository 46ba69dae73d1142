// Encrypted folders of the stand-in platform: lock and unlock with a password
// or a key file's key, the key files themselves, the password check, the file
// index and URL encoding.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "file_scan.h"
#include "json_text.h"
#include "orve_cgi.h"
#include "orve_feasibility.h"
#include "orve_index.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::ReadFileBytes;
using orve_test::TestRoot;

const char kWorld[] = R"JSON({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault pass", "mounted": true}},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "locked pass", "mounted": false}},
    {"name": "twin", "volume": "/volume1", "encrypted": {"password": "locked pass", "mounted": false}},
    {"name": "plain", "volume": "/volume1"}
  ]
})JSON";

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

unsigned int Status(const char* name) {
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) < 0) return ~0u;
    unsigned int status = share->fStatus;
    ORVEShareFree(share);
    return status;
}

bool Locked(const char* name) { return Status(name) & ORVESHARE_STATUS_UNMOUNTED; }

// The key of a key file written for `secret`.
std::string KeyFileKey(const TestRoot& root, const char* secret) {
    const std::string path = "/tmp/key-" + std::to_string(getpid()) + "-" + std::to_string(rand());
    if (ORVEShareEncKeyFileWrite(path.c_str(), ORVEShareEncExportKeySaltGet(), secret) < 0) return "";
    char buf[4096] = {};
    int read = ORVEShareEncKeyFileRead(path.c_str(), ORVEShareEncExportKeySaltGet(), buf, sizeof(buf));
    unlink(root.Real(path).c_str());
    return read < 0 ? "" : buf;
}

TEST(ShareEnc, UnlockAndLockMoveTheFilesAndKeepTheState) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/@locked@/notes.txt", "kept");
    ASSERT_TRUE(Locked("locked"));
    EXPECT_FALSE(Exists(root.Real("/volume1/locked")));

    EXPECT_EQ(ORVEShareEncShareMount("locked", "wrong"), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1B00);
    EXPECT_TRUE(Locked("locked"));

    ASSERT_EQ(ORVEShareEncShareMount("LOCKED", "locked pass"), 0);
    EXPECT_FALSE(Locked("locked"));
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/locked/notes.txt")), "kept");
    EXPECT_TRUE(Exists(root.Real("/volume1/@locked@")));
    // Unlocking an unlocked folder checks the key and changes nothing.
    EXPECT_EQ(ORVEShareEncShareMount("locked", "locked pass"), 0);
    EXPECT_EQ(ORVEShareEncShareMount("locked", "wrong"), -1);

    root.WriteFile("/volume1/locked/new.txt", "written while unlocked");
    ASSERT_EQ(ORVEShareEncShareUnmount("locked"), 0);
    EXPECT_TRUE(Locked("locked"));
    EXPECT_FALSE(Exists(root.Real("/volume1/locked")));
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/@locked@/new.txt")), "written while unlocked");
    EXPECT_EQ(ORVEShareEncShareUnmount("locked"), 0);
    EXPECT_TRUE(Locked("locked"));
    EXPECT_EQ(Status("locked") & ~ORVESHARE_STATUS_UNMOUNTED, ORVESHARE_STATUS_ENCRYPTED);
}

TEST(ShareEnc, RefusalsCarryTheirPlatformNumbers) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/twin/squatter", "in the way");
    const std::string token = KeyFileKey(root, "other pass");
    struct Row {
        const char* what;
        std::function<int()> call;
        int error;
    } rows[] = {
        {"mount of a missing folder", [] { return ORVEShareEncShareMount("nosuch", "x"); }, 0x1400},
        {"mount of a plain folder", [] { return ORVEShareEncShareMount("plain", "x"); }, 0xE800},
        {"mount without key", [] { return ORVEShareEncShareMount("locked", nullptr); }, 0x0D00},
        {"mount with a wrong key", [&] { return ORVEShareEncShareMount("locked", token.c_str()); }, 0xA800},
        {"mount over a taken place", [] { return ORVEShareEncShareMount("twin", "locked pass"); }, 0xE700},
        {"unmount of a missing folder", [] { return ORVEShareEncShareUnmount("nosuch"); }, 0x1400},
        {"unmount of a plain folder", [] { return ORVEShareEncShareUnmount("plain"); }, 0xE800},
        {"verify of a plain folder", [] {
             ORVESHARE plain{};
             plain.szName = const_cast<char*>("plain");
             return ORVEShareEncKeyVerify(&plain, "x");
         }, 0xE800},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), -1) << row.what;
        EXPECT_EQ(QARNCErrGet(), row.error) << row.what;
    }
    EXPECT_TRUE(Locked("twin"));
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/twin/squatter")), "in the way");
}

TEST(ShareEnc, AKeyFileHoldsATokenOfThePasswordThatUnlocksAsThePasswordDoes) {
    TestRoot root{std::string(kWorld)};
    const std::string token = KeyFileKey(root, "locked pass");
    ASSERT_EQ(token.rfind("ORVEKEY1:", 0), 0u) << token;
    EXPECT_EQ(token.find("locked pass"), std::string::npos);
    // The token depends on the password and the salt only: the same for every
    // folder and every write, and the writer takes a token as it takes a password.
    EXPECT_EQ(KeyFileKey(root, "locked pass"), token);
    EXPECT_EQ(KeyFileKey(root, token.c_str()), token);
    EXPECT_NE(KeyFileKey(root, "locked pasS"), token);

    ASSERT_EQ(ORVEShareEncShareMount("twin", token.c_str()), 0);
    EXPECT_FALSE(Locked("twin"));
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("locked", &share), 0);
    EXPECT_EQ(ORVEShareEncKeyVerify(share, token.c_str()), 0);
    EXPECT_EQ(ORVEShareEncKeyVerify(share, "locked pass"), 0);
    EXPECT_EQ(ORVEShareEncKeyVerify(share, "vault pass"), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1B00);
    ORVEShareFree(share);
}

TEST(ShareEnc, KeyFilesAreCreatedPrivateAndNewAndReadOnlyWhenTheyAreKeyFiles) {
    TestRoot root{std::string(kWorld)};
    const char* salt = ORVEShareEncExportKeySaltGet();
    ASSERT_NE(salt, nullptr);
    ASSERT_EQ(ORVEShareEncKeyFileWrite("/tmp/k1", salt, "locked pass"), 0);
    struct stat st;
    ASSERT_EQ(stat(root.Real("/tmp/k1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(root.Real("/tmp/k1")).find("locked pass"), std::string::npos);
    // Never over an existing file or through a link.
    EXPECT_EQ(ORVEShareEncKeyFileWrite("/tmp/k1", salt, "locked pass"), -1);
    EXPECT_EQ(QARNCErrGet(), 0xE700);
    root.WriteFile("/tmp/target", "");
    ASSERT_EQ(symlink(root.Real("/tmp/target").c_str(), root.Real("/tmp/link").c_str()), 0);
    EXPECT_EQ(ORVEShareEncKeyFileWrite("/tmp/link", salt, "locked pass"), -1);
    EXPECT_EQ(ReadFileBytes(root.Real("/tmp/target")), "");

    ASSERT_EQ(symlink(root.Real("/tmp/k1").c_str(), root.Real("/tmp/link-to-key").c_str()), 0);
    root.WriteFile("/tmp/notakey", "ORVEKEY1:00\n");
    root.WriteFile("/tmp/huge", std::string(5000, 'x'));
    char buf[4096];
    for (const char* path : {"/tmp/link-to-key", "/tmp/notakey", "/tmp/huge", "/tmp/missing", "/tmp"}) {
        EXPECT_EQ(ORVEShareEncKeyFileRead(path, salt, buf, sizeof(buf)), -1) << path;
        EXPECT_EQ(QARNCErrGet(), 0xA800) << path;
    }
    EXPECT_EQ(ORVEShareEncKeyFileRead("/tmp/k1", "another salt", buf, sizeof(buf)), -1);
    EXPECT_EQ(QARNCErrGet(), 0xA800);
    EXPECT_EQ(ORVEShareEncKeyFileRead("/tmp/k1", salt, buf, 20), -1);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    EXPECT_EQ(ORVEShareEncKeyFileRead("/tmp/k1", salt, buf, sizeof(buf)), 0);
}

TEST(ShareEnc, NoPasswordIsStoredAndTheIterationCountIsTheWorlds) {
    TestRoot root{std::string(kWorld)};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Real("/var/orve-standin/world.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pw_iterations, pw_verifier FROM shares WHERE name = 'locked'", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1000);
    EXPECT_EQ(sqlite3_column_bytes(stmt, 1), 64);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(ShareEnc, TheFileIndexRecordsEveryAdd) {
    TestRoot root;
    ASSERT_EQ(QARNOrveIndexAdd("/volume1//secure/", 3), 0);
    EXPECT_EQ(QARNOrveIndexAdd(nullptr, 3), -1);
    EXPECT_EQ(JsonText::ToString(orve_standin::IndexAdds()), R"([{"kind":3,"path":"/volume1/secure"}])");
}

TEST(CgiUrlEncode, EncodesAllButUnreservedBytesWithinTheBuffer) {
    char buf[32];
    ASSERT_EQ(OrveCgiURLEncode("a b\"/\xC3\xA9-_.~", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "a%20b%22%2F%C3%A9-_.~");
    ASSERT_EQ(OrveCgiURLEncode("abc", buf, 4), 0);
    EXPECT_NE(OrveCgiURLEncode("abcd", buf, 4), 0);
    EXPECT_NE(OrveCgiURLEncode("a ", buf, 4), 0);
    EXPECT_STREQ(buf, "");
}

TEST(Feasibility, AListPassedAgainHoldsOnlyTheLatestFindings) {
    TestRoot root{std::string(R"({"feasibility": [
        {"operation": 28, "mode": "hard", "name": "vault", "result": 1, "findings": ["h1"]},
        {"operation": 28, "mode": "soft", "name": "vault", "result": 1, "findings": ["s1", "s2"]}]})")};
    PQARNSZLIST list = QARNCSzListAlloc(2);
    ASSERT_EQ(ORVEFeasibilityCheck(28, 1, &list, "vault", nullptr), 1);
    ASSERT_EQ(ORVEFeasibilityCheck(28, 2, &list, "vault", nullptr), 1);
    ASSERT_EQ(list->nItem, 2);
    EXPECT_STREQ(QARNCSzListGet(list, 0), "s1");
    QARNCSzListFree(list);
}

}  // namespace
