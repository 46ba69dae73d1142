// The shared-folder library: folder records, their enumeration and attributes.
//
// Functions answer 0 (or a count) on success and a negative number on failure,
// with the reason in the last-error record; tests answer non-zero for yes.
// Platform error numbers used here: 0x0400 the folder is locked, 0x0B00 a write
// failed (no space, read-only volume), 0x0D00 bad argument, 0x1200 invalid folder
// name, 0x1300 a folder of that name exists, 0x1400 no such folder, 0x1B00 wrong
// password, 0x6400 the source of a clone is busy, 0xBE00 the path lies outside
// every volume, 0xD700 access-control lists not supported there, 0xE700 the
// directory exists already, 0xD900 not supported on this volume, 0xE800
// encryption not supported / not encrypted,
// 0xEF00 an access-control entry cannot be set; 0xD900 also: a folder's
// access-control list cannot be read or written.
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
// *state 1 when the folder is encrypted and locked (its data not mounted), 0 when not.
int QARNShareIsEncryptedGet(PORVESHARE share, int* state);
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

// ---- new folders ----

// The platform's name check: a bit set, 0 for a name it accepts.
enum {
    ORVESHARE_NAME_INVALID = 0x2,  // empty, "." or "..", or holds "/", a control
                                   // character, '"', '\\', '$' or '`', or a name
                                   // the platform keeps for its own directories
};
int ShareNameCheck(const char* name);

// The initial values of a new folder's record.
typedef struct _tag_ORVESHARE_INIT {
    const char* szName;
    const char* szPath;      // the folder's directory
    const char* szReserved1; // null
    const char* szReserved2; // null
} ORVESHARE_INIT;
// A new, not yet stored record of the default settings for the initial values
// (released with ORVEShareFree); 0, negative on failure.
int ORVEShareDefaultGet(const ORVESHARE_INIT* init, PORVESHARE* share);

// Options of the creation or the move of a folder; allocated by ORVEShareArgsAlloc
// (null on failure) and released by the caller with free().
typedef struct _ORVESHAREARGS {
    int blNodatacow;         // Btrfs: copy-on-write off
    int blCompression;       // Btrfs: compression on
    char szEncPassword[65];  // the password of a conversion, NUL-terminated
} _ORVESHAREARGS;
_ORVESHAREARGS* ORVEShareArgsAlloc(void);
int ORVEShareArgsSetNodatacow(_ORVESHAREARGS* args, int nodatacow);
int ORVEShareArgsSetCompression(_ORVESHAREARGS* args, int compression);

// Stores a new folder from its record: its directory at the record's path (an
// encrypted folder: its data directory "<volume>/@<name>@", locked until
// ORVEShareEncShareMount), then its record. `args` may be null. 0, negative on
// failure (0x0B00, 0x0D00, 0x1200, 0x1300, 0xBE00, 0xD700, 0xE700, 0xE800).
int ORVEShareCreate(PORVESHARE share, _ORVESHAREARGS* args);
// Stores a new folder `share` holding a copy of the data of `source`, or of its
// snapshot `snapshot` when not null. An encrypted source gives an encrypted clone
// with the same password, locked. 0, negative on failure (the errors of
// ORVEShareCreate, 0x2900 no such snapshot, 0x6400 the source is locked).
int ORVEShareClone(PORVESHARE source, PORVESHARE share, const char* snapshot);

// The names of the folders of the kinds of `mask` (ORVEShareDBEnumTypeMatched)
// pushed onto *names in name order: their number, negative on failure.
int ORVEShareEnum(PQARNSZLIST* names, int mask);

// ---- record setters ----
// Each changes a record that ORVEShareGet or ORVEShareDefaultGet gave, in memory
// only: ORVEShareCreate or ORVEShareClone stores it. 0, negative on failure.
int QARNShareDescriptionSet(PORVESHARE share, const char* desc);
int QARNShareBrowseableSet(PORVESHARE share, int browseable);
int QARNShareHideUnreadableSet(PORVESHARE share, int hide);
int QARNShareRecycleStatusSet(PORVESHARE share, int enabled);
int QARNShareRecycleAdminOnlyStatusSet(PORVESHARE share, int adminOnly);
int QARNShareAdvancePrivSet(PORVESHARE share, unsigned int bits);
int QARNShareIsEncryptionSet(PORVESHARE share, int encrypted);
int QARNShareIsAutoDecryptSet(PORVESHARE share, int autoMount);

// ---- quota ----

// Sets the folder's quota, in megabytes (0: none), stored at once. Only a Btrfs
// volume keeps folder quotas: elsewhere negative with 0xD900.
int ORVEQuotaShareQuotaSet(PORVESHARE share, unsigned long long quotaMb);

// ---- permissions ----
// Rights of a user or group on a folder: 0 none, 1 read-only, 2 read-write, 4 no
// access, 8 custom (an access-control list that grants anything else).
enum {
    ORVESHARE_RIGHT_NONE = 0,
    ORVESHARE_RIGHT_RO = 1,
    ORVESHARE_RIGHT_RW = 2,
    ORVESHARE_RIGHT_NA = 4,
    ORVESHARE_RIGHT_CUSTOM = 8,
};

