// Volumes, file systems, Btrfs attributes and the mount table.
//
// Negative answers are failures with the reason in the last-error record.
#pragma once

#include <string>

#include "qarn_util.h"

// A volume as VolumePathParseEx finds it for a path on it.
typedef struct _tag_ORVEVOLUME {
    char szVolPath[4096];  // the volume's path, "/volume1"
    char szFsType[32];     // "btrfs", "ext4", ...
    unsigned int fFlags;   // ORVEVOLUME_FLAG_* bits
    int blReadOnly;
    unsigned long long cbSize;
    unsigned long long cbFree;
    unsigned int nType;    // the volume's type word: 64 for a volume without space accounting
} ORVEVOLUME;

enum {
    ORVEVOLUME_FLAG_PRESENT = 0x1,
    ORVEVOLUME_FLAG_INTERNAL = 0x2,
    ORVEVOLUME_FLAG_EXTERNAL = 0x4,  // a USB or eSATA disk
};

// Finds the volume that holds `path`; 0 and *volume filled, or negative.
int VolumePathParseEx(const char* path, ORVEVOLUME* volume);

// A mounted volume as ORVEMountVolInfoGet finds it for a path on it.
typedef struct _tag_ORVEMOUNTVOLINFO {
    char szVolPath[4096];  // the volume's path, "/volume1"
    int fsKind;            // ORVE_VOLKIND_*
    int status;            // non-zero: the volume is there (its directory exists)
    int writable;          // non-zero: the volume is not read-only
} ORVEMOUNTVOLINFO;

// File-system kinds of mounted volumes.
enum {
    ORVE_VOLKIND_OTHER = 0,
    ORVE_VOLKIND_EXT3 = 1,
    ORVE_VOLKIND_EXT4 = 2,
    ORVE_VOLKIND_BTRFS = 3,
    ORVE_VOLKIND_VFAT = 4,
    ORVE_VOLKIND_NTFS = 5,
    ORVE_VOLKIND_EXFAT = 6,
};

// Finds the mounted volume that holds `path`; 0 and *info filled, or negative.
int ORVEMountVolInfoGet(const char* path, ORVEMOUNTVOLINFO* info);

// File-system type of the file system that holds `path`: 3 Btrfs, 1 ext4,
// 18 exFAT, ...; negative on failure.
enum {
    ORVE_FSTYPE_EXT4 = 1,
    ORVE_FSTYPE_BTRFS = 3,
    ORVE_FSTYPE_VFAT = 9,
    ORVE_FSTYPE_NTFS = 12,
    ORVE_FSTYPE_EXFAT = 18,
};
int ORVEGetFSType(const char* path, int flags);

// 1 when `path` is a Btrfs subvolume, 0 when not, negative on failure.
int ORVEBtrfsIsSubVol(const char* path);
// 1 when copy-on-write is off for `path` / when compression is on, 0 when not.
int QARNFSGetBTRFSNodatacow(const char* path);
int QARNFSGetBTRFSCompression(const char* path);

// The paths of the mounted file systems (the mount table) pushed onto *list.
int FSPathEnum(int flags, PQARNSZLIST* list);

// 1 when a file system of the mount table, or one the system really mounted, is
// mounted at `path` or inside it, 0 when none is, negative on failure.
int ORVEFSHasMountPoint(const char* path);
// 1 when `path` itself is a mount point (a file system of the mount table or a
// real mount, or the path of an unlocked encrypted folder), 0 when not,
// negative on failure.
int ORVEFSDirIsMntPoint(const char* path);

// Where `path` stands in the mount table: ORVE_MOUNT_TABLE_MOUNT_POINT when a
// file system is mounted at the path itself, ORVE_MOUNT_TABLE_INSIDE when the
// path lies inside a mounted file system, 0 when neither; negative on failure.
enum {
    ORVE_MOUNT_TABLE_MOUNT_POINT = 6,
    ORVE_MOUNT_TABLE_INSIDE = 8,
};
int ORVEFSIsInMountTable(const char* path);

// Converts an amount of bytes to the unit the UI shows (unit 1: megabytes).
float ORVEUnitTrans(int unit, float bytes);

namespace ORVE { namespace QLT { namespace STORAGE_WEBUTILS {
class Volume {
public:
    // The name the UI shows for an external (USB or eSATA) volume.
    static std::string ToUIUsbSataVolumeStr(const ORVEVOLUME& volume);
};
}}}  // namespace ORVE::QLT::STORAGE_WEBUTILS
