// Fault points of the host stand-in. Host functions are failable like the
// platform's, under literal names ("APIPolling::Start", "Task::endUpdate") since
// __func__ alone would not tell the classes apart; tests arm them with
// orve_standin::ArmFault and the command-line host from ORVE_FAULTS.
#pragma once

#include "orve_standin.h"

namespace orve_host {

// The armed error number when the point `name` fires now, else 0. A firing
// point is recorded in the platform's last-error record and logged.
int FaultHit(const char* name, const char* file, int line);

}  // namespace orve_host

#define ORVE_HOST_FAULT(name)                             \
    __extension__({                                       \
        ORVE_FAULT_NAME(name);                            \
        ::orve_host::FaultHit(name, __FILE__, __LINE__);  \
    })
