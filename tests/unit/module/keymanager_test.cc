// The key manager in process: every method's error map by fault injection, the
// wrong-passphrase split, the parameter rules, and what each method does to the
// key stores.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "auto_mount_keys.h"
#include "file_scan.h"
#include "json_text.h"
#include "keystore_world.h"
#include "module_test_util.h"
#include "orve_keystore.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_keymanager_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;
using H = ShareKeyManagerHandler;
using Method = void (ShareKeyManagerHandler::*)();

// The tests below lean on this world having the folders alpha, beta, vault and locked; any change
// to it must keep those names and the uuids that follow.
const std::string kWorld = orve_test::kKeyStoreWorld;

// The uuid of the folder vault. The request texts below spell the uuids out again instead of using
// these constants, so a change here has to be repeated there.
const char kVault[] = "cccccccc-0000-4000-8000-000000000003";
const char kLocked[] = "dddddddd-0000-4000-8000-000000000004";
// A uuid that belongs to no folder of the world. Tests use it for a key whose folder is gone and
// for requests that name a key the store does not hold.
const char kGone[] = "eeeeeeee-0000-4000-8000-000000000005";
// The passphrase MakeStore uses by default. The JSON constants repeat it literally, so the two
// must stay equal.
const char kPass[] = "store-pass-1";
// A store location that is not a shared folder. When a store exists here as well as in a folder,
// the methods work on this one.
const char kMachineLocal[] = "/usr/orve/etc/.encrypt";

// Parses the request text and runs one handler method on it. Tests whose parameters vary at run
// time build a Json::Value and call orve_test::Serve directly instead.
Json::Value Serve(Method method, const std::string& params = "{}", const std::string& api = "ORVE.Core.Share.KeyManager.Key") {
    return orve_test::Serve<H>(method, Parse(params), api);
}

// Owns the C structure and releases it with free. Pass true where something will be decrypted; the
// public half is enough to wrap a password, as MakeStore does. A null result is harmless to the
// pointer, which runs no deleter on null.
std::unique_ptr<__tag__MachineKey, void (*)(void*)> MachineKey(bool withPrivate) {
    return {ORVEShareMachineKeyGet(withPrivate), free};
}

// A store of this machine at `location` holding a cypher-0 key of vault and a
// cypher-1 key of locked.
void MakeStore(const std::string& location, const std::string& passphrase = kPass) {
    // A failed ASSERT here leaves just this helper, with the failure recorded; the calling test
    // goes on to its next line. That is also why the function returns void, as the macro demands.
    ASSERT_EQ(ORVEShareKeyStoreInit(passphrase, location), 0);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance(location));
    ASSERT_TRUE(store);
    auto machineKey = MachineKey(false);
    // Vault goes in before locked, and the list tests count on that order: keys[0] is vault and
    // keys[1] is locked.
    ASSERT_TRUE(Key::create_instance(kVault, "vault-pass-1", passphrase, store.get()));
    ASSERT_TRUE(Key::create_instance(kLocked, "locked-pass-1", machineKey.get(), store.get()));
    // The keys exist in memory until this write. Without it the handler, which loads the store
    // from its file, would find an empty store.
    ASSERT_TRUE(store->write_cfg());
}

// Reads the store of this machine from its file again. Tests call it after a handler method has
// run, because an object loaded earlier does not show what was written since.
std::unique_ptr<KeyStore> Load(const std::string& location) {
    return std::unique_ptr<KeyStore>(KeyStore::load_instance(location));
}

// Looks for the store file itself and does not parse it, so a damaged store still counts as
// present. The file name ends in the uuid of the machine that owns the store; an empty `machine`
// means this one, and a clone is looked up with the uuid of its target machine.
bool HasStore(const TestRoot& root, const std::string& location, const std::string& machine = "") {
    struct stat st;
    const std::string file =
        root.Real(location) + "/.keystore." + (machine.empty() ? ORVEShareMachineUuidGet() : machine);
    // lstat does not follow a final link, so a link left under this name counts as a store even if
    // it points nowhere.
    return lstat(file.c_str(), &st) == 0;
}

std::string Unwrapped(const KeyStore& store, const std::string& uuid, const std::string& passphrase) {
    std::unique_ptr<Key> key(store.find_key(uuid));
    if (!key) return "<none>";
    std::string out;
    auto machineKey = MachineKey(true);
    // Cypher 0 opens with the passphrase, anything else with this machine's private key. For a
    // cypher-1 key such as locked the passphrase argument is therefore ignored, and a match says
    // nothing about the passphrase.
    bool ok = key->get_cypher_type() == 0 ? key->decrypt(passphrase, out) : key->decrypt(machineKey.get(), out);
    return ok ? out : "<sealed>";
}

const char kStoreApi[] = "ORVE.Core.Share.KeyManager.Store";

// ---- error maps ----

struct FaultRow {
    // Shown when a check fails, but also compared by the test: the names "move load" and "clone
    // target" switch one check off, so renaming those rows changes what is tested.
    const char* name;
    Method method;
    // An empty text means the Key API; the test fills it in.
    const char* api;
    // The word PUBLIC in here is replaced by a real public key before the request is served.
    const char* params;
    // The function that is made to fail, by the name under which the fault is armed.
    const char* fault;
    // The library error the failing call reports. It can decide the answer: for the same failing
    // init, a change of location answers 3345 on 0x0800 and 3300 on 0x0D00.
    int error;
    // Tells apart repeated calls of one function. A clone loads a store for the source and another
    // for the target, so the "clone source" row uses 1 and the "clone target" row uses 2.
    int nth;
    int code;
    // Looked up as a part of the log text, which lets a row end right after the error number, as
    // in "[0x0800 ". A nullptr is strict the other way: the whole log has to be empty.
    const char* log;  // the line the failure logs; nullptr: it logs none
};

// Also used outside the table, by the tests for a key that cannot be copied and for a missing
// store.
const char kChangeTo[] = R"({"new_location": "/volume1/beta", "old_passphrase": "store-pass-1", "new_passphrase": "n"})";
// The machine uuid is not this machine's, so the store a clone makes has another file name than
// the one this machine would look for.
const char kCloneTo[] = R"({"src_share_name": "alpha", "dst_share_name": "beta",
  "dst_machine_uuid": "01234567-89ab-4def-8123-456789abcdef", "dst_public_key": "PUBLIC", "passphrase": "store-pass-1"})";
// Names the key and changes nothing about it by value, which is enough to reach the load, the
// passphrase check and the write.
const char kKeySet[] = R"({"key_array": [{"share_uuid": "cccccccc-0000-4000-8000-000000000003"}], "passphrase": "store-pass-1"})";
const char kKeyDelete[] = R"({"uuid_array": ["cccccccc-0000-4000-8000-000000000003"], "passphrase": "store-pass-1"})";
// Names locked, not vault, because mounting and exporting need a folder that is still locked.
const char kKeyUse[] = R"({"uuid_array": ["dddddddd-0000-4000-8000-000000000004"], "passphrase": "store-pass-1"})";