// Setters of a record handed out by ORVEShareGet: they change the record in
// memory; ORVEShareUpdate writes it back. 0, negative on failure.
int QARNShareIsSkipSmbPermSet(PORVESHARE share, int value);
int QARNShareIsWinShareSet(PORVESHARE share, int value);
int QARNShareACLStatusSet(PORVESHARE share, int status);
// The three privilege lists (no access, read-write, read-only), comma-separated.
int QARNSharePrivListSet(PORVESHARE share, const char* noAccess, const char* readWrite, const char* readOnly);
// Stores the record: its privilege lists, flags, status word and attributes.
// Busy (0x6400) while another process migrates the folder, and for a record not
// in ACL mode of a folder that was migrated since the record was read.
int ORVEShareUpdate(PORVESHARE share);

// One migration of a folder to an access-control list at a time. Begin marks the
// folder as migrated by this process (busy 0x6400 while another process migrates
// or moves it) and keeps the list its root has; End drops the mark. A list
// written on the root meanwhile is in force only once the folder is marked in ACL
// mode: a migration that ends without that mark (failed, or killed: its mark
// lapses with its process) leaves the root the list it had before, given back by
// End or by the next Begin. 0, negative on failure.
int ORVEShareMigrateBegin(const char* name);
int ORVEShareMigrateEnd(const char* name);

// The users and groups that the folder's access-control list names, by right:
// user names and "@group" names pushed onto the read-only, read-write,
// no-access and custom lists.
int ORVEShareListAcl(PORVESHARE share, PQARNSZLIST* readOnly, PQARNSZLIST* readWrite, PQARNSZLIST* noAccess,
                     PQARNSZLIST* custom);
// Gives one user (idType 1) or group (idType 4) a right in the folder's
// access-control list: 1, 2 or 4 replace its entries by the one of that right,
// 0 removes them, 8 (custom) leaves them as they are.
int ORVEShareSetAcl(PORVESHARE share, int idType, const char* name, int right);
// The right that the groups named in `groups` (names, any case) have together
// in the folder's access-control list; negative on failure. `name`, the user or
// folder the query is made for, does not change the answer.
int ORVEShareGetGroupsAclEx(PORVESHARE share, PQARNSZLIST groups, const char* name);
// The right of user `user` (also the pseudo user "ftp") on the folder, from its
// access-control list in ACL mode, else from its privilege lists, the user's
// groups included; negative on failure.
int QARNShareUserRightGet(const char* user, PORVESHARE share);

// ---- moving and converting folders ----

// 0, negative (0x0D00) for a null or empty password or one longer than 64 bytes.
int ORVEShareArgsSetEncryptPassword(_ORVESHAREARGS* args, const char* password);

// The directory under which folders of the volume `volPath` live ("/volume2" for
// "/volume2" and "/volume2/") into buf; negative (0x8300) when it names no volume.
int ORVEShareBinPathGet(const char* volPath, char* buf, int size);

// Told, while a move or conversion copies, how many bytes of file data were copied
// since the last call (`bytes`) and how many in all (`copied`); answers 0. Called
// at most every tenth of a second, and once at the end.
typedef int (*PFN_ORVESHARE_PROGRESS)(unsigned long long bytes, unsigned long long copied);

// Moves the folder `name` to the folders' directory `binPath` of another volume
// (ORVEShareBinPathGet): its data is copied there, the record then points at the
// copy, and only then is the source removed. A move that fails, or whose process
// dies, leaves the folder whole where it was: the next call of the library finds
// the move's journal and removes the partial copy. `reserved` is null; `args` may
// be null. 0, negative on failure: 0x0B00 the copy failed, 0x0D00 bad argument,
// 0x1400 no such folder, 0x6400 the folder is being moved, 0x8300 no such volume,
// 0x8400 the volume is read-only, 0x9A00 a file system is mounted inside the
// folder, 0xD900 no folder can live on that volume, 0xE700 the new path exists,
// 0xE800 the encrypted folder is not mounted.
int ORVEShareMove(const char* name, const char* binPath, PFN_ORVESHARE_PROGRESS progress, void* reserved,
                  _ORVESHAREARGS* args);
// Converts the folder `name` between normal and encrypted, onto the folders'
// directory `binPath` (its own volume or another), in the same way: a normal
// folder becomes encrypted with the password of `args`, an encrypted (mounted)
// one becomes normal when that password is its own. The errors of ORVEShareMove,
// and 0x0D00 without a password, 0x1B00 a wrong password, 0xE800 encryption not
// supported.
int ORVEShareTransform(const char* name, const char* binPath, PFN_ORVESHARE_PROGRESS progress, void* reserved,
                       _ORVESHAREARGS* args);

// Renames the folder `oldName` to `newName`: its directories, its record and what
// is kept under its name (snapshots, snapshot configuration, retention policy).
// 0, negative on failure: 0x0400 the folder is being moved, 0x0B00 a directory
// cannot be renamed, 0x0D00 bad argument, 0x1200 a name the name check refuses,
// 0x1300 another folder or directory has that name, 0x1400 no such folder, 0x9A00
// a file system is mounted inside the folder.
int ORVEShareRename(const char* oldName, const char* newName);
