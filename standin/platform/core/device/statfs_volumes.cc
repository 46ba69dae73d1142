// The file-system statistics of the simulated volumes. A program that asks
// statfs64 about a path under the root that lies on a volume of the world learns
// that volume's size and free space ("size_bytes", "free_bytes"), as it would of
// the device's own volume; every other path is answered by the C library. Its
// fault point fails the call with EIO.
#include <dlfcn.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "orve_standin.h"
#include "qarn_util.h"
#include "world_store.h"

namespace {

const unsigned long kBlock = 4096;

typedef int (*StatfsFunc)(const char*, struct statfs64*);

StatfsFunc RealStatfs() {
    static StatfsFunc real = reinterpret_cast<StatfsFunc>(dlsym(RTLD_NEXT, "statfs64"));
    return real;
}

// The system path of a real path under the root, or false.
bool SystemPathOf(const char* path, std::string* systemPath) {
    const std::string root = orve_standin::Root();
    const std::string normal = orve_standin::store::NormalizeSystemPath(path);
    if (root == "/" || !orve_standin::store::PathWithin(normal, root)) return false;
    *systemPath = normal.size() == root.size() ? "/" : normal.substr(root.size());
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int statfs64(const char* path, struct statfs64* buf) {
    ORVE_FAULT_POINT((errno = EIO, -1));
    StatfsFunc real = RealStatfs();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int rc = real(path, buf);
    thread_local bool inside = false;  // the lookup's own calls go straight through
    std::string systemPath;
    if (rc != 0 || inside || !SystemPathOf(path, &systemPath)) return rc;
    inside = true;
    orve_standin::store::VolumeRow volume;
    const bool found = orve_standin::store::FindVolumeHolding(systemPath, &volume) == orve_standin::store::Lookup::kFound;
    inside = false;
    if (!found) return rc;
    buf->f_bsize = kBlock;
    buf->f_frsize = kBlock;
    buf->f_blocks = volume.size / kBlock;
    buf->f_bfree = volume.free / kBlock;
    buf->f_bavail = volume.free / kBlock;
    return 0;
}
