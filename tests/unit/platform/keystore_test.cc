// The key stores, the machine key and the auto-mount keys of the stand-in
// platform: real files, sealed secrets, the search order and the bindings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "auto_mount_keys.h"
#include "file_scan.h"
#include "json_text.h"
#include "keystore_world.h"
#include "orve_keystore.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::ReadFileBytes;
using orve_test::TestRoot;

const std::string kWorld = orve_test::kKeyStoreWorld;

const char kVaultUuid[] = "cccccccc-0000-4000-8000-000000000003";
const char kLockedUuid[] = "dddddddd-0000-4000-8000-000000000004";
const char kOtherMachine[] = "01234567-89ab-4def-8123-456789abcdef";

int ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::string StoreFile(const TestRoot& root, const std::string& location) {
    return root.Real(location) + "/.keystore." + ORVEShareMachineUuidGet();
}

std::unique_ptr<__tag__MachineKey, void (*)(void*)> MachineKey(bool withPrivate) {
    return {ORVEShareMachineKeyGet(withPrivate), free};
}

TEST(KeyStoreFile, InitRefusesWhatCannotHoldAStoreWith0x0800) {
    TestRoot root(kWorld);
    const struct {
        const char* location;
        int error;
    } kCases[] = {{"", 0x0800},         {"volume1/alpha", 0x0800}, {"/volume1/nosuch", 0x0800},
                  {"/volume1", 0x0800}, {"/volume1/alpha/../beta/x", 0x0800}};
    for (const auto& c : kCases) {
        EXPECT_LT(ORVEShareKeyStoreInit("pp", c.location), 0) << c.location;
        EXPECT_EQ(QARNCErrGet(), c.error) << c.location;
    }
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha"), 0);
    EXPECT_LT(ORVEShareKeyStoreInit("other", "/volume1/alpha/"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0800);
    EXPECT_LT(ORVEShareKeyStoreInit("pp", "/volume1/beta", "../../etc/x"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

// A store in an encrypted folder would vanish whenever the folder is locked,
// and with it that folder's own key: refused, locked or not, with a number of
// its own, and nothing is made.
TEST(KeyStoreFile, InitRefusesAnEncryptedFolderWith0x3E00) {
    TestRoot root(kWorld);
    for (const char* location : {"/volume1/vault", "/volume1/locked", "/volume1/vault/"}) {
        EXPECT_LT(ORVEShareKeyStoreInit("pp", location), 0) << location;
        EXPECT_EQ(QARNCErrGet(), 0x3E00) << location;
        EXPECT_LT(ORVEShareKeyStoreInit("pp", location, kOtherMachine), 0) << location;
        EXPECT_EQ(QARNCErrGet(), 0x3E00) << location;
        KeyStore* unwritten = nullptr;
        EXPECT_LT(ORVEShareKeyStoreInit("pp", location, &unwritten), 0) << location;
        EXPECT_EQ(QARNCErrGet(), 0x3E00) << location;
        EXPECT_EQ(unwritten, nullptr);
    }
    EXPECT_TRUE(orve_test::FilesUnder(root.Real("/volume1/vault")).empty());
    std::vector<std::string> found;
    EXPECT_EQ(ORVEShareKeyStoreSearch(found), 0);
}

// A store made into an object is nowhere on disk, and not found, until its
// first write puts it in place whole; it never replaces a store made there
// meanwhile, and deleting it before then removes nothing.
TEST(KeyStoreFile, AnUnwrittenStoreIsFoundOnlyOnceWritten) {
    TestRoot root(kWorld);
    KeyStore* made = nullptr;
    ASSERT_EQ(ORVEShareKeyStoreInit("new-pass", "/volume1/alpha", &made), 0);
    std::unique_ptr<KeyStore> store(made);
    ASSERT_TRUE(Key::create_instance(kVaultUuid, "vault-pass-1", "new-pass", store.get()));
    EXPECT_TRUE(orve_test::FilesUnder(root.Real("/volume1/alpha")).empty());
    std::vector<std::string> found;
    EXPECT_EQ(ORVEShareKeyStoreSearch(found), 0);
    EXPECT_FALSE(KeyStore::load_instance("/volume1/alpha"));
    EXPECT_TRUE(store->destroy());
    ASSERT_TRUE(store->write_cfg());
    ASSERT_EQ(ORVEShareKeyStoreSearch(found), 1);
    std::unique_ptr<KeyStore> loaded(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->verify_passphrase("new-pass"));
    EXPECT_TRUE(loaded->has_key(kVaultUuid));
    EXPECT_EQ(ModeOf(StoreFile(root, "/volume1/alpha")), 0600);

    // Made while another store appears at the same place: its write refuses.
    ASSERT_EQ(ORVEShareKeyStoreInit("late-pass", "/volume1/beta", &made), 0);
    store.reset(made);
    ASSERT_EQ(ORVEShareKeyStoreInit("first-pass", "/volume1/beta"), 0);
    EXPECT_FALSE(store->write_cfg());
    EXPECT_EQ(QARNCErrGet(), 0x0800);
    EXPECT_TRUE(store->destroy());
    loaded.reset(KeyStore::load_instance("/volume1/beta"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->verify_passphrase("first-pass"));
    // Where a store exists already, none is made.
    EXPECT_LT(ORVEShareKeyStoreInit("pp", "/volume1/beta", &made), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0800);
}

TEST(KeyStoreFile, IsOneFilePerMachineWithMode0600AndNoSecretInTheClear) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit("correct horse", "/volume1/alpha"), 0);
    ASSERT_EQ(ORVEShareKeyStoreInit("other horse", "/volume1/alpha", kOtherMachine), 0);
    const std::string mine = StoreFile(root, "/volume1/alpha");
    EXPECT_EQ(ModeOf(mine), 0600);
    EXPECT_EQ(ModeOf(root.Real("/volume1/alpha") + "/.keystore." + kOtherMachine), 0600);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(store);
    ASSERT_TRUE(Key::create_instance(kVaultUuid, "vault-pass-1", "correct horse", store.get()));
    ASSERT_TRUE(store->write_cfg());
    EXPECT_EQ(ModeOf(mine), 0600);
    const std::string content = ReadFileBytes(mine);
    EXPECT_EQ(content.find("correct horse"), std::string::npos);
    EXPECT_EQ(content.find("vault-pass-1"), std::string::npos);
    Json::Value json;
    ASSERT_TRUE(JsonText::FromString(content, json));
    EXPECT_EQ(json["kdf"]["algorithm"].asString(), "pbkdf2-hmac-sha256");
    EXPECT_EQ(json["kdf"]["iterations"].asInt(), 1000);  // the world's "kdf_iterations"
    // Nothing but the two stores is left in the folder: no temporary file.
    int entries = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> ls(popen(("ls -A " + root.Real("/volume1/alpha")).c_str(), "r"), pclose);
    for (char line[512]; fgets(line, sizeof(line), ls.get());) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(KeyStoreSearch, FindsThisMachinesStoresMachineLocalFirstThenByFolderName) {
    TestRoot root(kWorld);
    std::vector<std::string> found;
    ASSERT_EQ(ORVEShareKeyStoreSearch(found), 0);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/beta"), 0);
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha", kOtherMachine), 0);
    // A store kept in an encrypted folder from before is still found while the
    // folder is unlocked, although none can be made there any more.
    {
        std::ofstream(StoreFile(root, "/volume1/vault"), std::ios::binary)
            << ReadFileBytes(StoreFile(root, "/volume1/beta"));
    }
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/usr/orve/etc/.encrypt"), 0);
    ASSERT_EQ(ORVEShareKeyStoreSearch(found), 3);
    EXPECT_EQ(found, (std::vector<std::string>{"/usr/orve/etc/.encrypt", "/volume1/beta", "/volume1/vault"}));
    EXPECT_FALSE(KeyStore::load_instance("/volume1/alpha"));
    std::unique_ptr<KeyStore> other(KeyStore::load_instance("/volume1/alpha", kOtherMachine));
    EXPECT_TRUE(other);
}

TEST(KeyStoreKeys, EachCypherUnwrapsOnlyWithItsSecret) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit("store-pass", "/volume1/alpha"), 0);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(store);
    auto publicOnly = MachineKey(false);
    auto full = MachineKey(true);
    ASSERT_TRUE(publicOnly && full);
    EXPECT_FALSE(publicOnly->hasPrivateKey);
    EXPECT_FALSE(store->verify_passphrase("wrong"));
    EXPECT_TRUE(store->verify_passphrase("store-pass"));
    EXPECT_FALSE(Key::create_instance(kVaultUuid, "k0", "wrong", store.get()));
    ASSERT_TRUE(Key::create_instance(kVaultUuid, "k0", "store-pass", store.get()));
    ASSERT_TRUE(Key::create_instance(kLockedUuid, "k1", publicOnly.get(), store.get()));
    ASSERT_TRUE(store->write_cfg());

    std::unique_ptr<KeyStore> again(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(again);
    std::unique_ptr<Key> k0(again->find_key(kVaultUuid)), k1(again->find_key(kLockedUuid));
    ASSERT_TRUE(k0 && k1);
    EXPECT_EQ(k0->get_cypher_type(), 0);
    EXPECT_EQ(k1->get_cypher_type(), 1);
    std::string out;
    EXPECT_FALSE(k0->decrypt("wrong", out));
    EXPECT_FALSE(k0->decrypt(full.get(), out));
    ASSERT_TRUE(k0->decrypt("store-pass", out));
    EXPECT_EQ(out, "k0");
    EXPECT_FALSE(k1->decrypt(publicOnly.get(), out));
    EXPECT_FALSE(k1->decrypt("store-pass", out));
    ASSERT_TRUE(k1->decrypt(full.get(), out));
    EXPECT_EQ(out, "k1");

    // A new passphrase opens the store and its keys; the old one no longer does.
    ASSERT_TRUE(again->change_passphrase("store-pass", "new-pass"));
    ASSERT_TRUE(again->write_cfg());
    std::unique_ptr<KeyStore> changed(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->verify_passphrase("store-pass"));
    std::unique_ptr<Key> moved(changed->find_key(kVaultUuid));
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->decrypt("store-pass", out));
    ASSERT_TRUE(moved->decrypt("new-pass", out));
    EXPECT_EQ(out, "k0");
}

TEST(KeyStoreKeys, AreBoundToTheirFolder) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha"), 0);
    {
        std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
        ASSERT_TRUE(Key::create_instance(kVaultUuid, "vault-key", "pp", store.get()));
        ASSERT_TRUE(Key::create_instance(kLockedUuid, "locked-key", "pp", store.get()));
        ASSERT_TRUE(store->write_cfg());
    }
    // Swap the two wrapped keys in the file: neither opens under the other folder.
    const std::string file = StoreFile(root, "/volume1/alpha");
    Json::Value json;
    ASSERT_TRUE(JsonText::FromString(ReadFileBytes(file), json));
    std::swap(json["keys"][0]["wrapped"], json["keys"][1]["wrapped"]);
    std::ofstream(file) << JsonText::ToString(json);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(store);
    std::unique_ptr<Key> key(store->find_key(kVaultUuid));
    std::string out;
    EXPECT_FALSE(key->decrypt("pp", out));
    EXPECT_TRUE(out.empty());
}

TEST(KeyStoreKeys, SettingsCarryNoWrappedKeyOrDerivation) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha"), 0);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
    ASSERT_TRUE(Key::create_instance(kVaultUuid, "vault-key", "pp", store.get()));
    Json::Value cfg = store->get_keys().front()->to_json_cfg();
    EXPECT_EQ(cfg.getMemberNames(), (std::vector<std::string>{"auto_mount", "description", "share_cypher", "share_uuid"}));
}

