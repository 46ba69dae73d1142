// The key manager through orve-webapi: a store made, proven, changed, moved and
// cloned for a second machine that then opens it; errors from fault points;
// and no secret in any file under the root or in what the tool prints.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file_scan.h"
#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// Both machines know the same folders under the same uuids, as two machines
// sharing a disk do.
const char kWorld[] = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "public", "volume": "/volume1", "uuid": "aaaaaaaa-0000-4000-8000-000000000001"},
    {"name": "keys", "volume": "/volume1", "uuid": "bbbbbbbb-0000-4000-8000-000000000002"},
    {"name": "vault", "volume": "/volume1", "uuid": "cccccccc-0000-4000-8000-000000000003",
     "encrypted": {"password": "vault-pass-1", "mounted": true}, "auto_mount": true}
  ]
})";

const char kStore[] = "ORVE.Core.Share.KeyManager.Store";
const char kKey[] = "ORVE.Core.Share.KeyManager.Key";
const char kMachine[] = "ORVE.Core.Share.KeyManager.MachineKey";
const char kAuto[] = "ORVE.Core.Share.KeyManager.AutoKey";

// One machine: a root of its own and the text its JSON calls printed. What one call leaves for the
// next lives in the root, so the order of calls in a test matters.
class Device {
public:
    // Seeds the root with a plain folder list, since a world is brought in along with a request.
    // Later calls pass no --world, which a seeded root would refuse. EXPECT is used because ASSERT
    // cannot be used in a constructor.
    explicit Device(const char* world = kWorld) {
        std::string fixture = scratch_.WriteLocalFile("world.json", world);
        WebapiResult seeded =
            scratch_.Run({"--world", fixture, "--api", "ORVE.Core.Share", "--version", "1", "--method", "list"});
        EXPECT_EQ(seeded.exitStatus, 0) << Describe(seeded);
    }
    // Always asks for version 1 and keeps both output streams for the search for secrets at the
    // end of a test. An API error is an ordinary result here; the caller checks success or the
    // code.
    Json::Value Call(const char* api, const char* method, const std::string& params = "{}",
                     const orve_accept::Environment& env = {}) {
        WebapiResult result = scratch_.Request(api, 1, method, {"--params", params}, env);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        outputs_ += result.out + result.err;
        return result.reply;
    }
    // A request whose output is not a JSON reply (a download), or that uploads a file.
    WebapiResult Raw(const char* api, const char* method, const std::vector<std::string>& args) {
        // Unlike Call, this does not add to outputs_, so a test that wants these outputs searched
        // for secrets must do it on the returned results.
        WebapiResult result = scratch_.Request(api, 1, method, args);
        EXPECT_EQ(result.exitStatus, 0) << Describe(result);
        return result;
    }
    const Scratch& scratch() const { return scratch_; }
    const std::string& outputs() const { return outputs_; }

private:
    Scratch scratch_;
    std::string outputs_;
};

// A successful reply has no error member; reading it through the const reference yields null, and
// asInt gives 0, so a call that wrongly succeeds never matches an expected code such as 3300.
int Code(const Json::Value& reply) { return reply["error"]["code"].asInt(); }

// Comparing with a whole one-element array checks the location and also that no second store was
// found.
Json::Value Locations(const char* location) {
    Json::Value list(Json::arrayValue);
    list.append(location);
    return list;
}

