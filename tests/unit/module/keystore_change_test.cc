// Changes to the key store as a device meets them: several processes changing
// the store at once, a change of location failing at each of its steps or
// killed at any moment, the lock of the changes, and a store refused inside an
// encrypted folder. The end state is read from the stores on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "keystore_world.h"
#include "module_test_util.h"
#include "orve_keystore.h"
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

const char kStoreApi[] = "ORVE.Core.Share.KeyManager.Store";
const char kKeyApi[] = "ORVE.Core.Share.KeyManager.Key";
const char kAlpha[] = "/volume1/alpha";
const char kBeta[] = "/volume1/beta";

// Plain folders alpha and beta and encrypted folders e1 to e<folders>, the
// password of each "<name>-pass-1"; the stores and the folders use `kdf`
// iterations of the key derivation.
std::string World(int kdf, int folders = 6) {
    std::string world = R"({"encryption": {"kdf_iterations": )" + std::to_string(kdf) + R"(}, "shares": [
        {"name": "alpha", "volume": "/volume1"}, {"name": "beta", "volume": "/volume1"})";
    for (int i = 1; i <= folders; ++i)
        world += R"(, {"name": "e)" + std::to_string(i) + R"(", "volume": "/volume1", "uuid": "e000000)" +
                 std::to_string(i) + R"(-0000-4000-8000-000000000000", "encrypted": {"password": "e)" +
                 std::to_string(i) + R"(-pass-1"}})";
    return world + "]}";
}

std::string Uuid(int folder) { return "e000000" + std::to_string(folder) + "-0000-4000-8000-000000000000"; }
std::string Password(int folder) { return "e" + std::to_string(folder) + "-pass-1"; }

Json::Value Serve(Method method, const std::string& params, const char* api = kKeyApi) {
    return orve_test::Serve<H>(method, Parse(params), api);
}

std::unique_ptr<__tag__MachineKey, void (*)(void*)> MachineKey() { return {ORVEShareMachineKeyGet(true), free}; }

// A store at `location` protected by `passphrase` holding the keys of e1
// (cypher 0), e2 (cypher 1) and e3 (cypher 0).
void MakeStore(const std::string& passphrase, const std::string& location = kAlpha) {
    ASSERT_EQ(ORVEShareKeyStoreInit(passphrase, location), 0);
    std::unique_ptr<KeyStore> store(KeyStore::load_instance(location));
    ASSERT_TRUE(store);
    auto machineKey = MachineKey();
    ASSERT_TRUE(Key::create_instance(Uuid(1), Password(1), passphrase, store.get()));
    ASSERT_TRUE(Key::create_instance(Uuid(2), Password(2), machineKey.get(), store.get()));
    ASSERT_TRUE(Key::create_instance(Uuid(3), Password(3), passphrase, store.get()));
    ASSERT_TRUE(store->write_cfg());
}

// The store in use: the first that the search finds, as the key manager takes it.
struct StoreInUse {
    std::string location;  // empty when there is none
    std::unique_ptr<KeyStore> store;
};

StoreInUse FindStore() {
    StoreInUse found;
    std::vector<std::string> locations;
    if (ORVEShareKeyStoreSearch(locations) <= 0) return found;
    found.location = locations.front();
    found.store.reset(KeyStore::load_instance(found.location));
    return found;
}

// Every key of the store, unwrapped: folder uuid -> folder key, or "<sealed>".
std::map<std::string, std::string> OpenKeys(const KeyStore& store, const std::string& passphrase) {
    std::map<std::string, std::string> keys;
    auto machineKey = MachineKey();
    for (const Key* key : store.get_keys()) {
        std::string text;
        const bool ok = key->get_cypher_type() == 0 ? key->decrypt(passphrase, text) : key->decrypt(machineKey.get(), text);
        keys[key->get_share_uuid()] = ok ? text : "<sealed>";
    }
    return keys;
}

std::map<std::string, std::string> FolderKeys(std::initializer_list<int> folders) {
    std::map<std::string, std::string> keys;
    for (int folder : folders) keys[Uuid(folder)] = Password(folder);
    return keys;
}

bool HasStoreFile(const TestRoot& root, const std::string& location) {
    struct stat st;
    return lstat((root.Real(location) + "/.keystore." + ORVEShareMachineUuidGet()).c_str(), &st) == 0;
}

// ---- several processes at once ----