// Which code a failure answers depends on the method as well as on the fault: a failing
// verify_passphrase gives 3344 for a change of location, a key set and a key delete, but 3300 for
// verify and clone. The log texts are part of the contract too, down to the space before the
// bracket that init has and change of location does not.
const FaultRow kFaultRows[] = {
    {"explore", &H::KeyManagerExplore, kStoreApi, "{}", "ORVEShareKeyStoreSearch", 0x1000, 0, 3300,
     "fail to explore key stores"},
    {"init no folder", &H::KeyManagerInit, kStoreApi, R"({"share_name": "beta", "passphrase": "p"})", "ORVEShareGet", 0x1400, 0, 3300,
     nullptr},
    {"init no path", &H::KeyManagerInit, kStoreApi, R"({"share_name": "beta", "passphrase": "p"})", "QARNSharePathGet", 0x1400, 0, 3300,
     "fail to get share path of beta"},
    {"init", &H::KeyManagerInit, kStoreApi, R"({"share_name": "beta", "passphrase": "p"})", "ORVEShareKeyStoreInit", 0x0800, 0, 3300,
     "fail to init keystore in /volume1/beta [0x0800 "},
    {"init by path", &H::KeyManagerInitByPath, kStoreApi, R"({"share_path": "/volume1/beta", "passphrase": "p"})", "ORVEShareKeyStoreInit", 0x0800, 0, 3300,
     "fail to init keystore in /volume1/beta [0x0800 "},
    {"verify search", &H::KeyManagerVerify, kStoreApi, R"({"passphrase": "store-pass-1"})", "ORVEShareKeyStoreSearch", 0x1000, 0, 3300,
     "fail to search keystore"},
    {"verify load", &H::KeyManagerVerify, kStoreApi, R"({"passphrase": "store-pass-1"})", "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"verify", &H::KeyManagerVerify, kStoreApi, R"({"passphrase": "store-pass-1"})", "KeyStore::verify_passphrase", 0x3B00, 0, 3300,
     "fail to verify passphrase of keymanager"},
    {"change passphrase", &H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "store-pass-1", "new_passphrase": "n"})", "KeyStore::change_passphrase", 0x3B00, 0, 3300,
     "fail to change passphrase of keymanager"},
    {"change passphrase load", &H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "store-pass-1", "new_passphrase": "n"})", "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"change passphrase write", &H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "store-pass-1", "new_passphrase": "n"})", "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"get", &H::ConfigGet, kStoreApi, "{}", "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"set", &H::ConfigSet, kStoreApi, R"({"eject_after_boot": true})", "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"set load", &H::ConfigSet, kStoreApi, R"({"eject_after_boot": true})", "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"move passphrase", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "KeyStore::verify_passphrase", 0x3B00, 0, 3344,
     "fail to verify passphrase of keymanager"},
    {"move cannot create here", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "ORVEShareKeyStoreInit", 0x0800, 0, 3345,
     "fail to init keystore in /volume1/beta[0x0800 "},
    {"move init", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "ORVEShareKeyStoreInit", 0x0D00, 0, 3300,
     "fail to init keystore in /volume1/beta[0x0D00 "},
    {"move load", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "KeyStore::load_instance", 0x3A00, 2, 3300,
     "fail to get keystore"},
    {"move machine key", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "ORVEShareMachineKeyGet", 0x3C00, 0, 3300,
     nullptr},
    {"move key", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "Key::clone_to_store", 0x3B00, 2, 3300,
     "keystore stays in /volume1/alpha: not every key was copied"},
    {"move write", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"move destroy", &H::KeyManagerChangeLocation, kStoreApi, kChangeTo, "KeyStore::destroy", 0x3A00, 1, 3300,
     "fail to remove keystore in /volume1/alpha[0x3A00 "},
    {"clone source", &H::KeyManagerClone, kStoreApi, kCloneTo, "KeyStore::load_instance", 0x3A00, 1, 3300,
     "fail to read keystore: /volume1/alpha"},
    {"clone passphrase", &H::KeyManagerClone, kStoreApi, kCloneTo, "KeyStore::verify_passphrase", 0x3B00, 0, 3300,
     "fail to verify passphrase of keymanager"},
    {"clone machine key", &H::KeyManagerClone, kStoreApi, kCloneTo, "ORVEShareMachineKeyGet", 0x3C00, 0, 3300,
     nullptr},
    {"clone convert", &H::KeyManagerClone, kStoreApi, kCloneTo, "ORVESharePublicMachineKeyConvert", 0x0D00, 0, 3300,
     nullptr},
    {"clone init", &H::KeyManagerClone, kStoreApi, kCloneTo, "ORVEShareKeyStoreInit", 0x0800, 0, 3300,
     "fail to init keystore in /volume1/beta, 01234567-89ab-4def-8123-456789abcdef[0x0800 "},
    {"clone target", &H::KeyManagerClone, kStoreApi, kCloneTo, "KeyStore::load_instance", 0x3A00, 2, 3300,
     "fail to read keystore: /volume1/alpha"},
    {"clone write", &H::KeyManagerClone, kStoreApi, kCloneTo, "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"machine public key", &H::MachineKeyGet, "ORVE.Core.Share.KeyManager.MachineKey", "{}", "ORVEShareBase64PublicMachineKeyGet", 0x3C00, 0, 3300,
     "fail to get public key of Share Key Manager"},
    {"machine uuid", &H::MachineKeyGet, "ORVE.Core.Share.KeyManager.MachineKey", "{}", "ORVEShareMachineUuidGet", 0x3C00, 0, 3300,
     "fail to get machine uuid of Share Key Manager"},
    {"key set load", &H::KeySet, "", kKeySet, "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"key set passphrase", &H::KeySet, "", kKeySet, "KeyStore::verify_passphrase", 0x3B00, 0, 3344,
     "fail to verify passphrase of keymanager"},
    {"key set write", &H::KeySet, "", kKeySet, "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"key delete load", &H::KeyDelete, "", kKeyDelete, "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"key delete passphrase", &H::KeyDelete, "", kKeyDelete, "KeyStore::verify_passphrase", 0x3B00, 0, 3344,
     "fail to verify passphrase of keymanager"},
    {"key delete write", &H::KeyDelete, "", kKeyDelete, "KeyStore::write_cfg", 0x3A00, 0, 3300,
     "fail to write config"},
    {"key mount load", &H::KeyMount, "", kKeyUse, "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"key export load", &H::KeyExport, "", kKeyUse, "KeyStore::load_instance", 0x3A00, 0, 3300,
     "fail to get keystore"},
    {"auto list", &H::AutoKeyList, "ORVE.Core.Share.KeyManager.AutoKey", "{}", "ORVEShareAutoMountKeyList", 0x1000, 0, 3300,
     "fail to list auto-mount keys"},
    {"auto migrate list", &H::AutoKeyMigrate, "ORVE.Core.Share.KeyManager.AutoKey", R"({"overwrite": true})", "ORVEShareAutoMountKeyList", 0x1000, 0, 3300,
     "fail to list auto-mount keys"},
    {"auto migrate", &H::AutoKeyMigrate, "ORVE.Core.Share.KeyManager.AutoKey", R"({"overwrite": true})", "ORVEShareAutoMountKeyMigrate", 0x3A00, 0, 3300,
     "fail to migrate auto-mount keys"},
};

