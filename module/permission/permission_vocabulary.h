// What the permission methods share beyond the class: the permission letters of
// an item's "inherit" key, the tests on group hashes, the enumeration callbacks
// that collect user and group names, the system's internal users with the
// pseudo user "ftp" in front, and the photo folder's masked permissions.
//
// Group hash: a QARNSZHASH whose keys are group names upper-cased with
// QARNCUnicodeUTF8StrUpper (QARNGroupInfoHashGet gives a user's).
#pragma once

#include <json/json.h>

#include <string>

#include "orve_share.h"
#include "platform_holder.h"
#include "orve_user.h"
#include "qarn_util.h"
#include "webapi.h"

// The pseudo user of anonymous FTP and WebDAV: its entry, and its shown name.
extern const char kPermFtpUser[];       // "ftp"
extern const char kPermFtpShownName[];  // "Anonymous FTP/WebDAV"
// An item's key "inherit", and its letter "-" (no permission), as static
// strings, so that items and the replies copied from them share the texts.
extern const Json::StaticString kPermInheritKey;
extern const Json::StaticString kPermNoLetter;
// Buffers of the upper-cased and copied names.
const int kPermGroupNameBuf = 385;
const int kPermNameBuf = 493;

// True when an "@" entry of the list names a group of the hash.
bool IsAnyGroupInHash(PQARNSZLIST list, PQARNSZHASH groups);
// "inherit" of an item from the rights the groups of the hash have in the
// folder's access-control list: "ro", "rw", "na", "cu" or "-".
void FillAclInheritPermission(PQARNSZHASH groups, PORVESHARE share, Json::Value& item, const char* name);
// "inherit" of an item from the privilege lists that name a group of the hash,
// tested in the order no access, custom, read-write, read-only.
void FillPrivInheritPermission(PQARNSZLIST custom, PQARNSZLIST noAccess, PQARNSZLIST readWrite,
                               PQARNSZLIST readOnly, PQARNSZHASH groups, Json::Value& item);
// Enumeration callbacks: push the record's name onto the list whose address is
// `list`. 0 done; -1 on a bad argument (platform error 0x0D00) or a failed push.
int PushUserNameCallback(PQARNUSERINFO user, int index, void* list);
int PushGroupNameCallback(PQARNGROUPINFO group, int index, void* list);
// The page [offset, offset + limit) of the internal users whose names contain
// `substr`, with the pseudo user "ftp" at position 0 when "Anonymous
// FTP/WebDAV" matches the substring; the number of all matching names, -1 on
// failure.
int EnumInternalUsersWithFtp(int offset, int limit, const std::string& substr, PQARNSZLIST* users);
// True when the folder is the photo folder of the enabled photo package and its
// access-control list is applied but switched off.
bool IsPhotoShareAclOff(PORVESHARE share);

// Loads folder `name` into *record for a permission method. A missing folder
// (0x1400) stores 402 in *errorCode; every failure is logged.
bool LoadPermissionShare(const char* name, ShareRecord* record, int* errorCode);
// The request's string parameter `name` into *out (`def` when absent): false
// when it is present but no text (a NUL byte included).
bool ReadTextParam(const ORVE::APIRequest* request, const char* name, const char* def, std::string* out);
// An integer parameter, clamped into int and raised to at least `floor`.
int ReadIntParam(const ORVE::APIRequest* request, const char* name, int def, int floor);
