// Volumes, file-system types, Btrfs attributes of folders and the mount table,
// from the world's "volumes", "shares" and "mounts" records.
#include "orve_volume.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "orve_share.h"
#include "orve_standin.h"
#include "tree_ops.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace {

int FsTypeCode(const std::string& fs) {
    static const struct {
        const char* name;
        int code;
    } kTypes[] = {{"ext4", ORVE_FSTYPE_EXT4},
                  {"btrfs", ORVE_FSTYPE_BTRFS},
                  {"vfat", ORVE_FSTYPE_VFAT},
                  {"ntfs", ORVE_FSTYPE_NTFS},
                  {"exfat", ORVE_FSTYPE_EXFAT}};
    for (const auto& type : kTypes)
        if (fs == type.name) return type.code;
    return 0;
}

// One mount-table entry.
struct Mount {
    std::string path, fs;
};

// The mount table in the order it was written; kept for a walk's snapshot.
const std::vector<Mount>* Mounts() {
    thread_local store::SnapshotMemo<int, std::vector<Mount>> tMounts;
    return tMounts.Get(0, [](std::vector<Mount>* mounts) {
        sqlite3* db = store::Db();
        if (!db) return false;
        store::Stmt stmt(db, "SELECT path, fs FROM mounts ORDER BY rowid");
        mounts->clear();
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW) mounts->push_back(Mount{stmt.Text(0), stmt.Text(1)});
        return rc == SQLITE_DONE;
    });
}

// The mount table for a question about `path`; null, with the error recorded,
// when `path` is not absolute (kErrBadArgument) or the table cannot be read
// (kErrMountTable).
const std::vector<Mount>* MountsFor(const char* path) {
    if (!path || path[0] != '/') {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    const std::vector<Mount>* mounts = Mounts();
    if (!mounts) ORVE_SET_ERROR(kErrMountTable);
    return mounts;
}

// The file system of the innermost mount-table entry that holds `path`
// (normalised).
Lookup FindMountHolding(const std::string& path, std::string* mountPath, std::string* fs) {
    const std::vector<Mount>* mounts = Mounts();
    if (!mounts) {
        ORVE_SET_ERROR(kErrRecords);
        return Lookup::kFailed;
    }
    const Mount* holding = nullptr;
    for (const Mount& mount : *mounts)
        if (store::PathWithin(path, mount.path) && (!holding || mount.path.size() > holding->path.size()))
            holding = &mount;
    if (!holding) return Lookup::kMissing;
    *mountPath = holding->path;
    *fs = holding->fs;
    return Lookup::kFound;
}

// The volume that holds `path` into *row; false, with the error recorded, when
// the records cannot be read or no volume holds it (kErrBadArgument).
bool HoldingVolume(const char* path, store::VolumeRow* row) {
    Lookup found = store::FindVolumeHolding(path, row);
    if (found == Lookup::kMissing) ORVE_SET_ERROR(kErrBadArgument);
    return found == Lookup::kFound;
}

// The Btrfs properties of the folder whose path (else whose data path) is a path.
struct BtrfsFolder {
    bool found = false;  // a folder on a Btrfs volume
    bool subvolume = false, nodatacow = false, compress = false;
};
// A Btrfs property of the folder whose path (else whose data path) is `path`:
// 1 yes, 0 no (also for a path that is no folder or a folder on another file
// system), negative on failure. Kept for a walk's snapshot: a listing asks
// several of them of one folder.
int FolderTest(const char* path, bool BtrfsFolder::*property) {
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    thread_local store::SnapshotMemo<std::string, BtrfsFolder> tFolders;
    const std::string normal = store::NormalizeSystemPath(path);
    const BtrfsFolder* folder = tFolders.Get(normal, [&normal](BtrfsFolder* out) {
        *out = BtrfsFolder();
        if (const store::ShareRow* walking = store::WalkRow()) {
            // The folder the walk is at, by its path (a path match comes before a
            // data-path match of another folder).
            store::VolumeRow volume;
            if (walking->path == normal) {
                Lookup onVolume = store::FindVolumeHolding(walking->volume, &volume);
                if (onVolume == Lookup::kFailed) return false;
                out->found = onVolume == Lookup::kFound && volume.path == walking->volume && volume.fs == "btrfs";
                out->subvolume = walking->subvolume;
                out->nodatacow = walking->nodatacow;
                out->compress = walking->compress;
                return true;
            }
        }
        return store::FindOne(
                   "SELECT v.fs = 'btrfs', s.subvolume, s.nodatacow, s.compress FROM shares s "
                   "JOIN volumes v ON v.path = s.volume WHERE s.path = ?1 UNION ALL "
                   "SELECT v.fs = 'btrfs', s.subvolume, s.nodatacow, s.compress FROM shares s "
                   "JOIN volumes v ON v.path = s.volume WHERE s.data_path = ?1 LIMIT 1",
                   normal,
                   [out](const store::Stmt& stmt) {
                       out->found = stmt.Int(0) != 0;
                       out->subvolume = stmt.Int(1) != 0;
                       out->nodatacow = stmt.Int(2) != 0;
                       out->compress = stmt.Int(3) != 0;
                   }) != Lookup::kFailed;
    });
    if (!folder) return -1;
    return folder->found && folder->*property ? 1 : 0;
}

}  // namespace

