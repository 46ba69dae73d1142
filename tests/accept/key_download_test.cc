// The key downloads through orve-webapi to a client that has already gone: the
// tool ends by itself, not by SIGPIPE, and leaves no key file under /tmp.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_webapi.h"
#include "world_fixture.h"

namespace {

const char kWorld[] = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [{"name": "public", "volume": "/volume1"},
             {"name": "vault", "volume": "/volume1", "uuid": "cccccccc-0000-4000-8000-000000000003",
              "encrypted": {"password": "vault-pass-1", "mounted": true}}]
})";

class KeyDownloadAccept : public orve_accept::WorldTest {
protected:
    KeyDownloadAccept() : WorldTest(kWorld) {}

    // Runs orve-webapi on this root with standard output to a pipe whose read
    // end is closed before the tool starts; its exit status, or -1 when a signal
    // ended it.
    int RunToAGoneClient(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {ORVE_WEBAPI_PATH, "--root", scratch_.root()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) pointers.push_back(&arg[0]);
        pointers.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        close(out[0]);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            for (const char* name : {"ORVE_ROOT", "ORVE_FAULTS", "ORVE_MODULE", "ORVE_WAIT_SCALE"}) unsetenv(name);
            dup2(out[1], STDOUT_FILENO);
            close(out[1]);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        close(out[1]);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The entries of the device's "/tmp" but the host's upload directory.
    std::vector<std::string> TmpEntries() const {
        std::vector<std::string> names;
        DIR* dir = opendir((scratch_.root() + "/tmp").c_str());
        while (const dirent* entry = dir ? readdir(dir) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "webapi-upload") names.push_back(name);
        }
        if (dir) closedir(dir);
        return names;
    }
};

TEST_F(KeyDownloadAccept, AClientGoneBeforeTheFirstByteLeavesNoKeyFile) {
    ASSERT_TRUE(Reply(scratch_.Request("ORVE.Core.Share.KeyManager.Store", 1, "init",
                                       {"share_name=public", "passphrase=store-pass-1"}))["success"].asBool());
    ASSERT_TRUE(Reply(scratch_.Request("ORVE.Core.Share.KeyManager.Key", 1, "add",
                                       {"share_name=vault", "share_password=vault-pass-1", "share_cypher=0",
                                        "passphrase=store-pass-1"}))["success"].asBool());
    const std::vector<std::vector<std::string>> kExports = {
        {"--api", "ORVE.Core.Share.Crypto.Key", "--version", "1", "--method", "export", "name=vault",
         "password=vault-pass-1"},
        {"--api", "ORVE.Core.Share.KeyManager.Key", "--version", "1", "--method", "export", "--params",
         R"({"uuid_array": ["cccccccc-0000-4000-8000-000000000003"], "passphrase": "store-pass-1"})"},
    };
    for (const auto& exportArgs : kExports) {
        EXPECT_EQ(RunToAGoneClient(exportArgs), 0) << exportArgs[1];
        EXPECT_TRUE(TmpEntries().empty()) << exportArgs[1] << ": " << TmpEntries().front();
    }
}

}  // namespace
