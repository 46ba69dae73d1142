// The scheduler: scheduled task records.
#pragma once

#include <json/json.h>

typedef struct _tag_ORVESCHEDTASK* PORVESCHEDTASK;

PORVESCHEDTASK ORVESchedTaskAlloc(void);  // null on failure
void ORVESchedTaskFree(PORVESCHEDTASK task);  // null accepted
// Loads task `id` into task: 0, or non-zero when there is no such task.
int ORVESchedTaskLoad(int id, PORVESCHEDTASK task);
// *enabled non-zero when the task is enabled; 0 on success.
int ORVESchedCTaskIsEnabled(int* enabled, PORVESCHEDTASK task);
// Writes the task's schedule into out["schedule"]; true on success.
bool ORVESchedTaskConvertToJson_Schedule(PORVESCHEDTASK task, Json::Value& out);
