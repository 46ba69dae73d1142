// The user library: the world's accounts (accounts.h) as the platform hands them
// out, their enumerations, group memberships and administrators, and the state
// of the domain and the directory service (the world's "domain" and "directory").
#include "orve_user.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "accounts.h"
#include "json_text.h"
#include "orve_standin.h"
#include "qarn_lists.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace {

using accounts::Account;

// The world's "domain" or "directory" object.
Json::Value Service(const char* key) {
    Json::Value value(Json::objectValue);
    sqlite3* db = store::Db();
    if (!db) return value;
    store::Stmt stmt(db, "SELECT value FROM meta WHERE key = ?1");
    stmt.BindText(1, key);
    if (stmt.Step() == SQLITE_ROW && (!JsonText::FromString(stmt.Text(0), value) || !value.isObject()))
        value = Json::Value(Json::objectValue);
    return value;
}

bool ServiceFlag(const char* key, const char* flag) {
    const Json::Value service = Service(key);
    return service[flag].isBool() && service[flag].asBool();
}

using accounts::NameRow;

// Whether the accounts of a base can be listed now: the domain joined and its
// database built, the directory bound. False (recorded) when the domain's
// database is being built; *present false when the base holds no account now.
bool BaseReady(int base, bool* present) {
    *present = true;
    if (base == accounts::kDomain) {
        Json::Value domain = Service("domain");
        if (domain["building"].isBool() && domain["building"].asBool()) {
            ORVE_SET_ERROR(kErrDomainBuilding);
            return false;
        }
        *present = domain["joined"].isBool() && domain["joined"].asBool();
    } else if (base == accounts::kDirectory) {
        *present = ServiceFlag("directory", "bound");
    }
    return true;
}

// One enumeration: the names of a base that contain the substring (and lie in
// the domain), counted, and the page handed to `visit(name, id, index)`.
template <typename Visit>
int Enumerate(int base, bool group, const char* domain, int offset, int limit, const char* substr, Visit visit) {
    bool present = true;
    if (!BaseReady(base, &present)) return -1;
    if (!present) return 0;
    std::string pattern, prefix;
    if (!accounts::KeyOf(substr ? substr : "", &pattern) ||
        (base == accounts::kDomain && domain && *domain && !accounts::KeyOf(std::string(domain) + "\\", &prefix))) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    std::vector<NameRow> rows;
    if (!accounts::NamesOf(base, group, &rows)) return -1;
    if (offset < 0) offset = 0;
    int total = 0;
    for (const NameRow& row : rows) {
        if (!prefix.empty() && row.key.compare(0, prefix.size(), prefix) != 0) continue;
        if (!pattern.empty() && row.key.find(pattern) == std::string::npos) continue;
        const int position = total++;
        if (position < offset || (limit >= 0 && position - offset >= limit)) continue;
        if (visit(row, position - offset) < 0) return -1;
    }
    return total;
}

bool IsBase(int base) {
    return base == accounts::kLocal || base == accounts::kDomain || base == accounts::kDirectory;
}

int EnumUsers(int base, const char* domain, int offset, int limit, const char* substr,
              PFN_QARNUSERINFO_ENUM callback, void* arg) {
    if (!callback) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return Enumerate(base, false, domain, offset, limit, substr, [callback, arg](const NameRow& row, int index) {
        QARNUSERINFO user{const_cast<char*>(row.name.c_str()), static_cast<unsigned int>(row.id)};
        return callback(&user, index, arg);
    });
}

// A found account of either kind, or the recorded reason why not.
bool FindAccount(bool group, const char* name, Account* account) {
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    return accounts::Find(group, name, account) == Lookup::kFound;
}