TEST(KeyManagerAccept, StoreLivesMovesAndIsClonedForASecondMachine) {
    Device first, second;
    ASSERT_TRUE(first.Call(kStore, "init", R"({"share_name": "public", "passphrase": "alpha-pass-1"})")["success"].asBool());
    EXPECT_EQ(first.Call(kStore, "verify", R"({"passphrase": "alpha-pass-1"})")["data"]["store_share"].asString(), "public");
    EXPECT_EQ(Code(first.Call(kStore, "verify", R"({"passphrase": "alpha-pass-2"})")), 3300);
    // The auto-mount key of vault goes into the store, wrapped with the machine key.
    EXPECT_EQ(first.Call(kAuto, "list")["data"]["keys"][0]["share_status"].asString(), "New");
    // No passphrase is passed: wrapping with the machine key is enough to put the key in the
    // store. The status read before and after, New then Existed, shows that this call made the
    // difference.
    ASSERT_TRUE(first.Call(kAuto, "migrate", R"({"overwrite": false})")["success"].asBool());
    EXPECT_EQ(first.Call(kAuto, "list")["data"]["keys"][0]["share_status"].asString(), "Existed");
    Json::Value keys = first.Call(kKey, "list")["data"]["keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["share_name"].asString(), "vault");
    EXPECT_TRUE(keys[0]["auto_mount"].asBool());
    // The description is set here so that it can be looked for on the second machine, where it
    // shows that the clone carries a key's details.
    ASSERT_TRUE(first.Call(kKey, "set", R"({"passphrase": "alpha-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "description": "the vault", "auto_mount": true}]})")
                    ["success"].asBool());

    ASSERT_TRUE(first.Call(kStore, "change_passphrase",
                           R"({"old_passphrase": "alpha-pass-1", "new_passphrase": "alpha-pass-2"})")["success"].asBool());
    // The location is good and the passphrase is the one just replaced, so 3344 stands for the
    // passphrase. The next call swaps the two, with the current passphrase and a folder that does
    // not exist, and gets 3345. Neither attempt may disturb the store, or the real move after them
    // would fail.
    EXPECT_EQ(Code(first.Call(kStore, "change_location",
                              R"({"new_location": "/volume1/keys", "old_passphrase": "alpha-pass-1", "new_passphrase": "b"})")),
              3344);
    EXPECT_EQ(Code(first.Call(kStore, "change_location",
                              R"({"new_location": "/volume1/nowhere", "old_passphrase": "alpha-pass-2", "new_passphrase": "b"})")),
              3345);
    // The move also changes the passphrase, so from here on the store answers to beta-pass-3.
    ASSERT_TRUE(first.Call(kStore, "change_location", R"({"new_location": "/volume1/keys",
        "old_passphrase": "alpha-pass-2", "new_passphrase": "beta-pass-3"})")["success"].asBool());
    EXPECT_EQ(first.Call(kStore, "explore")["data"]["stores"], Locations("/volume1/keys"));
    EXPECT_EQ(first.Call(kStore, "get")["data"]["keystore_path"].asString(), "/volume1/keys");

    // The second machine's uuid and public key; a clone for it in "public".
    Json::Value machine = second.Call(kMachine, "get")["data"];
    // A missing member would read as null and be copied into the clone request, so the test stops
    // here rather than failing later for a less obvious reason.
    ASSERT_TRUE(machine["machine_uuid"].isString() && machine["public_key"].isString());
    Json::Value clone;
    clone["src_share_name"] = "keys";
    clone["dst_share_name"] = "public";
    clone["dst_machine_uuid"] = machine["machine_uuid"];
    clone["dst_public_key"] = machine["public_key"];
    // First a complete request with a wrong passphrase, then the same one with the right
    // passphrase, so the 3300 can come from nothing else.
    clone["passphrase"] = "wrong-pass-9";
    EXPECT_EQ(Code(first.Call(kStore, "clone", JsonText::ToString(clone))), 3300);
    clone["passphrase"] = "beta-pass-3";
    ASSERT_TRUE(first.Call(kStore, "clone", JsonText::ToString(clone))["success"].asBool());
    // The clone now lies in public on this machine too, yet explore still counts one store: the
    // file carries the other machine's uuid in its name and is not taken for the first machine's
    // own.
    EXPECT_EQ(first.Call(kStore, "explore")["data"]["stores"].size(), 1u);

    // The disk moves: the clone's file lands in the second machine's "public".
    const std::string file = "/.keystore." + machine["machine_uuid"].asString();
    {
        // The inner block closes both streams before the second machine is asked again; without it
        // the copied bytes could still sit in the buffer when the tool reads the file.
        std::ifstream in(first.scratch().root() + "/volume1/public" + file, std::ios::binary);
        ASSERT_TRUE(in);
        std::ofstream out(second.scratch().root() + "/volume1/public" + file, std::ios::binary);
        out << in.rdbuf();
    }
    // The second machine never ran init. It finds the store by the copied file alone, and the
    // passphrase is the one the source had when it was cloned.
    EXPECT_EQ(second.Call(kStore, "explore")["data"]["stores"], Locations("/volume1/public"));
    EXPECT_TRUE(second.Call(kStore, "verify", R"({"passphrase": "beta-pass-3"})")["success"].asBool());
    keys = second.Call(kKey, "list")["data"]["keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["description"].asString(), "the vault");
    EXPECT_EQ(keys[0]["share_cypher"].asInt(), 1);

    for (Device* device : {&first, &second}) {
        orve_test::ExpectNoSecretLeft({"alpha-pass-1", "alpha-pass-2", "beta-pass-3", "wrong-pass-9", "vault-pass-1"}, device->outputs(),
                                      device->scratch().root());
        // Every passphrase and password in this test contains "pass-", so this also catches a
        // secret printed in part. Parameter names such as old_passphrase do not match it.
        EXPECT_EQ(device->outputs().find("pass-"), std::string::npos) << device->outputs();
    }
}

