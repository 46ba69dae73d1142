// The device's system log. syslog(3) of every program on the stand-in device
// (orve-webapi, the module it loads, their background children) lands here
// instead of the machine's log socket: each line is appended to
// "/var/log/messages" under the root, as the device's log daemon writes it,
// with its time and the program that logged it. A program that links this
// library gets these definitions ahead of the C library's; a test binary that
// defines syslog itself keeps its own.
#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "orve_standin.h"
#include "world_store.h"

namespace orve_standin {

namespace {

const char kSystemLog[] = "/var/log/messages";

std::atomic<bool> gEchoToStderr{false};

// "2027-01-03T17:29:09+0000 orve-webapi[4711]: <message>\n".
std::string LogLine(const char* message) {
    char stamp[64];
    const time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    if (strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S%z", &parts) == 0) stamp[0] = '\0';
    std::string line = std::string(stamp) + " " + program_invocation_short_name + "[" +
                       std::to_string(static_cast<long>(getpid())) + "]: " + message;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line + "\n";
}

// One write per line, so that lines of processes logging at once never mix.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void Append(const char* format, va_list args) {
    const int savedErrno = errno;
    char message[8192];
    vsnprintf(message, sizeof(message), format, args);  // "%m" reads errno as the caller left it
    const std::string line = LogLine(message);
    const std::string file = RealPath(kSystemLog);
    store::MakeDirs(file.substr(0, file.rfind('/')));
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd >= 0) {
        WriteAll(fd, line);
        ::close(fd);
    }
    if (gEchoToStderr.load(std::memory_order_relaxed)) WriteAll(STDERR_FILENO, line);
    errno = savedErrno;
}

}  // namespace

std::string SystemLogPath() { return kSystemLog; }

void EchoSystemLog(bool toStderr) { gEchoToStderr.store(toStderr, std::memory_order_relaxed); }

}  // namespace orve_standin

extern "C" {

void vsyslog(int, const char* format, va_list args) { orve_standin::Append(format, args); }

void syslog(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    orve_standin::Append(format, args);
    va_end(args);
}

void __vsyslog_chk(int, int, const char* format, va_list args) { orve_standin::Append(format, args); }

void __syslog_chk(int, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    orve_standin::Append(format, args);
    va_end(args);
}

}  // extern "C"