// One request served in a child process, all children started together.
struct Request {
    Method method;
    const char* api;
    std::string params;
};

struct Answer {
    const Request* request;
    bool success;
    int code;
    double answeredAt;  // seconds on the monotonic clock
};

double Now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Serves every request in a process of its own, all released at the same
// moment; the answers in the order in which they were given.
std::vector<Answer> ServeAtOnce(const std::vector<Request>& requests) {
    int go[2];
    EXPECT_EQ(pipe(go), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (const Request& request : requests) {
        int reply[2];
        EXPECT_EQ(pipe(reply), 0);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(reply[0]);
            char byte;
            if (read(go[0], &byte, 1) < 0) _exit(3);
            const Json::Value body = Serve(request.method, request.params, request.api);
            const std::string text = JsonText::ToString(body) + "\n" + std::to_string(Now());
            _exit(write(reply[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
        }
        close(reply[1]);
        children.emplace_back(pid, reply[0]);
    }
    close(go[0]);
    close(go[1]);  // every child starts now
    std::vector<Answer> answers;
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        EXPECT_EQ(waitpid(children[i].first, &status, 0), children[i].first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << requests[i].params;
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(children[i].second, buf, sizeof(buf))) > 0;) text.append(buf, static_cast<size_t>(n));
        close(children[i].second);
        const size_t split = text.rfind('\n');
        Json::Value body = Parse(text.substr(0, split));
        answers.push_back({&requests[i], body["success"].asBool(), ErrorCode(body),
                           split == std::string::npos ? 0 : std::atof(text.c_str() + split + 1)});
    }
    std::sort(answers.begin(), answers.end(),
              [](const Answer& a, const Answer& b) { return a.answeredAt < b.answeredAt; });
    return answers;
}

std::string AddParams(int folder, int cypher, const std::string& passphrase) {
    return R"({"share_name": "e)" + std::to_string(folder) + R"(", "share_password": ")" + Password(folder) +
           R"(", "share_cypher": )" + std::to_string(cypher) + R"(, "passphrase": ")" + passphrase + R"("})";
}

// What the store must be after a series of answered changes, replayed in the
// order of their answers.
struct Expected {
    std::string location = kAlpha;
    std::string passphrase = "p1";
    std::set<std::string> uuids;
    std::string description;  // of e1
};

// The slow key derivation makes each change hold the lock for a while, so
// that changes started together overlap; each change answered as done is in
// the store, in the order of the answers, and every refused one left nothing.
class KeyStoreChangesAtOnce : public ::testing::Test {
protected:
    static constexpr int kSlowKdf = 300000;

    void Check(const std::vector<Answer>& answers, Expected expected) {
        std::string order;
        for (const Answer& answer : answers) {
            order += answer.request->params + " -> " + (answer.success ? "ok" : std::to_string(answer.code)) + "\n";
            if (!answer.success) continue;
            const Json::Value params = Parse(answer.request->params);
            const Method method = answer.request->method;
            // A change is answered as done only with the passphrase that opened
            // the store at its turn.
            const Json::Value& proof = params.isMember("passphrase") ? params["passphrase"] : params["old_passphrase"];
            EXPECT_EQ(proof.asString(), expected.passphrase) << order;
            if (method == &H::KeyAdd) {
                expected.uuids.insert(Uuid(params["share_name"].asString()[1] - '0'));
            } else if (method == &H::KeyDelete) {
                for (const Json::Value& uuid : params["uuid_array"]) expected.uuids.erase(uuid.asString());
            } else if (method == &H::KeySet) {
                expected.description = params["key_array"][0]["description"].asString();
            } else if (method == &H::KeyManagerChangePassphrase) {
                expected.passphrase = params["new_passphrase"].asString();
            } else if (method == &H::KeyManagerChangeLocation) {
                expected.passphrase = params["new_passphrase"].asString();
                expected.location = params["new_location"].asString();
            }
        }
        std::vector<std::string> locations;
        ASSERT_EQ(ORVEShareKeyStoreSearch(locations), 1) << order;
        EXPECT_EQ(locations.front(), expected.location) << order;
        StoreInUse found = FindStore();
        ASSERT_TRUE(found.store) << order;
        EXPECT_TRUE(found.store->verify_passphrase(expected.passphrase)) << order;
        for (const char* other : {"p1", "p2", "p3", "p4"})
            if (other != expected.passphrase) {
                EXPECT_FALSE(found.store->verify_passphrase(other)) << other << "\n" << order;
            }
        std::map<std::string, std::string> keys = OpenKeys(*found.store, expected.passphrase);
        std::set<std::string> uuids;
        for (const auto& key : keys) {
            uuids.insert(key.first);
            EXPECT_EQ(key.second, Password(key.first[7] - '0')) << key.first << "\n" << order;
        }
        EXPECT_EQ(uuids, expected.uuids) << order;
        if (expected.uuids.count(Uuid(1))) {
            std::unique_ptr<Key> first(found.store->find_key(Uuid(1)));
            ASSERT_TRUE(first);
            EXPECT_EQ(first->to_json_cfg()["description"].asString(), expected.description) << order;
        }
    }
};

