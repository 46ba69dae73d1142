// This process's id, kept so that the hot paths of the platform and the host
// never ask the kernel for it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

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

}  // namespace orve_standin
