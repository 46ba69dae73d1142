// This process's id, kept so that the hot paths of the platform and the host
// never ask the kernel for it, and whether another process still runs.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "orve_standin.h"

namespace orve_standin {

namespace {

std::atomic<pid_t> gPid{0};

void TakePid() { gPid.store(getpid(), std::memory_order_relaxed); }

// Takes the id at load and again in every child that fork() makes.
struct PidKeeper {
    PidKeeper() {
        TakePid();
        pthread_atfork(nullptr, nullptr, TakePid);
    }
} gPidKeeper;

}  // namespace

pid_t ProcessId() {
    pid_t pid = gPid.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    TakePid();  // a call from another library's static initialiser, before ours ran
    return gPid.load(std::memory_order_relaxed);
}

long long ProcessStartTime(pid_t pid) {
    if (pid <= 0) return -1;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X" || state == "x") return -1;
    // starttime is the 22nd field; state was the 3rd.
    std::string field;
    for (int i = 4; i <= 22 && fields >> field; ++i) {}
    return fields ? std::strtoll(field.c_str(), nullptr, 10) : 0;
}

bool ProcessRunning(pid_t pid, long long startTime) {
    long long now = ProcessStartTime(pid);
    if (now < 0) return false;
    return startTime <= 0 || now == 0 || now == startTime;
}

}  // namespace orve_standin
