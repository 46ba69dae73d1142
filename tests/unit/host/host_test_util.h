// Helpers of the host tests: a scoped wait scale, waiting for a condition, and
// running a function in a forked child.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace host_test {

// Sets ORVE_WAIT_SCALE for one test and unsets it afterwards.
class ScopedWaitScale {
public:
    explicit ScopedWaitScale(const char* scale) { setenv("ORVE_WAIT_SCALE", scale, 1); }
    ~ScopedWaitScale() { unsetenv("ORVE_WAIT_SCALE"); }
};

// Polls `condition` every 10 ms for at most `millis`; true once it holds.
inline bool WaitFor(const std::function<bool()>& condition, int millis = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs `body` in a forked child whose exit status is body's answer.
inline pid_t ForkRun(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// The exit status of a child started by ForkRun, -1 when it did not exit normally.
inline int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Collects every ended child, so that no zombie outlives its test.
inline void ReapChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
}

}  // namespace host_test
