// The shared-folder library's permission calls: the record setters and
// ORVEShareUpdate, and the rights of users and groups on a folder, read from and
// written to the access-control list on the folder's directory (acl_store.h) or
// taken from its privilege lists. Every right is classified by
// acl_store::Classify; a privilege list counts as the entry of its right.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accounts.h"
#include "acl_store.h"
#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "qarn_lists.h"
#include "share_busy.h"
#include "share_record.h"
#include "world_store.h"

using namespace orve_standin;
using accounts::Account;
using store::Lookup;
using store::ShareRow;

namespace {

// Changes the row (and record) of a record ORVEShareGet gave.
template <typename Change>
int ChangeRecord(PORVESHARE share, Change change) {
    ShareRow* row = share_record::IssuedRow(share);
    if (!row) return -1;
    change(row);
    share_record::Reshow(share);
    return 0;
}

// A list that frees its entries.
struct Acl : ORVE_ACL {
    Acl() : ORVE_ACL{} {}
    ~Acl() { acl_store::Clear(this); }
    Acl(const Acl&) = delete;
    Acl& operator=(const Acl&) = delete;
};

// A folder's row and the list on its directory (empty when it keeps none), to
// look at only (acl_store::View).
struct FolderAcl {
    ShareRow scratch;
    const ShareRow* row = nullptr;
    const ORVE_ACL* acl = nullptr;
    // The row; false with the error recorded.
    bool LoadRow(PORVESHARE share) { return (row = share_record::RowOf(share, &scratch)) != nullptr; }
    bool LoadList() { return (acl = acl_store::View(row->path)) != nullptr; }
    bool Load(PORVESHARE share) { return LoadRow(share) && LoadList(); }
};

// The privilege lists of a folder as the entries of their rights.
void PrivilegesAsEntries(const ShareRow& row, Acl* acl, std::vector<std::string>* names) {
    const std::pair<const std::string*, int> lists[] = {
        {&row.privNa, acl_store::kRightNoAccess}, {&row.privRw, acl_store::kRightReadWrite},
        {&row.privRo, acl_store::kRightReadOnly}};
    for (const auto& list : lists) {
        acl_store::RightEntry entry;
        acl_store::EntryOfRight(list.second, &entry);
        size_t start = 0;
        while (start <= list.first->size()) {
            size_t comma = list.first->find(',', start);
            if (comma == std::string::npos) comma = list.first->size();
            if (comma > start) {
                names->push_back(list.first->substr(start, comma - start));
                // The entry's id is the index of its name: the caller matches names.
                acl_store::Append(acl, ORVE_ACL_ID_USER, static_cast<int>(names->size() - 1), entry.permission,
                                  acl_store::kDefaultInherit, entry.allow);
            }
            start = comma + 1;
        }
    }
}

bool KeyOrFail(const std::string& name, std::string* key) {
    if (accounts::KeyOf(name, key)) return true;
    ORVE_SET_ERROR(kErrBadArgument);
    return false;
}

}  // namespace

int QARNShareIsSkipSmbPermSet(PORVESHARE share, int value) {
    ORVE_FAULT_POINT(-1);
    return ChangeRecord(share, [value](ShareRow* row) { row->skipSmbPerm = value != 0; });
}

int QARNShareIsWinShareSet(PORVESHARE share, int value) {
    ORVE_FAULT_POINT(-1);
    return ChangeRecord(share, [value](ShareRow* row) {
        row->aclMode = value != 0;
        row->status = value ? (row->status | ORVESHARE_STATUS_ACL_MODE) : (row->status & ~ORVESHARE_STATUS_ACL_MODE);
    });
}

int QARNShareACLStatusSet(PORVESHARE share, int status) {
    ORVE_FAULT_POINT(-1);
    return ChangeRecord(share, [status](ShareRow* row) { row->aclStatus = status; });
}

int QARNSharePrivListSet(PORVESHARE share, const char* noAccess, const char* readWrite, const char* readOnly) {
    ORVE_FAULT_POINT(-1);
    if (!noAccess || !readWrite || !readOnly) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return ChangeRecord(share, [&](ShareRow* row) {
        row->privNa = noAccess;
        row->privRw = readWrite;
        row->privRo = readOnly;
    });
}

