// The configuration reader: values from the world's "conf" records.
#include "orve_conf.h"

#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// Reads one configuration value per call from the records, giving the caller's default when the
// database, the key or the query fails.
OrveConf::OrveConf() { ORVE_FAULT_POINT(); }

OrveConf::~OrveConf() { ORVE_FAULT_POINT(); }

std::string OrveConf::Def(const std::string& key, const std::string& def) const {
    ORVE_FAULT_POINT_NAMED("OrveConf::Def", def);
    sqlite3* db = store::DbOrFail();
    if (!db) return def;
    store::Stmt stmt(db, "SELECT value FROM conf WHERE key = ?1");
    stmt.BindText(1, key);
    // An empty stored value is still a row and beats the default.
    return stmt.Step() == SQLITE_ROW ? stmt.Text(0) : def;
}
