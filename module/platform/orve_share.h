// The shared-folder library: folder records, their enumeration and attributes.
//
// Functions answer 0 (or a count) on success and a negative number on failure,
// with the reason in the last-error record; tests answer non-zero for yes.
// Platform error numbers used here: 0x0400 the folder is locked, 0x0D00 bad
// argument, 0x1400 no such folder.
#pragma once

#include "qarn_util.h"

// One shared folder. The module reads these fields directly; everything else goes
// through the accessors below. Released with ORVEShareFree.
typedef struct _tag_ORVESHARE {
    char* szName;
    char* szDesc;
    char* szPath;          // the folder's directory, "/volumeN/<name>"
    char* szNoAccess;      // privilege lists, comma-separated user and "@group" names
    char* szReadWrite;
    char* szReadOnly;
    int browseable;        // 0: hidden
    unsigned int fAdvPriv; // 0x1 disable list, 0x2 disable modify, 0x4 disable download
    unsigned int fStatus;  // ORVESHARE_STATUS_* bits
    int keyLength;         // 16 for 128-bit keys, 32 for 256-bit keys
} ORVESHARE, *PORVESHARE;

enum {
    ORVESHARE_STATUS_UNMOUNTED = 0x1,   // encrypted: locked; cluster: not mounted
    ORVESHARE_STATUS_ENCRYPTED = 0x2,
    ORVESHARE_STATUS_AUTOMOUNT = 0x4,
    ORVESHARE_STATUS_BLOCK_SNAP_ACTION = 0x8,
    ORVESHARE_STATUS_RECYCLE_BIN = 0x100,
    ORVESHARE_STATUS_RECYCLE_ADMIN_ONLY = 0x200,
    ORVESHARE_STATUS_HIDE_UNREADABLE = 0x400,
    ORVESHARE_STATUS_ACL_MODE = 0x800,
    ORVESHARE_STATUS_SNAPSHOT_BROWSING = 0x2000,
    ORVESHARE_STATUS_CLUSTER = 0x8000,
};

// Loads the folder `name` (case-insensitive); 0 and *share set, or negative
// (0x1400 no such folder, 0x0400 locked).
int ORVEShareGet(const char* name, PORVESHARE* share);
void ORVEShareFree(PORVESHARE share);  // null accepted

// Enumeration: QARNShareEnum calls filter->pfnCallback(record, filter->pArg) once
// per folder, in name order; the record is valid only during the call. A callback
// answers 1 to go on, 0 to stop. `names` receives the names of the folders the
// callbacks accepted. Negative on failure.
typedef int (*PFN_ORVESHARE_ENUM)(PORVESHARE share, void* arg);
typedef struct _tag_ORVESHARE_ENUM_FILTER {
    PFN_ORVESHARE_ENUM pfnCallback;
    void* pArg;
} ORVESHARE_ENUM_FILTER;
int QARNShareEnum(PQARNSZLIST* names, ORVESHARE_ENUM_FILTER* filter);

// Folder-kind mask bits: location 0x1 internal, 0x2 USB, 0x4 eSATA, 0x8 SD card;
// encryption 0x100 encrypted, 0x200 not encrypted; cluster 0x400 mounted, 0x800
// not mounted. 0 when the folder's kind is among the mask's kinds.
int ORVEShareDBEnumTypeMatched(PORVESHARE share, int mask);

// External folders, by name: non-zero when the folder lives on such a disk.
int BlShareIIsSDSection(const char* name);
int BlShareIIsUsbSection(const char* name);
int BlShareIIsSATASection(const char* name);

// Encryption: *state 1 encrypted, 0 not; negative on failure.
int QARNShareIsEncryptionGet(PORVESHARE share, int* state);
// The directory that holds an encrypted folder's data, from the folder's path.
int QARNShareEncryptPathGet(const char* path, char* buf, int size);

int ORVEShareUuidGet(PORVESHARE share, char* buf, int size);
int QARNShareIsWinShareGet(PORVESHARE share, int* value);
int QARNShareIsSkipSmbPermGet(PORVESHARE share, int* value);
int ORVEShareNeedMigrate(PORVESHARE share, int* value);
int QARNShareIsServiceShareName(const char* name);
int ORVEShareIsSupportAcl(PORVESHARE share);
int QARNShareACLStatusGet(PORVESHARE share, int* status);

// Read-only attribute: *value non-zero when the folder is held read-only.
int QARNShareIsReadOnlyGet(PORVESHARE share, int* value);
// The reason / subscriber that holds the folder read-only; *text is allocated by
// the library (null when none) and released by the caller with free().
int ORVEShareAttrReadOnlyCanReg(const char* name, int flags, char** text);
int ORVEShareAttrReadOnlySubscriberGet(const char* name, char** text);

// The volume path of a folder path.
int ORVEShareVolPathGet(const char* path, char* buf, int size);

// Quota of a folder.
typedef struct _tag_ORVESHARE_QUOTA {
    float quota;                  // the quota, in the unit the UI shows
    unsigned long long used;      // bytes in use
} ORVESHARE_QUOTA;
int ORVEQuotaShareQuotaGet(PORVESHARE share, ORVESHARE_QUOTA* quota);

// The folder synchronisation service: non-zero when the folder is synced.
int ORVEQ4QIsSyncedShare(const char* name);

// Existence by name (case-insensitive): 1 and *exists 1 when the folder exists,
// 0 and *exists 0 when not, negative on failure.
int QARNShareIsExist(const char* name, int* exists);
// Cluster folder: *value 1 for a cluster folder, 0 otherwise; negative on failure.
int QARNShareIsClusterGet(PORVESHARE share, int* value);
// The folder's directory path, owned by the record; null on failure.
const char* QARNSharePathGet(PORVESHARE share);
// The path the folder would have on the volume `volPath` ("/volume2" ->
// "/volume2/<name>") into buf; negative when `volPath` names no volume.
int ORVEShareGetNewSharePath(PORVESHARE share, const char* volPath, char* buf, int size);

// Deletes the folders named in `names`, each with its data, snapshots, scheduled
// snapshot task and retention policy; a file system mounted inside a folder is
// left as it is. `flags` is 1. *result receives one error number per name, in
// list order (0: deleted, 0x1400: no such folder). Negative when the call itself
// fails (nothing deleted then).
int ORVEShareDelete(PQARNSZLIST names, int flags, PQARNCMRESULT* result);