// Runs each row in a world of its own, so a store half changed by one fault cannot influence the
// next row.
TEST(KeyManagerErrors, EachPlatformFailureAnswersItsCode) {
    for (const FaultRow& row : kFaultRows) {
        TestRoot root(kWorld);
        MakeStore("/volume1/alpha");
        std::string params = row.params;
        // Fetched before the fault is armed. One row makes this very function fail, and the
        // preparation must neither hit that fault nor count as one of the calls.
        const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
        size_t at = params.find("PUBLIC");
        // The 6 is the length of "PUBLIC". Requests without that word go through unchanged.
        if (at != std::string::npos) params.replace(at, 6, publicKey);
        // Drops what the setup logged; otherwise the rows that expect an empty log would depend on
        // MakeStore being silent.
        orve_test::SyslogClear();
        orve_standin::ArmFault(row.fault, row.error, row.nth);
        // `*row.api` is the first character, which is the terminating zero for an empty text, so
        // the empty rows fall through to the Key API.
        Json::Value body = Serve(row.method, params, *row.api ? row.api : "ORVE.Core.Share.KeyManager.Key");
        // Must come before the checks below: they load the store and fetch the machine key, which
        // are among the functions the rows break.
        orve_standin::ClearFaults();
        EXPECT_FALSE(body["success"].asBool()) << row.name;
        EXPECT_EQ(ErrorCode(body), row.code) << row.name;
        if (row.log) {
            EXPECT_TRUE(orve_test::SyslogContains(row.log)) << row.name << orve_test::SyslogDump();
        } else {
            // Not merely the absence of one message: a single unexpected line from anywhere in the
            // method fails the row.
            EXPECT_TRUE(orve_test::SyslogLines().empty()) << row.name << orve_test::SyslogDump();
        }
        // A failed change of location or clone keeps the current store whole and
        // leaves no store behind at the target.
        std::unique_ptr<KeyStore> current = Load("/volume1/alpha");
        // The next line dereferences the store, so a missing one ends the test here, together with
        // the rows still to come.
        ASSERT_TRUE(current) << row.name;
        // The old passphrase has to open the key in the rows for a change of passphrase as well:
        // if the write fails, the file must still be sealed with the passphrase the user knows.
        // For the key delete rows it shows that vault is still there.
        EXPECT_EQ(Unwrapped(*current, kVault, kPass), "vault-pass-1") << row.name;
        // The comparison goes through std::string to compare text, not pointers. In the exempt row
        // the load fails at its second call, and no claim is made about what is left at the
        // target.
        if (row.method == &H::KeyManagerChangeLocation && std::string(row.name) != "move load") {
            EXPECT_FALSE(HasStore(root, "/volume1/beta")) << row.name;
        }
        if (row.method == &H::KeyManagerClone && std::string(row.name) != "clone target") {
            // The clone's file carries the uuid from kCloneTo, so looking under this machine's
            // uuid would find nothing whatever the clone left behind.
            EXPECT_FALSE(HasStore(root, "/volume1/beta", "01234567-89ab-4def-8123-456789abcdef")) << row.name;
        }
    }
}

// Takes a path on the host, as root.Real gives it, not a location inside the world. A file that
// cannot be opened yields an empty text, the same as an empty file, so callers check for that
// first.
std::string FileBytes(const std::string& realPath) {
    std::ifstream in(realPath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// True only when the folder was found and is not marked unmounted. False therefore also covers a
// folder that could not be read, for example through a misspelt name.
bool Unlocked(const char* name) {
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) != 0) return false;
    // Read into a local because the structure is freed on the next line.
    const bool unlocked = !(share->fStatus & ORVESHARE_STATUS_UNMOUNTED);
    ORVEShareFree(share);
    return unlocked;
}

