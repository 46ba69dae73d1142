// The key manager's keys that open folders: add by password and by key file,
// and mount, in process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "file_scan.h"
#include "json_text.h"
#include "module_test_util.h"
#include "orve_keystore.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "share_keymanager_handler.h"
#include "stdout_capture.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;
using orve_test::UploadKeyFile;
using H = ShareKeyManagerHandler;

// "alpha" is a plain folder and carries the key store; the other three are encrypted and start
// locked. Each has its own password, so a key tried on the wrong folder cannot pass by chance.
const std::string kWorld = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "alpha", "volume": "/volume1", "uuid": "aaaaaaaa-0000-4000-8000-000000000001"},
    {"name": "one", "volume": "/volume1", "uuid": "11111111-0000-4000-8000-000000000001",
     "encrypted": {"password": "one-pass-1", "mounted": false}},
    {"name": "two", "volume": "/volume1", "uuid": "22222222-0000-4000-8000-000000000002",
     "encrypted": {"password": "two-pass-2", "mounted": false}},
    {"name": "three", "volume": "/volume1", "uuid": "33333333-0000-4000-8000-000000000003",
     "encrypted": {"password": "three-pass-3", "mounted": false}}
  ]
})";

// These repeat the uuids of kWorld and also appear literally in the JSON requests below, so a
// change must be made in all of them.
const char kOne[] = "11111111-0000-4000-8000-000000000001";
const char kTwo[] = "22222222-0000-4000-8000-000000000002";
const char kThree[] = "33333333-0000-4000-8000-000000000003";
const char kPass[] = "store-pass-1";

Json::Value Serve(void (H::*method)(), const Json::Value& params) {
    return orve_test::Serve<H>(method, params, "ORVE.Core.Share.KeyManager.Key");
}

// The cypher is a Json::Value rather than an int so that rows can send negative and 64-bit
// numbers.
Json::Value Add(const char* share, const char* password, const Json::Value& cypher, const char* passphrase = kPass) {
    Json::Value params;
    params["share_name"] = share;
    params["share_password"] = password;
    params["share_cypher"] = cypher;
    params["passphrase"] = passphrase;
    return Serve(&H::KeyAdd, params);
}


// Here the cypher travels as text, unlike in Add: KeyAdd refuses a string with 403, while
// KeyAddByFile parses it.
Json::Value AddByFile(const char* share, const std::string& file, const char* cypher) {
    Json::Value params;
    params["share_name"] = share;
    params["share_password_file_tmp"] = file;
    params["share_cypher"] = cypher;
    params["passphrase"] = kPass;
    return Serve(&H::KeyAddByFile, params);
}

// Loads the store anew on each call, so the checks see what a handler wrote out and not an object
// it still holds. The caller owns the result.
std::unique_ptr<KeyStore> Store() { return std::unique_ptr<KeyStore>(KeyStore::load_instance("/volume1/alpha")); }

// -1 stands for both a missing store and a missing key; it cannot be confused with the accepted
// types 0 and 1.
int CypherOf(const char* uuid) {
    std::unique_ptr<KeyStore> store = Store();
    std::unique_ptr<Key> key(store ? store->find_key(uuid) : nullptr);
    return key ? key->get_cypher_type() : -1;
}

// A failed lookup reads as locked. The status bit is copied out before the share is freed, because
// the record must not be read afterwards.
bool Unlocked(const char* name) {
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) != 0) return false;
    bool unlocked = !(share->fStatus & ORVESHARE_STATUS_UNMOUNTED);
    ORVEShareFree(share);
    return unlocked;
}