int VolumePathParseEx(const char* path, ORVEVOLUME* volume) {
    ORVE_FAULT_POINT(-1);
    if (!path || !volume) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::VolumeRow row;
    if (!HoldingVolume(path, &row)) return -1;
    if (row.path.size() >= sizeof(volume->szVolPath) || row.fs.size() >= sizeof(volume->szFsType)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    memset(volume, 0, sizeof(*volume));
    memcpy(volume->szVolPath, row.path.c_str(), row.path.size() + 1);
    memcpy(volume->szFsType, row.fs.c_str(), row.fs.size() + 1);
    bool external = store::ExternalFromText(row.external) != store::External::kNone;
    volume->fFlags = ORVEVOLUME_FLAG_PRESENT | (external ? ORVEVOLUME_FLAG_EXTERNAL : ORVEVOLUME_FLAG_INTERNAL);
    volume->blReadOnly = row.readonly ? 1 : 0;
    volume->cbSize = row.size;
    volume->cbFree = row.free;
    volume->nType = row.type;
    return 0;
}

int ORVEMountVolInfoGet(const char* path, ORVEMOUNTVOLINFO* info) {
    ORVE_FAULT_POINT(-1);
    if (!path || !info) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::VolumeRow row;
    if (!HoldingVolume(path, &row)) return -1;
    if (row.path.size() >= sizeof(info->szVolPath)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    static const struct {
        const char* fs;
        int kind;
    } kKinds[] = {{"ext3", ORVE_VOLKIND_EXT3}, {"ext4", ORVE_VOLKIND_EXT4},   {"btrfs", ORVE_VOLKIND_BTRFS},
                  {"vfat", ORVE_VOLKIND_VFAT}, {"ntfs", ORVE_VOLKIND_NTFS}, {"exfat", ORVE_VOLKIND_EXFAT}};
    memset(info, 0, sizeof(*info));
    memcpy(info->szVolPath, row.path.c_str(), row.path.size() + 1);
    info->fsKind = ORVE_VOLKIND_OTHER;
    for (const auto& kind : kKinds)
        if (row.fs == kind.fs) info->fsKind = kind.kind;
    struct stat st;
    info->status = stat(RealPath(row.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    info->writable = row.readonly ? 0 : 1;
    return 0;
}

int ORVEGetFSType(const char* path, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    std::string normal = store::NormalizeSystemPath(path);
    store::VolumeRow volume;
    std::string mountPath, mountFs;
    Lookup onVolume = store::FindVolumeHolding(normal, &volume);
    Lookup onMount = FindMountHolding(normal, &mountPath, &mountFs);
    if (onVolume == Lookup::kFailed || onMount == Lookup::kFailed) return -1;
    bool mountInside =
        onMount == Lookup::kFound && (onVolume != Lookup::kFound || mountPath.size() > volume.path.size());
    if (mountInside) return FsTypeCode(mountFs);
    if (onVolume == Lookup::kFound) return FsTypeCode(volume.fs);
    ORVE_SET_ERROR(kErrBadArgument);
    return -1;
}

int ORVEBtrfsIsSubVol(const char* path) {
    ORVE_FAULT_POINT(-1);
    return FolderTest(path, &BtrfsFolder::subvolume);
}

int QARNFSGetBTRFSNodatacow(const char* path) {
    ORVE_FAULT_POINT(-1);
    return FolderTest(path, &BtrfsFolder::nodatacow);
}

int QARNFSGetBTRFSCompression(const char* path) {
    ORVE_FAULT_POINT(-1);
    return FolderTest(path, &BtrfsFolder::compress);
}

int FSPathEnum(int flags, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const std::vector<Mount>* mounts = Mounts();
    if (!mounts) {
        ORVE_SET_ERROR(kErrMountTable);
        return -1;
    }
    for (const Mount& mount : *mounts)
        if (QARNCSzListPush(list, mount.path.c_str()) < 0) return -1;
    return static_cast<int>(mounts->size());
}

int ORVEFSHasMountPoint(const char* path) {
    ORVE_FAULT_POINT(-1);
    const std::vector<Mount>* mounts = MountsFor(path);
    if (!mounts) return -1;
    const std::string normal = store::NormalizeSystemPath(path);
    for (const Mount& mount : *mounts)
        if (store::PathWithin(mount.path, normal)) return 1;
    if (tree::HasRealMount(RealPath(normal), true)) return 1;
    // The snapshot directory of a folder with snapshot browsing on is bound
    // inside the folder.
    Lookup bound = store::FindOne(
        "SELECT 1 FROM shares WHERE (status & 8192) != 0 AND (path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/') "
        "LIMIT 1",
        normal, [](const store::Stmt&) {});
    if (bound == Lookup::kFailed) return -1;
    return bound == Lookup::kFound ? 1 : 0;
}

int ORVEFSIsInMountTable(const char* path) {
    ORVE_FAULT_POINT(-1);
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    std::string mountPath, mountFs;
    const std::string normal = store::NormalizeSystemPath(path);
    switch (FindMountHolding(normal, &mountPath, &mountFs)) {
        case Lookup::kFound:
            return mountPath == normal ? ORVE_MOUNT_TABLE_MOUNT_POINT : ORVE_MOUNT_TABLE_INSIDE;
        case Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}

int ORVEFSDirIsMntPoint(const char* path) {
    ORVE_FAULT_POINT(-1);
    const std::vector<Mount>* mounts = MountsFor(path);
    if (!mounts) return -1;
    const std::string normal = store::NormalizeSystemPath(path);
    for (const Mount& mount : *mounts)
        if (mount.path == normal) return 1;
    if (tree::HasRealMount(RealPath(normal), false)) return 1;
    // An encrypted folder is mounted at its path while it is unlocked.
    bool mounted = false;
    store::Lookup found = store::FindOne("SELECT status FROM shares WHERE path = ?1", normal,
                                         [&mounted](const store::Stmt& stmt) {
                                             const long long status = stmt.Int(0);
                                             mounted = (status & 0x2) && !(status & 0x1);
                                         });
    if (found == store::Lookup::kFailed) return -1;
    return mounted ? 1 : 0;
}

float ORVEUnitTrans(int unit, float bytes) {
    ORVE_FAULT_POINT(-1.0f);
    static const float kUnits[] = {1.0f, 1048576.0f, 1073741824.0f, 1099511627776.0f};  // B, MB, GB, TB
    if (unit < 0 || unit >= static_cast<int>(sizeof(kUnits) / sizeof(kUnits[0]))) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1.0f;
    }
    return bytes / kUnits[unit];
}

namespace ORVE {
namespace QLT {
namespace STORAGE_WEBUTILS {

// The stored display name, else "<kind name> <n>" with n the first number in the
// volume's path ("/volumeUSB2" -> "USB Disk 2").
std::string Volume::ToUIUsbSataVolumeStr(const ORVEVOLUME& volume) {
    ORVE_FAULT_POINT_NAMED("Volume::ToUIUsbSataVolumeStr", std::string());
    store::VolumeRow row;
    std::string path(volume.szVolPath, strnlen(volume.szVolPath, sizeof(volume.szVolPath)));
    if (store::FindVolumeHolding(path, &row) != Lookup::kFound) return std::string();
    if (!row.displayName.empty()) return row.displayName;
    static const struct {
        store::External kind;
        const char* name;
    } kNames[] = {{store::External::kUsb, "USB Disk"},
                  {store::External::kSata, "eSATA Disk"},
                  {store::External::kSd, "SD Card"},
                  {store::External::kNone, "Disk"}};
    const char* name = "Disk";
    for (const auto& entry : kNames)
        if (entry.kind == store::ExternalFromText(row.external)) name = entry.name;
    size_t digit = row.path.find_first_of("0123456789");
    std::string number = digit == std::string::npos
                             ? "1"
                             : row.path.substr(digit, row.path.find_first_not_of("0123456789", digit) - digit);
    return std::string(name) + " " + number;
}

}  // namespace STORAGE_WEBUTILS
}  // namespace QLT
}  // namespace ORVE