// Every method that opens the store with a passphrase refuses a wrong one before
// it changes anything: 3344 where keys would change, 3300 elsewhere, the refusal
// logged, and the store file left as it was, byte for byte.
TEST(KeyManagerErrors, AWrongPassphraseIsRefusedByEveryMethodAndChangesNothing) {
    const char kKeyApi[] = "ORVE.Core.Share.KeyManager.Key";
    const struct {
        const char* name;
        Method method;
        const char* api;
        // PUBLIC and KEYFILE are filled in by the loop. Note the cypher: KeyAdd takes it as a
        // number, KeyAddByFile as a text, and the wrong kind would be answered with 403 before the
        // passphrase is looked at.
        const char* params;
        // By the rows, 3344 belongs to change location, key set, key delete, key mount and key
        // export; 3300 belongs to verify, change passphrase, clone and both ways of adding a key.
        int code;
    } kRows[] = {
        {"verify", &H::KeyManagerVerify, kStoreApi, R"({"passphrase": "wrong"})", 3300},
        {"change passphrase", &H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "wrong", "new_passphrase": "n"})", 3300},
        {"clone", &H::KeyManagerClone, kStoreApi, R"({"src_share_name": "alpha", "dst_share_name": "beta",
           "dst_machine_uuid": "01234567-89ab-4def-8123-456789abcdef", "dst_public_key": "PUBLIC", "passphrase": "wrong"})", 3300},
        {"change location", &H::KeyManagerChangeLocation, kStoreApi, R"({"new_location": "/volume1/beta", "old_passphrase": "wrong", "new_passphrase": "n"})", 3344},
        {"key set", &H::KeySet, kKeyApi, R"({"key_array": [{"share_uuid": "cccccccc-0000-4000-8000-000000000003",
           "description": "changed", "auto_mount": true}], "passphrase": "wrong"})", 3344},
        {"key delete", &H::KeyDelete, kKeyApi, R"({"uuid_array": ["cccccccc-0000-4000-8000-000000000003"], "passphrase": "wrong"})", 3344},
        {"key add cypher 0", &H::KeyAdd, kKeyApi, R"({"share_name": "spare", "share_password": "spare-pass-1",
           "share_cypher": 0, "passphrase": "wrong"})", 3300},
        {"key add cypher 1", &H::KeyAdd, kKeyApi, R"({"share_name": "spare", "share_password": "spare-pass-1",
           "share_cypher": 1, "passphrase": "wrong"})", 3300},
        {"key add by file cypher 0", &H::KeyAddByFile, kKeyApi, R"({"share_name": "spare", "share_password_file_tmp": "KEYFILE",
           "share_cypher": "0", "passphrase": "wrong"})", 3300},
        {"key add by file cypher 1", &H::KeyAddByFile, kKeyApi, R"({"share_name": "spare", "share_password_file_tmp": "KEYFILE",
           "share_cypher": "1", "passphrase": "wrong"})", 3300},
        {"key mount", &H::KeyMount, kKeyApi, R"({"uuid_array": ["dddddddd-0000-4000-8000-000000000004"], "passphrase": "wrong"})", 3344},
        {"key export", &H::KeyExport, kKeyApi, R"({"uuid_array": ["dddddddd-0000-4000-8000-000000000004"], "passphrase": "wrong"})", 3344},
    };
    // The key store world with a folder whose key the store does not hold yet.
    Json::Value world = Parse(kWorld);
    // The add rows need a folder whose key is not stored. With vault they could be refused as
    // duplicates, and the test would not show that the passphrase was the reason. The password
    // given is the folder's real one for the same reason.
    world["shares"].append(Parse(R"({"name": "spare", "volume": "/volume1", "uuid": "ffffffff-0000-4000-8000-000000000006",
                                     "encrypted": {"password": "spare-pass-1", "mounted": false}})"));
    TestRoot root(world);
    MakeStore("/volume1/alpha");
    // Uploaded once and named by both rows that add by file, so it has to be there still when the
    // second one runs.
    const std::string keyFile = orve_test::UploadKeyFile("spare", "spare-pass-1");
    ASSERT_FALSE(keyFile.empty());
    const std::string storeFile = root.Real("/volume1/alpha") + "/.keystore." + ORVEShareMachineUuidGet();
    // Taken once the setup is complete. The rows all run against this one store, and each is
    // compared with this same state.
    const std::string before = FileBytes(storeFile);
    // FileBytes answers an empty text for a missing file, and two empty texts would compare equal;
    // without this line the comparison below could pass on nothing.
    ASSERT_FALSE(before.empty());
    const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
    for (const auto& row : kRows) {
        std::string params = row.params;
        // Each request is searched for both words. The length comes from strlen since they differ:
        // 6 characters for PUBLIC, 7 for KEYFILE.
        for (const auto& stand : {std::make_pair("PUBLIC", publicKey), std::make_pair("KEYFILE", keyFile)}) {
            const size_t at = params.find(stand.first);
            if (at != std::string::npos) params.replace(at, strlen(stand.first), stand.second);
        }
        // Cleared per row, so that the refusal found below was logged by this method and not by
        // the one before.
        orve_test::SyslogClear();
        Json::Value body = Serve(row.method, params, row.api);
        EXPECT_EQ(ErrorCode(body), row.code) << row.name << JsonText::ToString(body);
        EXPECT_TRUE(orve_test::SyslogContains("fail to verify passphrase of keymanager"))
            << row.name << orve_test::SyslogDump();
        // Comparing bytes is stricter than loading the store and comparing keys: it also catches a
        // method that writes the file again with the same content in another form. The key set row
        // asks for a new description and auto_mount, which would show here.
        EXPECT_EQ(FileBytes(storeFile), before) << row.name;
    }
    // Nothing was created, unlocked or removed either.
    EXPECT_FALSE(HasStore(root, "/volume1/beta"));
    // This is where the clone row would have put its store; the line above covers the change of
    // location.
    EXPECT_FALSE(HasStore(root, "/volume1/beta", "01234567-89ab-4def-8123-456789abcdef"));
    // The key mount row named this folder, so it shows that the refusal came before the mount.
    EXPECT_FALSE(Unlocked("locked"));
    std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
    EXPECT_EQ(Unwrapped(*store, kVault, kPass), "vault-pass-1");
    // Two is what MakeStore put in: vault was not deleted and spare was not added.
    EXPECT_EQ(store->get_keys().size(), 2u);
}

// Each row breaks a parameter rule: a value is missing, has the wrong JSON type, or contains a
// zero character. All of them have to end in 403, not in the 3300 of a request that was tried and
// failed.
TEST(KeyManagerErrors, BadParametersAnswer403) {
    const struct {
        Method method;
        const char* params;
    } kRows[] = {
        {&H::KeyManagerInit, R"({"share_name": "beta"})"},
        {&H::KeyManagerInit, R"({"share_name": "beta", "passphrase": 5})"},
        {&H::KeyManagerInitByPath, R"({"share_path": "/volume1/beta\u0000x", "passphrase": "p"})"},
        {&H::KeyManagerVerify, R"({})"},
        {&H::KeyManagerVerify, R"({"passphrase": "store-pass-1\u0000"})"},
        {&H::KeyManagerChangePassphrase, R"({"old_passphrase": "store-pass-1"})"},
        {&H::ConfigSet, R"({"eject_after_boot": "yes"})"},
        {&H::KeyManagerChangeLocation, R"({"new_location": ["/volume1/beta"], "old_passphrase": "a", "new_passphrase": "b"})"},
        {&H::KeyManagerClone, R"({"src_share_name": "alpha", "dst_share_name": "beta", "dst_machine_uuid": "u", "passphrase": "p"})"},
        {&H::KeySet, R"({"key_array": [1], "passphrase": "store-pass-1"})"},
        {&H::KeySet, R"({"key_array": {}, "passphrase": "store-pass-1"})"},
        {&H::KeyDelete, R"({"uuid_array": "cccccccc-0000-4000-8000-000000000003", "passphrase": "store-pass-1"})"},
        {&H::KeyAdd, R"({"share_name": "vault", "share_password": "vault-pass-1", "passphrase": "store-pass-1"})"},
        {&H::KeyAddByFile, R"({"share_name": "vault", "share_password_file_tmp": "/tmp/webapi-upload/v.key",
                               "share_cypher": 1, "passphrase": "store-pass-1"})"},
        {&H::KeyAddByFile, R"({"share_name": "vault", "share_cypher": "1", "passphrase": "store-pass-1"})"},
        {&H::AutoKeyMigrate, R"({})"},
        {&H::AutoKeyMigrate, R"({"overwrite": 1})"},
    };
    TestRoot root(kWorld);
    // With a store in place, requests such as the key set rows would have something to work on, so
    // a 403 cannot be confused with the answer for a missing store.
    MakeStore("/volume1/alpha");
    for (const auto& row : kRows) {
        // The Store and AutoKey methods are served under the default Key API name here as well;
        // the rules tested belong to the methods.
        Json::Value body = Serve(row.method, row.params);
        EXPECT_EQ(ErrorCode(body), 403) << row.params;
    }
    std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
    EXPECT_EQ(store->get_keys().size(), 2u);
    // False is the state of a new store, so this shows that the text "yes" was not taken as true.
    EXPECT_FALSE(store->get_eject_after_boot());
    // The rows for init, init by path and change location all aimed at beta.
    EXPECT_FALSE(HasStore(root, "/volume1/beta"));
}

// ---- Store ----

