// Service control from the world's "services" records: which folders a service
// uses, its flags and display name; pauses by reason and reloads are recorded.
#include "orve_service.h"

#include <strings.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "orve_standin.h"
#include "process_holder.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// The stored data of a service: {"enabled", "controllable", "display", "uses"}.
// kMissing for an unknown service.
store::Lookup LoadService(const char* service, Json::Value* data) {
    if (!service) return store::Lookup::kMissing;
    return store::FindOne("SELECT data FROM services WHERE name = ?1", service,
                          [&](const store::Stmt& stmt) { JsonText::FromString(stmt.Text(0), *data); });
}

// 1 when the service's flag is true, 0 when not or unknown, -1 on failure.
int ServiceFlag(const char* service, const char* flag) {
    Json::Value data;
    switch (LoadService(service, &data)) {
        case store::Lookup::kFound:
            return data[flag].isBool() && data[flag].asBool() ? 1 : 0;
        case store::Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}

// Counts one reload of the services of `type`.
bool CountReload(sqlite3* db, int type) {
    store::Stmt stmt(db,
                     "INSERT INTO service_reloads(type, count) VALUES(?1, 1) "
                     "ON CONFLICT(type) DO UPDATE SET count = count + 1");
    return stmt.BindInt(1, type).Run();
}

// The reload that a process owes when it changed folders under a pause.
constexpr int kFileServices = 8;

// Drops the pauses whose holder has ended (the process that paused and every
// child it forked): a pause never outlives them. The services then reload, as
// the holder would have had them do when it resumed them.
bool SweepLapsedPauses(sqlite3* db) {
    std::vector<std::string> dead;
    {
        store::Stmt stmt(db, "SELECT DISTINCT holder FROM service_pauses");
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW)
            if (!holder::Alive(stmt.Text(0))) dead.push_back(stmt.Text(0));
        if (rc != SQLITE_DONE) return false;
    }
    for (const std::string& id : dead) {
        store::Stmt stmt(db, "DELETE FROM service_pauses WHERE holder = ?1");
        if (!stmt.BindText(1, id).Run()) return false;
    }
    return dead.empty() || CountReload(db, kFileServices);
}

}  // namespace

int ORVEServiceResourceReverseTraversal(const char* name, int mode, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!name || mode != 2 || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::Stmt stmt(db, "SELECT name, data FROM services ORDER BY name");
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        Json::Value data;
        JsonText::FromString(stmt.Text(1), data);
        for (const auto& used : data["uses"]) {
            if (!used.isString() || strcasecmp(used.asCString(), name) != 0) continue;
            if (QARNCSzListPush(list, stmt.RawText(0)) < 0) return -1;
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

int ORVEServiceIsUserControllable(const char* service) {
    ORVE_FAULT_POINT(-1);
    return ServiceFlag(service, "controllable");
}

int QARNServiceIsEnabled(const char* service) {
    ORVE_FAULT_POINT(-1);
    return ServiceFlag(service, "enabled");
}

int QARNServicecfgDisplayNameGet(const char* service, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    Json::Value data;
    const store::Lookup found = LoadService(service, &data);
    if (found != store::Lookup::kFound || !buf) {
        if (found != store::Lookup::kFailed) ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const std::string display = data["display"].isString() ? data["display"].asString() : service;
    if (!store::CopyOut(display, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return static_cast<int>(display.size());
}

int QARNServicePauseByReason(const char* service, const char* reason) {
    ORVE_FAULT_POINT(-1);
    if (!service || !*service || !reason) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::Transaction transaction(db);
    store::Stmt stmt(db,
                     "INSERT OR IGNORE INTO service_pauses(service, reason, pid, holder) VALUES(?1, ?2, ?3, ?4)");
    const std::string me = holder::Mine();
    if (me.empty() || !transaction.ok() || !SweepLapsedPauses(db) ||
        !stmt.BindText(1, service).BindText(2, reason).BindInt(3, ProcessId()).BindText(4, me).Run() ||
        !transaction.Commit()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

int QARNServiceResumeByReason(const char* service, const char* reason) {
    ORVE_FAULT_POINT(-1);
    if (!service || !reason) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::Stmt stmt(db, "DELETE FROM service_pauses WHERE service = ?1 AND reason = ?2");
    if (!stmt.BindText(1, service).BindText(2, reason).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

int ORVEServiceTypeReload(int type) {
    ORVE_FAULT_POINT(-1);
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    if (!CountReload(db, type)) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

namespace orve_standin {

Json::Value ServicePauses() {
    Json::Value pauses(Json::arrayValue);
    sqlite3* db = store::Db();
    if (!db || !SweepLapsedPauses(db)) return pauses;
    store::Stmt stmt(db, "SELECT service, reason, pid FROM service_pauses ORDER BY service, reason, pid");
    while (stmt.Step() == SQLITE_ROW) {
        Json::Value pause;
        pause["service"] = stmt.Text(0);
        pause["reason"] = stmt.Text(1);
        pause["pid"] = static_cast<Json::Int64>(stmt.Int(2));
        pauses.append(pause);
    }
    return pauses;
}

long long ServiceReloads(int type) {
    sqlite3* db = store::Db();
    if (!db) return 0;
    store::Stmt stmt(db, "SELECT count FROM service_reloads WHERE type = ?1");
    stmt.BindInt(1, type);
    return stmt.Step() == SQLITE_ROW ? stmt.Int(0) : 0;
}

}  // namespace orve_standin
