#include "run_webapi.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "json_text.h"
#include "orve_standin.h"

extern char** environ;

namespace orve_accept {

namespace {

const char* const kIsolatedVariables[] = {"ORVE_ROOT", "ORVE_FAULTS", "ORVE_MODULE", "ORVE_WAIT_SCALE"};
const int kRunTimeoutMs = 30000;

bool IsIsolated(const std::string& entry, const Environment& env) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const char* isolated : kIsolatedVariables)
        if (name == isolated) return true;
    for (const auto& var : env)
        if (name == var.first) return true;
    return false;
}

// The child's environment: the test's own, without the isolated variables, plus `env`.
std::vector<std::string> ChildEnvironment(const Environment& env) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (!IsIsolated(*entry, env)) entries.push_back(*entry);
    for (const auto& var : env) entries.push_back(var.first + "=" + var.second);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) text.append(buf, n);
    return text;
}

// Waits for `pid`; kills it when it overruns the timeout.
int WaitForExit(pid_t pid) {
    int status = 0;
    for (int waited = 0;; waited += 5) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (waited >= kRunTimeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds the temporary files that receive the child's output.
struct OutputFiles {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ~OutputFiles() {
        if (out) std::fclose(out);
        if (err) std::fclose(err);
    }
};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

}  // namespace

namespace {

WebapiResult RunWith(const std::vector<std::string>& args, const Environment& env, bool streamsClosed) {
    std::vector<std::string> argv = {ORVE_WEBAPI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = ChildEnvironment(env);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);

    OutputFiles files;
    if (!files.out || !files.err) throw std::runtime_error("tmpfile failed");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fileno(files.out), 1);
        if (streamsClosed) {
            ::close(0);
            ::close(2);
        } else {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(fileno(files.err), 2);
        }
        ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }

    WebapiResult result;
    result.exitStatus = WaitForExit(pid);
    result.out = ReadAll(files.out);
    result.err = ReadAll(files.err);
    if (!result.out.empty() && result.out.back() == '\n' &&
        result.out.find('\n') == result.out.size() - 1)
        result.outIsJson = JsonText::FromString(result.out.substr(0, result.out.size() - 1), result.reply);
    return result;
}

}  // namespace

WebapiResult RunWebapi(const std::vector<std::string>& args, const Environment& env) {
    return RunWith(args, env, false);
}

WebapiResult RunWebapiStreamsClosed(const std::vector<std::string>& args, const Environment& env) {
    return RunWith(args, env, true);
}

std::string Describe(const WebapiResult& result) {
    return "exit " + std::to_string(result.exitStatus) + "\nstdout: " + result.out + "\nstderr: " + result.err;
}

Scratch::Scratch() {
    char tmpl[] = "/tmp/orve-accept-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    base_ = tmpl;
    root_ = base_ + "/root";
    ::mkdir(root_.c_str(), 0755);
    orve_standin::SetRoot(root_);
}

Scratch::~Scratch() { ::nftw(base_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string Scratch::WriteLocalFile(const std::string& name, const std::string& content) const {
    const std::string path = base_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Scratch::RealPath(const std::string& systemPath) const {
    const std::string real = orve_standin::RealPath(systemPath);
    MakeParents(real);
    return real;
}

WebapiResult Scratch::Run(const std::vector<std::string>& args, const Environment& env) const {
    std::vector<std::string> all = {"--root", root_};
    all.insert(all.end(), args.begin(), args.end());
    return RunWebapi(all, env);
}

WebapiResult Scratch::Request(const std::string& api, int version, const std::string& method,
                              const std::vector<std::string>& args, const Environment& env) const {
    std::vector<std::string> all = {"--api", api, "--version", std::to_string(version), "--method", method};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all, env);
}

}  // namespace orve_accept
