// The scheduler: task records kept in the world's "sched_tasks" table.
#include "orve_sched.h"

#include <new>
#include <string>

#include "json_text.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// One task record as the caller holds it; nothing is stored before Save.
struct _tag_ORVESCHEDTASK {
    int64_t id = -1;
    std::string name, command, app, appName, action;
    int owner = 0;
    int canRunAppSameTime = 0, canRunTaskSameTime = 0, canRunFromUI = 0;
    int canEditName = 0, canEditOwner = 0, canEditFromUI = 0;
    bool enabled = false;
    Json::Value schedule{Json::objectValue};
};

namespace {

// The columns of a stored task, in the order Read and Bind use them.
#define ORVE_SCHED_COLUMNS                                                                         \
    "name, command, app, app_name, action, owner, can_run_app_same_time, can_run_task_same_time, " \
    "can_run_from_ui, can_edit_name, can_edit_owner, can_edit_from_ui, enabled, schedule"

const char kSelectTask[] = "SELECT " ORVE_SCHED_COLUMNS " FROM sched_tasks WHERE id = ?1";
const char kInsertTask[] = "INSERT INTO sched_tasks(" ORVE_SCHED_COLUMNS
                           ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
const char kUpdateTask[] = "UPDATE sched_tasks SET (" ORVE_SCHED_COLUMNS
                           ") = (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) WHERE id = ?15";

#undef ORVE_SCHED_COLUMNS

// The text and integer fields with their column names, by column position
// (0-4 texts, 5-11 integers).
const struct {
    const char* column;
    std::string _tag_ORVESCHEDTASK::*field;
} kTexts[] = {{"name", &_tag_ORVESCHEDTASK::name},
              {"command", &_tag_ORVESCHEDTASK::command},
              {"app", &_tag_ORVESCHEDTASK::app},
              {"app_name", &_tag_ORVESCHEDTASK::appName},
              {"action", &_tag_ORVESCHEDTASK::action}};
const struct {
    const char* column;
    int _tag_ORVESCHEDTASK::*field;
} kInts[] = {{"owner", &_tag_ORVESCHEDTASK::owner},
             {"can_run_app_same_time", &_tag_ORVESCHEDTASK::canRunAppSameTime},
             {"can_run_task_same_time", &_tag_ORVESCHEDTASK::canRunTaskSameTime},
             {"can_run_from_ui", &_tag_ORVESCHEDTASK::canRunFromUI},
             {"can_edit_name", &_tag_ORVESCHEDTASK::canEditName},
             {"can_edit_owner", &_tag_ORVESCHEDTASK::canEditOwner},
             {"can_edit_from_ui", &_tag_ORVESCHEDTASK::canEditFromUI}};
const int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
const int kIntCount = sizeof(kInts) / sizeof(kInts[0]);
const int kEnabledColumn = kTextCount + kIntCount, kScheduleColumn = kEnabledColumn + 1;

bool Valid(PORVESCHEDTASK task) {
    if (task) return true;
    ORVE_SET_ERROR(kErrBadArgument);
    return false;
}

int SetText(PORVESCHEDTASK task, std::string _tag_ORVESCHEDTASK::*field, const char* text) {
    if (!Valid(task) || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    task->*field = text;
    return 0;
}

int SetInt(PORVESCHEDTASK task, int _tag_ORVESCHEDTASK::*field, int value) {
    if (!Valid(task)) return -1;
    task->*field = value;
    return 0;
}

void BindTask(store::Stmt& stmt, const _tag_ORVESCHEDTASK& task) {
    for (int i = 0; i < kTextCount; ++i) stmt.BindText(i + 1, task.*kTexts[i].field);
    for (int i = 0; i < kIntCount; ++i) stmt.BindInt(kTextCount + i + 1, task.*kInts[i].field);
    stmt.BindInt(kEnabledColumn + 1, task.enabled ? 1 : 0)
        .BindText(kScheduleColumn + 1, JsonText::ToString(task.schedule));
}

bool ReadTask(const store::Stmt& stmt, _tag_ORVESCHEDTASK* task) {
    Json::Value schedule;
    if (!JsonText::FromString(stmt.Text(kScheduleColumn), schedule) || !schedule.isObject()) return false;
    for (int i = 0; i < kTextCount; ++i) task->*kTexts[i].field = stmt.Text(i);
    for (int i = 0; i < kIntCount; ++i) task->*kInts[i].field = static_cast<int>(stmt.Int(kTextCount + i));
    task->enabled = stmt.Int(kEnabledColumn) != 0;
    task->schedule = schedule;
    return true;
}

// The stored task `id` into *task; the record is left alone on failure.
int LoadStored(int64_t id, PORVESCHEDTASK task) {
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::Stmt stmt(db, kSelectTask);
    stmt.BindInt(1, id);
    const int rc = stmt.Step();
    _tag_ORVESCHEDTASK loaded;
    if (rc != SQLITE_ROW || !ReadTask(stmt, &loaded)) {
        ORVE_SET_ERROR(rc == SQLITE_DONE ? kErrBadArgument : kErrRecords);
        return -1;
    }
    loaded.id = id;
    *task = std::move(loaded);
    return 0;
}

}  // namespace

PORVESCHEDTASK ORVESchedTaskAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    PORVESCHEDTASK task = new (std::nothrow) _tag_ORVESCHEDTASK;
    if (!task) ORVE_SET_ERROR(kErrNoMemory);
    return task;
}

