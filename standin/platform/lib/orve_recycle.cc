// The recycle bin: a folder's "#recycle" directory, a real directory whose mode
// stands for its rights (0777 everyone who may write the folder, 0700
// administrators only).
#include "orve_recycle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orve_share.h"
#include "orve_standin.h"
#include "share_record.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

const char kRecycleDir[] = "#recycle";

// Sets the bin's rights through a descriptor of the directory itself: a
// "#recycle" that a folder user made a symbolic link is refused, never
// followed.
int ChmodBin(const std::string& systemPath, bool adminOnly) {
    const int fd = open(RealPath(systemPath).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    const bool set = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && fchmod(fd, adminOnly ? 0700 : 0777) == 0;
    if (fd >= 0) close(fd);
    if (!set) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

}  // namespace

int ORVERecycleACLChmodBin(const char* dir, int adminOnly) {
    ORVE_FAULT_POINT(-1);
    if (!dir || dir[0] != '/') {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return ChmodBin(store::NormalizeSystemPath(dir), adminOnly != 0);
}

int ORVERecycleMkdirBinShare(const char* name, int enable, int adminOnly, int reserved1, int reserved2) {
    ORVE_FAULT_POINT(-1);
    if (!name || enable != 1) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::ShareRow row;
    if (!share_record::LoadByName(name, &row)) return -1;
    if ((row.status & ORVESHARE_STATUS_ENCRYPTED) && (row.status & ORVESHARE_STATUS_UNMOUNTED)) {
        ORVE_SET_ERROR(kErrLocked);
        return -1;
    }
    const std::string bin = row.path + "/" + kRecycleDir;
    if (!store::MakeDirs(RealPath(bin))) {
        ORVE_SET_ERROR(kErrWrite);
        return -1;
    }
    if (ChmodBin(bin, adminOnly != 0) < 0) return -1;
    const unsigned int adminBit = ORVESHARE_STATUS_RECYCLE_ADMIN_ONLY;
    return store::ChangeShareStatus(row.name, ORVESHARE_STATUS_RECYCLE_BIN | (adminOnly ? adminBit : 0u),
                                    adminOnly ? 0u : adminBit)
               ? 0
               : -1;
}