TEST(KeyManagerAdd, ProvesTheFolderKeyThenThePassphrase) {
    TestRoot root(kWorld);
    EXPECT_EQ(ErrorCode(Add("one", "one-pass-1", 0)), 3300);  // no store yet
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    // The rows fix the order of the checks: folder, folder password, passphrase. The third row has
    // both secrets wrong and must blame the folder password. The last row sends 2^32, whose low 32
    // bits are 0; cutting it down to an int would turn it into the valid type 0, so it has to be
    // read as -1 and refused.
    const struct {
        const char* share;
        const char* password;
        Json::Value cypher;
        const char* passphrase;
        int code;
        const char* log;
    } kRows[] = {
        {"nosuch", "x", 0, kPass, 3308, "fail to get share: nosuch"},
        {"one", "wrong", 0, kPass, 3308, "password is incorrect: one"},
        {"one", "wrong", 0, "wrong", 3308, "password is incorrect: one"},
        {"one", "one-pass-1", 0, "wrong", 3300, "fail to verify passphrase of keymanager"},
        {"one", "one-pass-1", 2, kPass, 3300, "unknown cypher: 2"},
        {"one", "one-pass-1", -1, kPass, 3300, "unknown cypher: -1"},
        {"one", "one-pass-1", Json::Value(Json::Int64(4294967296LL)), kPass, 3300, "unknown cypher: -1"},
    };
    for (const auto& row : kRows) {
        // Several rows expect the same message, so without clearing, a line from an earlier row
        // could satisfy a later one.
        orve_test::SyslogClear();
        EXPECT_EQ(ErrorCode(Add(row.share, row.password, row.cypher, row.passphrase)), row.code) << row.log;
        EXPECT_TRUE(orve_test::SyslogContains(row.log)) << orve_test::SyslogDump();
    }
    // A refused add must leave the store as it was, whichever check stopped it.
    EXPECT_TRUE(Store()->get_keys().empty());

    ASSERT_TRUE(Add("one", "one-pass-1", 0)["success"].asBool());
    ASSERT_TRUE(Add("two", "two-pass-2", 1)["success"].asBool());
    EXPECT_EQ(CypherOf(kOne), 0);
    EXPECT_EQ(CypherOf(kTwo), 1);
    // The password and passphrase are right, but the folder already has a key: the add is refused
    // and the stored type stays 0 instead of becoming 1.
    EXPECT_EQ(ErrorCode(Add("one", "one-pass-1", 1)), 3300);
    EXPECT_EQ(CypherOf(kOne), 0);
    // The cypher is the string "0" with everything else correct, so the 403 comes from the
    // parameter rule alone.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyAdd, Parse(R"({"share_name": "three", "share_password": "three-pass-3",
        "share_cypher": "0", "passphrase": "store-pass-1"})"))), 403);
}

TEST(KeyManagerAdd, PlatformFailuresAnswerTheirCodes) {
    // The request is valid in each row, so the armed call is the only thing that can make it fail.
    const struct {
        const char* fault;
        int error;
        int code;
        const char* log;
    } kRows[] = {
        {"ORVEShareEncKeyVerify", 0x1B00, 3308, "password is incorrect: one"},
        {"ORVEShareUuidGet", 0x1400, 3300, "fail to get share uuid: one"},
        {"ORVEShareMachineKeyGet", 0x3C00, 3300, "failed to get machine key"},
        {"Key::create_instance", 0x3B00, 3300, "fail to add key to store: one"},
        {"KeyStore::write_cfg", 0x3A00, 3300, "fail to write config"},
        {"KeyStore::has_key", 0x3A00, 3300, nullptr},
    };
    for (const auto& row : kRows) {
        // A fresh root per row keeps a key stored in one row from turning the next add into a
        // duplicate.
        TestRoot root(kWorld);
        ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
        orve_test::SyslogClear();
        // Armed after the store has been set up, so that the fault hits the add and not the
        // preparation.
        orve_standin::ArmFault(row.fault, row.error);
        Json::Value body = Add("one", "one-pass-1", 1);
        orve_standin::ClearFaults();
        // has_key failing reads as "no key yet": the add then succeeds.
        if (std::string(row.fault) == "KeyStore::has_key") {
            EXPECT_TRUE(body["success"].asBool());
            // Skips the checks below, since this row has no log text to look for and does store a
            // key.
            continue;
        }
        EXPECT_EQ(ErrorCode(body), row.code) << row.fault;
        EXPECT_TRUE(orve_test::SyslogContains(row.log)) << row.fault << orve_test::SyslogDump();
        EXPECT_TRUE(Store()->get_keys().empty()) << row.fault;
    }
}

TEST(KeyManagerAdd, UuidFailureLogsTwice) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    orve_test::SyslogClear();
    orve_standin::ArmFault("ORVEShareUuidGet", 0x1400);
    EXPECT_EQ(ErrorCode(Add("one", "one-pass-1", 0)), 3300);
    orve_standin::ClearFaults();
    int lines = 0;
    for (const auto& line : orve_test::SyslogLines())
        if (line.text.find("fail to get share uuid: one") != std::string::npos) ++lines;
    // The count is exact: one failing lookup must leave two lines with this text, so dropping or
    // adding a log call on the way shows up here.
    EXPECT_EQ(lines, 2) << orve_test::SyslogDump();
}