TEST(KeyStoreKeys, CloneWrapsForAnotherMachineThatAloneUnwrapsIt) {
    TestRoot root(kWorld);
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha"), 0);
    std::unique_ptr<KeyStore> source(KeyStore::load_instance("/volume1/alpha"));
    auto full = MachineKey(true);
    ASSERT_TRUE(Key::create_instance(kVaultUuid, "vault-key", full.get(), source.get()));
    // Another machine's key pair, as its MachineKey get would give it.
    TestRoot other(kWorld);
    auto otherKey = MachineKey(true);
    const std::string otherUuid = ORVEShareMachineUuidGet();
    const std::string otherPublic = ORVEShareBase64PublicMachineKeyGet();
    ASSERT_FALSE(otherPublic.empty());
    orve_standin::SetRoot(root.dir());

    auto converted = std::unique_ptr<__tag__MachineKey, void (*)(void*)>(ORVESharePublicMachineKeyConvert(otherPublic), free);
    ASSERT_TRUE(converted);
    EXPECT_FALSE(converted->hasPrivateKey);
    EXPECT_FALSE(ORVESharePublicMachineKeyConvert("not base64!"));
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/beta", otherUuid), 0);
    std::unique_ptr<KeyStore> target(KeyStore::load_instance("/volume1/beta", otherUuid));
    ASSERT_TRUE(target);
    ASSERT_TRUE(source->get_keys().front()->clone_to_store(full.get(), converted.get(), target.get()));
    std::unique_ptr<Key> cloned(target->find_key(kVaultUuid));
    std::string out;
    EXPECT_FALSE(cloned->decrypt(full.get(), out));
    EXPECT_FALSE(cloned->decrypt(converted.get(), out));
    ASSERT_TRUE(cloned->decrypt(otherKey.get(), out));
    EXPECT_EQ(out, "vault-key");
}

