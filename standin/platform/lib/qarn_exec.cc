// Running an external program for the platform's callers: fork and execve with
// an argument vector, never a shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "orve_standin.h"
#include "qarn_util.h"
#include "world_store.h"

namespace {

const int kErrProgram = 0x2200;

// What the program sees of the environment: a search path and the C locale.
char* const kCleanEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                                   const_cast<char*>("LC_ALL=C"), nullptr};

}  // namespace

int QARNCExec(const char* program, ...) {
    ORVE_FAULT_POINT(-1);
    if (!program || program[0] != '/') {
        ORVE_SET_ERROR(orve_standin::kErrBadArgument);
        return -1;
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    va_list args;
    va_start(args, program);
    while (const char* arg = va_arg(args, const char*)) argv.push_back(const_cast<char*>(arg));
    va_end(args);
    argv.push_back(nullptr);

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        ORVE_SET_ERROR(kErrProgram);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here; the child ends at once when
        // the program cannot be run.
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execve(program, argv.data(), kCleanEnvironment);
        _exit(127);
    }
    close(devNull);
    if (pid < 0) {
        ORVE_SET_ERROR(kErrProgram);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ORVE_SET_ERROR(kErrProgram);
            return -1;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    ORVE_SET_ERROR(kErrProgram);
    return -1;
}
