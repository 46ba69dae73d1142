// The move journal's queries and the settling of interrupted moves, clones and
// restores (share_move.h).
#include "share_move.h"

#include <string>

#include "orve_standin.h"
#include "process_holder.h"
#include "tree_ops.h"
#include "work_journal.h"
#include "world_store.h"

namespace orve_standin {
namespace share_move {

void RecoverInterrupted() {
    sqlite3* db = store::Db();
    if (!db) return;
    // SettleAbandoned reads five columns from every row; moves have no kind, so an empty text
    // fills the fifth. The callback leaves the row to SettleMove.
    work_journal::SettleAbandoned(db, "SELECT name, holder, phase, plan, '' FROM share_moves",
                                  "UPDATE share_moves SET holder = ?3 WHERE name = ?1 AND holder = ?2",
                                  [](const work_journal::Abandoned& row) { SettleMove(row.name, row.phase, row.plan); });
    work_journal::RecoverInterrupted();
}

// *has is only ever set to true, so the caller starts it at false. An empty path leaves it alone
// and counts as success.
bool MountInside(const std::string& systemPath, bool* has) {
    if (systemPath.empty()) return true;
    sqlite3* db = store::Db();
    if (!db) return false;
    // Comparing a prefix that ends in "/" takes "/volume1/a/b" as inside "/volume1/a" but not
    // "/volume1/ab", and gives "%" or "_" in a path no special meaning.
    store::Stmt stmt(db, "SELECT 1 FROM mounts WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'");
    const int rc = stmt.BindText(1, systemPath).Step();
    if (rc == SQLITE_ROW || tree::HasRealMount(RealPath(systemPath), true)) *has = true;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Running(const std::string& name) {
    std::string id;
    store::FindOne("SELECT holder FROM share_moves WHERE name = ?1", name,
                   [&id](const store::Stmt& stmt) { id = stmt.Text(0); });
    return !id.empty() && holder::Alive(id);
}

}  // namespace share_move
}  // namespace orve_standin
