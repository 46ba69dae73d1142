// Whether a process still runs, told apart from a zombie and from a later
// process that reuses its id.
#pragma once

#include <sys/types.h>

namespace orve_host {

// The start time of a running process (clock ticks since boot, from /proc), 0
// when it runs but /proc does not tell, -1 when there is no such process or it
// has ended and waits to be reaped.
long long ProcessStartTime(pid_t pid);

// True when `pid` runs and, when `startTime` is positive, is the process that
// started at that time.
bool ProcessRunning(pid_t pid, long long startTime);

}  // namespace orve_host