TEST(KeyManagerAddByFile, ReadsTheUploadedKeyFile) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    const std::string one = UploadKeyFile("one", "one-pass-1");
    const std::string two = UploadKeyFile("two", "two-pass-2");
    const std::string three = UploadKeyFile("three", "three-pass-3");
    // The file is well formed but belongs to another folder, which is answered like a wrong typed
    // password.
    EXPECT_EQ(ErrorCode(AddByFile("two", one, "0")), 3308);
    // The text is parsed leniently: " 1" skips the space and gives 1, while "x1" below does not
    // start with a number and gives 0. A parsed "2" is still refused further down as an unknown
    // type.
    ASSERT_TRUE(AddByFile("one", one, " 1")["success"].asBool());
    ASSERT_TRUE(AddByFile("two", two, "x1")["success"].asBool());
    EXPECT_EQ(CypherOf(kOne), 1);
    EXPECT_EQ(CypherOf(kTwo), 0);
    EXPECT_EQ(ErrorCode(AddByFile("three", three, "2")), 3300);
    // The stored key opens the folder.
    ASSERT_TRUE(Serve(&H::KeyMount, Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001",
        "22222222-0000-4000-8000-000000000002"], "passphrase": "store-pass-1"})"))["success"].asBool());
    EXPECT_TRUE(Unlocked("one"));
    EXPECT_TRUE(Unlocked("two"));

    // A file outside the upload directory is never read.
    root.WriteFile("/tmp/elsewhere.key", "x");
    EXPECT_EQ(ErrorCode(AddByFile("three", "/tmp/elsewhere.key", "0")), 3300);
    // Two read errors are told apart: this one has its own answer, 3326, with a log line naming
    // the folder, while the one armed next falls back to 3300.
    orve_standin::ArmFault("ORVEShareEncKeyFileRead", 0xA800);
    orve_test::SyslogClear();
    EXPECT_EQ(ErrorCode(AddByFile("three", three, "0")), 3326);
    EXPECT_TRUE(orve_test::SyslogContains("Error: Share[three] is not exists."));
    orve_standin::ArmFault("ORVEShareEncKeyFileRead", 0x0D00);
    EXPECT_EQ(ErrorCode(AddByFile("three", three, "0")), 3300);
    orve_standin::ClearFaults();
    // The uploaded file of "three" was valid all along, so its absence shows that none of the
    // failed adds stored anything.
    EXPECT_FALSE(Store()->has_key(kThree));
}

// The request lists three folders in a fixed order and is repeated while the stored keys change,
// which shows how a failed unlock and a missing key differ: the first ends the request, the second
// is skipped.
TEST(KeyManagerMount, UnlocksEachFolderFromTheStore) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    ASSERT_TRUE(Add("one", "one-pass-1", 0)["success"].asBool());
    ASSERT_TRUE(Add("three", "three-pass-3", 1)["success"].asBool());
    const Json::Value all = Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001",
        "22222222-0000-4000-8000-000000000002", "33333333-0000-4000-8000-000000000003"], "passphrase": "store-pass-1"})");

    Json::Value wrong = all;
    wrong["passphrase"] = "wrong";
    EXPECT_EQ(ErrorCode(Serve(&H::KeyMount, wrong)), 3344);
    orve_standin::ArmFault("ORVEShareMachineKeyGet", 0x3C00);
    // The passphrase is still wrong here, yet the answer is 3300 and not 3344: a missing machine
    // key counts before the passphrase is judged.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyMount, wrong)), 3300);
    orve_standin::ArmFault("ORVEShareEncShareUuidMapBuild", 0x1000);
    EXPECT_EQ(ErrorCode(Serve(&H::KeyMount, all)), 3300);
    orve_standin::ClearFaults();
    EXPECT_FALSE(Unlocked("one"));
    EXPECT_EQ(ErrorCode(Serve(&H::KeyMount, Parse(R"({"uuid_array": "x", "passphrase": "store-pass-1"})"))), 403);

    // The second folder's unlock fails: the first stays unlocked, the third is not tried.
    orve_standin::ArmFault("ORVEShareEncShareMount", 0xE700, 2);
    ASSERT_TRUE(Add("two", "two-pass-2", 0)["success"].asBool());
    EXPECT_EQ(ErrorCode(Serve(&H::KeyMount, all)), 3300);
    orve_standin::ClearFaults();
    EXPECT_TRUE(Unlocked("one"));
    EXPECT_FALSE(Unlocked("two"));
    EXPECT_FALSE(Unlocked("three"));
    EXPECT_TRUE(orve_test::SyslogContains("fail to mount share: two"));

    // Without the second key: it is logged and skipped, the others unlock.
    ASSERT_TRUE(Serve(&H::KeyDelete, Parse(R"({"uuid_array": ["22222222-0000-4000-8000-000000000002"],
        "passphrase": "store-pass-1"})"))["success"].asBool());
    orve_test::SyslogClear();
    // "one" is still open from the request before; a folder that is already unlocked must not make
    // the request fail.
    ASSERT_TRUE(Serve(&H::KeyMount, all)["success"].asBool());
    EXPECT_TRUE(orve_test::SyslogContains(std::string("no key for ") + kTwo + ", ignore it"));
    EXPECT_TRUE(Unlocked("three"));
    EXPECT_FALSE(Unlocked("two"));
}