TEST(KeyStoreFile, TakesTheDefaultWorldsIterationCount) {
    TestRoot root;
    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/public"), 0);
    Json::Value json;
    ASSERT_TRUE(JsonText::FromString(ReadFileBytes(StoreFile(root, "/volume1/public")), json));
    EXPECT_EQ(json["kdf"]["iterations"].asInt(), 100000);
}

TEST(MachineKeyFile, IsKeptWithMode0600AndStaysTheSame) {
    TestRoot root(kWorld);
    const std::string uuid = ORVEShareMachineUuidGet();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(ModeOf(root.Real("/usr/orve/etc/.machinekey")), 0600);
    EXPECT_EQ(ORVEShareMachineUuidGet(), uuid);
    EXPECT_EQ(ORVEShareBase64PublicMachineKeyGet().size(), 44u);
    auto key = MachineKey(true);
    EXPECT_EQ(std::string(key->szUuid), uuid);
}

TEST(AutoMountKeys, FixtureFolderMountedAtBootHasOneThatOpensIt) {
    TestRoot root(kWorld);
    std::map<std::string, std::string> keys;
    ASSERT_EQ(ORVEShareAutoMountKeyList(keys), 0);
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"vault", kVaultUuid}}));
    const std::string file = root.Real(std::string("/usr/orve/etc/.automount/") + kVaultUuid);
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(ReadFileBytes(file).find("vault-pass-1"), std::string::npos);
    std::string key;
    ASSERT_TRUE(orve_standin::auto_mount_keys::Read(kVaultUuid, &key));
    EXPECT_EQ(key, "vault-pass-1");
    EXPECT_FALSE(orve_standin::auto_mount_keys::Save("../../x", "k"));
    ASSERT_TRUE(orve_standin::auto_mount_keys::Remove(kVaultUuid));
    ASSERT_EQ(ORVEShareAutoMountKeyList(keys), 0);
    EXPECT_TRUE(keys.empty());
}

