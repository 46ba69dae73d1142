// Volumes, file-system types, Btrfs attributes of folders and the mount table,
// from the world's "volumes", "shares" and "mounts" records.
#include "orve_volume.h"

#include <cctype>
#include <cstring>

#include "orve_share.h"
#include "orve_standin.h"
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

// The file system of the innermost mount-table entry that holds `path`.
Lookup FindMountHolding(const std::string& path, std::string* mountPath, std::string* fs) {
    sqlite3* db = store::Db();
    if (!db) {
        ORVE_SET_ERROR(kErrRecords);
        return Lookup::kFailed;
    }
    store::Stmt stmt(db, "SELECT path, fs FROM mounts");
    Lookup found = Lookup::kMissing;
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        std::string mount = stmt.Text(0);
        if (!store::PathWithin(path, mount) || (found == Lookup::kFound && mount.size() <= mountPath->size())) continue;
        *mountPath = mount;
        *fs = stmt.Text(1);
        found = Lookup::kFound;
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return Lookup::kFailed;
    }
    return found;
}

// A Btrfs property of the folder whose path or data path is `path`: 1 yes, 0 no
// (also for a path that is no folder), negative on failure.
template <typename Test>
int FolderTest(const char* path, Test test) {
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::ShareRow row;
    Lookup found = store::FindShareByPath(path, &row);
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing) return 0;
    store::VolumeRow volume;
    Lookup onVolume = store::FindVolumeHolding(row.volume, &volume);
    if (onVolume == Lookup::kFailed) return -1;
    return onVolume == Lookup::kFound && volume.fs == "btrfs" && test(row) ? 1 : 0;
}

}  // namespace

int VolumePathParseEx(const char* path, ORVEVOLUME* volume) {
    ORVE_FAULT_POINT(-1);
    if (!path || !volume) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::VolumeRow row;
    Lookup found = store::FindVolumeHolding(path, &row);
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || row.path.size() >= sizeof(volume->szVolPath) ||
        row.fs.size() >= sizeof(volume->szFsType)) {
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
    return FolderTest(path, [](const store::ShareRow& row) { return row.subvolume; });
}

int QARNFSGetBTRFSNodatacow(const char* path) {
    ORVE_FAULT_POINT(-1);
    return FolderTest(path, [](const store::ShareRow& row) { return row.nodatacow; });
}

int QARNFSGetBTRFSCompression(const char* path) {
    ORVE_FAULT_POINT(-1);
    return FolderTest(path, [](const store::ShareRow& row) { return row.compress; });
}

int FSPathEnum(int flags, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::Db();
    if (!db) {
        ORVE_SET_ERROR(kErrMountTable);
        return -1;
    }
    store::Stmt stmt(db, "SELECT path FROM mounts ORDER BY rowid");
    int count = 0, rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        if (QARNCSzListPush(list, stmt.RawText(0)) < 0) return -1;
        ++count;
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrMountTable);
        return -1;
    }
    return count;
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