TEST_F(KeyStoreChangesAtOnce, TwoAddsBothStay) {
    TestRoot root(World(kSlowKdf, 2));
    ASSERT_EQ(ORVEShareKeyStoreInit("p1", kAlpha), 0);
    const std::vector<Request> requests = {{&H::KeyAdd, kKeyApi, AddParams(1, 0, "p1")},
                                           {&H::KeyAdd, kKeyApi, AddParams(2, 1, "p1")}};
    const std::vector<Answer> answers = ServeAtOnce(requests);
    for (const Answer& answer : answers) EXPECT_TRUE(answer.success) << answer.request->params << " " << answer.code;
    Expected expected;
    Check(answers, expected);
}

TEST_F(KeyStoreChangesAtOnce, EightChangesOfEveryKindApplyOneAfterTheOther) {
    const char kSet[] = R"({"passphrase": "p1", "key_array": [{"share_uuid": "e0000001-0000-4000-8000-000000000000",
        "description": "first", "auto_mount": true}]})";
    const char kDelete[] = R"({"passphrase": "p1", "uuid_array": ["e0000002-0000-4000-8000-000000000000"]})";
    const std::vector<Request> requests = {
        {&H::KeyAdd, kKeyApi, AddParams(4, 0, "p1")},
        {&H::KeyAdd, kKeyApi, AddParams(5, 1, "p1")},
        {&H::KeyAdd, kKeyApi, AddParams(6, 0, "p2")},
        {&H::KeySet, kKeyApi, kSet},
        {&H::KeyDelete, kKeyApi, kDelete},
        {&H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "p1", "new_passphrase": "p2"})"},
        {&H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "p2", "new_passphrase": "p3"})"},
        {&H::KeyManagerChangeLocation, kStoreApi,
         R"({"new_location": "/volume1/beta", "old_passphrase": "p2", "new_passphrase": "p4"})"},
    };
    for (int round = 0; round < 2; ++round) {
        TestRoot root(World(kSlowKdf));
        MakeStore("p1");
        std::vector<Request> ordered = requests;
        if (round == 1) std::reverse(ordered.begin(), ordered.end());
        const std::vector<Answer> answers = ServeAtOnce(ordered);
        int done = 0;
        for (const Answer& answer : answers) done += answer.success;
        EXPECT_GE(done, 2) << "round " << round;
        Expected expected;
        expected.uuids = {Uuid(1), Uuid(2), Uuid(3)};
        Check(answers, expected);
    }
}

// ---- a change of location that fails or dies ----

