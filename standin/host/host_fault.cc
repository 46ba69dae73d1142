#include "host_fault.h"

#include <syslog.h>

#include "orve_standin.h"
#include "qarn_util.h"

namespace orve_host {

int FaultHit(const char* name, const char* file, int line) {
    int error = orve_standin::FaultHit(name);
    if (error) {
        QARNCErrSetEx(error, file, line);
        syslog(LOG_ERR, "%s:%d %s failed by fault point [0x%04X]", file, line, name, error);
    }
    return error;
}

}  // namespace orve_host