TEST(KeyManagerStore, ExploreListsEveryStoreAndTheRestUseTheFirst) {
    TestRoot root(kWorld);
    // Having no store is an ordinary answer for explore, an empty list, while the next line shows
    // that reading the settings without one is an error.
    EXPECT_EQ(Serve(&H::KeyManagerExplore)["data"], Parse(R"({"stores": []})"));
    EXPECT_EQ(ErrorCode(Serve(&H::ConfigGet)), 3300);
    // Created first, yet listed second below: the order of the list does not follow the order of
    // creation.
    MakeStore("/volume1/beta", "beta-pass");
    MakeStore(kMachineLocal, "local-pass");
    EXPECT_EQ(Serve(&H::KeyManagerExplore)["data"], Parse(R"({"stores": ["/usr/orve/etc/.encrypt", "/volume1/beta"]})"));
    // The path tells which of the two stores was picked, here the first of the list.
    EXPECT_EQ(Serve(&H::ConfigGet)["data"], Parse(R"({"eject_after_boot": false, "keystore_path": "/usr/orve/etc/.encrypt"})"));
    // The first store is not in a shared folder, so there is no folder name to give. For a store
    // in beta the same field says "beta", as the next test shows.
    EXPECT_EQ(Serve(&H::KeyManagerVerify, R"({"passphrase": "local-pass"})")["data"], Parse(R"({"store_share": ""})"));
    // The passphrase is right for the second store, but that store is not tried.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerVerify, R"({"passphrase": "beta-pass"})")), 3300);
}

// One store taken through its life. The steps build on each other, so those that must succeed use
// ASSERT and their order matters.
TEST(KeyManagerStore, InitVerifyChangePassphraseAndSettings) {
    TestRoot root(kWorld);
    orve_test::SyslogClear();
    // An unknown folder is refused without a log line, as in the "init no folder" row of the fault
    // table.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerInit, R"({"share_name": "nosuch", "passphrase": "p1"})")), 3300);
    EXPECT_TRUE(orve_test::SyslogLines().empty()) << orve_test::SyslogDump();
    ASSERT_TRUE(Serve(&H::KeyManagerInit, R"({"share_name": "beta", "passphrase": "p1"})")["success"].asBool());
    // A second init must not replace the store. That p1 still verifies a few lines below proves
    // that p2 did not get in.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerInit, R"({"share_name": "beta", "passphrase": "p2"})")), 3300);
    EXPECT_TRUE(orve_test::SyslogContains("fail to init keystore in /volume1/beta [0x0800 "));
    // The path lacks its leading slash, and a relative path is refused.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerInitByPath, R"({"share_path": "volume1/alpha", "passphrase": "p"})")), 3300);
    EXPECT_EQ(Serve(&H::KeyManagerVerify, R"({"passphrase": "p1"})")["data"], Parse(R"({"store_share": "beta"})"));

    ASSERT_TRUE(Serve(&H::KeyManagerChangePassphrase, R"({"old_passphrase": "p1", "new_passphrase": "p2"})")["success"].asBool());
    // Both sides are needed: the old passphrase has to stop working and the new one has to start.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerVerify, R"({"passphrase": "p1"})")), 3300);
    EXPECT_TRUE(Serve(&H::KeyManagerVerify, R"({"passphrase": "p2"})")["success"].asBool());

    ASSERT_TRUE(Serve(&H::ConfigSet, R"({"eject_after_boot": true})")["success"].asBool());
    EXPECT_EQ(Serve(&H::ConfigGet)["data"], Parse(R"({"eject_after_boot": true, "keystore_path": "/volume1/beta"})"));
    // A store may be created here while beta still has one. From then on this one is the first, so
    // the settings are read from it, as the next line shows.
    ASSERT_TRUE(Serve(&H::KeyManagerInitByPath, R"({"share_path": "/usr/orve/etc/.encrypt", "passphrase": "p3"})")["success"].asBool());
    EXPECT_EQ(Serve(&H::ConfigGet)["data"]["keystore_path"].asString(), kMachineLocal);
}

// Moves the same store once into a folder and once to the machine-local location, where the
// passphrase-wrapped key has to change its cypher type.
TEST(KeyManagerStore, ChangeLocationRewrapsEveryKeyAndRemovesTheOldStore) {
    const struct {
        const char* location;
        int vaultCypher;  // at the machine-local location passphrase keys take this machine's key
    } kRows[] = {{"/volume1/beta", 0}, {kMachineLocal, 1}};
    for (const auto& row : kRows) {
        TestRoot root(kWorld);
        MakeStore("/volume1/alpha");
        // Set to true because a new store starts with false; a move that forgot the setting would
        // otherwise go unnoticed.
        ASSERT_TRUE(Serve(&H::ConfigSet, R"({"eject_after_boot": true})")["success"].asBool());
        Json::Value params;
        params["new_location"] = row.location;
        params["old_passphrase"] = kPass;
        // Different from the old passphrase, so the checks below cannot pass with keys that were
        // copied without being wrapped anew.
        params["new_passphrase"] = "moved-pass";
        Json::Value body = orve_test::Serve<H>(&H::KeyManagerChangeLocation, params, kStoreApi);
        ASSERT_TRUE(body["success"].asBool()) << row.location << JsonText::ToString(body);
        EXPECT_FALSE(HasStore(root, "/volume1/alpha"));
        std::unique_ptr<KeyStore> moved = Load(row.location);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(moved->verify_passphrase("moved-pass"));
        EXPECT_TRUE(moved->get_eject_after_boot());
        std::unique_ptr<Key> vault(moved->find_key(kVault));
        ASSERT_TRUE(vault);
        // Vault starts as cypher 0. In beta it stays 0 and is wrapped with the new passphrase; at
        // the machine-local location it becomes 1.
        EXPECT_EQ(vault->get_cypher_type(), row.vaultCypher);
        // Unwrapped goes by the key's type, so one line serves both rows: in beta it opens vault
        // with "moved-pass", at the machine-local location with the machine's private key.
        EXPECT_EQ(Unwrapped(*moved, kVault, "moved-pass"), "vault-pass-1");
        EXPECT_EQ(Unwrapped(*moved, kLocked, "moved-pass"), "locked-pass-1");
    }
}

