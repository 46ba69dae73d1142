// Locking and unlocking encrypted folders: the lock preview, encrypt, both
// decrypts, their error maps and what they leave in the world.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "json_text.h"
#include "module_test_util.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "share_crypto_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

const char kWorld[] = R"JSON({
  "encryption": {"kdf_iterations": 1000},
  "services": {
    "mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["vault"]},
    "indexd": {"enabled": true, "controllable": true, "uses": ["vault"]},
    "backupd": {"enabled": false, "controllable": true, "display": "Backup", "uses": ["vault"]},
    "syncd": {"enabled": true, "controllable": false, "display": "Sync", "uses": ["vault"]}
  },
  "feasibility": [
    {"operation": 28, "mode": "hard", "name": "vault", "result": 1, "findings": ["held by sync"]},
    {"operation": 28, "mode": "soft", "name": "vault", "result": 1, "findings": ["s1", "s2"]}
  ],
  "shares": [
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault pass", "mounted": true}},
    {"name": "open", "volume": "/volume1", "encrypted": {"password": "open pass", "mounted": true}},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "locked pass", "mounted": false}},
    {"name": "plain", "volume": "/volume1"}
  ]
})JSON";

const char kCrypto[] = "ORVE.Core.Share.Crypto";
const char kCryptoFile[] = "ORVE.Core.Share.CryptoFile";

Json::Value Call(void (ShareCryptoHandler::*method)(), const std::string& params, const char* api = kCrypto) {
    return orve_test::Serve(method, Parse(params), api);
}

bool Locked(const char* name) {
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) < 0) return false;
    bool locked = share->fStatus & ORVESHARE_STATUS_UNMOUNTED;
    ORVEShareFree(share);
    return locked;
}

// An uploaded file in the host's upload directory; its system path.
std::string Upload(const TestRoot& root, const std::string& name, const std::string& content) {
    const std::string path = std::string(ORVE::UploadDirectory()) + "/" + name;
    root.WriteFile(path, content);
    return path;
}

// A key file of `password` written by the platform into the upload directory.
std::string UploadKeyFile(const TestRoot& root, const std::string& name, const char* password) {
    const std::string path = Upload(root, name + ".placeholder", "");
    const std::string keyFile = std::string(ORVE::UploadDirectory()) + "/" + name;
    EXPECT_EQ(ORVEShareEncKeyFileWrite(keyFile.c_str(), ORVEShareEncExportKeySaltGet(), password), 0);
    return keyFile;
}

TEST(CryptoPreview, ListsPausedServicesAndBothKindsOfFindings) {
    TestRoot root{std::string(kWorld)};
    // The second display name (mediad's) cannot be read: it is listed by its id.
    orve_standin::ArmFault("QARNServicecfgDisplayNameGet", 0x0D00, 2);
    Json::Value body = Call(&ShareCryptoHandler::PreActionUnmountShare, R"({"name": "vault"})");
    EXPECT_EQ(JsonText::ToString(body["data"]),
              R"({"hard":{"vault":["held by sync"]},"soft":{"vault":["s1","s2"]},)"
              R"("warning_pause_service":["indexd","mediad"]})");
    EXPECT_TRUE(orve_test::SyslogContains("Failed to get display name of [mediad][0x0D00")) << orve_test::SyslogDump();
    const Json::Value calls = orve_standin::FeasibilityCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(JsonText::ToString(calls[1]), R"({"args":["vault"],"mode":2,"operation":28})");
    EXPECT_FALSE(Locked("vault"));
}

TEST(CryptoPreview, NothingFoundAnswersNull) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Call(&ShareCryptoHandler::PreActionUnmountShare, R"({"name": "open"})");
    EXPECT_TRUE(body["success"].asBool());
    EXPECT_TRUE(body["data"].isNull());
}

TEST(CryptoPreview, FailuresAnswer3300) {
    struct Row {
        const char* params;
        const char* fault;
        int nth;
    } rows[] = {
        {R"({})", nullptr, 0},
        {R"({"name": 5})", nullptr, 0},
        {R"({"name": "vault\u0000x"})", nullptr, 0},
        {R"({"name": "vault"})", "QARNCSzListAlloc", 1},
        {R"({"name": "vault"})", "ORVEServiceResourceReverseTraversal", 0},
        {R"({"name": "vault"})", "QARNCSzListAlloc", 2},
        {R"({"name": "vault"})", "ORVEFeasibilityCheck", 1},
        {R"({"name": "vault"})", "ORVEFeasibilityCheck", 2},
    };
    for (const auto& row : rows) {
        TestRoot root{std::string(kWorld)};
        if (row.fault) orve_standin::ArmFault(row.fault, 0x0100, row.nth);
        Json::Value body = Call(&ShareCryptoHandler::PreActionUnmountShare, row.params);
        EXPECT_EQ(ErrorCode(body), 3300) << row.params << " " << (row.fault ? row.fault : "");
        EXPECT_TRUE(body["error"]["errors"].isNull());
    }
}

