// Encrypted folders through orve-webapi: create one, lock, unlock with the password, export
// the key as a download, lock again and unlock with the exported key file as an
// upload, verify; the error maps armed through ORVE_FAULTS; and no password in
// anything the tool printed or left under the root.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_scan.h"
#include "json_text.h"
#include "run_webapi.h"
#include "world_fixture.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::WebapiResult;

const char kWorld[] = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [{"name": "vault", "volume": "/volume1", "encrypted": {"password": "e2e secret one", "mounted": true}},
             {"name": "plain", "volume": "/volume1"}]
})";

const char* const kPasswords[] = {"e2e secret one", "e2e wrong two"};

const char kCrypto[] = "ORVE.Core.Share.Crypto";
const char kCryptoFile[] = "ORVE.Core.Share.CryptoFile";
const char kKey[] = "ORVE.Core.Share.Crypto.Key";



class CryptoAccept : public orve_accept::WorldTest {
protected:
    CryptoAccept() : WorldTest(kWorld) {}

    // Keeps every output for the scan for passwords.
    WebapiResult Run(const std::string& api, const std::string& method, const std::vector<std::string>& args,
                     const Environment& env = {}) {
        WebapiResult result = scratch_.Request(api, 1, method, args, env);
        printed_ += result.out + result.err;
        return result;
    }

    Json::Value Call(const std::string& api, const std::string& method, const std::vector<std::string>& args,
                     const Environment& env = {}) {
        return Reply(Run(api, method, args, env));
    }

    bool Unlocked(const char* name) const { return Exists(std::string("/volume1/") + name); }

    void ExpectNoPasswordLeft() const {
        ASSERT_FALSE(orve_test::FilesUnder(scratch_.root()).empty());
        orve_test::ExpectNoSecretLeft({std::begin(kPasswords), std::end(kPasswords)}, printed_, scratch_.root());
    }

    std::string printed_;
};

TEST_F(CryptoAccept, CreateLockUnlockExportAndUnlockWithTheKeyFile) {
    EXPECT_TRUE(Call("ORVE.Core.Share", "create",
                     {"--params", R"({"name": "made", "shareinfo": {"name": "made", "vol_path": "/volume1",
                                      "encryption": true, "enc_passwd": "e2e secret one"}})"})["success"]
                    .asBool());
    ASSERT_TRUE(Unlocked("made"));
    std::ofstream(scratch_.RealPath("/volume1/made/notes.txt")) << "kept across locks";

    EXPECT_EQ(JsonText::ToString(Call(kCrypto, "validate_encrypt", {"name=made"})), R"({"success":true})");
    EXPECT_EQ(JsonText::ToString(Call(kCrypto, "encrypt", {"name=made"})), R"({"success":true})");
    EXPECT_FALSE(Unlocked("made"));
    EXPECT_EQ(Call(kCrypto, "decrypt", {"name=made", "password=e2e wrong two"})["error"]["code"], 3308);
    EXPECT_FALSE(Unlocked("made"));
    EXPECT_TRUE(Call(kCrypto, "decrypt", {"name=made", "password=e2e secret one"})["success"].asBool());
    EXPECT_TRUE(Unlocked("made"));

    const WebapiResult exported = Run(kKey, "export", {"name=made", "password=e2e secret one"});
    ASSERT_EQ(exported.exitStatus, 0) << Describe(exported);
    const std::string head =
        "Content-Type:application/octet-stream\n"
        "Content-Disposition:inline; filename=\"made.key\";filename*=utf-8''made.key\n\n";
    ASSERT_EQ(exported.out.compare(0, head.size(), head), 0) << Describe(exported);
    const std::string keyFile = scratch_.WriteLocalFile("made.key", exported.out.substr(head.size()));
    // Nothing is left in /tmp besides the handlers' lock file.
    EXPECT_EQ(orve_test::FilesUnder(scratch_.RealPath("/tmp")),
              std::vector<std::string>{scratch_.RealPath("/tmp/sharelock")});

    EXPECT_TRUE(Call(kCrypto, "encrypt", {"name=made"})["success"].asBool());
    EXPECT_FALSE(Unlocked("made"));
    EXPECT_TRUE(Call(kCryptoFile, "decrypt", {"name=made", "--upload", "password_file_tmp=" + keyFile})["success"]
                    .asBool());
    EXPECT_TRUE(Unlocked("made"));
    EXPECT_EQ(orve_test::ReadFileBytes(scratch_.RealPath("/volume1/made/notes.txt")), "kept across locks");

    EXPECT_EQ(JsonText::ToString(Call(kKey, "verify", {"name=made", "password=e2e secret one"})),
              R"({"success":true})");
    EXPECT_EQ(Call(kKey, "verify", {"name=made", "password=e2e wrong two"})["error"]["code"], 3308);
    ExpectNoPasswordLeft();
}

