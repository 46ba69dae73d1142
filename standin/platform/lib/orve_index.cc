// The file index: every folder put into it is recorded.
#include "orve_index.h"

#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// Appends a row for each indexed folder and lists the rows back in order of insertion as JSON.
int QARNOrveIndexAdd(const char* path, int kind) {
    ORVE_FAULT_POINT(-1);
    if (!path || path[0] != '/') {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::Db();
    store::Stmt stmt(db, "INSERT INTO index_adds(path, kind) VALUES(?1, ?2)");
    // The path is stored normalised; adding the same folder again is a further insert, not an
    // update.
    if (!db || !stmt.BindText(1, store::NormalizeSystemPath(path)).BindInt(2, kind).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

namespace orve_standin {

Json::Value IndexAdds() {
    Json::Value adds(Json::arrayValue);
    sqlite3* db = store::Db();
    if (!db) return adds;
    store::Stmt stmt(db, "SELECT path, kind FROM index_adds ORDER BY id");
    // Ends on an error as at the end of the rows, so the result then holds what was read so far.
    while (stmt.Step() == SQLITE_ROW) {
        Json::Value add;
        add["path"] = stmt.Text(0);
        add["kind"] = static_cast<Json::Int64>(stmt.Int(1));
        adds.append(add);
    }
    return adds;
}

}  // namespace orve_standin