// change_location with each fault point of its steps armed, at each of its
// calls: the keys in use before are the keys in use after, and nothing is left
// at the new location unless the move was answered as done. (The key list
// itself is left out: it cannot fail on the device, and its fault point hands
// out an empty list that no caller can tell from a store without keys.)
TEST(KeyStoreChangeLocation, EveryFaultPointKeepsTheKeysInUse) {
    const char* const kFaultPoints[] = {
        "ORVEShareKeyStoreSearch", "KeyStore::load_instance",  "KeyStore::verify_passphrase",
        "KeyStore::get_location",  "ORVEShareKeyStoreInit",    "ORVEShareMachineKeyGet",
        "Key::get_cypher_type",    "Key::get_share_uuid",      "Key::clone_to_store",
        "KeyStore::get_eject_after_boot", "KeyStore::set_eject_after_boot", "KeyStore::write_cfg",
        "KeyStore::destroy",
    };
    // The new location comes first in the store search, so that a store left
    // there would be the one in use.
    const std::string params = R"({"new_location": "/volume1/alpha", "old_passphrase": "p1", "new_passphrase": "p2"})";
    for (const char* fault : kFaultPoints) {
        for (int nth = 0; nth <= 3; ++nth) {
            TestRoot root(World(1000, 3));
            MakeStore("p1", kBeta);
            orve_standin::ArmFault(fault, 0x3A00, nth);
            const Json::Value body = Serve(&H::KeyManagerChangeLocation, params, kStoreApi);
            orve_standin::ClearFaults();
            const std::string what = std::string(fault) + "@" + std::to_string(nth) + " " + JsonText::ToString(body);
            StoreInUse found = FindStore();
            ASSERT_TRUE(found.store) << what;
            const bool moved = body["success"].asBool();
            EXPECT_EQ(OpenKeys(*found.store, found.location == kAlpha ? "p2" : "p1"), FolderKeys({1, 2, 3})) << what;
            EXPECT_EQ(HasStoreFile(root, kBeta), !moved) << what;
            // Only when no store can be deleted at all does the new one stay
            // beside the old one; it is complete then.
            if (!moved && std::string(fault) != "KeyStore::destroy") {
                EXPECT_FALSE(HasStoreFile(root, kAlpha)) << what;
            }
            if (HasStoreFile(root, kAlpha)) {
                std::unique_ptr<KeyStore> store(KeyStore::load_instance(kAlpha));
                ASSERT_TRUE(store) << what;
                EXPECT_EQ(OpenKeys(*store, "p2"), FolderKeys({1, 2, 3})) << what;
            }
        }
    }
}

// Killed at moments spread over the whole change: whatever the moment, the
// store in use opens with its passphrase (the old one, or the new one once the
// new store is in place) and holds every key, and a store at the new location
// is a complete one.
TEST(KeyStoreChangeLocation, AKillAtAnyMomentKeepsTheKeysInUse) {
    const int kSlowKdf = 300000;
    const std::string params = R"({"new_location": "/volume1/alpha", "old_passphrase": "p1", "new_passphrase": "p2"})";
    double whole = 0;
    {
        TestRoot root(World(kSlowKdf, 3));
        MakeStore("p1", kBeta);
        const double start = Now();
        ASSERT_TRUE(Serve(&H::KeyManagerChangeLocation, params, kStoreApi)["success"].asBool());
        whole = Now() - start;
    }
    const int kMoments = 8;
    int killedMidway = 0;
    for (int moment = 0; moment <= kMoments; ++moment) {
        TestRoot root(World(kSlowKdf, 3));
        MakeStore("p1", kBeta);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            Serve(&H::KeyManagerChangeLocation, params, kStoreApi);
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(whole * moment / kMoments));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        killedMidway += WIFSIGNALED(status);
        const std::string what = "moment " + std::to_string(moment) + " of " + std::to_string(whole) + " s";
        StoreInUse found = FindStore();
        ASSERT_TRUE(found.store) << what;
        const std::string passphrase = found.location == kBeta ? "p1" : "p2";
        EXPECT_TRUE(found.store->verify_passphrase(passphrase)) << what;
        EXPECT_EQ(OpenKeys(*found.store, passphrase), FolderKeys({1, 2, 3})) << what;
        if (HasStoreFile(root, kAlpha)) {
            std::unique_ptr<KeyStore> moved(KeyStore::load_instance(kAlpha));
            ASSERT_TRUE(moved) << what;
            EXPECT_EQ(OpenKeys(*moved, "p2"), FolderKeys({1, 2, 3})) << what;
        }
    }
    EXPECT_GT(killedMidway, 0);
}

// A store kept inside an encrypted folder would vanish whenever the folder is
// locked, and take that folder's key with it: init and change_location refuse
// it with 3300 (not 3345), and nothing is made.
TEST(KeyStoreChangeLocation, NoStoreIsMadeInsideAnEncryptedFolder) {
    TestRoot root(World(1000));
    orve_test::SyslogClear();
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerInit, R"({"share_name": "e1", "passphrase": "p1"})", kStoreApi)), 3300);
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerInitByPath, R"({"share_path": "/volume1/e1", "passphrase": "p1"})",
                              kStoreApi)),
              3300);
    EXPECT_TRUE(orve_test::SyslogContains("fail to init keystore in /volume1/e1 [0x3E00 ")) << orve_test::SyslogDump();
    MakeStore("p1");
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerChangeLocation,
                              R"({"new_location": "/volume1/e1", "old_passphrase": "p1", "new_passphrase": "p2"})",
                              kStoreApi)),
              3300);
    EXPECT_TRUE(orve_test::SyslogContains("fail to init keystore in /volume1/e1[0x3E00 ")) << orve_test::SyslogDump();
    EXPECT_FALSE(HasStoreFile(root, "/volume1/e1"));
    StoreInUse found = FindStore();
    ASSERT_TRUE(found.store);
    EXPECT_EQ(found.location, kAlpha);
    EXPECT_EQ(OpenKeys(*found.store, "p1"), FolderKeys({1, 2, 3}));
}

