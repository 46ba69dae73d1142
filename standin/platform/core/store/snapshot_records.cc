// The snapshot records that other parts of the platform read (snapshot_records.h)
// and the snapshot log of the control interface (orve_standin.h).
#include "snapshot_records.h"

#include <ctime>

#include "orve_standin.h"
#include "world_store.h"

namespace orve_standin {

namespace snapshot_records {

Json::Value SavedSettings(const store::ShareRow& row) {
    Json::Value settings(Json::objectValue);
    settings["desc"] = row.desc;
    settings["priv_rw"] = row.privRw;
    settings["priv_ro"] = row.privRo;
    settings["priv_na"] = row.privNa;
    settings["browseable"] = row.browseable;
    settings["adv_priv"] = row.advPriv;
    settings["status_bits"] = row.status & kSettingBits;
    return settings;
}

bool NameTime(const char* name, long long* seconds) {
    struct tm parts {};
    const char* end = name ? strptime(name, "GMT%z-%Y.%m.%d-%H.%M.%S", &parts) : nullptr;
    if (!end) return false;
    const long offset = parts.tm_gmtoff;
    *seconds = static_cast<long long>(timegm(&parts)) - offset;
    return true;
}

}  // namespace snapshot_records

Json::Value SnapshotLog() {
    Json::Value entries(Json::arrayValue);
    store::Stmt stmt(store::Db(), "SELECT share, snapshot, user, action, success FROM snapshot_log ORDER BY id");
    while (stmt.Step() == SQLITE_ROW) {
        Json::Value entry;
        entry["share"] = stmt.Text(0);
        entry["snapshot"] = stmt.Text(1);
        entry["user"] = stmt.Text(2);
        entry["action"] = stmt.Text(3);
        entry["success"] = static_cast<Json::Int64>(stmt.Int(4));
        entries.append(entry);
    }
    return entries;
}

}  // namespace orve_standin