TEST(KeyManagerMount, SkipsAKeyThatDoesNotUnwrapWithoutALogLine) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    ASSERT_TRUE(Add("one", "one-pass-1", 0)["success"].asBool());
    orve_test::SyslogClear();
    orve_standin::ArmFault("Key::decrypt", 0x3B00);
    // The request succeeds even though its only folder stays locked, so a successful answer does
    // not prove that each listed folder was opened. A missing key would at least be logged; this
    // case is silent.
    EXPECT_TRUE(Serve(&H::KeyMount, Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001"],
        "passphrase": "store-pass-1"})"))["success"].asBool());
    orve_standin::ClearFaults();
    EXPECT_FALSE(Unlocked("one"));
    EXPECT_TRUE(orve_test::SyslogLines().empty()) << orve_test::SyslogDump();
}

}  // namespace

namespace {

using orve_test::Capture;
using orve_test::Output;

// The download goes to standard output and not into the reply, so both are captured: `out` holds
// the raw bytes, `body` the JSON answer.
Output Export(const Json::Value& params) {
    return Capture([&] { return Serve(&H::KeyExport, params); });
}

// The entry names of a zip archive, by the archive tool's own listing.
std::vector<std::string> ZipEntries(const std::string& zip) {
    // mkstemp writes the chosen name into this array, so it cannot be a const string. The file
    // lies in the host's own "/tmp", not under the test root, and so never shows up in TmpEntries.
    char tmpl[] = "/tmp/orve-zip-XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_EQ(write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    close(fd);
    std::vector<std::string> names;
    // With -Z1 the tool prints one entry name per line. If it cannot read the archive the list
    // comes out empty, and the comparison in the test then fails.
    std::unique_ptr<FILE, int (*)(FILE*)> list(popen((std::string("unzip -Z1 ") + tmpl + " 2>/dev/null").c_str(), "r"),
                                               pclose);
    // fgets keeps the newline, which is cut off below. The test of `list` covers a failed popen,
    // for which pclose is not called either.
    for (char line[512]; list && fgets(line, sizeof(line), list.get());) {
        std::string name = line;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    unlink(tmpl);
    return names;
}

// Compared byte for byte up to the blank line. The tests use sizeof minus 1 to leave out the
// terminating NUL, so the archive starts exactly at that offset.
const char kHeaders[] = "Content-Type:application/octet-stream\nContent-Disposition:inline; filename=\"ExportKey.zip\"\n\n";

// "one" and "two" have stored keys and "three" has none, but `all_` names all three, so a full
// export also covers skipping a folder without a key.
class KeyManagerExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
        ASSERT_TRUE(Add("one", "one-pass-1", 0)["success"].asBool());
        ASSERT_TRUE(Add("two", "two-pass-2", 1)["success"].asBool());
        all_ = Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001",
            "22222222-0000-4000-8000-000000000002", "33333333-0000-4000-8000-000000000003"],
            "passphrase": "store-pass-1"})");
    }
    // The entries of the device's "/tmp" (files and directories, empty ones
    // too), besides the host's upload directory.
    std::vector<std::string> TmpEntries() const {
        std::vector<std::string> entries;
        DIR* dir = opendir(root_.Real("/tmp").c_str());
        if (!dir) return entries;
        // readdir gives no fixed order, so the tests look only at the number of entries or whether
        // there are none.
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "webapi-upload") entries.push_back(name);
        }
        closedir(dir);
        return entries;
    }
    // Built with the fixture object, before SetUp runs, because the store and the keys are created
    // inside this root.
    TestRoot root_{kWorld};
    Json::Value all_;
};