// A move is all or nothing: one key that cannot be copied keeps the store where it is, with its
// other keys.
TEST(KeyManagerStore, ChangeLocationKeepsTheStoreWhenAKeyCannotBeCopied) {
    TestRoot root(kWorld);
    MakeStore("/volume1/alpha");
    // A key of a cypher type this system does not know.
    const std::string file = root.Real("/volume1/alpha") + "/.keystore." + ORVEShareMachineUuidGet();
    Json::Value json;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(JsonText::FromString(text.str(), json));
    // A copy of the first stored key, so that the added entry has all the fields of a real one and
    // differs just in uuid and cypher.
    Json::Value odd = json["keys"][0];
    // Another uuid than vault's, so that the entry is not a duplicate of the one it was copied
    // from.
    odd["share_uuid"] = kGone;
    odd["share_cypher"] = 7;
    json["keys"].append(odd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the handler reads it.
    std::ofstream(file) << JsonText::ToString(json);
    orve_test::SyslogClear();
    Json::Value body = Serve(&H::KeyManagerChangeLocation, kChangeTo, kStoreApi);
    EXPECT_EQ(ErrorCode(body), 3300);
    // The message says the key is ignored, but the answer above is still an error: leaving the key
    // out and then removing the old store would lose it.
    EXPECT_TRUE(orve_test::SyslogContains(std::string("unknown cypher 7 of ") + kGone + ", ignore it"));
    EXPECT_FALSE(HasStore(root, "/volume1/beta"));
    std::unique_ptr<KeyStore> kept = Load("/volume1/alpha");
    ASSERT_TRUE(kept);
    // The two keys of MakeStore and the odd one. Loading keeps a key whose cypher it does not
    // know.
    EXPECT_EQ(kept->get_keys().size(), 3u);
}

TEST(KeyManagerStore, ChangeLocationRefusesTheCurrentLocation) {
    TestRoot root(kWorld);
    MakeStore("/volume1/alpha");
    // Both ends are host paths, because the file system resolves the link and knows nothing of the
    // test root. The result is a second name in beta for the directory alpha.
    ASSERT_EQ(symlink(root.Real("/volume1/alpha").c_str(), root.Real("/volume1/beta/link").c_str()), 0);
    // The same directory spelt three ways: as stored, with a trailing slash and through a link.
    // Comparing the texts would catch only the first, and moving a store onto itself would end
    // with removing it.
    for (const char* location : {"/volume1/alpha", "/volume1/alpha/", "/volume1/beta/link"}) {
        Json::Value params;
        params["new_location"] = location;
        params["old_passphrase"] = kPass;
        params["new_passphrase"] = "n";
        EXPECT_EQ(ErrorCode(orve_test::Serve<H>(&H::KeyManagerChangeLocation, params, kStoreApi)), 3345) << location;
        std::unique_ptr<KeyStore> kept = Load("/volume1/alpha");
        ASSERT_TRUE(kept) << location;
        // The passphrase must still be the old one; a refused move must not leave the new one
        // behind.
        EXPECT_TRUE(kept->verify_passphrase(kPass));
    }
}

TEST(KeyManagerStore, ChangeLocationWithoutAStoreAnswers3300) {
    TestRoot root(kWorld);
    // The target folder exists and the request is well formed, so the missing store is what is
    // left to fail.
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerChangeLocation, kChangeTo, kStoreApi)), 3300);
    EXPECT_FALSE(HasStore(root, "/volume1/beta"));
}

TEST(KeyManagerStore, CloneMakesAStoreThatOnlyTheOtherMachineOpens) {
    TestRoot root(kWorld);
    MakeStore("/volume1/alpha");
    ASSERT_TRUE(Serve(&H::ConfigSet, R"({"eject_after_boot": true})")["success"].asBool());
    // The second machine gives its uuid and public key.
    TestRoot other(kWorld);
    // Served while the second root is the current one, so the uuid and the public key are those of
    // the other machine.
    Json::Value otherMachine = Serve(&H::MachineKeyGet, "{}", "ORVE.Core.Share.KeyManager.MachineKey")["data"];
    // The private key has to be fetched now as well; after the switch back the same call would
    // return this machine's key.
    auto otherKey = MachineKey(true);
    // Back to the first machine, which holds the store to clone. Both roots stay alive to the end
    // of the test.
    orve_standin::SetRoot(root.dir());

    Json::Value params;
    params["src_share_name"] = "alpha";
    params["dst_share_name"] = "beta";
    params["dst_machine_uuid"] = otherMachine["machine_uuid"];
    params["dst_public_key"] = otherMachine["public_key"];
    params["passphrase"] = kPass;
    ASSERT_TRUE(orve_test::Serve<H>(&H::KeyManagerClone, params, kStoreApi)["success"].asBool());
    const std::string uuid = otherMachine["machine_uuid"].asString();
    // The file lies in beta of this machine but carries the other machine's uuid in its name.
    ASSERT_TRUE(HasStore(root, "/volume1/beta", uuid));
    // This machine's search does not find another machine's store.
    EXPECT_EQ(Serve(&H::KeyManagerExplore)["data"], Parse(R"({"stores": ["/volume1/alpha"]})"));
    // The uuid is given because loading by location alone looks for this machine's store.
    std::unique_ptr<KeyStore> clone(KeyStore::load_instance("/volume1/beta", uuid));
    ASSERT_TRUE(clone);
    // The clone keeps the passphrase of its source; the request has no field for a new one.
    EXPECT_TRUE(clone->verify_passphrase(kPass));
    EXPECT_TRUE(clone->get_eject_after_boot());
    std::string out;
    std::unique_ptr<Key> vault(clone->find_key(kVault)), locked(clone->find_key(kLocked));
    ASSERT_TRUE(vault && locked);
    // A cypher-0 key depends on the passphrase alone, so it opens without any machine key.
    ASSERT_TRUE(vault->decrypt(kPass, out));
    EXPECT_EQ(out, "vault-pass-1");
    auto mine = MachineKey(true);
    // The pair of checks shows that locked was wrapped anew for the other machine: had it been
    // copied as it was, this machine's key would still open it.
    EXPECT_FALSE(locked->decrypt(mine.get(), out));
    ASSERT_TRUE(locked->decrypt(otherKey.get(), out));
    EXPECT_EQ(out, "locked-pass-1");
}

TEST(KeyManagerStore, CloneCreatesNothingWithoutBothFolders) {
    TestRoot root(kWorld);
    MakeStore("/volume1/alpha");
    // A real key, so that the folder names are the only thing wrong with the requests.
    const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
    // An unknown source, an unknown target, and beta as a source that does exist but holds no
    // store.
    for (const char* names : {R"("src_share_name": "nosuch", "dst_share_name": "beta")",
                              R"("src_share_name": "alpha", "dst_share_name": "nosuch")",
                              R"("src_share_name": "beta", "dst_share_name": "alpha")"}) {
        // The raw text ends with the opening quote of the public key's value, and the last piece
        // closes the quote and the object.
        std::string params = std::string("{") + names +
                             R"(, "dst_machine_uuid": "01234567-89ab-4def-8123-456789abcdef", "passphrase": "store-pass-1", "dst_public_key": ")" +
                             publicKey + "\"}";
        EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerClone, params, kStoreApi)), 3300) << names;
        EXPECT_FALSE(HasStore(root, "/volume1/beta", "01234567-89ab-4def-8123-456789abcdef"));
        // Alpha is the target in the third case, so both folders are looked at each time.
        EXPECT_FALSE(HasStore(root, "/volume1/alpha", "01234567-89ab-4def-8123-456789abcdef"));
    }
}

// ---- Key ----