// ---- the lock ----

// While another process holds the lock of store changes, every change answers
// 3328 and changes nothing, and the readers still answer; a lock whose process
// was killed is free again.
TEST(KeyStoreChangeLock, AChangeThatCannotTakeTheLockAnswers3328AndChangesNothing) {
    TestRoot root(World(1000));
    MakeStore("p1");
    setenv("ORVE_WAIT_SCALE", "0.01", 1);  // the lock's tries take 20 ms
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
        StoreChangeLock lock;
        char byte = lock.held() ? 1 : 0;
        if (write(go[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(go[0], &held, 1), 1);
    ASSERT_EQ(held, 1);
    const struct {
        Method method;
        const char* api;
        const char* params;
    } kChanges[] = {
        {&H::KeyManagerInit, kStoreApi, R"({"share_name": "beta", "passphrase": "p9"})"},
        {&H::KeyManagerInitByPath, kStoreApi, R"({"share_path": "/volume1/beta", "passphrase": "p9"})"},
        {&H::KeyManagerChangePassphrase, kStoreApi, R"({"old_passphrase": "p1", "new_passphrase": "p9"})"},
        {&H::KeyManagerChangeLocation, kStoreApi,
         R"({"new_location": "/volume1/beta", "old_passphrase": "p1", "new_passphrase": "p9"})"},
        {&H::ConfigSet, kStoreApi, R"({"eject_after_boot": true})"},
        {&H::KeyAdd, kKeyApi, R"({"share_name": "e4", "share_password": "e4-pass-1", "share_cypher": 0, "passphrase": "p1"})"},
        {&H::KeySet, kKeyApi, R"({"passphrase": "p1", "key_array": [{"share_uuid": "e0000001-0000-4000-8000-000000000000",
            "description": "x"}]})"},
        {&H::KeyDelete, kKeyApi, R"({"passphrase": "p1", "uuid_array": ["e0000001-0000-4000-8000-000000000000"]})"},
        {&H::AutoKeyMigrate, "ORVE.Core.Share.KeyManager.AutoKey", R"({"overwrite": true})"},
    };
    const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
    const std::string clone = R"({"src_share_name": "alpha", "dst_share_name": "beta", "passphrase": "p1",
        "dst_machine_uuid": "01234567-89ab-4def-8123-456789abcdef", "dst_public_key": ")" + publicKey + "\"}";
    orve_test::SyslogClear();
    for (const auto& change : kChanges)
        EXPECT_EQ(ErrorCode(Serve(change.method, change.params, change.api)), 3328) << change.params;
    EXPECT_EQ(ErrorCode(Serve(&H::KeyManagerClone, clone, kStoreApi)), 3328);
    EXPECT_TRUE(orve_test::SyslogContains("fail to lock keystore"));
    EXPECT_TRUE(Serve(&H::KeyManagerVerify, R"({"passphrase": "p1"})", kStoreApi)["success"].asBool());
    EXPECT_EQ(Serve(&H::KeyList, "{}")["data"]["keys"].size(), 3u);
    EXPECT_FALSE(Serve(&H::ConfigGet, "{}", kStoreApi)["data"]["eject_after_boot"].asBool());
    EXPECT_FALSE(HasStoreFile(root, kBeta));
    StoreInUse found = FindStore();
    ASSERT_TRUE(found.store);
    EXPECT_EQ(OpenKeys(*found.store, "p1"), FolderKeys({1, 2, 3}));

    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_TRUE(Serve(&H::KeyDelete, R"({"passphrase": "p1", "uuid_array": ["e0000001-0000-4000-8000-000000000000"]})")
                    ["success"].asBool());
    unsetenv("ORVE_WAIT_SCALE");
    close(go[0]);
    close(go[1]);
}

}  // namespace
