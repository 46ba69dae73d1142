// The host's one wait setting. Every wait of the host (a lock's tries, a task
// property's arrival, a background task's hand-over) is given in seconds and
// scaled by the factor in the environment variable ORVE_WAIT_SCALE, so that
// tests never wait minutes: 0.01 turns a 300-second wait into 3 seconds.
#pragma once

namespace orve_host {

// The factor of ORVE_WAIT_SCALE: a positive decimal number; 1 when the variable
// is unset or not such a number. Read on every call.
double WaitScale();

// `seconds` scaled by WaitScale(), in milliseconds (0 for a non-positive wait).
int ScaledMillis(int seconds);

}  // namespace orve_host
