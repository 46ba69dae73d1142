// The access-control library: access-control lists (ACLs) of files and folders,
// their entries (ACEs), and reading and writing the list kept on a path.
//
// A list owns its entries: an entry appended to a list is freed with the list.
// Functions answer 0 (or a count, or yes 1 / no 0) on success and a negative
// number on failure, with the reason in the last-error record.
// Platform error numbers used here: 0x0100 out of memory, 0x0D00 bad argument,
// 0xD900 the path keeps no access-control list (not supported there, or it
// cannot be read or written), 0xEF00 an entry cannot be set.
#pragma once

// Whom an entry is about.
typedef enum _tag_ORVE_ACL_ID_TYPE_ {
    ORVE_ACL_ID_USER = 1,
    ORVE_ACL_ID_OWNER = 2,     // the owner of the file; its id is not compared
    ORVE_ACL_ID_GROUP = 4,
    ORVE_ACL_ID_EVERYONE = 8,  // everyone; its id is not compared
} ORVE_ACL_ID_TYPE;

// Inherit flags of an entry.
enum {
    ORVE_ACE_INHERIT_ONLY = 0x1,  // applies to what inherits it, not to the path itself
    ORVE_ACE_INHERIT_FILE = 0x2,  // inherited by files created below
    ORVE_ACE_INHERIT_DIR = 0x4,   // inherited by directories created below
};

// Permission masks of the three classic rights.
enum {
    ORVE_ACE_PERM_FULL = 0x1FFF,       // every right: denied in full means no access
    ORVE_ACE_PERM_READ_WRITE = 0x7FF,  // allowed: read-write
    ORVE_ACE_PERM_READ_ONLY = 0x75,    // allowed: read-only
};

// The list's flag word: ORVE_ACL_FLAG_INHERIT marks a list that holds no entries
// of its own; the item then has the rights of its parent's list.
enum { ORVE_ACL_FLAG_INHERIT = 0x1 };

// One entry of a list.
typedef struct _tag_ORVE_ACE_ {
    ORVE_ACL_ID_TYPE idType;
    int id;                      // user or group id
    unsigned int permission;     // the rights granted or denied
    unsigned short inherit;      // ORVE_ACE_INHERIT_* bits
    int isAllow;                 // 1 allow, 0 deny
    struct _tag_ORVE_ACE_* pNext;  // the following entry, null at the end
} ORVE_ACE, *PORVE_ACE;

// An access-control list: its entries in order. The caller may read every field
// and may unlink entries itself (keeping pFirst, pLast and aceCount true).
typedef struct _tag_ORVE_ACL_ {
    int fFlags;       // behaviour flags for the calls that use the list
    int aceCount;     // entries in the list
    PORVE_ACE pFirst;
    PORVE_ACE pLast;
} ORVE_ACL, *PORVE_ACL;

// A new empty list; `capacity` is a hint. Null on failure.
PORVE_ACL ORVEACLAlloc(int capacity);
void ORVEACLFree(PORVE_ACL acl);  // frees its entries too; null accepted

// A new entry with every field zero; null on failure.
PORVE_ACE ORVEACLAceAlloc(void);
void ORVEACLAceFree(PORVE_ACE ace);  // a single entry not in a list; null accepted
// Appends `ace` at the end of `acl`, which owns it from then on.
int ORVEACLAceAppend(PORVE_ACL acl, PORVE_ACE ace);

// Removes every entry equal to `ace` in id type, id, allow flag, permission and
// inherit flags; an entry whose fields are all zero matches every entry and so
// empties the list. `flags` and `reserved` 0. How many were removed.
int ORVEACLAceRemove(PORVE_ACL acl, const ORVE_ACE* ace, int flags, int reserved);
// Fills `ace` from its text form. Mode 1: "KIND:NAME:ACCESS:RIGHTS[:INHERIT]",
// KIND "user", "group", "owner" or "everyone" (the last two with an empty NAME),
// ACCESS "allow" or "deny", RIGHTS "rw", "ro", "full" or a number, INHERIT a
// number (6 when left out); names are resolved to ids. Mode 0: the same with
// numeric ids in place of names. Negative (0x0D00) when the text is refused.
int ORVEACLAceFromStr(int mode, const char* text, PORVE_ACE ace);

// Calls on the list of one file or directory take its system path and a
// descriptor: a descriptor of 0 or more names the item (the path then only names
// it in log lines; a descriptor opened with O_PATH will do), -1 leaves the item
// to the path.
//
// The list kept on the item into a new list *acl that the caller frees; `flags`
// 1. A path without a list of its own gives an empty list.
int ORVEACLGet(const char* path, int fd, int flags, PORVE_ACL* acl);
// Writes `acl` as the list of the item (its flag word too), replacing what it had.
int ORVEACLSet(const char* path, int fd, PORVE_ACL acl);
// Mode 1: 1 when the file system holding the item supports access-control lists;
// mode 2: 1 when the item keeps a list of its own. 0 when not.
int ORVEACLIsSupport(const char* path, int fd, int mode);
// The item's archive bits: 0x1 its list inherits (flag word ORVE_ACL_FLAG_INHERIT),
// 0x8 its list holds entries of its own; 0 for an item without a list.
int ORVEACLArchiveGet(const char* path, int fd, unsigned int* bits);
// The most entries a list may hold.
int ORVEACLGetMaxACECount(void);

// 1 when access-control lists apply to the folder at `path`, 0 when not,
// negative on failure.
int ORVEACLIsApply(const char* path);

// Appends the default entries of a new folder `name` to `acl`; `flags` 0.
int ORVEShareDefaultAclGet(const char* name, PORVE_ACL acl, int flags);
// A new list with the default entries of a personal web folder, each granting
// `permission`, into *acl (the caller's).
int ORVEACLWebDirDefaultAclGet(PORVE_ACL* acl, unsigned int permission);

// 1 when `name` is an entry that file services hide and walks pass over (".",
// "..", the platform's own metadata directories), 0 otherwise.
int ORVEEAIsVetoFile(const char* name);