TEST_F(KeyManagerExport, SendsOneArchiveOfKeyFilesAndLeavesNothing) {
    Output output = Export(all_);
    // A download that went out has no JSON answer; text added after the archive would become part
    // of the file the client saves.
    EXPECT_TRUE(output.body.isNull()) << JsonText::ToString(output.body);
    ASSERT_EQ(output.out.compare(0, sizeof(kHeaders) - 1, kHeaders), 0) << output.out.substr(0, 120);
    EXPECT_EQ(ZipEntries(output.out.substr(sizeof(kHeaders) - 1)), (std::vector<std::string>{"one.key", "two.key"}));
    EXPECT_TRUE(TmpEntries().empty());
    EXPECT_EQ(output.out.find("one-pass-1"), std::string::npos);
}

TEST_F(KeyManagerExport, AFolderNamedTwiceIsPackedOnce) {
    Output output = Export(Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001",
        "11111111-0000-4000-8000-000000000001"], "passphrase": "store-pass-1"})"));
    // Entries are named after the folder, so the repeated uuid must be dropped before a second
    // "one.key" is packed.
    EXPECT_EQ(ZipEntries(output.out.substr(sizeof(kHeaders) - 1)), (std::vector<std::string>{"one.key"}));
}

// The download is called ExportKey.zip, but the work files must not use that fixed path: an
// existing directory or archive of that name is neither packed, overwritten nor deleted.
TEST_F(KeyManagerExport, NeverUsesOrRemovesWhatLiesUnderTheFixedNames) {
    root_.WriteFile("/tmp/ExportKey/planted.key", "planted");
    root_.WriteFile("/tmp/ExportKey.zip", "stale archive");
    Output output = Export(all_);
    EXPECT_EQ(ZipEntries(output.out.substr(sizeof(kHeaders) - 1)), (std::vector<std::string>{"one.key", "two.key"}));
    EXPECT_EQ(orve_test::ReadFileBytes(root_.Real("/tmp/ExportKey.zip")), "stale archive");
    EXPECT_EQ(orve_test::ReadFileBytes(root_.Real("/tmp/ExportKey/planted.key")), "planted");
    // Exactly the two planted entries remain, so the export also removed its own work files.
    EXPECT_EQ(TmpEntries().size(), 2u);
}

TEST_F(KeyManagerExport, EveryFailureIsAnsweredAndCleanedUp) {
    // A null `params` stands for the full request in `all_`, and an empty `fault` arms nothing.
    // `nth` picks the call that fails: with 2 in the "key file" row the file of "one" is written
    // before "two" fails, so there is a half-finished directory to clean up. The "passphrase" row
    // has an empty list and must still answer 3344, as the passphrase is checked even when there
    // is nothing to pack.
    const struct {
        const char* name;
        const char* params;
        const char* fault;
        int error;
        int nth;
        int code;
        const char* log;  // nullptr: nothing is logged
    } kRows[] = {
        {"rule", R"({"uuid_array": ["11111111-0000-4000-8000-000000000001"]})", "", 0, 0, 403, nullptr},
        {"passphrase", R"({"uuid_array": [], "passphrase": "wrong"})", "", 0, 0, 3344,
         "fail to verify passphrase of keymanager"},
        {"nothing to send", R"({"uuid_array": ["33333333-0000-4000-8000-000000000003"], "passphrase": "store-pass-1"})",
         "", 0, 0, 3300, "no key for 33333333-0000-4000-8000-000000000003, ignore it"},
        // Without the machine key the store is of no use: answered as no store.
        {"machine key", nullptr, "ORVEShareMachineKeyGet", 0x3C00, 0, 3300, "fail to get keystore"},
        {"uuid map", nullptr, "ORVEShareEncShareUuidMapBuild", 0x1000, 0, 3300, "fail to build uuid map"},
        {"key file", nullptr, "ORVEShareEncKeyFileWrite", 0x0D00, 2, 3300,
         "fail to export key: 22222222-0000-4000-8000-000000000002"},
        {"archive tool", nullptr, "QARNCExec", 0x2200, 2, 3300, "fail to zip export keys"},
    };
    for (const auto& row : kRows) {
        orve_test::SyslogClear();
        if (*row.fault) orve_standin::ArmFault(row.fault, row.error, row.nth);
        Output output = Export(row.params ? Parse(row.params) : all_);
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(output.body), row.code) << row.name;
        if (row.log) {
            EXPECT_TRUE(orve_test::SyslogContains(row.log)) << row.name << orve_test::SyslogDump();
        } else {
            EXPECT_TRUE(orve_test::SyslogLines().empty()) << row.name << orve_test::SyslogDump();
        }
        // No header may go out before the archive is complete; otherwise the error answer would
        // follow the start of a download.
        EXPECT_TRUE(output.out.empty()) << row.name;
        // The rows share one root, so a file left by one failure would also break the rows after
        // it.
        EXPECT_TRUE(TmpEntries().empty()) << row.name;
    }
}

}  // namespace