TEST(KeyManagerAccept, FaultPointsGiveTheErrorCodes) {
    Device device;
    ASSERT_TRUE(device.Call(kStore, "init", R"({"share_name": "public", "passphrase": "p1"})")["success"].asBool());
    // The rows share one store and run in order, so each failure must leave it usable for the
    // next. In change_location, a fault while the new store is made gives 3345, and one while a
    // store is destroyed gives 3300.
    const struct {
        const char* api;
        const char* method;
        const char* params;
        const char* faults;
        int code;
    } kRows[] = {
        {kStore, "explore", "{}", "ORVEShareKeyStoreSearch=0x1000", 3300},
        {kStore, "set", R"({"eject_after_boot": true})", "KeyStore::write_cfg=0x3A00", 3300},
        {kKey, "set", R"({"key_array": [], "passphrase": "p1"})", "KeyStore::verify_passphrase=0x3B00", 3344},
        {kStore, "change_location", R"({"new_location": "/volume1/keys", "old_passphrase": "p1", "new_passphrase": "p2"})",
         "ORVEShareKeyStoreInit=0x0800", 3345},
        {kStore, "change_location", R"({"new_location": "/volume1/keys", "old_passphrase": "p1", "new_passphrase": "p2"})",
         "KeyStore::destroy=0x3A00@1", 3300},
        {kMachine, "get", "{}", "ORVEShareMachineUuidGet=0x3C00", 3300},
        {kAuto, "migrate", R"({"overwrite": true})", "ORVEShareAutoMountKeyMigrate=0x3A00", 3300},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(Code(device.Call(row.api, row.method, row.params, {{"ORVE_FAULTS", row.faults}})), row.code)
            << row.method << " " << row.faults;
    // The store is where it was, with its passphrase, and nothing is left at the target.
    EXPECT_EQ(device.Call(kStore, "explore")["data"]["stores"], Locations("/volume1/public"));
    EXPECT_TRUE(device.Call(kStore, "verify", R"({"passphrase": "p1"})")["success"].asBool());
    // The second row tried to set this to true while writing the configuration failed, so false
    // shows that the failed change was not kept.
    EXPECT_FALSE(device.Call(kStore, "get")["data"]["eject_after_boot"].asBool());
}

// Two machines that know the same encrypted folders, with a fast folder-key
// derivation.
const char kEndToEndWorld[] = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "public", "volume": "/volume1", "uuid": "aaaaaaaa-0000-4000-8000-000000000001"},
    {"name": "keys", "volume": "/volume1", "uuid": "bbbbbbbb-0000-4000-8000-000000000002"},
    {"name": "vault", "volume": "/volume1", "uuid": "cccccccc-0000-4000-8000-000000000003",
     "encrypted": {"password": "vault-pass-1", "mounted": true}},
    {"name": "safe", "volume": "/volume1", "uuid": "dddddddd-0000-4000-8000-000000000004",
     "encrypted": {"password": "safe-pass-2", "mounted": true}}
  ]
})";

const char kCrypto[] = "ORVE.Core.Share.Crypto";
const char kDownloadHead[] = "Content-Type:application/octet-stream\nContent-Disposition:";

// The body of a download: what follows the empty line that ends the headers.
std::string DownloadBody(const WebapiResult& result) {
    // The first empty line ends the headers, even if the body contains another one. For
    // "A:b\n\nxyz" find gives 3 and the body starts at 5; output without an empty line gives an
    // empty body.
    const size_t end = result.out.find("\n\n");
    return end == std::string::npos ? std::string() : result.out.substr(end + 2);
}

