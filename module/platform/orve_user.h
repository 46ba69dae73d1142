// Users, groups, the domain and the directory service: enumerating and resolving
// accounts, group memberships and administrators.
//
// Account bases: 1 local, 2 domain, 8 directory (LDAP). A domain name is written
// "DOMAIN\name", a directory name "name@example.org"; names are compared without
// regard to case. The pseudo user "ftp" (anonymous FTP and WebDAV, also named
// "Anonymous FTP/WebDAV") is known to the calls that resolve a user, with no
// group.
//
// Functions answer 0 (or a count, or yes 1 / no 0) on success and a negative
// number on failure, with the reason in the last-error record. Platform error
// numbers used here: 0x0D00 bad argument, 0x1E00 no such user or group, 0xE500
// the domain's user and group database is being built.
#pragma once

#include "qarn_util.h"

enum {
    QARN_ACCOUNT_LOCAL = 1,
    QARN_ACCOUNT_DOMAIN = 2,
    QARN_ACCOUNT_DIRECTORY = 8,
};

// The records an enumeration hands its callback; valid only during the call.
typedef struct _tag_QARNUSERINFO {
    char* szName;
    unsigned int uid;
} QARNUSERINFO, *PQARNUSERINFO;

typedef struct _tag_QARNGROUPINFO {
    char* szName;
    unsigned int gid;
} QARNGROUPINFO, *PQARNGROUPINFO;

// Per-account callbacks: called with the record, the account's position in the
// page and the caller's argument. 0 goes on; a negative answer ends the
// enumeration, which then fails with the error the callback recorded.
typedef int (*PFN_QARNUSERINFO_ENUM)(PQARNUSERINFO user, int index, void* arg);
typedef int (*PFN_QARNGROUPINFO_ENUM)(PQARNGROUPINFO group, int index, void* arg);

// The users (groups) of a base whose names contain `substr` (case ignored; empty
// or null: every name), in name order: the callback gets the page from `offset`
// (at least 0) with at most `limit` names (-1: no limit). For the domain,
// `domain` (null or empty: every domain) keeps the names of that domain only.
// Answers the number of all matching names. `flags` 1.
int QARNUserInfoEnumBySubstr(int base, const char* domain, int offset, int limit, const char* substr, int flags,
                             PFN_QARNUSERINFO_ENUM callback, void* arg);
int QARNGroupInfoEnumBySubstr(int base, const char* domain, int offset, int limit, const char* substr, int flags,
                              PFN_QARNGROUPINFO_ENUM callback, void* arg);
// The same over the system's internal users (not the pseudo user "ftp").
// `flags` 0 and `mode` 1.
int QARNUserInfoEnumInternalUsers(int offset, int limit, const char* substr, int flags, int mode,
                                  PFN_QARNUSERINFO_ENUM callback, void* arg);

// The groups of user `name` as a hash: key the group name upper-cased
// (QARNCUnicodeUTF8StrUpper), value the group name. The caller frees it with
// QARNCSzHashFree. The pseudo user's hash is empty. Null when the user is unknown.
// `kind` 1 and `mode` 1.
PQARNSZHASH QARNGroupInfoHashGet(const char* name, int kind, int mode);

// The account's name as the system writes it (its case), into buf.
int QARNUserRealNameGet(const char* name, char* buf, int size);
int QARNGroupRealNameGet(const char* name, char* buf, int size);

// 1 when the group is an administrators group, 0 when not (also an unknown one).
int ORVEGroupIsAdminGroup(const char* name);
// 1 when the user belongs to an administrators group, 0 when not. `flags` 0 or 1.
int QARNGroupIsAdminGroupMem(const char* name, int flags);

// One user or group, resolved by name; released with ORVEUserFree / ORVEGroupFree.
typedef struct _tag_ORVEUSER {
    char* szName;
    unsigned int uid;
} ORVEUSER, *PORVEUSER;

typedef struct _tag_ORVEGROUP {
    char* szName;
    unsigned int gid;
} ORVEGROUP, *PORVEGROUP;

int ORVEUserGet(const char* name, PORVEUSER* user);
void ORVEUserFree(PORVEUSER user);  // null accepted
int ORVEGroupGet(const char* name, PORVEGROUP* group);
void ORVEGroupFree(PORVEGROUP group);  // null accepted

// The domain: 1 when the machine is joined to one, 0 when not.
int ORVEWinsIsJoined(void);
// Non-zero while the domain's user and group database is being built.
int ORVEWinsIsDbBuilding(void);
// Non-zero when trusted domains are enabled (names of several domains).
int ORVEWinIsEnableTrustDomain(void);
// The domain's workgroup (short name) into buf; 0, non-zero on failure.
int ORVEWorkgroupGet(char* buf, int size);
// The names of `names` that lie in the organisational unit `unit`, pushed onto
// *result in the order of `names`. `isGroup` tells user names from group names;
// `offset` 0 and `limit` -1 (every name), `sort`, `flags` 0 and `mode` 1.
int ORVEWinsDNUGPagingEnumInclude(PQARNSZLIST* result, PQARNSZLIST names, int isGroup, int offset, int limit,
                                  int sort, const char* unit, int flags, int mode);

// The directory service: 1 when the machine is bound to one, 0 when not.
int ORVELDAPIsBinded(void);