TEST(CryptoEncrypt, LocksAfterTheHardCheckOnly) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Call(&ShareCryptoHandler::UnmountShare, R"({"name": "open"})");
    EXPECT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    EXPECT_TRUE(Locked("open"));
    const Json::Value calls = orve_standin::FeasibilityCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(JsonText::ToString(calls[0]), R"({"args":["open"],"mode":1,"operation":28})");
}

TEST(CryptoEncrypt, ErrorMap) {
    struct Row {
        const char* params;
        const char* fault;
        int error;
        int code;
        const char* logged;  // null: nothing logged
    } rows[] = {
        {R"({})", nullptr, 0, 3300, nullptr},
        {R"({"name": ["open"]})", nullptr, 0, 3300, nullptr},
        {R"({"name": "vault"})", nullptr, 0, 3300, "umount stoped by share umount feasibility check"},
        {R"({"name": "open"})", "ORVEFeasibilityCheck", 0x0100, 3300, "fail to do share umount feasibility check"},
        {R"({"name": "open"})", "QARNCSzListAlloc", 0x0100, 3300, nullptr},
        {R"({"name": "nosuch"})", nullptr, 0, 402, nullptr},
        {R"({"name": "plain"})", nullptr, 0, 3303, "Error: share [plain] is not encryption share.\n"},
        {R"({"name": "open"})", "ORVEShareEncShareUnmount", 0x1400, 402, nullptr},
        {R"({"name": "open"})", "ORVEShareEncShareUnmount", 0xE800, 3303, "is not encryption share"},
        {R"({"name": "open"})", "ORVEShareEncShareUnmount", 0xE700, 3300, nullptr},
    };
    for (const auto& row : rows) {
        TestRoot root{std::string(kWorld)};
        if (row.fault) orve_standin::ArmFault(row.fault, row.error);
        orve_test::SyslogClear();
        Json::Value body = Call(&ShareCryptoHandler::UnmountShare, row.params);
        EXPECT_EQ(ErrorCode(body), row.code) << row.params << " " << (row.fault ? row.fault : "");
        if (row.logged)
            EXPECT_TRUE(orve_test::SyslogContains(row.logged)) << orve_test::SyslogDump();
        else
            EXPECT_TRUE(orve_test::SyslogLines().empty()) << orve_test::SyslogDump();
        EXPECT_FALSE(Locked("open"));
        EXPECT_FALSE(Locked("vault"));
    }
}

TEST(CryptoEncrypt, RefusedWhileTheEncryptionLockFileExists) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/tmp/enc.share.lock", "");
    ServerFormHandler::TakeFormErrInfo();
    Json::Value body = Call(&ShareCryptoHandler::UnmountShare, R"({"name": "open"})");
    EXPECT_EQ(ErrorCode(body), 3328);
    EXPECT_EQ(JsonText::ToString(ServerFormHandler::TakeFormErrInfo()),
              R"({"key":"error_apply_occupied","section":"common"})");
    EXPECT_FALSE(Locked("open"));
    EXPECT_EQ(orve_standin::FeasibilityCalls().size(), 0u);
}

TEST(CryptoDecrypt, UnlocksWithThePasswordAndIndexesTheFolder) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Call(&ShareCryptoHandler::MountShareByPassword, R"({"name": "locked", "password": "locked pass"})");
    EXPECT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    EXPECT_FALSE(Locked("locked"));
    EXPECT_EQ(JsonText::ToString(orve_standin::IndexAdds()), R"([{"kind":3,"path":"/volume1/locked"}])");
}

TEST(CryptoDecrypt, ErrorMap) {
    struct Row {
        const char* params;
        const char* fault;
        int error;
        int code;
        bool unlocked;  // the folder ends unlocked
    } rows[] = {
        {R"({"name": "locked"})", nullptr, 0, 3300, false},
        {R"({"password": "locked pass"})", nullptr, 0, 3300, false},
        {R"({"name": "locked", "password": 7})", nullptr, 0, 3300, false},
        {R"({"name": "locked", "password": "locked pass\u0000"})", nullptr, 0, 3300, false},
        {R"({"name": "locked", "password": "wrong"})", nullptr, 0, 3308, false},
        {R"({"name": "nosuch", "password": "x"})", nullptr, 0, 402, false},
        {R"({"name": "plain", "password": "x"})", nullptr, 0, 3300, false},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareEncShareMount", 0x1B00, 3308, false},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareEncShareMount", 0xA800, 3308, false},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareEncShareMount", 0xE700, 3322, false},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareEncShareMount", 0x1400, 402, false},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareEncShareMount", 0x0D00, 3300, false},
        // The record cannot be loaded after the unlock: an error, the folder unlocked, not indexed.
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareGet", 0x1400, 402, true},
        {R"({"name": "locked", "password": "locked pass"})", "ORVEShareGet", 0x1000, 3300, true},
    };
    for (const auto& row : rows) {
        TestRoot root{std::string(kWorld)};
        if (row.fault) orve_standin::ArmFault(row.fault, row.error);
        Json::Value body = Call(&ShareCryptoHandler::MountShareByPassword, row.params);
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(body), row.code) << row.params << " " << (row.fault ? row.fault : "");
        EXPECT_EQ(!Locked("locked"), row.unlocked) << row.params;
        EXPECT_EQ(orve_standin::IndexAdds().size(), 0u);
    }
}