namespace {

// The key methods with right and wrong folder passwords and passphrases and
// failures on the way: afterwards no log line, reply, download or file under
// the root holds any of them.
TEST(KeyManagerSecrets, KeyMethodsLeaveNoPasswordOrPassphraseBehind) {
    TestRoot root(kWorld);
    // The two wrong values differ so that a leak can be traced: "wrong-pass-7" is sent only as a
    // folder password and "wrong-pass-8" only as the store's passphrase.
    const std::vector<std::string> secrets = {kPass, "one-pass-1", "two-pass-2", "three-pass-3", "wrong-pass-7",
                                              "wrong-pass-8"};
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    orve_test::SyslogClear();
    std::string seen;
    // Gathers the text of each reply for a single search at the end; the downloads are appended to
    // the same string further down.
    auto keep = [&](const Json::Value& body) { seen += JsonText::ToString(body) + "\n"; };
    keep(Add("one", "wrong-pass-7", 0));
    keep(Add("one", "one-pass-1", 0, "wrong-pass-8"));
    keep(Add("one", "one-pass-1", 0));
    keep(Add("one", "one-pass-1", 1));
    keep(Add("two", "two-pass-2", 1));
    const std::string three = UploadKeyFile("three", "three-pass-3");
    // The three uploads cover a file of the wrong folder, a successful add and a second add of a
    // stored key, since refused requests handle the secret too.
    keep(AddByFile("one", three, "0"));
    keep(AddByFile("three", three, "0"));
    keep(AddByFile("three", three, "1"));

    const Json::Value all = Parse(R"({"uuid_array": ["11111111-0000-4000-8000-000000000001",
        "22222222-0000-4000-8000-000000000002", "33333333-0000-4000-8000-000000000003"],
        "passphrase": "store-pass-1"})");
    Json::Value wrong = all;
    wrong["passphrase"] = "wrong-pass-8";
    keep(Serve(&H::KeyMount, wrong));
    // The first pass stops at the second unlock, after one folder was opened; the pass without a
    // fault then goes through the whole list.
    orve_standin::ArmFault("ORVEShareEncShareMount", 0xE700, 2);
    keep(Serve(&H::KeyMount, all));
    orve_standin::ClearFaults();
    keep(Serve(&H::KeyMount, all));
    // Three settings, the empty one arming nothing, times two requests give six exports. Faults
    // are cleared after each, because a wrong passphrase can end the export before the armed call
    // is reached and the fault would carry over.
    for (const char* fault : {"", "QARNCExec", "ORVEShareEncKeyFileWrite"}) {
        for (const Json::Value& params : {wrong, all}) {
            if (*fault) orve_standin::ArmFault(fault, 0x0D00, 2);
            const Output output = Export(params);
            orve_standin::ClearFaults();
            keep(output.body);
            seen += output.out;
        }
    }
    // Searching an empty log would prove nothing. This check, the three stored keys and the file
    // listing below confirm that the steps above really left something to search.
    ASSERT_FALSE(orve_test::SyslogLines().empty());
    ASSERT_EQ(Store()->get_keys().size(), 3u);

    ASSERT_FALSE(orve_test::FilesUnder(root.dir()).empty());
    orve_test::ExpectNoSecretLeft(secrets, seen, root.dir());
}

}  // namespace