TEST(KeyManagerKeys, ListShowsKeysOfKnownFoldersWithoutSecrets) {
    TestRoot root(kWorld);
    // Listing without a store is not an error, unlike reading the settings.
    EXPECT_EQ(Serve(&H::KeyList)["data"], Parse(R"({"keys": []})"));
    MakeStore("/volume1/alpha");
    {
        // The block ends the life of this object before the handler opens the same file. The key
        // added here belongs to no folder.
        std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
        ASSERT_TRUE(Key::create_instance(kGone, "gone", kPass, store.get()));
        ASSERT_TRUE(store->write_cfg());
    }
    Json::Value keys = Serve(&H::KeyList)["data"]["keys"];
    // The store now has three keys and the list shows two. ASSERT, because the lines below index
    // into the array.
    ASSERT_EQ(keys.size(), 2u) << JsonText::ToString(keys);
    // The whole object is compared, so any extra field, such as the wrapped password, would fail
    // the test.
    EXPECT_EQ(keys[0], Parse(R"({"share_uuid": "cccccccc-0000-4000-8000-000000000003", "share_name": "vault",
                                 "share_cypher": 0, "description": "", "auto_mount": false})"));
    EXPECT_EQ(keys[1]["share_name"].asString(), "locked");
    EXPECT_EQ(keys[1]["share_cypher"].asInt(), 1);
    // The key without a folder is left out of the answer, not removed from the store: it must come
    // back if its folder does.
    EXPECT_EQ(Load("/volume1/alpha")->get_keys().size(), 3u);
}

TEST(KeyManagerKeys, SetChangesChosenKeysAndDeleteRemovesThem) {
    TestRoot root(kWorld);
    MakeStore("/volume1/alpha");
    // The middle entry names a key the store does not hold. It does not fail the request, and the
    // entry after it is still applied.
    ASSERT_TRUE(Serve(&H::KeySet, R"({"passphrase": "store-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "description": "main vault", "auto_mount": true},
        {"share_uuid": "eeeeeeee-0000-4000-8000-000000000005", "description": "x"},
        {"share_uuid": "dddddddd-0000-4000-8000-000000000004", "auto_mount": true}]})")["success"].asBool());
    Json::Value keys = Serve(&H::KeyList)["data"]["keys"];
    EXPECT_EQ(keys[0]["description"].asString(), "main vault");
    EXPECT_TRUE(keys[0]["auto_mount"].asBool());
    // Leaves the description out for vault and does not mention locked at all; the checks below
    // tell the two cases apart.
    ASSERT_TRUE(Serve(&H::KeySet, R"({"passphrase": "store-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "auto_mount": true}]})")["success"].asBool());
    keys = Serve(&H::KeyList)["data"]["keys"];
    // A missing field is reset, not kept: "main vault" has become empty. A caller has to send the
    // fields it wants to retain.
    EXPECT_EQ(keys[0]["description"].asString(), "");
    EXPECT_TRUE(keys[0]["auto_mount"].asBool());
    // Locked was not in the second request, so its setting from the first one stands.
    EXPECT_TRUE(keys[1]["auto_mount"].asBool());
    std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
    // Changing description and auto_mount must leave the wrapped password as it was.
    EXPECT_EQ(Unwrapped(*store, kVault, kPass), "vault-pass-1");

    orve_test::SyslogClear();
    // An unknown uuid and a number stand around the one that can be deleted. Neither stops the
    // others, and the request succeeds.
    ASSERT_TRUE(Serve(&H::KeyDelete, R"({"passphrase": "store-pass-1", "uuid_array": [
        "eeeeeeee-0000-4000-8000-000000000005", "cccccccc-0000-4000-8000-000000000003", 5]})")["success"].asBool());
    // The unknown uuid shows up in the log, as the answer does not mention it.
    EXPECT_TRUE(orve_test::SyslogContains(std::string("fail to remove key: ") + kGone));
    store = Load("/volume1/alpha");
    EXPECT_FALSE(store->has_key(kVault));
    EXPECT_TRUE(store->has_key(kLocked));
    // An empty list is valid and deletes nothing, so locked remains as the one key counted below.
    ASSERT_TRUE(Serve(&H::KeyDelete, R"({"passphrase": "store-pass-1", "uuid_array": []})")["success"].asBool());
    EXPECT_EQ(Load("/volume1/alpha")->get_keys().size(), 1u);
}

TEST(KeyManagerKeys, AddToStoreRefusesWhatItMustNotStore) {
    TestRoot root(kWorld);
    // There is no store yet, and adding a key does not create one.
    EXPECT_EQ(AddKeyToStore("vault", 0, kPass, "vault-pass-1"), -1);
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    orve_test::SyslogClear();
    // Passphrase and folder are right, so the cypher is the one thing to refuse.
    EXPECT_EQ(AddKeyToStore("vault", 2, kPass, "vault-pass-1"), -1);
    EXPECT_TRUE(orve_test::SyslogContains("unknown cypher: 2"));
    EXPECT_EQ(AddKeyToStore("vault", 0, "wrong", "vault-pass-1"), -1);
    EXPECT_EQ(AddKeyToStore("nosuch", 0, kPass, "x"), -1);
    // Only a cypher-1 key needs the machine key, so this failure is tested with one.
    orve_standin::ArmFault("ORVEShareMachineKeyGet", 0x3C00);
    EXPECT_EQ(AddKeyToStore("locked", 1, kPass, "locked-pass-1"), -1);
    orve_standin::ClearFaults();
    // Checked after all refusals: none of them may have written a key.
    EXPECT_TRUE(Load("/volume1/alpha")->get_keys().empty());

    ASSERT_EQ(AddKeyToStore("vault", 0, kPass, "vault-pass-1"), 0);
    ASSERT_EQ(AddKeyToStore("locked", 1, kPass, "locked-pass-1"), 0);
    // Marks the stored entry, so that the checks below can see whether it was replaced.
    ASSERT_TRUE(Serve(&H::KeySet, R"({"passphrase": "store-pass-1", "key_array": [
        {"share_uuid": "cccccccc-0000-4000-8000-000000000003", "description": "kept", "auto_mount": true}]})")["success"].asBool());
    // Other cypher, other password, same folder: an existing key is refused, not updated.
    EXPECT_EQ(AddKeyToStore("vault", 1, kPass, "other"), -1);
    EXPECT_TRUE(orve_test::SyslogContains("fail to add key due to it's already existed"));
    std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
    EXPECT_EQ(Unwrapped(*store, kVault, kPass), "vault-pass-1");
    EXPECT_EQ(Unwrapped(*store, kLocked, kPass), "locked-pass-1");
    std::unique_ptr<Key> vault(store->find_key(kVault));
    // Together with the password above this shows that the old entry survived whole, with its
    // settings.
    EXPECT_EQ(vault->to_json_cfg()["description"].asString(), "kept");
}

// ---- AutoKey ----