TEST(CryptoDecrypt, RefusedWhileTheEncryptionLockFileExists) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/tmp/enc.share.lock", "");
    Json::Value body = Call(&ShareCryptoHandler::MountShareByPassword, R"({"name": "locked", "password": "locked pass"})");
    EXPECT_EQ(ErrorCode(body), 3328);
    EXPECT_TRUE(Locked("locked"));
    Json::Value params;
    params["name"] = "locked";
    params["password_file_tmp"] = UploadKeyFile(root, "k.key", "locked pass");
    body = orve_test::Serve(&ShareCryptoHandler::MountShareByFile, params, kCryptoFile);
    EXPECT_EQ(ErrorCode(body), 3328);
    EXPECT_TRUE(Locked("locked"));
}

TEST(CryptoFileDecrypt, UnlocksWithAnUploadedKeyFileAndLeavesTheFile) {
    TestRoot root{std::string(kWorld)};
    Json::Value params;
    params["name"] = "locked";
    params["password_file_tmp"] = UploadKeyFile(root, "k.key", "locked pass");
    const std::string real = root.Real(params["password_file_tmp"].asString());
    struct stat before, after;
    ASSERT_EQ(stat(real.c_str(), &before), 0);
    Json::Value body = orve_test::Serve(&ShareCryptoHandler::MountShareByFile, params, kCryptoFile);
    EXPECT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    EXPECT_FALSE(Locked("locked"));
    EXPECT_EQ(orve_standin::IndexAdds().size(), 1u);
    ASSERT_EQ(stat(real.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST(CryptoFileDecrypt, ErrorMap) {
    struct Row {
        const char* what;
        const char* name;    // null: absent
        const char* keyFile; // "good", "bad", "link", "outside", "dir", "nul", "number" or null
        const char* fault;
        int error;
        int code;
    } rows[] = {
        {"no key file", "locked", nullptr, nullptr, 0, 403},
        {"no name", nullptr, "good", nullptr, 0, 403},
        {"key file of another type", "locked", "number", nullptr, 0, 403},
        {"key file with a NUL", "locked", "nul", nullptr, 0, 403},
        {"a file outside the upload directory", "locked", "outside", nullptr, 0, 3300},
        {"a link in the upload directory", "locked", "link", nullptr, 0, 3300},
        {"the upload directory itself", "locked", "dir", nullptr, 0, 3300},
        {"a file that is no key file", "locked", "bad", nullptr, 0, 3326},
        {"the reader refuses with 0xA800", "locked", "good", "ORVEShareEncKeyFileRead", 0xA800, 3326},
        {"the reader fails otherwise", "locked", "good", "ORVEShareEncKeyFileRead", 0x0A00, 3300},
        {"a key file of another password", "locked", "other", nullptr, 0, 3308},
        {"the mount fails with 0xE700", "locked", "good", "ORVEShareEncShareMount", 0xE700, 3322},
        {"a folder that does not exist", "nosuch", "good", nullptr, 0, 402},
    };
    for (const auto& row : rows) {
        TestRoot root{std::string(kWorld)};
        const std::string dir = ORVE::UploadDirectory();
        Json::Value files;
        files["good"] = UploadKeyFile(root, "good.key", "locked pass");
        files["other"] = UploadKeyFile(root, "other.key", "open pass");
        files["bad"] = Upload(root, "bad.key", "locked pass\n");
        root.WriteFile("/tmp/elsewhere.key", "");
        files["outside"] = "/tmp/elsewhere.key";
        ASSERT_EQ(symlink(root.Real(files["good"].asString()).c_str(), root.Real(dir + "/link.key").c_str()), 0);
        files["link"] = dir + "/link.key";
        files["dir"] = dir + "/.";
        files["nul"] = Json::Value(std::string("good.key\0x", 10));
        files["number"] = 5;
        Json::Value params(Json::objectValue);
        if (row.name) params["name"] = row.name;
        if (row.keyFile) params["password_file_tmp"] = files[row.keyFile];
        if (row.fault) orve_standin::ArmFault(row.fault, row.error);
        Json::Value body = orve_test::Serve(&ShareCryptoHandler::MountShareByFile, params, kCryptoFile);
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(body), row.code) << row.what;
        EXPECT_TRUE(Locked("locked")) << row.what;
    }
}

}  // namespace
