// The world's accounts: local users and groups, the domain's and the directory
// service's users and groups, the system's internal users and the pseudo user
// "ftp", resolved by name (case ignored, through the upper-cased name key) or
// by id. Internal to liborve-platform: the user library (orve_user.cc) answers
// from it, and the shared-folder permission calls (share_permission.cc) name and
// resolve the ids of access-control entries through it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "world_store.h"

namespace orve_standin {
namespace accounts {

// Where an account lives.
enum Base : int {
    kLocal = 1,
    kDomain = 2,
    kDirectory = 8,
    kInternal = 16,  // internal users of the system, and the pseudo user
};

// Ids of the accounts the fixture gives without one: local users from 1024,
// local groups from 65536, internal users from 1, domain accounts from 1000000
// and directory accounts from 2000000.
const long long kDomainFirstId = 1000000;
const long long kDirectoryFirstId = 2000000;
// The pseudo user "ftp": anonymous FTP and WebDAV access.
extern const char kFtpUser[];      // "ftp"
extern const char kFtpShownName[];  // "Anonymous FTP/WebDAV"
const long long kFtpId = 0x7FFFFF00;

struct Account {
    int base = kLocal;
    bool group = false;
    std::string name;  // as the system writes it
    long long id = 0;
    std::string unit;  // organisational unit (domain accounts), else ""
    bool admin = false;  // an administrators group
};

// The upper-cased key of a name (QARNCUnicodeUTF8StrUpper's rules, without its
// fault point); false when the name is not UTF-8.
bool KeyOf(const std::string& name, std::string* key);

// The user (group) named `name`, case ignored, in any base. The pseudo user is
// found by "ftp" and by "Anonymous FTP/WebDAV" when no stored user has that name.
// kMissing records kErrNoAccount, kFailed kErrRecords. `db`: the connection to
// use (the world being seeded), else this thread's.
store::Lookup Find(bool group, const std::string& name, Account* account, sqlite3* db = nullptr);
// The user (group) with id `id`.
store::Lookup FindById(bool group, long long id, Account* account);
// The names of many accounts by id in one look-up: (*names)[i] is the name
// FindById gives the account of ids[i] (group flag, id), or null when the id
// names none. The names stay valid until the next call on this thread. False
// (kErrRecords recorded) on failure.
bool NamesByIds(const std::vector<std::pair<bool, long long>>& ids, std::vector<const std::string*>* names);
// The groups of a found user (the pseudo user has none), in name order; false
// on failure.
bool GroupsOf(const Account& user, std::vector<Account>* groups);
// The names of the users (groups) of a base, in name order, with their keys
// and ids; false on failure.
struct NameRow {
    std::string name, key;
    long long id;
};
bool NamesOf(int base, bool group, std::vector<NameRow>* rows);

}  // namespace accounts
}  // namespace orve_standin