// Returns the command's standard output and ignores its exit status. If popen fails the pointer is
// null, the loop does not run, pclose is not called and the result is empty. Each chunk is
// appended up to its first NUL, so use it for text.
std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    for (char buf[4096]; pipe && fgets(buf, sizeof(buf), pipe.get());) out += buf;
    return out;
}

// The tests take encryption 2 as unlocked. A failed request reads as 0 and so gives false as well.
// The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
bool Unlocked(Device& device, const char* name) {
    Json::Value reply = device.Call("ORVE.Core.Share", "get",
                                    std::string(R"({"name": ")") + name + R"(", "additional": ["encryption"]})");
    return reply["data"]["encryption"].asInt() == 2;
}

TEST(KeyManagerAccept, EndToEnd) {
    Device first(kEndToEndWorld), second(kEndToEndWorld);
    const std::string uuids =
        R"(["cccccccc-0000-4000-8000-000000000003", "dddddddd-0000-4000-8000-000000000004"])";
    ASSERT_TRUE(first.Call(kStore, "init", R"({"share_name": "public", "passphrase": "alpha-pass-1"})")["success"].asBool());
    // One key by its password, one by a key file that the encryption API exported.
    ASSERT_TRUE(first.Call(kKey, "add", R"({"share_name": "vault", "share_password": "vault-pass-1", "share_cypher": 0,
        "passphrase": "alpha-pass-1"})")["success"].asBool());
    WebapiResult exported = first.Raw("ORVE.Core.Share.Crypto.Key", "export", {"name=safe", "password=safe-pass-2"});
    ASSERT_EQ(exported.out.compare(0, sizeof(kDownloadHead) - 1, kDownloadHead), 0) << Describe(exported);
    const std::string safeKey = first.scratch().WriteLocalFile("safe.key", DownloadBody(exported));
    // The inner quotes make share_cypher the JSON string "1", where the add call above passes the
    // number 0. The key file goes in as an upload, which is why the download was first saved to a
    // local file.
    WebapiResult added = first.Raw(kKey, "add_by_file", {"share_name=safe", "share_cypher=\"1\"", "passphrase=alpha-pass-1",
                                                         "--upload", "share_password_file_tmp=" + safeKey});
    ASSERT_TRUE(added.reply["success"].asBool()) << Describe(added);
    Json::Value keys = first.Call(kKey, "list")["data"]["keys"];
    ASSERT_EQ(keys.size(), 2u) << JsonText::ToString(keys);
    EXPECT_EQ(keys[0]["share_name"].asString(), "vault");
    EXPECT_EQ(keys[1]["share_name"].asString(), "safe");
    EXPECT_EQ(keys[1]["share_cypher"].asInt(), 1);
    ASSERT_TRUE(first.Call(kKey, "set", R"({"passphrase": "alpha-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "description": "boot", "auto_mount": true}]})")
                    ["success"].asBool());
    // This world does not set auto_mount for vault, so true can only come from the set call above.
    EXPECT_TRUE(first.Call(kKey, "list")["data"]["keys"][0]["auto_mount"].asBool());

    // Locked folders unlock from the store.
    ASSERT_TRUE(first.Call(kCrypto, "encrypt", R"({"name": "vault"})")["success"].asBool());
    ASSERT_TRUE(first.Call(kCrypto, "encrypt", R"({"name": "safe"})")["success"].asBool());
    // Confirms that the lock took effect; without it, the unlocked state after mount would prove
    // nothing, as the world starts with both folders mounted.
    EXPECT_FALSE(Unlocked(first, "vault"));
    ASSERT_TRUE(first.Call(kKey, "mount", R"({"passphrase": "alpha-pass-1", "uuid_array": )" + uuids + "}")["success"].asBool());
    EXPECT_TRUE(Unlocked(first, "vault"));
    EXPECT_TRUE(Unlocked(first, "safe"));

    // The archive of both keys; one of its entries unlocks its folder.
    WebapiResult archive = first.Raw(kKey, "export", {"--params", R"({"passphrase": "alpha-pass-1", "uuid_array": )" + uuids + "}"});
    ASSERT_EQ(archive.out.compare(0, sizeof(kDownloadHead) - 1, kDownloadHead), 0) << Describe(archive);
    EXPECT_NE(archive.out.find("Content-Disposition:inline; filename=\"ExportKey.zip\"\n\n"), std::string::npos);
    const std::string zip = first.scratch().WriteLocalFile("ExportKey.zip", DownloadBody(archive));
    // unzip -Z1 prints the bare entry names in archive order: one file per key, named after its
    // folder, in the order of the uuids given.
    EXPECT_EQ(Shell("unzip -Z1 " + zip), "vault.key\nsafe.key\n");
    const std::string vaultKey = first.scratch().WriteLocalFile("vault.key", Shell("unzip -p " + zip + " vault.key"));
    // mount has just unlocked vault, so it is locked again; otherwise the decrypt with the
    // archived key file would have nothing to show.
    ASSERT_TRUE(first.Call(kCrypto, "encrypt", R"({"name": "vault"})")["success"].asBool());
    WebapiResult unlocked = first.Raw("ORVE.Core.Share.CryptoFile", "decrypt", {"name=vault", "--upload", "password_file_tmp=" + vaultKey});
    ASSERT_TRUE(unlocked.reply["success"].asBool()) << Describe(unlocked);
    EXPECT_TRUE(Unlocked(first, "vault"));

    // A new passphrase, a new place, a clone for the second machine.
    ASSERT_TRUE(first.Call(kStore, "change_passphrase",
                           R"({"old_passphrase": "alpha-pass-1", "new_passphrase": "alpha-pass-2"})")["success"].asBool());
    ASSERT_TRUE(first.Call(kStore, "change_location", R"({"new_location": "/volume1/keys",
        "old_passphrase": "alpha-pass-2", "new_passphrase": "beta-pass-3"})")["success"].asBool());
    Json::Value machine = second.Call(kMachine, "get")["data"];
    Json::Value clone;
    clone["src_share_name"] = "keys";
    clone["dst_share_name"] = "public";
    clone["dst_machine_uuid"] = machine["machine_uuid"];
    clone["dst_public_key"] = machine["public_key"];
    clone["passphrase"] = "beta-pass-3";
    ASSERT_TRUE(first.Call(kStore, "clone", JsonText::ToString(clone))["success"].asBool());
    const std::string file = "/.keystore." + machine["machine_uuid"].asString();
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the second machine is asked to use it.
    std::ofstream(second.scratch().root() + "/volume1/public" + file, std::ios::binary)
        << orve_test::ReadFileBytes(first.scratch().root() + "/volume1/public" + file);

    // The second machine's private key opens the clone's machine-wrapped key.
    ASSERT_TRUE(second.Call(kCrypto, "encrypt", R"({"name": "vault"})")["success"].asBool());
    ASSERT_TRUE(second.Call(kCrypto, "encrypt", R"({"name": "safe"})")["success"].asBool());
    // vault's key was added with cypher 0 and safe's with 1, so this one request has to open a key
    // of each kind on a machine that made neither.
    ASSERT_TRUE(second.Call(kKey, "mount", R"({"passphrase": "beta-pass-3", "uuid_array": )" + uuids + "}")["success"].asBool());
    EXPECT_TRUE(Unlocked(second, "vault"));
    EXPECT_TRUE(Unlocked(second, "safe"));

    for (Device* device : {&first, &second}) {
        orve_test::ExpectNoSecretLeft({"alpha-pass-1", "alpha-pass-2", "beta-pass-3", "vault-pass-1", "safe-pass-2"}, device->outputs(),
                                      device->scratch().root());
        EXPECT_EQ(device->outputs().find("pass-"), std::string::npos) << device->outputs();
    }
    // Raw results are not in outputs(), so they are searched here. The list stops at three secrets
    // because these four requests ran before alpha-pass-2 and beta-pass-3 were set.
    for (const WebapiResult* result : {&exported, &added, &archive, &unlocked})
        for (const char* secret : {"alpha-pass-1", "vault-pass-1", "safe-pass-2"})
            EXPECT_EQ(result->out.find(secret), std::string::npos) << secret;
}

}  // namespace
