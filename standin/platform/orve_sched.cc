// The scheduler: scheduled task records from the world's "sched_tasks" table.
#include "orve_sched.h"

#include <new>

#include "json_text.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// `enabled` and `schedule` count only while `loaded` is true; ORVESchedTaskLoad alone sets it, and
// the readers check it through Loaded.
struct _tag_ORVESCHEDTASK {
    bool loaded = false;
    bool enabled = false;
    Json::Value schedule;
};

namespace {

// A null task and one without a successful load are refused alike, with kErrBadArgument.
bool Loaded(PORVESCHEDTASK task) {
    if (task && task->loaded) return true;
    ORVE_SET_ERROR(kErrBadArgument);
    return false;
}

}  // namespace

PORVESCHEDTASK ORVESchedTaskAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    PORVESCHEDTASK task = new (std::nothrow) _tag_ORVESCHEDTASK;
    if (!task) ORVE_SET_ERROR(kErrNoMemory);
    return task;
}

// An armed fault only records its error here and the task is still deleted; a null task is a
// no-op.
void ORVESchedTaskFree(PORVESCHEDTASK task) {
    ORVE_FAULT_POINT_RELEASE();
    delete task;
}

int ORVESchedTaskLoad(int id, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!task) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // Dropped first, so that after a failed reload the readers refuse the task instead of showing
    // the previous record.
    task->loaded = false;
    sqlite3* db = store::Db();
    if (!db) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    store::Stmt stmt(db, "SELECT enabled, schedule FROM sched_tasks WHERE id = ?1");
    stmt.BindInt(1, id);
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) {
        // No row means an unknown id, which is the caller's error; any other result is a failure
        // of the records.
        ORVE_SET_ERROR(rc == SQLITE_DONE ? kErrBadArgument : kErrRecords);
        return -1;
    }
    Json::Value schedule;
    if (!JsonText::FromString(stmt.Text(1), schedule)) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    // Assigned only after the schedule has parsed, with `loaded` last.
    task->enabled = stmt.Int(0) != 0;
    task->schedule = schedule;
    task->loaded = true;
    return 0;
}

int ORVESchedCTaskIsEnabled(int* enabled, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!enabled) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!Loaded(task)) return -1;
    *enabled = task->enabled ? 1 : 0;
    return 0;
}

// Sets only the "schedule" member, so other members of `out` stay; `out` must be a JSON object or
// null.
bool ORVESchedTaskConvertToJson_Schedule(PORVESCHEDTASK task, Json::Value& out) {
    ORVE_FAULT_POINT(false);
    if (!Loaded(task)) return false;
    out["schedule"] = task->schedule;
    return true;
}