TEST(KeyManagerAutoKeys, ListTellsWhichTheStoreHoldsAndMigrateCopiesThem) {
    TestRoot root(kWorld);
    const char kAutoApi[] = "ORVE.Core.Share.KeyManager.AutoKey";
    // Adds an auto-mount key for locked. The one for vault, which the list also shows, comes with
    // the world.
    ASSERT_TRUE(orve_standin::auto_mount_keys::Save(kLocked, "locked-pass-1"));
    // No store: every folder's key is new.
    EXPECT_EQ(Serve(&H::AutoKeyList, "{}", kAutoApi)["data"],
              Parse(R"({"keys": [{"share_name": "locked", "share_status": "New"},
                                 {"share_name": "vault", "share_status": "New"}]})"));
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    // From here on vault is in the store and locked is not, so the list has one folder of each
    // status.
    ASSERT_EQ(AddKeyToStore("vault", 0, kPass, "vault-pass-1"), 0);
    EXPECT_EQ(Serve(&H::AutoKeyList, "{}", kAutoApi)["data"],
              Parse(R"({"keys": [{"share_name": "locked", "share_status": "New"},
                                 {"share_name": "vault", "share_status": "Existed"}]})"));
    // Without overwrite, just the missing key is copied. The request carries no passphrase, so a
    // migrated key is wrapped with the machine's key.
    ASSERT_TRUE(Serve(&H::AutoKeyMigrate, R"({"overwrite": false})", kAutoApi)["success"].asBool());
    std::unique_ptr<KeyStore> store = Load("/volume1/alpha");
    std::unique_ptr<Key> vault(store->find_key(kVault));
    // Still 0, the type it was added with; a replaced key would have type 1.
    EXPECT_EQ(vault->get_cypher_type(), 0);
    EXPECT_EQ(Unwrapped(*store, kLocked, ""), "locked-pass-1");
    EXPECT_EQ(Serve(&H::AutoKeyList, "{}", kAutoApi)["data"]["keys"][0]["share_status"].asString(), "Existed");
    // Now vault is replaced too, and its type goes from 0 to 1 because it is wrapped by the
    // migration.
    ASSERT_TRUE(Serve(&H::AutoKeyMigrate, R"({"overwrite": true})", kAutoApi)["success"].asBool());
    store = Load("/volume1/alpha");
    // Taken from the store just loaded; the object held so far would go on showing the old type.
    vault.reset(store->find_key(kVault));
    EXPECT_EQ(vault->get_cypher_type(), 1);
}

TEST(KeyManagerAutoKeys, ListWithoutAnyKeyIsEmptyWhetherAStoreExistsOrNot) {
    // A world of one folder and no auto-mount key, so a store can be created but there is nothing
    // to migrate.
    TestRoot root(std::string(R"({"shares": [{"name": "alpha", "volume": "/volume1"}]})"));
    const char kAutoApi[] = "ORVE.Core.Share.KeyManager.AutoKey";
    EXPECT_EQ(Serve(&H::AutoKeyList, "{}", kAutoApi)["data"], Parse(R"({"keys": []})"));
    ASSERT_EQ(ORVEShareKeyStoreInit(kPass, "/volume1/alpha"), 0);
    EXPECT_EQ(Serve(&H::AutoKeyList, "{}", kAutoApi)["data"], Parse(R"({"keys": []})"));
    // Migrating nothing counts as success.
    EXPECT_TRUE(Serve(&H::AutoKeyMigrate, R"({"overwrite": false})", kAutoApi)["success"].asBool());
}

}  // namespace

namespace {

// Takes a store through success and failure alike, then searches the log and the files for the
// texts that went in. Each method added to the handler that receives a secret belongs in this
// sequence.
TEST(KeyManagerSecrets, NoPassphraseOrPasswordInALogLineOrAFile) {
    TestRoot root(kWorld);
    // Distinct, unusual texts, so a hit can be traced to the step that leaked it and does not come
    // from ordinary words.
    const std::vector<std::string> secrets = {"first-pass-A1", "second-pass-B2", "third-pass-C3", "vault-pass-1",
                                              "locked-pass-1"};
    orve_test::SyslogClear();
    const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
    ASSERT_TRUE(Serve(&H::KeyManagerInit, R"({"share_name": "alpha", "passphrase": "first-pass-A1"})")["success"].asBool());
    ASSERT_EQ(AddKeyToStore("vault", 0, "first-pass-A1", "vault-pass-1"), 0);
    ASSERT_EQ(AddKeyToStore("locked", 1, "first-pass-A1", "locked-pass-1"), 0);
    // Failures log lines; none of them may carry what the request held.
    Serve(&H::KeyManagerVerify, R"({"passphrase": "second-pass-B2"})");
    // A wrong passphrase with nothing to change: the refusal alone is wanted, for its log line.
    Serve(&H::KeySet, R"({"key_array": [], "passphrase": "third-pass-C3"})");
    // Right passphrase, missing folder: this fails later than the calls above and holds two
    // secrets at that moment.
    Serve(&H::KeyManagerChangeLocation,
          R"({"new_location": "/volume1/nosuch", "old_passphrase": "first-pass-A1", "new_passphrase": "third-pass-C3"})");
    // Refused as a duplicate, with a real password in hand.
    EXPECT_EQ(AddKeyToStore("vault", 0, "first-pass-A1", "vault-pass-1"), -1);
    ASSERT_TRUE(Serve(&H::KeyManagerChangePassphrase,
                      R"({"old_passphrase": "first-pass-A1", "new_passphrase": "second-pass-B2"})")["success"].asBool());
    // Moves the store out of alpha, which leaves that folder free to be the target of the clone
    // below.
    ASSERT_TRUE(Serve(&H::KeyManagerChangeLocation, R"({"new_location": "/usr/orve/etc/.encrypt",
                      "old_passphrase": "second-pass-B2", "new_passphrase": "third-pass-C3"})")["success"].asBool());
    ASSERT_TRUE(Serve(&H::KeyManagerInit, R"({"share_name": "beta", "passphrase": "first-pass-A1"})")["success"].asBool());
    // Works on the store at the machine-local location, since that comes first, although beta has
    // one too.
    ASSERT_TRUE(Serve(&H::AutoKeyMigrate, R"({"overwrite": true})", "ORVE.Core.Share.KeyManager.AutoKey")["success"].asBool());
    // The result is not checked; what matters is what the clone writes and logs on the way.
    Serve(&H::KeyManagerClone, R"({"src_share_name": "beta", "dst_share_name": "alpha", "passphrase": "first-pass-A1",
          "dst_machine_uuid": "01234567-89ab-4def-8123-456789abcdef", "dst_public_key": ")" + publicKey + "\"}",
          kStoreApi);
    // An empty log would pass the search without proving anything, so there must be lines to look
    // through.
    ASSERT_FALSE(orve_test::SyslogLines().empty());

    // The same guard for the files: the search has to have something to read.
    ASSERT_GT(orve_test::FilesUnder(root.dir()).size(), 3u);
    orve_test::ExpectNoSecretLeft(secrets, "", root.dir());
}

}  // namespace
