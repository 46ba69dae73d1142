/*
 * Keeps a mark row for a folder in the share_busy table, with the name of the work and the pid of
 * the process doing it. A row counts only while that pid runs, so Mark writes over the row of an
 * ended process and Held passes over it. Claim builds on this through Scope: it marks the folder
 * first, then looks at both journals and the folder's record again. Busy joins the mark with the
 * journals into one answer.
 */
#include "share_busy.h"

#include <cstdint>

#include "share_move.h"
#include "work_journal.h"
#include "world_store.h"

namespace orve_standin {
namespace share_busy {

namespace {

// The range is checked before the cast, so a stored number too large for a pid_t cannot wrap into
// some other process's id.
bool Alive(long long pid) { return pid > 0 && pid <= INT32_MAX && ProcessRunning(static_cast<pid_t>(pid)); }

// True while a journalled operation works on the folder's data: its move, or a
// restore of it that runs or is being settled.
bool Journalled(const std::string& share) { return share_move::Running(share) || work_journal::Running(share); }

}  // namespace

bool Mark(const std::string& share, const char* work) {
    sqlite3* db = store::Db();
    store::Transaction transaction(db);
    if (!transaction.ok()) return false;
    {
        store::Stmt held(db, "SELECT pid FROM share_busy WHERE share = ?1");
        held.BindText(1, share);
        // This process's own mark counts as live too, so a second Mark of the same folder fails
        // until Clear has run.
        if (held.Step() == SQLITE_ROW && Alive(held.Int(0))) return false;
    }
    store::Stmt mark(db, "INSERT OR REPLACE INTO share_busy(share, work, pid) VALUES(?1, ?2, ?3)");
    return mark.BindText(1, share).BindText(2, work).BindInt(3, ProcessId()).Run() && transaction.Commit();
}

void Clear(const std::string& share) {
    store::Stmt clear(store::Db(), "DELETE FROM share_busy WHERE share = ?1 AND pid = ?2");
    clear.BindText(1, share).BindInt(2, ProcessId()).Run();
}

bool Held(const std::string& share, std::string* work) {
    store::Stmt held(store::Db(), "SELECT work, pid FROM share_busy WHERE share = ?1");
    held.BindText(1, share);
    if (held.Step() != SQLITE_ROW || !Alive(held.Int(1))) return false;
    if (work) *work = held.Text(0);
    return true;
}

bool HeldHere(const std::string& share, const char* work) {
    store::Stmt held(store::Db(), "SELECT 1 FROM share_busy WHERE share = ?1 AND work = ?2 AND pid = ?3");
    held.BindText(1, share).BindText(2, work).BindInt(3, ProcessId());
    return held.Step() == SQLITE_ROW;
}

void Lapse(const std::string& share) {
    long long pid = 0;
    {
        store::Stmt held(store::Db(), "SELECT pid FROM share_busy WHERE share = ?1");
        held.BindText(1, share);
        if (held.Step() != SQLITE_ROW || Alive(held.Int(0))) return;
        pid = held.Int(0);
    }
    // The pid read above is matched again, so a mark that another process took in between stays.
    store::Stmt lapse(store::Db(), "DELETE FROM share_busy WHERE share = ?1 AND pid = ?2");
    lapse.BindText(1, share).BindInt(2, pid).Run();
}

bool Busy(const std::string& share) { return Held(share) || Journalled(share); }

// On each early return ok_ stays false, while scope_ keeps the mark it got until the Claim is
// destroyed.
Claim::Claim(const store::ShareRow& row, const char* work) : scope_(row.name, work) {
    // The mark is taken before the move's journal and the record are looked at
    // again: an operation that began meanwhile is seen here or sees the mark.
    if (!scope_.held() || Journalled(row.name)) {
        ORVE_SET_ERROR(kErrBusy);
        return;
    }
    store::ShareRow now;
    switch (store::FindShare(row.name, &now)) {
        case store::Lookup::kFound:
            break;
        case store::Lookup::kMissing:
            ORVE_SET_ERROR(kErrNoShare);
            return;
        default:
            return;
    }
    // The uuid tells a folder deleted and made again under the same name from the one the caller
    // loaded.
    if (now.name != row.name || now.uuid != row.uuid || now.path != row.path || now.dataPath != row.dataPath) {
        ORVE_SET_ERROR(kErrBusy);
        return;
    }
    ok_ = true;
}

}  // namespace share_busy

bool MarkShareBusy(const std::string& share, const char* work) { return share_busy::Mark(share, work); }
void ClearShareBusy(const std::string& share) { share_busy::Clear(share); }

}  // namespace orve_standin
