// The key downloads when the client goes away: a folder-key export and a
// key-store export to a reader that closes its end before the first byte or
// after it, an export killed midway, and the holders of secrets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "module_test_util.h"
#include "orve_keystore.h"
#include "orve_standin.h"
#include "secret_buffer.h"
#include "share_crypto_handler.h"
#include "share_keymanager_handler.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

const int kFolders = 48;  // enough keys for an archive larger than a small pipe
const int kSmallPipe = 4096;

std::string Name(int folder) { return "f" + std::to_string(100 + folder).substr(1); }
std::string Uuid(int folder) { return "f00000" + std::to_string(100 + folder).substr(1) + "-0000-4000-8000-000000000000"; }

std::string World() {
    std::string world = R"({"encryption": {"kdf_iterations": 1000}, "shares": [{"name": "alpha", "volume": "/volume1"})";
    for (int i = 1; i <= kFolders; ++i)
        world += R"(, {"name": ")" + Name(i) + R"(", "volume": "/volume1", "uuid": ")" + Uuid(i) +
                 R"(", "encrypted": {"password": ")" + Name(i) + R"(-pass-1"}})";
    return world + "]}";
}

class KeyDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ORVEShareKeyStoreInit("store-pass-1", "/volume1/alpha"), 0);
        std::unique_ptr<KeyStore> store(KeyStore::load_instance("/volume1/alpha"));
        std::unique_ptr<__tag__MachineKey, void (*)(void*)> machineKey(ORVEShareMachineKeyGet(false), free);
        ASSERT_TRUE(store && machineKey);
        Json::Value uuids(Json::arrayValue);
        for (int i = 1; i <= kFolders; ++i) {
            ASSERT_TRUE(Key::create_instance(Uuid(i), Name(i) + "-pass-1", machineKey.get(), store.get()));
            uuids.append(Uuid(i));
        }
        ASSERT_TRUE(store->write_cfg());
        allKeys_["uuid_array"] = uuids;
        allKeys_["passphrase"] = "store-pass-1";
    }

    // The folder key of f01, or the archive of every key.
    std::function<Json::Value()> Export(bool archive) const {
        if (archive)
            return [this] {
                return orve_test::Serve<ShareKeyManagerHandler>(&ShareKeyManagerHandler::KeyExport, allKeys_,
                                                                "ORVE.Core.Share.KeyManager.Key");
            };
        return [] {
            return orve_test::Serve<ShareCryptoHandler>(&ShareCryptoHandler::ExportEncKEy,
                                                        Parse(R"({"name": "f01", "password": "f01-pass-1"})"),
                                                        "ORVE.Core.Share.Crypto.Key");
        };
    }

    // The entries of the device's "/tmp" but the host's upload directory.
    std::set<std::string> TmpEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_.Real("/tmp")))
            if (entry.path().filename() != "webapi-upload") names.insert(entry.path().filename());
        return names;
    }

    // Runs `call` in a child process whose standard output is the write end of a
    // small pipe, with SIGPIPE handled as by default and every write going out
    // at once; gives the child's id and the read end. The child starts once
    // `*start` is closed.
    static pid_t StartWithPipe(const std::function<Json::Value()>& call, int* readEnd, int* start) {
        int out[2], go[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(go), 0);
        EXPECT_GE(fcntl(out[1], F_SETPIPE_SZ, kSmallPipe), kSmallPipe);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            close(go[1]);
            setvbuf(stdout, nullptr, _IONBF, 0);
            char byte;
            if (read(go[0], &byte, 1) < 0) _exit(3);
            call();
            _exit(0);
        }
        close(out[1]);
        close(go[0]);
        *readEnd = out[0];
        *start = go[1];
        return pid;
    }
    static pid_t StartWithPipe(const std::function<Json::Value()>& call, int* readEnd) {
        int start = -1;
        const pid_t pid = StartWithPipe(call, readEnd, &start);
        close(start);
        return pid;
    }

    TestRoot root_{World()};
    Json::Value allKeys_;
};

