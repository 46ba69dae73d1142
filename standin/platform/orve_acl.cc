// The access-control library: whether a folder is in access-control-list mode.
#include "orve_acl.h"

#include "orve_share.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

int ORVEACLIsApply(const char* path) {
    ORVE_FAULT_POINT(-1);
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::ShareRow row;
    switch (store::FindShareByPath(path, &row)) {
        case store::Lookup::kFound:
            return (row.status & ORVESHARE_STATUS_ACL_MODE) ? 1 : 0;
        case store::Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}
