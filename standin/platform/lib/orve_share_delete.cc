// Deleting shared folders: the records of each folder (its row, snapshots,
// snapshot configuration, scheduled snapshot task and retention policy) go in
// one transaction, then its directories are removed from disk: the folder's
// path, the data directory of an encrypted folder and its snapshot copies on
// every volume, with the recycle bin inside, by the one tree removal
// (tree_ops.h); and its auto-mount key. A folder that another operation holds
// busy is left out (item error 0x6400). The removal never crosses a mount point
// below a folder: a directory that the mount table lists, or that lies on
// another device than the folder, is left with everything in it, and so are
// the directories that lead to it. Symbolic links are removed, never followed.
#include <string>
#include <vector>

#include "auto_mount_keys.h"
#include "multi_result.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_busy.h"
#include "share_move.h"
#include "tree_ops.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;
using store::Stmt;

namespace {

// What a deletion removes from disk once the records are gone.
struct DeletedFolder {
    std::vector<std::string> trees;   // system paths of the directories to remove
    std::vector<std::string> mounts;  // mount-table paths inside them, kept
    std::string uuid;                 // whose auto-mount key goes
};

// Removes the folder's directories; mount-table directories inside them stay.
void RemoveTrees(const DeletedFolder& folder) {
    std::vector<tree::KeptDirectory> keep;
    for (const std::string& mount : folder.mounts) {
        tree::KeptDirectory kept;
        if (tree::KeptDirectoryAt(RealPath(mount), &kept)) keep.push_back(kept);
    }
    for (const std::string& path : folder.trees) tree::Remove(RealPath(path), keep);
}

// The records of one folder, deleted in one transaction; *folder then says
// what to remove from disk. 0 or the platform error number.
int DeleteRecords(sqlite3* db, const std::string& name, DeletedFolder* folder) {
    store::Transaction transaction(db);
    if (!transaction.ok()) return kErrRecords;
    std::string stored, volume, path, dataPath;
    {
        Stmt stmt(db, "SELECT name, volume, path, data_path, uuid FROM shares WHERE name = ?1");
        stmt.BindText(1, name);
        switch (stmt.Step()) {
            case SQLITE_ROW:
                break;
            case SQLITE_DONE:
                return kErrNoShare;
            default:
                return kErrRecords;
        }
        stored = stmt.Text(0);
        volume = stmt.Text(1);
        path = stmt.Text(2);
        dataPath = stmt.Text(3);
        folder->uuid = stmt.Text(4);
    }
    // Under the write lock: an operation that marks the folder busy from now on
    // finds it gone.
    if (share_busy::Busy(stored)) return kErrBusy;
    folder->trees = {path};
    if (dataPath != path) folder->trees.push_back(dataPath);
    // The snapshot copies on every volume: a folder moved before keeps none,
    // but what an older move left stays no more.
    {
        Stmt stmt(db, "SELECT path FROM volumes");
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW) folder->trees.push_back(stmt.Text(0) + "/@sharesnap/" + stored);
        if (rc != SQLITE_DONE) return kErrRecords;
    }
    {
        Stmt stmt(db, "SELECT path FROM mounts");
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW) {
            const std::string mount = stmt.Text(0);
            for (const std::string& tree : folder->trees)
                if (store::PathWithin(mount, tree)) folder->mounts.push_back(mount);
        }
        if (rc != SQLITE_DONE) return kErrRecords;
    }
    static const char* const kDeletes[] = {
        "DELETE FROM sched_tasks WHERE id IN (SELECT CAST(value AS INTEGER) FROM snapconf "
        "WHERE share = ?1 AND key = 'schedule_task_id')",
        "DELETE FROM snapshots WHERE share = ?1",
        "DELETE FROM snapconf WHERE share = ?1",
        "DELETE FROM retention WHERE type = 'Share#' AND name = ?1",
        "DELETE FROM shares WHERE name = ?1",
    };
    for (const char* sql : kDeletes) {
        Stmt stmt(db, sql);
        if (!stmt.BindText(1, stored).Run()) return kErrRecords;
    }
    return transaction.Commit() ? 0 : kErrRecords;
}

// Deletes one folder: 0 or the platform error number of its failure.
int DeleteOne(sqlite3* db, const char* name) {
    if (!name || !*name) return kErrBadArgument;
    DeletedFolder folder;
    const int error = DeleteRecords(db, name, &folder);
    if (error != 0) return error;
    RemoveTrees(folder);
    if (!folder.uuid.empty()) auto_mount_keys::Remove(folder.uuid);
    return 0;
}

}  // namespace

int ORVEShareDelete(PQARNSZLIST names, int flags, PQARNCMRESULT* result) {
    ORVE_FAULT_POINT(-1);
    // An interrupted restore's set-aside data would otherwise come back after
    // the folder is gone.
    share_move::RecoverInterrupted();
    if (!names || !result || !*result) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    MResultClear(*result);
    for (int i = 0; i < names->nItem; ++i) MResultAppend(*result, DeleteOne(db, QARNCSzListGet(names, i)));
    return 0;
}
