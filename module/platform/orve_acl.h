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

// The list kept on `path` (`fd` -1: by path) into a new list *acl that the caller
// frees; `flags` 1. A path without a list of its own gives an empty list.
int ORVEACLGet(const char* path, int fd, int flags, PORVE_ACL* acl);
// Writes `acl` as the list of `path` (`fd` -1: by path), replacing what it had.
int ORVEACLSet(const char* path, int fd, PORVE_ACL acl);
// The most entries a list may hold.
int ORVEACLGetMaxACECount(void);

// 1 when access-control lists apply to the folder at `path`, 0 when not,
// negative on failure.
int ORVEACLIsApply(const char* path);