TEST_F(CryptoAccept, ErrorMapsThroughFaults) {
    const std::string keyFile = scratch_.WriteLocalFile("bad.key", "not a key file\n");
    struct Row {
        const char* api;
        const char* method;
        std::vector<std::string> args;
        const char* faults;
        int code;
    } rows[] = {
        {kCrypto, "validate_encrypt", {}, "", 3300},
        {kCrypto, "encrypt", {"name=nosuch"}, "", 402},
        {kCrypto, "encrypt", {"name=plain"}, "", 3303},
        {kCrypto, "encrypt", {"name=vault"}, "ORVEShareEncShareUnmount=0xE800", 3303},
        {kCrypto, "encrypt", {"name=vault"}, "ORVEFeasibilityCheck=0x0D00", 3300},
        {kCrypto, "decrypt", {"name=vault"}, "", 3300},
        {kCrypto, "decrypt", {"name=vault", "password=e2e secret one"}, "ORVEShareEncShareMount=0xE700", 3322},
        {kCrypto, "decrypt", {"name=vault", "password=e2e secret one"}, "ORVEShareEncShareMount=0xA800", 3308},
        {kCrypto, "decrypt", {"name=vault", "password=e2e secret one"}, "ORVEShareGet=0x1400", 402},
        {kCryptoFile, "decrypt", {"name=vault"}, "", 403},
        {kCryptoFile, "decrypt", {"name=vault", "password_file_tmp=/etc/orveinfo.conf"}, "", 3300},
        {kCryptoFile, "decrypt", {"name=vault", "--upload", "password_file_tmp=" + keyFile}, "", 3326},
        {kCryptoFile, "decrypt", {"name=vault", "--upload", "password_file_tmp=" + keyFile},
         "ORVEShareEncKeyFileRead=0x0A00", 3300},
        {kKey, "export", {"name=vault"}, "", 403},
        {kKey, "export", {"name=vault", "password=e2e wrong two"}, "", 3308},
        {kKey, "export", {"name=nosuch", "password=e2e secret one"}, "", 402},
        {kKey, "export", {"name=vault", "password=e2e secret one"}, "ORVEShareEncKeyFileWrite=0x0A00", 3300},
        {kKey, "export", {"name=vault", "password=e2e secret one"}, "OrveCgiURLEncode=0x0D00", 3300},
        {kKey, "verify", {"name=vault", "password=e2e secret one"}, "ORVEShareEncKeyVerify=0x1B00", 3308},
        {kKey, "verify", {"name=vault", "password=e2e secret one"}, "ORVEShareEncKeyVerify=0x1000", 3300},
    };
    for (const auto& row : rows) {
        Environment env;
        if (*row.faults) env.push_back({"ORVE_FAULTS", row.faults});
        const Json::Value reply = Call(row.api, row.method, row.args, env);
        EXPECT_EQ(reply["error"]["code"], row.code) << row.api << " " << row.method << " " << row.faults;
        EXPECT_TRUE(Unlocked("vault")) << row.method;
    }
    ExpectNoPasswordLeft();
}

TEST_F(CryptoAccept, TheEncryptionLockFileRefusesLockAndUnlock) {
    std::ofstream(scratch_.RealPath("/tmp/enc.share.lock")).put('\n');
    const Json::Value reply = Call(kCrypto, "encrypt", {"name=vault"});
    EXPECT_EQ(JsonText::ToString(reply["error"]),
              R"({"code":3328,"errors":{"key":"error_apply_occupied","section":"common"}})");
    EXPECT_TRUE(Unlocked("vault"));
    EXPECT_EQ(Call(kCrypto, "decrypt", {"name=vault", "password=e2e secret one"})["error"]["code"], 3328);
}

}  // namespace
