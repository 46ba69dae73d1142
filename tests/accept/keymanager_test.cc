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

class Device {
public:
    Device() {
        std::string fixture = scratch_.WriteLocalFile("world.json", kWorld);
        WebapiResult seeded =
            scratch_.Run({"--world", fixture, "--api", "ORVE.Core.Share", "--version", "1", "--method", "list"});
        EXPECT_EQ(seeded.exitStatus, 0) << Describe(seeded);
    }
    Json::Value Call(const char* api, const char* method, const std::string& params = "{}",
                     const orve_accept::Environment& env = {}) {
        WebapiResult result = scratch_.Request(api, 1, method, {"--params", params}, env);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        outputs_ += result.out + result.err;
        return result.reply;
    }
    const Scratch& scratch() const { return scratch_; }
    const std::string& outputs() const { return outputs_; }

private:
    Scratch scratch_;
    std::string outputs_;
};

int Code(const Json::Value& reply) { return reply["error"]["code"].asInt(); }

Json::Value Locations(const char* location) {
    Json::Value list(Json::arrayValue);
    list.append(location);
    return list;
}

void ExpectNoSecretUnder(const std::string& root, const std::vector<std::string>& secrets) {
    for (const std::string& file : orve_test::FilesUnder(root)) {
        const std::string content = orve_test::ReadFileBytes(file);
        for (const std::string& secret : secrets)
            EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in " << file;
    }
}

TEST(KeyManagerAccept, StoreLivesMovesAndIsClonedForASecondMachine) {
    Device first, second;
    ASSERT_TRUE(first.Call(kStore, "init", R"({"share_name": "public", "passphrase": "alpha-pass-1"})")["success"].asBool());
    EXPECT_EQ(first.Call(kStore, "verify", R"({"passphrase": "alpha-pass-1"})")["data"]["store_share"].asString(), "public");
    EXPECT_EQ(Code(first.Call(kStore, "verify", R"({"passphrase": "alpha-pass-2"})")), 3300);
    // The auto-mount key of vault goes into the store, wrapped with the machine key.
    EXPECT_EQ(first.Call(kAuto, "list")["data"]["keys"][0]["share_status"].asString(), "New");
    ASSERT_TRUE(first.Call(kAuto, "migrate", R"({"overwrite": false})")["success"].asBool());
    EXPECT_EQ(first.Call(kAuto, "list")["data"]["keys"][0]["share_status"].asString(), "Existed");
    Json::Value keys = first.Call(kKey, "list")["data"]["keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["share_name"].asString(), "vault");
    EXPECT_TRUE(keys[0]["auto_mount"].asBool());
    ASSERT_TRUE(first.Call(kKey, "set", R"({"passphrase": "alpha-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "description": "the vault", "auto_mount": true}]})")
                    ["success"].asBool());

    ASSERT_TRUE(first.Call(kStore, "change_passphrase",
                           R"({"old_passphrase": "alpha-pass-1", "new_passphrase": "alpha-pass-2"})")["success"].asBool());
    EXPECT_EQ(Code(first.Call(kStore, "change_location",
                              R"({"new_location": "/volume1/keys", "old_passphrase": "alpha-pass-1", "new_passphrase": "b"})")),
              3344);
    EXPECT_EQ(Code(first.Call(kStore, "change_location",
                              R"({"new_location": "/volume1/nowhere", "old_passphrase": "alpha-pass-2", "new_passphrase": "b"})")),
              3345);
    ASSERT_TRUE(first.Call(kStore, "change_location", R"({"new_location": "/volume1/keys",
        "old_passphrase": "alpha-pass-2", "new_passphrase": "beta-pass-3"})")["success"].asBool());
    EXPECT_EQ(first.Call(kStore, "explore")["data"]["stores"], Locations("/volume1/keys"));
    EXPECT_EQ(first.Call(kStore, "get")["data"]["keystore_path"].asString(), "/volume1/keys");

    // The second machine's uuid and public key; a clone for it in "public".
    Json::Value machine = second.Call(kMachine, "get")["data"];
    ASSERT_TRUE(machine["machine_uuid"].isString() && machine["public_key"].isString());
    Json::Value clone;
    clone["src_share_name"] = "keys";
    clone["dst_share_name"] = "public";
    clone["dst_machine_uuid"] = machine["machine_uuid"];
    clone["dst_public_key"] = machine["public_key"];
    clone["passphrase"] = "wrong-pass-9";
    EXPECT_EQ(Code(first.Call(kStore, "clone", JsonText::ToString(clone))), 3300);
    clone["passphrase"] = "beta-pass-3";
    ASSERT_TRUE(first.Call(kStore, "clone", JsonText::ToString(clone))["success"].asBool());
    EXPECT_EQ(first.Call(kStore, "explore")["data"]["stores"].size(), 1u);

    // The disk moves: the clone's file lands in the second machine's "public".
    const std::string file = "/.keystore." + machine["machine_uuid"].asString();
    {
        std::ifstream in(first.scratch().root() + "/volume1/public" + file, std::ios::binary);
        ASSERT_TRUE(in);
        std::ofstream out(second.scratch().root() + "/volume1/public" + file, std::ios::binary);
        out << in.rdbuf();
    }
    EXPECT_EQ(second.Call(kStore, "explore")["data"]["stores"], Locations("/volume1/public"));
    EXPECT_TRUE(second.Call(kStore, "verify", R"({"passphrase": "beta-pass-3"})")["success"].asBool());
    keys = second.Call(kKey, "list")["data"]["keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["description"].asString(), "the vault");
    EXPECT_EQ(keys[0]["share_cypher"].asInt(), 1);

    for (Device* device : {&first, &second}) {
        ExpectNoSecretUnder(device->scratch().root(),
                            {"alpha-pass-1", "alpha-pass-2", "beta-pass-3", "wrong-pass-9", "vault-pass-1"});
        EXPECT_EQ(device->outputs().find("pass-"), std::string::npos) << device->outputs();
    }
}

TEST(KeyManagerAccept, FaultPointsGiveTheErrorCodes) {
    Device device;
    ASSERT_TRUE(device.Call(kStore, "init", R"({"share_name": "public", "passphrase": "p1"})")["success"].asBool());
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
    EXPECT_FALSE(device.Call(kStore, "get")["data"]["eject_after_boot"].asBool());
}

}  // namespace
