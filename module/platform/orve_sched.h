// The scheduler: task records that the system runs at set times.
//
// A task record is allocated empty (id -1, disabled, no schedule), filled by
// loading a stored task or by the setters, and stored with ORVESchedTaskSave.
// Task ids are 64-bit; -1 names no stored task. Functions answer 0 (or true) on
// success and a negative number (or false) on failure, with the reason in the
// last-error record: 0x0D00 bad argument or no such task, 0x1000 the records
// cannot be read or written.
#pragma once

#include <json/json.h>

#include <cstdint>

typedef struct _tag_ORVESCHEDTASK* PORVESCHEDTASK;

PORVESCHEDTASK ORVESchedTaskAlloc(void);  // null on failure
void ORVESchedTaskFree(PORVESCHEDTASK task);  // null accepted
// Fills task from the stored task `id`: 0, or non-zero when there is no such
// task. Id -1 gives the empty record that ORVESchedTaskAlloc gives.
int ORVESchedTaskLoad(int64_t id, PORVESCHEDTASK task);
// Stores the record: id -1 makes a new task and gives the record its id; any
// other id rewrites that stored task. Negative on failure.
int ORVESchedTaskSave(PORVESCHEDTASK task);
// Deletes the stored task `id`; negative when there is none.
int ORVESchedTaskRemove(int64_t id);

// Fields of a record.
int ORVESchedCTaskGetID(int64_t* id, PORVESCHEDTASK task);
int ORVESchedCTaskSetID(PORVESCHEDTASK task, int64_t id);
int ORVESchedCTaskSetState(PORVESCHEDTASK task, int enabled);
// *enabled non-zero when the task is enabled; 0 on success.
int ORVESchedCTaskIsEnabled(int* enabled, PORVESCHEDTASK task);
int ORVESchedCTaskSetCommand(PORVESCHEDTASK task, const char* command);
int ORVESchedCTaskSetName(PORVESCHEDTASK task, const char* name);
int ORVESchedCTaskSetApp(PORVESCHEDTASK task, const char* app);
int ORVESchedCTaskSetAppName(PORVESCHEDTASK task, const char* appName);
int ORVESchedCTaskSetAction(PORVESCHEDTASK task, const char* action);
int ORVESchedCTaskSetOwner(PORVESCHEDTASK task, int uid);
int ORVESchedCTaskSetCanRunAppSameTime(PORVESCHEDTASK task, int yes);
int ORVESchedCTaskSetCanRunTaskSameTime(PORVESCHEDTASK task, int yes);
int ORVESchedCTaskSetCanRunFromUI(PORVESCHEDTASK task, int yes);
int ORVESchedCTaskSetCanEditName(PORVESCHEDTASK task, int yes);
int ORVESchedCTaskSetCanEditOwner(PORVESCHEDTASK task, int yes);
int ORVESchedCTaskSetCanEditFromUI(PORVESCHEDTASK task, int yes);

// The schedule in its JSON form, an object under "schedule".
// ToJson writes the record's schedule into out["schedule"]; true on success.
bool ORVESchedTaskConvertToJson_Schedule(PORVESCHEDTASK task, Json::Value& out);
// FromJson takes value["schedule"] (an object) into the record; true on success.
bool ORVESchedTaskConvertFromJson_Schedule(const Json::Value& value, PORVESCHEDTASK task);
