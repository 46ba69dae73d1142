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
    unsigned int status = 0;
    // The folder whose path, else whose data path, is `path`.
    switch (store::FindOne("SELECT status FROM shares WHERE path = ?1 "
                           "UNION ALL SELECT status FROM shares WHERE data_path = ?1 LIMIT 1",
                           store::NormalizeSystemPath(path),
                           [&status](const store::Stmt& stmt) { status = static_cast<unsigned int>(stmt.Int(0)); })) {
        case store::Lookup::kFound:
            return (status & ORVESHARE_STATUS_ACL_MODE) ? 1 : 0;
        case store::Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}