void ORVESchedTaskFree(PORVESCHEDTASK task) {
    ORVE_FAULT_POINT_RELEASE();
    delete task;
}

int ORVESchedTaskLoad(int64_t id, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!Valid(task)) return -1;
    // Stored tasks are numbered from 1; -1 stands for no task and is never found.
    if (id < 1) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return LoadStored(id, task);
}

int ORVESchedTaskSave(PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!Valid(task)) return -1;
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    if (task->id == -1) {
        store::Stmt insert(db, kInsertTask);
        BindTask(insert, *task);
        if (!insert.Run()) {
            ORVE_SET_ERROR(kErrRecords);
            return -1;
        }
        task->id = sqlite3_last_insert_rowid(db);
        return 0;
    }
    store::Stmt update(db, kUpdateTask);
    BindTask(update, *task);
    update.BindInt(15, task->id);
    if (!update.Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    if (sqlite3_changes(db) == 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVESchedTaskRemove(int64_t id) {
    ORVE_FAULT_POINT(-1);
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::Stmt remove(db, "DELETE FROM sched_tasks WHERE id = ?1");
    if (!remove.BindInt(1, id).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    if (sqlite3_changes(db) == 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVESchedCTaskGetID(int64_t* id, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!id || !Valid(task)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *id = task->id;
    return 0;
}

int ORVESchedCTaskSetID(PORVESCHEDTASK task, int64_t id) {
    ORVE_FAULT_POINT(-1);
    if (!Valid(task)) return -1;
    task->id = id;
    return 0;
}

int ORVESchedCTaskSetState(PORVESCHEDTASK task, int enabled) {
    ORVE_FAULT_POINT(-1);
    if (!Valid(task)) return -1;
    task->enabled = enabled != 0;
    return 0;
}

int ORVESchedCTaskIsEnabled(int* enabled, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(-1);
    if (!enabled || !Valid(task)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *enabled = task->enabled ? 1 : 0;
    return 0;
}

int ORVESchedCTaskSetCommand(PORVESCHEDTASK task, const char* command) {
    ORVE_FAULT_POINT(-1);
    return SetText(task, &_tag_ORVESCHEDTASK::command, command);
}

int ORVESchedCTaskSetName(PORVESCHEDTASK task, const char* name) {
    ORVE_FAULT_POINT(-1);
    return SetText(task, &_tag_ORVESCHEDTASK::name, name);
}

int ORVESchedCTaskSetApp(PORVESCHEDTASK task, const char* app) {
    ORVE_FAULT_POINT(-1);
    return SetText(task, &_tag_ORVESCHEDTASK::app, app);
}

int ORVESchedCTaskSetAppName(PORVESCHEDTASK task, const char* appName) {
    ORVE_FAULT_POINT(-1);
    return SetText(task, &_tag_ORVESCHEDTASK::appName, appName);
}

int ORVESchedCTaskSetAction(PORVESCHEDTASK task, const char* action) {
    ORVE_FAULT_POINT(-1);
    return SetText(task, &_tag_ORVESCHEDTASK::action, action);
}

int ORVESchedCTaskSetOwner(PORVESCHEDTASK task, int uid) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::owner, uid);
}

int ORVESchedCTaskSetCanRunAppSameTime(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canRunAppSameTime, yes);
}

int ORVESchedCTaskSetCanRunTaskSameTime(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canRunTaskSameTime, yes);
}

int ORVESchedCTaskSetCanRunFromUI(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canRunFromUI, yes);
}

int ORVESchedCTaskSetCanEditName(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canEditName, yes);
}

int ORVESchedCTaskSetCanEditOwner(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canEditOwner, yes);
}

int ORVESchedCTaskSetCanEditFromUI(PORVESCHEDTASK task, int yes) {
    ORVE_FAULT_POINT(-1);
    return SetInt(task, &_tag_ORVESCHEDTASK::canEditFromUI, yes);
}

bool ORVESchedTaskConvertToJson_Schedule(PORVESCHEDTASK task, Json::Value& out) {
    ORVE_FAULT_POINT(false);
    if (!Valid(task)) return false;
    if (!out.isObject() && !out.isNull()) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    out["schedule"] = task->schedule;
    return true;
}

bool ORVESchedTaskConvertFromJson_Schedule(const Json::Value& value, PORVESCHEDTASK task) {
    ORVE_FAULT_POINT(false);
    if (!Valid(task)) return false;
    const Json::Value* schedule = value.isObject() ? value.find("schedule", "schedule" + 8) : nullptr;
    if (!schedule || !schedule->isObject()) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    task->schedule = *schedule;
    return true;
}

namespace orve_standin {

Json::Value SchedTask(long long id) {
    _tag_ORVESCHEDTASK task;
    if (LoadStored(id, &task) != 0) return Json::Value();
    Json::Value out(Json::objectValue);
    out["id"] = static_cast<Json::Int64>(task.id);
    for (const auto& text : kTexts) out[text.column] = task.*text.field;
    for (const auto& integer : kInts) out[integer.column] = task.*integer.field;
    out["enabled"] = task.enabled;
    out["schedule"] = task.schedule;
    return out;
}

}  // namespace orve_standin