TEST(AutoMountKeys, MigrateCopiesThemIntoTheStoreForBoot) {
    TestRoot root(kWorld);
    ASSERT_TRUE(orve_standin::auto_mount_keys::Save(kLockedUuid, "locked-pass-1"));
    std::map<std::string, std::string> keys;
    ASSERT_EQ(ORVEShareAutoMountKeyList(keys), 0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_LT(ORVEShareAutoMountKeyMigrate(keys, false), 0);  // no store yet
    std::map<std::string, std::string> none;
    EXPECT_EQ(ORVEShareAutoMountKeyMigrate(none, false), 0);

    ASSERT_EQ(ORVEShareKeyStoreInit("pp", "/volume1/alpha"), 0);
    {
        std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
        ASSERT_TRUE(Key::create_instance(kVaultUuid, "stale", "pp", store.get()));
        ASSERT_TRUE(store->write_cfg());
    }
    auto full = MachineKey(true);
    std::string out;
    ASSERT_EQ(ORVEShareAutoMountKeyMigrate(keys, false), 0);
    {
        std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
        std::unique_ptr<Key> kept(store->find_key(kVaultUuid)), added(store->find_key(kLockedUuid));
        EXPECT_EQ(kept->get_cypher_type(), 0);
        ASSERT_EQ(added->get_cypher_type(), 1);
        ASSERT_TRUE(added->decrypt(full.get(), out));
        EXPECT_EQ(out, "locked-pass-1");
        EXPECT_TRUE(added->to_json_cfg()["auto_mount"].asBool());
    }
    ASSERT_EQ(ORVEShareAutoMountKeyMigrate(keys, true), 0);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
    std::unique_ptr<Key> replaced(store->find_key(kVaultUuid));
    ASSERT_EQ(replaced->get_cypher_type(), 1);
    ASSERT_TRUE(replaced->decrypt(full.get(), out));
    EXPECT_EQ(out, "vault-pass-1");
    EXPECT_TRUE(orve_standin::auto_mount_keys::Has(kVaultUuid));
}

TEST(KeyStoreLookups, NamePathAndUuidMap) {
    TestRoot root(kWorld);
    char name[492], path[4096];
    ASSERT_EQ(ORVEShareNamePathGet("/volume1/beta/sub/dir", name, sizeof(name), path, sizeof(path)), 0);
    EXPECT_STREQ(name, "beta");
    EXPECT_STREQ(path, "/volume1/beta");
    EXPECT_LT(ORVEShareNamePathGet("/usr/orve/etc/.encrypt", name, sizeof(name), path, sizeof(path)), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
    std::map<std::string, std::string> map;
    ASSERT_EQ(ORVEShareEncShareUuidMapBuild(map), 0);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{kVaultUuid, "vault"}, {kLockedUuid, "locked"}}));
}

}  // namespace

namespace {

TEST(ExternalProgram, RunsWithoutAShellInACleanEnvironmentAndSaysHowItEnded) {
    TestRoot root;
    setenv("ORVE_TEST_MARKER", "leaked", 1);
    EXPECT_EQ(QARNCExec("/bin/sh", "-c", "test -z \"$ORVE_TEST_MARKER\" && test -z \"$HOME\"", nullptr), 0);
    EXPECT_EQ(QARNCExec("/bin/sh", "-c", "echo noise; echo more >&2; exit 0", nullptr), 0);
    EXPECT_LT(QARNCExec("/bin/false", nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2200);
    EXPECT_LT(QARNCExec("/bin/no-such-program", "x", nullptr), 0);
    EXPECT_LT(QARNCExec("relative/zip", nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    // An argument is one argument, whatever it holds.
    const std::string file = root.Real("/tmp/a b;c");
    EXPECT_EQ(QARNCExec("/bin/sh", "-c", "touch \"$0\"", file.c_str(), nullptr), 0);
    EXPECT_EQ(ModeOf(file) >= 0, true);
    unsetenv("ORVE_TEST_MARKER");
}

}  // namespace