int ORVEShareUpdate(PORVESHARE share) {
    ORVE_FAULT_POINT(-1);
    ShareRow* issued = share_record::IssuedRow(share);
    if (!issued) return -1;
    // Fields the caller may have written into the record itself.
    ShareRow& row = *issued;
    row.browseable = share->browseable;
    row.advPriv = share->fAdvPriv;
    row.status = share->fStatus;
    row.keyLength = share->keyLength;
    row.aclMode = (row.status & ORVESHARE_STATUS_ACL_MODE) != 0;
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    share_busy::Lapse(row.name);
    // In one statement, so that a migration either begins after the change (and
    // converts it) or refuses it: the row is left alone while another process
    // migrates the folder, and a record read before the folder was migrated never
    // takes it out of ACL mode.
    store::Stmt stmt(db,
                     "UPDATE shares SET descr = ?2, priv_rw = ?3, priv_ro = ?4, priv_na = ?5, browseable = ?6, "
                     "adv_priv = ?7, status = ?8, key_length = ?9, acl_mode = ?10, skip_smb_perm = ?11, "
                     "acl_status = ?12 WHERE name = ?1 AND (acl_mode = 0 OR ?10 = 1) AND NOT EXISTS "
                     "(SELECT 1 FROM share_busy WHERE share = ?1 AND work = 'migrate' AND pid != ?13)");
    stmt.BindText(1, row.name).BindText(2, row.desc).BindText(3, row.privRw).BindText(4, row.privRo);
    stmt.BindText(5, row.privNa).BindInt(6, row.browseable).BindInt(7, row.advPriv).BindInt(8, row.status);
    stmt.BindInt(9, row.keyLength).BindInt(10, row.aclMode).BindInt(11, row.skipSmbPerm).BindInt(12, row.aclStatus);
    stmt.BindInt(13, ProcessId());
    if (!stmt.Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    if (sqlite3_changes(db) == 0) {
        ShareRow stored;
        const Lookup found = store::FindShare(row.name, &stored);
        if (found != Lookup::kFailed) ORVE_SET_ERROR(found == Lookup::kFound ? kErrBusy : kErrNoShare);
        return -1;
    }
    share_record::Reshow(share);
    return 0;
}

int ORVEShareListAcl(PORVESHARE share, PQARNSZLIST* readOnly, PQARNSZLIST* readWrite, PQARNSZLIST* noAccess,
                     PQARNSZLIST* custom) {
    ORVE_FAULT_POINT(-1);
    if (!readOnly || !*readOnly || !readWrite || !*readWrite || !noAccess || !*noAccess || !custom || !*custom) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    FolderAcl folder;
    if (!folder.Load(share)) return -1;
    const ORVE_ACL& acl = *folder.acl;
    // Each user and group once, in the order of its first entry, with what its
    // entries add up to; their names in one look-up.
    std::vector<std::pair<bool, long long>> ids;
    std::vector<acl_store::Masks> masks;
    ids.reserve(static_cast<size_t>(acl.aceCount));
    masks.reserve(static_cast<size_t>(acl.aceCount));
    for (const ORVE_ACE* ace = acl.pFirst; ace; ace = ace->pNext) {
        const bool group = ace->idType == ORVE_ACL_ID_GROUP;
        if (!group && ace->idType != ORVE_ACL_ID_USER) continue;
        const std::pair<bool, long long> id{group, ace->id};
        const size_t at = static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
        if (at == ids.size()) {
            ids.push_back(id);
            masks.emplace_back();
        }
        acl_store::Add(*ace, &masks[at]);
    }
    std::vector<const std::string*> names;
    if (!accounts::NamesByIds(ids, &names)) return -1;
    const std::pair<int, PQARNSZLIST*> lists[] = {{acl_store::kRightReadOnly, readOnly},
                                                  {acl_store::kRightReadWrite, readWrite},
                                                  {acl_store::kRightNoAccess, noAccess},
                                                  {acl_store::kRightCustom, custom}};
    std::string name;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!names[i]) continue;  // an entry of an account that is gone
        const int right = acl_store::Classify(masks[i]);
        for (const auto& list : lists) {
            if (list.first != right) continue;
            name.assign(ids[i].first ? "@" : "").append(*names[i]);
            if (SzListPush(list.second, name.c_str()) < 0) return -1;
        }
    }
    return 0;
}

