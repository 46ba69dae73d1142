// The world's accounts (accounts.h): look-ups by name and by id from the account
// tables, the names of many ids at once, group memberships and the names of a base.
#include "accounts.h"

#include <strings.h>

#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace orve_standin {
namespace accounts {

const char kFtpUser[] = "ftp";
const char kFtpShownName[] = "Anonymous FTP/WebDAV";

namespace {

// Account columns: base, group flag, name, id, unit, admin, and the name key.
void ReadAccount(const store::Stmt& stmt, Account* account) {
    account->base = static_cast<int>(stmt.Int(0));
    account->group = stmt.Int(1) != 0;
    account->name = stmt.Text(2);
    account->id = stmt.Int(3);
    account->unit = stmt.Text(4);
    account->admin = stmt.Int(5) != 0;
}

// Steps `stmt` to its end, handing the account of each row to `take`; false
// (kErrRecords recorded) when a step fails.
template <typename Take>
bool EachAccount(store::Stmt& stmt, Take take) {
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        Account account;
        ReadAccount(stmt, &account);
        take(account);
    }
    if (rc == SQLITE_DONE) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

Account Pseudo() {
    Account ftp;
    ftp.base = kInternal;
    ftp.name = kFtpUser;
    ftp.id = kFtpId;
    return ftp;
}

// The first row of the first of `sql` (one statement per table, each with ?1
// bound by `bind`) that has one; kFailed when `db` is null (the failure
// recorded by the caller's store::DbOrFail).
template <typename Bind>
Lookup FindIn(sqlite3* db, std::initializer_list<const char*> sql, Bind bind, Account* account) {
    if (!db) return Lookup::kFailed;
    for (const char* text : sql) {
        store::Stmt stmt(db, text);
        bind(stmt);
        switch (stmt.Step()) {
            case SQLITE_ROW:
                ReadAccount(stmt, account);
                return Lookup::kFound;
            case SQLITE_DONE:
                break;
            default:
                ORVE_SET_ERROR(kErrRecords);
                return Lookup::kFailed;
        }
    }
    ORVE_SET_ERROR(kErrNoAccount);
    return Lookup::kMissing;
}

const char kUserByKey[] = "SELECT 1, 0, name, uid, '', 0 FROM users WHERE name_key = ?1";
const char kGroupByKey[] = "SELECT 1, 1, name, gid, '', admin FROM user_groups WHERE name_key = ?1";
const char kOtherUserByKey[] =
    "SELECT base, 0, name, id, unit, admin FROM other_accounts WHERE is_group = 0 AND name_key = ?1 ORDER BY base";
const char kOtherGroupByKey[] =
    "SELECT base, 1, name, id, unit, admin FROM other_accounts WHERE is_group = 1 AND name_key = ?1 ORDER BY base";
const char kUserById[] = "SELECT 1, 0, name, uid, '', 0 FROM users WHERE uid = ?1";
const char kGroupById[] = "SELECT 1, 1, name, gid, '', admin FROM user_groups WHERE gid = ?1";
const char kOtherUserById[] =
    "SELECT base, 0, name, id, unit, admin FROM other_accounts WHERE is_group = 0 AND id = ?1 ORDER BY base";
const char kOtherGroupById[] =
    "SELECT base, 1, name, id, unit, admin FROM other_accounts WHERE is_group = 1 AND id = ?1 ORDER BY base";

}  // namespace

bool KeyOf(const std::string& name, std::string* key) { return UpperUtf8(name.c_str(), key); }

namespace {

// The answers a walk has had by name, kept while its snapshot holds: a walk over
// many folders asks about the same user's groups for each. Empty outside walks.
struct NamesSeen {
    unsigned long long token = 0;
    std::map<std::string, std::pair<Lookup, Account>> answers[2];  // users', groups'
};

thread_local NamesSeen tNamesSeen;

// Find without the walk's answers.
Lookup FindUnseen(bool group, const std::string& name, Account* account, sqlite3* db) {
    std::string key;
    if (!KeyOf(name, &key)) {
        ORVE_SET_ERROR(kErrNoAccount);
        return Lookup::kMissing;
    }
    auto bind = [&key](store::Stmt& stmt) { stmt.BindText(1, key); };
    Lookup found = group ? FindIn(db ? db : store::DbOrFail(), {kGroupByKey, kOtherGroupByKey}, bind, account)
                         : FindIn(db ? db : store::DbOrFail(), {kUserByKey, kOtherUserByKey}, bind, account);
    if (found == Lookup::kMissing && !group &&
        (strcasecmp(name.c_str(), kFtpUser) == 0 || strcasecmp(name.c_str(), kFtpShownName) == 0)) {
        *account = Pseudo();
        return Lookup::kFound;
    }
    return found;
}

}  // namespace

Lookup Find(bool group, const std::string& name, Account* account, sqlite3* db) {
    const unsigned long long token = db ? 0 : store::SnapshotToken();
    NamesSeen& seen = tNamesSeen;
    if (seen.token != token) seen = NamesSeen{token, {}};
    auto& answers = seen.answers[group ? 1 : 0];
    if (token != 0) {
        const auto answer = answers.find(name);
        if (answer != answers.end()) {
            if (answer->second.first == Lookup::kMissing)
                ORVE_SET_ERROR(kErrNoAccount);
            else
                *account = answer->second.second;
            return answer->second.first;
        }
    }
    const Lookup found = FindUnseen(group, name, account, db);
    if (token != 0 && found != Lookup::kFailed) answers[name] = {found, *account};
    return found;
}


Lookup FindById(bool group, long long id, Account* account) {
    if (!group && id == kFtpId) {
        *account = Pseudo();
        return Lookup::kFound;
    }
    auto bind = [id](store::Stmt& stmt) { stmt.BindInt(1, id); };
    return group ? FindIn(store::DbOrFail(), {kGroupById, kOtherGroupById}, bind, account)
                 : FindIn(store::DbOrFail(), {kUserById, kOtherUserById}, bind, account);
}

namespace {

// An account's name and base, or none, for an id.
struct Named {
    bool found = false;
    int base = kLocal;
    std::string name;
};

typedef std::unordered_map<unsigned long long, Named> NamesById;

// The key of a (group flag, id) pair.
unsigned long long IdKey(bool group, long long id) {
    return (static_cast<unsigned long long>(id) << 1) | (group ? 1u : 0u);
}

// Of two rows of one id, FindById gives the local account, else the one of the
// lowest other base; among local ones, the first.
void Place(NamesById* names, unsigned long long key, int base, const char* name) {
    Named& held = (*names)[key];
    if (held.found && (held.base == kLocal || (base != kLocal && base >= held.base))) return;
    held.found = true;
    held.base = base;
    held.name.assign(name ? name : "");
}

// The tables of accounts by id. A local table's statements give (name, id) of
// its kind; the other bases' give (name, id, base, group flag). The statements
// by id take the ids as JSON arrays: a local table's those of its kind in ?1,
// the other bases' the users' in ?1 and the groups' in ?2.
struct AccountTable {
    bool local;
    bool group;  // a local table's kind
    const char* every;
    const char* byIds;
};
const AccountTable kLocalUsers{true, false, "SELECT name, uid FROM users",
                               "SELECT u.name, u.uid FROM json_each(?1) j JOIN users u ON u.uid = j.value"};
const AccountTable kLocalGroups{true, true, "SELECT name, gid FROM user_groups",
                                "SELECT g.name, g.gid FROM json_each(?1) j JOIN user_groups g ON g.gid = j.value"};
const AccountTable kOtherBases{false, false, "SELECT name, id, base, is_group FROM other_accounts",
                               "SELECT o.name, o.id, o.base, 0 FROM json_each(?1) j "
                               "JOIN other_accounts o ON o.id = j.value AND +o.is_group = 0 "
                               "UNION ALL SELECT o.name, o.id, o.base, 1 FROM json_each(?2) j "
                               "JOIN other_accounts o ON o.id = j.value AND +o.is_group = 1"};

// Steps `stmt`, one of `table`'s, placing each account in `names`; false
// (kErrRecords recorded) when a step fails.
bool PlaceRows(store::Stmt& stmt, const AccountTable& table, NamesById* names) {
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        const bool group = table.local ? table.group : stmt.Int(3) != 0;
        const int base = table.local ? kLocal : static_cast<int>(stmt.Int(2));
        Place(names, IdKey(group, stmt.Int(1)), base, stmt.RawText(0));
    }
    if (rc == SQLITE_DONE) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

// The user and the group ids of `ids` as two JSON arrays.
void IdArrays(const std::vector<std::pair<bool, long long>>& ids, std::string* userIds, std::string* groupIds) {
    userIds->assign("[");
    groupIds->assign("[");
    for (const auto& id : ids) {
        std::string& list = id.first ? *groupIds : *userIds;
        if (list.size() > 1) list += ',';
        list += std::to_string(id.second);
    }
    *userIds += ']';
    *groupIds += ']';
}

// The accounts of `ids` from the records, into `names`: the local ones, then
// those of the other bases for the ids that no local account has.
bool QueryByIds(const std::vector<std::pair<bool, long long>>& ids, NamesById* names) {
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    std::string userIds, groupIds;
    IdArrays(ids, &userIds, &groupIds);
    for (const auto& local : {std::make_pair(&kLocalUsers, &userIds), std::make_pair(&kLocalGroups, &groupIds)}) {
        if (*local.second == "[]") continue;
        store::Stmt stmt(db, local.first->byIds);
        stmt.BindText(1, *local.second);
        if (!PlaceRows(stmt, *local.first, names)) return false;
    }
    std::vector<std::pair<bool, long long>> rest;
    for (const auto& id : ids) {
        const auto found = names->find(IdKey(id.first, id.second));
        if (found == names->end() || !found->second.found) rest.push_back(id);
    }
    if (rest.empty()) return true;
    IdArrays(rest, &userIds, &groupIds);
    store::Stmt stmt(db, kOtherBases.byIds);
    stmt.BindText(1, userIds).BindText(2, groupIds);
    return PlaceRows(stmt, kOtherBases, names);
}

// Every account of the records, into `names`.
bool QueryAll(NamesById* names) {
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    for (const AccountTable* table : {&kLocalUsers, &kLocalGroups, &kOtherBases}) {
        store::Stmt stmt(db, table->every);
        if (!PlaceRows(stmt, *table, names)) return false;
    }
    return true;
}

// About how many rows of the account tables there are (deleted rows may be
// counted), without reading them; -1 when that cannot be told (nothing is
// recorded: the rows are then looked up by id).
long long AccountRows() {
    sqlite3* db = store::Db();
    if (!db) return -1;
    store::Stmt stmt(db,
                     "SELECT ifnull((SELECT max(rowid) FROM users), 0) + ifnull((SELECT max(rowid) FROM user_groups), "
                     "0) + ifnull((SELECT max(rowid) FROM other_accounts), 0)");
    return stmt.Step() == SQLITE_ROW ? stmt.Int(0) : -1;
}

// Looking one id up costs about as much as reading this many rows of a whole
// table (0.55 us against 0.063 us, measured on 11,000 accounts).
const long long kRowsPerIdLookup = 9;

// The names by id of this thread: within a walk, every id looked up under its
// snapshot (a walk over folders whose lists name the same accounts looks each up
// once); outside walks, those of the last call only. Once a walk has looked up
// as many ids one by one as reading every account would cost, every account is
// read at once and later ids need no query.
struct IdsSeen {
    unsigned long long token = 0;
    NamesById names;
    bool whole = false;         // names holds every account
    long long looked = 0;       // ids looked up by query under the token
    long long rows = -1;        // AccountRows under the token, -1 before it is asked
};

thread_local IdsSeen tIdsSeen;

}  // namespace

bool NamesByIds(const std::vector<std::pair<bool, long long>>& ids, std::vector<const std::string*>* names) {
    IdsSeen& seen = tIdsSeen;
    const unsigned long long token = store::SnapshotToken();
    if (token == 0 || seen.token != token) seen = IdsSeen{token, {}, false, 0, -1};
    std::vector<std::pair<bool, long long>> unknown;
    if (!seen.whole) {
        for (const auto& id : ids)
            if ((id.first || id.second != kFtpId) && seen.names.find(IdKey(id.first, id.second)) == seen.names.end())
                unknown.push_back(id);
    }
    if (!unknown.empty()) {
        if (token != 0 && seen.rows < 0) seen.rows = AccountRows();
        seen.looked += static_cast<long long>(unknown.size());
        if (token != 0 && seen.rows >= 0 && seen.looked * kRowsPerIdLookup >= seen.rows) {
            seen.names.reserve(static_cast<size_t>(seen.rows) + unknown.size());
            if (!QueryAll(&seen.names)) return false;
            seen.whole = true;
        } else if (!QueryByIds(unknown, &seen.names)) {
            return false;
        }
        for (const auto& id : unknown) seen.names.emplace(IdKey(id.first, id.second), Named{});  // names none
    }
    static const std::string kPseudoName = kFtpUser;  // the pseudo user is no row
    names->clear();
    names->reserve(ids.size());
    for (const auto& id : ids) {
        if (!id.first && id.second == kFtpId) {
            names->push_back(&kPseudoName);
            continue;
        }
        const auto found = seen.names.find(IdKey(id.first, id.second));
        names->push_back(found != seen.names.end() && found->second.found ? &found->second.name : nullptr);
    }
    return true;
}

bool GroupsOf(const Account& user, std::vector<Account>* groups) {
    groups->clear();
    if (user.id == kFtpId && user.name == kFtpUser) return true;
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    store::Stmt stmt(db,
                     "SELECT 1, 1, g.name, g.gid, '', g.admin, g.name_key FROM memberships m "
                     "JOIN user_groups g ON g.name = m.group_name WHERE m.user_name = ?1 "
                     "UNION ALL SELECT o.base, 1, o.name, o.id, o.unit, o.admin, o.name_key FROM memberships m "
                     "JOIN other_accounts o ON o.name = m.group_name AND o.is_group = 1 WHERE m.user_name = ?1 "
                     "ORDER BY 7");
    stmt.BindText(1, user.name);
    return EachAccount(stmt, [groups](Account& group) { groups->push_back(std::move(group)); });
}

bool NamesOf(int base, bool group, std::vector<NameRow>* rows) {
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    static const char* const kLocalNames[] = {"SELECT name, name_key, uid FROM users ORDER BY name_key, name",
                                         "SELECT name, name_key, gid FROM user_groups ORDER BY name_key, name"};
    const char* sql = base == kLocal ? kLocalNames[group ? 1 : 0]
                                     : "SELECT name, name_key, id FROM other_accounts WHERE base = ?1 AND "
                                       "is_group = ?2 ORDER BY name_key, name";
    store::Stmt stmt(db, sql);
    if (base != kLocal) stmt.BindInt(1, base).BindInt(2, group ? 1 : 0);
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) rows->push_back(NameRow{stmt.Text(0), stmt.Text(1), stmt.Int(2)});
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    return true;
}

}  // namespace accounts
}  // namespace orve_standin
