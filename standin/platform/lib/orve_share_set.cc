// The shared-folder library: renaming a folder, and the key that mounts an
// encrypted folder at boot.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "auto_mount_keys.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "share_busy.h"
#include "share_move.h"
#include "share_record.h"
#include "tree_ops.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace {

// Returning -1 here lets a caller record its error and leave in a single return statement.
int Fail(int error) {
    ORVE_SET_ERROR(error);
    return -1;
}

// Cuts at the last slash, so "/volume1/photo" gives "/volume1"; a path without a slash comes back
// whole.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Directory renames done so far, undone in reverse when the rename fails.
class Renames {
public:
    // Reverse order matters when one rename builds on another. Nothing is undone once Keep has
    // been called, and a rename back that fails is passed over, since a destructor has nobody to
    // report to.
    ~Renames() {
        if (!kept_)
            for (auto it = done_.rbegin(); it != done_.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
    }
    // Takes system paths and works on their real ones. Equal paths or a missing source count as
    // success with nothing recorded, so a folder without a snapshot directory can still be
    // renamed. Only a rename that took place is remembered for the undo.
    bool Add(const std::string& fromSystem, const std::string& toSystem) {
        const std::string from = RealPath(fromSystem), to = RealPath(toSystem);
        if (from == to || !tree::Exists(from)) return true;
        if (::rename(from.c_str(), to.c_str()) != 0) return false;
        done_.emplace_back(from, to);
        return true;
    }
    void Keep() { kept_ = true; }

private:
    std::vector<std::pair<std::string, std::string>> done_;
    bool kept_ = false;
};

// Each statement takes the old name as ?1 and the new one as ?2, which lets one loop bind them
// all. A further table keyed by folder name needs its own entry here, or its rows stay under the
// old name.
const char* const kRenameByShare[] = {
    "UPDATE snapshots SET share = ?2 WHERE share = ?1",
    "UPDATE snapconf SET share = ?2 WHERE share = ?1",
    "UPDATE retention SET name = ?2 WHERE name = ?1",
};

}  // namespace

// Changes the records first, inside an open transaction, then the directories, and commits last. A
// failure at any step therefore leaves the commit undone and sends the directories back to their
// old names.
int ORVEShareRename(const char* oldName, const char* newName) {
    ORVE_FAULT_POINT(-1);
    share_move::RecoverInterrupted();
    if (!oldName || !newName) return Fail(kErrBadArgument);
    if (store::ShareNameRefused(newName)) return Fail(kErrBadName);
    store::ShareRow row;
    switch (store::FindShare(oldName, &row)) {
        case Lookup::kFound: break;
        case Lookup::kMissing: return Fail(kErrNoShare);
        default: return -1;
    }
    // Only the identical spelling ends here; a change of case alone goes on and is carried out.
    if (row.name == newName) return 0;
    bool mounted = false;
    if (!share_move::MountInside(row.path, &mounted) || !share_move::MountInside(row.dataPath, &mounted))
        return Fail(kErrRecords);
    if (mounted) return Fail(kErrMountPoint);
    store::ShareRow other;
    switch (store::FindShare(newName, &other)) {
        case Lookup::kFound:
            // A hit that differs from the current name only by case is taken to be this very
            // folder, as when "Photo" becomes "photo".
            if (strcasecmp(other.name.c_str(), row.name.c_str()) != 0) return Fail(kErrShareExists);
            break;
        case Lookup::kMissing: break;
        default: return -1;
    }
    const std::string path = Parent(row.path) + "/" + newName;
    // A folder whose two paths are equal keeps them equal. Otherwise the data directory gets its
    // own form: "/volume1/@photo@" renamed to "music" becomes "/volume1/@music@".
    const std::string dataPath = row.dataPath == row.path ? path : Parent(row.dataPath) + "/@" + newName + "@";
    const std::string snapshots = row.volume + "/@sharesnap/";
    // The folder's own present paths don't count as taken, but any other existing target would be
    // in the way of the rename.
    for (const std::string& target : {path, dataPath})
        if (target != row.path && target != row.dataPath && tree::Exists(RealPath(target)))
            return Fail(kErrShareExists);

    sqlite3* db = store::Db();
    store::Transaction transaction(db);
    if (!transaction.ok()) return Fail(kErrRecords);
    // Under the write lock: an operation that marks the folder busy from now on
    // finds it renamed.
    if (share_busy::Busy(row.name)) return Fail(kErrLocked);
    store::Stmt share(db, "UPDATE shares SET name = ?2, path = ?3, data_path = ?4 WHERE name = ?1");
    if (!share.BindText(1, row.name).BindText(2, newName).BindText(3, path).BindText(4, dataPath).Run())
        return Fail(kErrRecords);
    if (sqlite3_changes(db) != 1) return Fail(kErrNoShare);  // deleted or renamed since it was read
    for (const char* sql : kRenameByShare) {
        store::Stmt stmt(db, sql);
        if (!stmt.BindText(1, row.name).BindText(2, newName).Run()) return Fail(kErrRecords);
    }
    // Declared after the transaction, so on an early return it is destroyed first and the
    // directories move back before the transaction ends.
    Renames renames;
    if (!renames.Add(row.path, path) || (row.dataPath != row.path && !renames.Add(row.dataPath, dataPath)) ||
        !renames.Add(snapshots + row.name, snapshots + newName))
        return Fail(kErrWrite);
    if (!transaction.Commit()) return Fail(kErrRecords);
    // Must follow the commit: kept earlier, a failed commit would leave renamed directories with
    // records of the old paths.
    renames.Keep();
    return 0;
}

int QARNShareIsAutoDecryptGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return share_record::ReadAttribute(
        share, value, [](const store::ShareRow& row) { return (row.status & ORVESHARE_STATUS_AUTOMOUNT) ? 1 : 0; });
}

// The key is filed under the folder's uuid, which a rename does not touch, so it needs no change
// when the name does.
int ORVEShareEncKeySave(PORVESHARE share, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!key) return Fail(kErrBadArgument);
    store::ShareRow scratch;
    const store::ShareRow* row = share_record::RowOf(share, &scratch);
    if (!row) return -1;
    if (!(row->status & ORVESHARE_STATUS_ENCRYPTED)) return Fail(kErrNotEncrypted);
    return auto_mount_keys::Save(row->uuid, key) ? 0 : -1;
}

// Unlike saving, this does not ask for an encrypted folder, so a key can also be removed from a
// folder that is a normal one by now.
int ORVEShareEncKeyFileUnlink(PORVESHARE share) {
    ORVE_FAULT_POINT(-1);
    store::ShareRow scratch;
    const store::ShareRow* row = share_record::RowOf(share, &scratch);
    if (!row) return -1;
    return auto_mount_keys::Remove(row->uuid) ? 0 : -1;
}
