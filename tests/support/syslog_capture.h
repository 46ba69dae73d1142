// Captures the system-log lines of the test process: the test binary provides
// syslog(3) itself, so every line that the module, the host or the platform logs
// lands here instead of the system log.
#pragma once

#include <string>
#include <vector>

namespace orve_test {

struct SyslogLine {
    int priority;
    std::string text;
};

std::vector<SyslogLine> SyslogLines();
void SyslogClear();
// True when a captured line contains `needle`.
bool SyslogContains(const std::string& needle);
// Every captured line joined by newlines, for failure messages.
std::string SyslogDump();

}  // namespace orve_test
