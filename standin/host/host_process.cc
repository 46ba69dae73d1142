#include "host_process.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orve_host {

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

}  // namespace orve_host
