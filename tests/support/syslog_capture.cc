/*
 * Defines the C library's logging functions in the test binary, so that a logged line is formatted
 * and appended to one list in memory. The functions that read, clear or search the list take the
 * same mutex as the writer, so threads may log meanwhile.
 */
#include "syslog_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex gMutex;
// A local static is built on first use, so a line logged during static initialization finds a
// ready list.
std::vector<orve_test::SyslogLine>& Lines() {
    static std::vector<orve_test::SyslogLine> lines;
    return lines;
}

void Capture(int priority, const char* format, va_list args) {
    char buf[8192];
    // Cuts a message to 8191 characters.
    vsnprintf(buf, sizeof(buf), format, args);
    std::lock_guard<std::mutex> lock(gMutex);
    Lines().push_back({priority, buf});
}

}  // namespace

extern "C" void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Capture(priority, format, args);
    va_end(args);
}

extern "C" void vsyslog(int priority, const char* format, va_list args) { Capture(priority, format, args); }

// glibc's fortified headers turn syslog calls into this one.
extern "C" void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Capture(priority, format, args);
    va_end(args);
}

namespace orve_test {

std::vector<SyslogLine> SyslogLines() {
    std::lock_guard<std::mutex> lock(gMutex);
    return Lines();
}

void SyslogClear() {
    std::lock_guard<std::mutex> lock(gMutex);
    Lines().clear();
}

bool SyslogContains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const auto& line : Lines())
        if (line.text.find(needle) != std::string::npos) return true;
    return false;
}

std::string SyslogDump() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::string out;
    for (const auto& line : Lines()) out += line.text + "\n";
    return out;
}

}  // namespace orve_test
