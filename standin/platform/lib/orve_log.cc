// The system's event log, kept in the world's records so that tests can read it.
#include "orve_log.h"

#include "json_text.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

int ORVELogSet1(int log, int level, unsigned int event, const char* text1, const char* text2, const char* text3,
                const char* text4) {
    ORVE_FAULT_POINT(-1);
    Json::Value texts(Json::arrayValue);
    for (const char* text : {text1, text2, text3, text4}) texts.append(text ? Json::Value(text) : Json::Value());
    sqlite3* db = store::Db();
    store::Stmt stmt(db, "INSERT INTO event_log(log, level, event, texts) VALUES(?1, ?2, ?3, ?4)");
    if (!db || !stmt.BindInt(1, log).BindInt(2, level).BindInt(3, event).BindText(4, JsonText::ToString(texts)).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

namespace orve_standin {

Json::Value EventLog() {
    Json::Value entries(Json::arrayValue);
    sqlite3* db = store::Db();
    if (!db) return entries;
    store::Stmt stmt(db, "SELECT log, level, event, texts FROM event_log ORDER BY id");
    while (stmt.Step() == SQLITE_ROW) {
        Json::Value entry;
        entry["log"] = static_cast<Json::Int64>(stmt.Int(0));
        entry["level"] = static_cast<Json::Int64>(stmt.Int(1));
        entry["event"] = static_cast<Json::Int64>(stmt.Int(2));
        JsonText::FromString(stmt.Text(3), entry["texts"]);
        entries.append(entry);
    }
    return entries;
}

}  // namespace orve_standin
