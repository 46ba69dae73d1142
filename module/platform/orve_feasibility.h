// The feasibility check: asks whether anything on the machine objects to an
// operation on a folder.
#pragma once

#include "qarn_util.h"

enum {
    ORVE_FEASIBILITY_MODE_HARD = 1,
    ORVE_FEASIBILITY_MODE_SOFT = 2,
};

// Runs the check of operation `type` in `mode` for folder `name`; the operation's
// further text arguments follow, ended by a null. Negative on failure, 0 when
// nothing objects, positive when something does. *list (which the call may grow)
// then holds this call's messages only: what it held before is dropped.
int ORVEFeasibilityCheck(int type, int mode, PQARNSZLIST* list, const char* name, ...);