int RealName(bool group, const char* name, char* buf, int size) {
    Account account;
    if (!buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!FindAccount(group, name, &account)) return -1;
    if (!store::CopyOut(account.name, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

// A user or group record for the caller: the name and the id.
template <typename Record>
int GetRecord(bool group, const char* name, Record** out, unsigned int Record::*id) {
    if (!out) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *out = nullptr;
    Account account;
    if (!FindAccount(group, name, &account)) return -1;
    auto* record = static_cast<Record*>(calloc(1, sizeof(Record)));
    char* copy = strdup(account.name.c_str());
    if (!record || !copy) {
        free(record);
        free(copy);
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    record->szName = copy;
    record->*id = static_cast<unsigned int>(account.id);
    *out = record;
    return 0;
}

template <typename Record>
void FreeRecord(Record* record) {
    if (!record) return;
    free(record->szName);
    free(record);
}

}  // namespace

int QARNUserInfoEnumBySubstr(int base, const char* domain, int offset, int limit, const char* substr, int flags,
                             PFN_QARNUSERINFO_ENUM callback, void* arg) {
    ORVE_FAULT_POINT(-1);
    (void)flags;
    if (!IsBase(base)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return EnumUsers(base, domain, offset, limit, substr, callback, arg);
}

int QARNGroupInfoEnumBySubstr(int base, const char* domain, int offset, int limit, const char* substr, int flags,
                              PFN_QARNGROUPINFO_ENUM callback, void* arg) {
    ORVE_FAULT_POINT(-1);
    (void)flags;
    if (!IsBase(base) || !callback) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return Enumerate(base, true, domain, offset, limit, substr, [callback, arg](const NameRow& row, int index) {
        QARNGROUPINFO group{const_cast<char*>(row.name.c_str()), static_cast<unsigned int>(row.id)};
        return callback(&group, index, arg);
    });
}

int QARNUserInfoEnumInternalUsers(int offset, int limit, const char* substr, int flags, int mode,
                                  PFN_QARNUSERINFO_ENUM callback, void* arg) {
    ORVE_FAULT_POINT(-1);
    (void)flags;
    (void)mode;
    return EnumUsers(accounts::kInternal, nullptr, offset, limit, substr, callback, arg);
}

PQARNSZHASH QARNGroupInfoHashGet(const char* name, int kind, int mode) {
    ORVE_FAULT_POINT(nullptr);
    (void)kind;
    (void)mode;
    Account user;
    std::vector<Account> groups;
    if (!FindAccount(false, name, &user) || !accounts::GroupsOf(user, &groups)) return nullptr;
    PQARNSZHASH hash = NewSzHash(static_cast<int>(groups.size()) * 2);
    if (!hash) return nullptr;
    for (const Account& group : groups) {
        std::string key;
        if (!accounts::KeyOf(group.name, &key) || SzHashSet(&hash, key.c_str(), group.name.c_str()) < 0) {
            QARNCSzHashFree(hash);
            ORVE_SET_ERROR(kErrNoMemory);
            return nullptr;
        }
    }
    return hash;
}

int QARNUserRealNameGet(const char* name, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    return RealName(false, name, buf, size);
}

int QARNGroupRealNameGet(const char* name, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    return RealName(true, name, buf, size);
}

int ORVEGroupIsAdminGroup(const char* name) {
    ORVE_FAULT_POINT(0);
    Account group;
    return FindAccount(true, name, &group) && group.admin ? 1 : 0;
}

int QARNGroupIsAdminGroupMem(const char* name, int flags) {
    ORVE_FAULT_POINT(0);
    (void)flags;
    Account user;
    std::vector<Account> groups;
    if (!FindAccount(false, name, &user) || !accounts::GroupsOf(user, &groups)) return 0;
    for (const Account& group : groups)
        if (group.admin) return 1;
    return 0;
}

int ORVEUserGet(const char* name, PORVEUSER* user) {
    ORVE_FAULT_POINT(-1);
    return GetRecord(false, name, user, &ORVEUSER::uid);
}

void ORVEUserFree(PORVEUSER user) {
    ORVE_FAULT_POINT_RELEASE();
    FreeRecord(user);
}

int ORVEGroupGet(const char* name, PORVEGROUP* group) {
    ORVE_FAULT_POINT(-1);
    return GetRecord(true, name, group, &ORVEGROUP::gid);
}

void ORVEGroupFree(PORVEGROUP group) {
    ORVE_FAULT_POINT_RELEASE();
    FreeRecord(group);
}

int ORVEWinsIsJoined(void) {
    ORVE_FAULT_POINT(0);
    return ServiceFlag("domain", "joined") ? 1 : 0;
}

int ORVEWinsIsDbBuilding(void) {
    ORVE_FAULT_POINT(-1);
    return ServiceFlag("domain", "building") ? 1 : 0;
}

int ORVEWinIsEnableTrustDomain(void) {
    ORVE_FAULT_POINT(0);
    return ServiceFlag("domain", "trusted") ? 1 : 0;
}

int ORVEWorkgroupGet(char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    Json::Value domain = Service("domain");
    const Json::Value& workgroup = domain.isMember("workgroup") ? domain["workgroup"] : domain["name"];
    if (!buf || !workgroup.isString() || !store::CopyOut(workgroup.asString(), buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEWinsDNUGPagingEnumInclude(PQARNSZLIST* result, PQARNSZLIST names, int isGroup, int offset, int limit,
                                  int sort, const char* unit, int flags, int mode) {
    ORVE_FAULT_POINT(-1);
    (void)offset;
    (void)limit;
    (void)sort;
    (void)flags;
    (void)mode;
    if (!result || !*result || !names || !unit) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int kept = 0;
    for (int i = 0; i < names->nItem; ++i) {
        const char* name = names->ppszItem[i];
        Account account;
        if (!name || accounts::Find(isGroup != 0, name, &account) != Lookup::kFound) continue;
        if (account.base != accounts::kDomain || strcasecmp(account.unit.c_str(), unit) != 0) continue;
        if (SzListPush(result, name) < 0) return -1;
        ++kept;
    }
    return kept;
}

int ORVELDAPIsBinded(void) {
    ORVE_FAULT_POINT(0);
    return ServiceFlag("directory", "bound") ? 1 : 0;
}