int ORVEShareSetAcl(PORVESHARE share, int idType, const char* name, int right) {
    ORVE_FAULT_POINT(-1);
    acl_store::RightEntry entry{};
    const bool classic = acl_store::EntryOfRight(right, &entry);
    if ((idType != ORVE_ACL_ID_USER && idType != ORVE_ACL_ID_GROUP) || !name ||
        !(classic || right == acl_store::kRightNone || right == acl_store::kRightCustom)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    FolderAcl folder;
    if (!folder.LoadRow(share)) return -1;
    if (!folder.row->supportAcl) {
        ORVE_SET_ERROR(kErrNotSupported);
        return -1;
    }
    Account account;
    Lookup found = accounts::Find(idType == ORVE_ACL_ID_GROUP, name, &account);
    if (found != Lookup::kFound) {
        if (found == Lookup::kMissing) ORVE_SET_ERROR(kErrAce);
        return -1;
    }
    if (!folder.LoadList()) return -1;
    if (right == acl_store::kRightCustom) return 0;  // custom rights stay as they are
    // The account's entries leave the list; a classic right puts its one entry in.
    Acl kept;
    for (const ORVE_ACE* ace = folder.acl->pFirst; ace; ace = ace->pNext) {
        if ((ace->idType != idType || ace->id != account.id) &&
            !acl_store::Append(&kept, ace->idType, ace->id, ace->permission, ace->inherit, ace->isAllow != 0))
            return -1;
    }
    if (classic && !acl_store::Append(&kept, static_cast<ORVE_ACL_ID_TYPE>(idType), static_cast<int>(account.id),
                                      entry.permission, acl_store::kDefaultInherit, entry.allow))
        return -1;
    if (kept.aceCount > acl_store::MaxAceCount()) {
        ORVE_SET_ERROR(kErrAce);
        return -1;
    }
    return acl_store::Write(folder.row->path, kept) ? 0 : -1;
}

int ORVEShareGetGroupsAclEx(PORVESHARE share, PQARNSZLIST groups, const char* name) {
    ORVE_FAULT_POINT(-1);
    (void)name;
    if (!groups) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    FolderAcl folder;
    if (!folder.Load(share)) return -1;
    std::vector<long long> ids;
    for (int i = 0; i < groups->nItem; ++i) {
        Account group;
        if (!groups->ppszItem[i]) continue;
        Lookup found = accounts::Find(true, groups->ppszItem[i], &group);
        if (found == Lookup::kFailed) return -1;
        if (found == Lookup::kFound) ids.push_back(group.id);
    }
    acl_store::Masks masks;
    acl_store::Gather(
        *folder.acl,
        [&ids](const ORVE_ACE& ace) {
            return ace.idType == ORVE_ACL_ID_GROUP && std::find(ids.begin(), ids.end(), ace.id) != ids.end();
        },
        &masks);
    return acl_store::Classify(masks);
}

int QARNShareUserRightGet(const char* user, PORVESHARE share) {
    ORVE_FAULT_POINT(-1);
    if (!user) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    FolderAcl folder;
    if (!folder.LoadRow(share)) return -1;
    Account account;
    std::vector<Account> groups;
    if (accounts::Find(false, user, &account) != Lookup::kFound || !accounts::GroupsOf(account, &groups)) return -1;

    acl_store::Masks masks;
    if (folder.row->aclMode) {
        if (!folder.LoadList()) return -1;
        std::set<long long> gids;
        for (const Account& group : groups) gids.insert(group.id);
        acl_store::Gather(
            *folder.acl,
            [&](const ORVE_ACE& ace) {
                return ace.idType == ORVE_ACL_ID_EVERYONE || (ace.idType == ORVE_ACL_ID_USER && ace.id == account.id) ||
                       (ace.idType == ORVE_ACL_ID_GROUP && gids.count(ace.id) != 0);
            },
            &masks);
        return acl_store::Classify(masks);
    }
    // The privilege lists: the user's own name and "@" and the name of each of
    // its groups, case ignored.
    std::set<std::string> keys;
    std::string key;
    if (!KeyOrFail(account.name, &key)) return -1;
    keys.insert(key);
    for (const Account& group : groups) {
        if (!KeyOrFail("@" + group.name, &key)) return -1;
        keys.insert(key);
    }
    std::vector<std::string> names;
    Acl acl;
    PrivilegesAsEntries(*folder.row, &acl, &names);
    acl_store::Gather(
        acl,
        [&](const ORVE_ACE& ace) {
            std::string entryKey;
            return accounts::KeyOf(names[static_cast<size_t>(ace.id)], &entryKey) && keys.count(entryKey) != 0;
        },
        &masks);
    return acl_store::Classify(masks);
}