// The client goes away before the first byte or after it (the archive is
// larger than the pipe, so the export is still writing then): the export ends
// by itself, not by SIGPIPE, and its work files are gone.
TEST_F(KeyDownload, AReaderThatClosesEarlyLeavesNothingUnderTmp) {
    for (bool archive : {false, true}) {
        for (bool firstBytes : {false, true}) {
            const std::string what = std::string(archive ? "archive" : "folder key") +
                                     (firstBytes ? ", closed after the first bytes" : ", closed before any");
            int readEnd = -1, start = -1;
            const pid_t pid = StartWithPipe(Export(archive), &readEnd, &start);
            if (firstBytes) {
                close(start);
                char head[16];
                EXPECT_EQ(read(readEnd, head, sizeof(head)), static_cast<ssize_t>(sizeof(head))) << what;
                EXPECT_EQ(std::string(head, sizeof(head)), "Content-Type:app") << what;
                close(readEnd);
            } else {
                close(readEnd);
                close(start);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_TRUE(TmpEntries().empty()) << what << ": " << *TmpEntries().begin();
        }
    }
}

// An export killed while it sends leaves its work directory; the next export
// removes the directories of processes that no longer run, and nothing else.
TEST_F(KeyDownload, TheNextExportRemovesWhatEndedProcessesLeft) {
    int readEnd = -1;
    const pid_t killed = StartWithPipe(Export(true), &readEnd);
    // Once the pipe has no room for a chunk of the copy, the child waits in its
    // download.
    const int kFull = kSmallPipe - 1024;
    int queued = 0;
    for (int i = 0; i < 500 && queued <= kFull; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(readEnd, FIONREAD, &queued);
    }
    ASSERT_GT(queued, kFull);
    kill(killed, SIGKILL);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    close(readEnd);
    std::set<std::string> left = TmpEntries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind("ExportKey." + std::to_string(killed) + ".", 0), 0u) << *left.begin();

    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(getpid());
    root_.WriteFile("/tmp/.exportkey." + dead + ".abcdef/key", "token");
    root_.WriteFile("/tmp/ExportKey." + alive + ".ghijkl/f01.key", "token");  // still running
    root_.WriteFile("/tmp/ExportKey." + dead + ".mn/f01.key", "token");       // not a work directory's name
    root_.WriteFile("/tmp/ExportKey.zip", "not ours");

    EXPECT_TRUE(orve_test::Serve<ShareCryptoHandler>(&ShareCryptoHandler::VerifyEncKey,
                                                     Parse(R"({"name": "f01", "password": "f01-pass-1"})"),
                                                     "ORVE.Core.Share.Crypto.Key")["success"].asBool());
    EXPECT_EQ(TmpEntries().size(), 5u);  // a check of the password exports nothing and removes nothing
    for (bool archive : {false, true}) {
        int sink = -1;
        const pid_t pid = StartWithPipe(Export(archive), &sink);
        char buf[4096];
        while (read(sink, buf, sizeof(buf)) > 0) {
        }
        close(sink);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    EXPECT_EQ(TmpEntries(), (std::set<std::string>{"ExportKey." + alive + ".ghijkl", "ExportKey." + dead + ".mn",
                                                   "ExportKey.zip"}));
}

// While a secret is held the process writes no core dump; afterwards it is as
// it was.
TEST(Secrets, CoreDumpsAreOffWhileASecretIsHeld) {
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
    const int dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    auto expectOff = [](const char* what) {
        struct rlimit now;
        ASSERT_EQ(getrlimit(RLIMIT_CORE, &now), 0);
        EXPECT_EQ(now.rlim_cur, 0u) << what;
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << what;
    };
    {
        const Secret passphrase(Json::Value("store-pass-1"));
        EXPECT_EQ(passphrase.str(), "store-pass-1");
        expectOff("a secret");
        {
            SecretBuffer key(16);
            expectOff("a secret and a buffer");
        }
        expectOff("the secret after the buffer ended");
    }
    struct rlimit after;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpableBefore);
    // Only a text without a NUL byte is taken.
    EXPECT_EQ(Secret(Json::Value(5)).str(), "");
    EXPECT_EQ(Secret(Json::Value(std::string("a\0b", 3))).str(), "");
}

}  // namespace
