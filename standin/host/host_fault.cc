#include "host_fault.h"

#include <syslog.h>

#include "orve_standin.h"
#include "qarn_util.h"

namespace orve_host {

namespace {

// The host's fault points join the platform's when the library is loaded.
const bool kPointsAdded = (orve_standin::AddFaultPoints(__start_orve_fault_points, __stop_orve_fault_points), true);

}  // namespace

int FaultHit(const char* name, const char* file, int line) {
    int error = orve_standin::FaultHit(name);
    if (error) {
        QARNCErrSetEx(error, file, line);
        syslog(LOG_ERR, "%s:%d %s failed by fault point [0x%04X]", file, line, name, error);
    }
    return error;
}

}  // namespace orve_host
