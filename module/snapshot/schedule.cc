// ORVE.Core.Share.Snapshot set_schedule and get_schedule: the folder's
// scheduled snapshot task.
#include <cstdint>
#include <string>

#include "json_read.h"
#include "orve_snapshot.h"
#include "param_rules.h"
#include "platform_error.h"
#include "platform_holder.h"
#include "scheduled_snapshot_task.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_snapshot_handler.h"

namespace {

const int kConfHashSize = 512;
const char kTaskIdKey[] = "schedule_task_id";

const ParamRule kSetParams[] = {
    {"name", 4, true}, {"task_id", 1, true}, {"enable_snapshot_schedule", 5, true}, {"schedule", 7, false}};
const ParamRule kGetParams[] = {{"name", 4, true}};

// The task record and the configuration hash of both methods; false when
// either cannot be allocated (only the hash's failure is logged).
bool AllocTaskAndHash(SchedTask* task, SzHash* conf) {
    task->reset(ORVESchedTaskAlloc());
    if (!*task) return false;
    conf->reset(QARNCSzHashAlloc(kConfHashSize));
    if (!*conf) SHARE_LOGE("%s:%d QARNCSzHashAlloc() failed");
    return static_cast<bool>(*conf);
}

// Whether the stored task `id` still loads.
bool TaskLoads(int64_t id) {
    SchedTask probe(ORVESchedTaskAlloc());
    return probe && ORVESchedTaskLoad(id, probe.get()) == 0;
}

}  // namespace

int ShareSnapshotHandler::StoredTaskId(const std::string& name, int64_t* id) {
    char text[ScheduledSnapshotTask::kTextSize] = {0};
    const int stored = ORVEShareSnapConfGet(name.c_str(), kTaskIdKey, text, sizeof(text));
    if (stored < 0) {
        if (QARNCErrGet() == kErrNoSuchShare) {
            errorCode = SHARE_ERR_NOT_EXIST;
            SHARE_LOGE("%s:%d Error: Share[%s] does not exist.", name.c_str());
        } else {
            SHARE_LOGE("%s:%d Failed to get share(%s) sharesnap config [0x%04X %s:%d]", name.c_str(),
                       ORVE_PLATFORM_ERR);
        }
        return -1;
    }
    return stored == 1 && ScheduledSnapshotTask::ParseTaskId(text, id) ? 1 : 0;
}

void ShareSnapshotHandler::ScheduleSnapshotSet() {
    static const Json::Value rules = ParamRules(kSetParams);
    const Json::Value nameValue = request->GetParam("name", Json::Value());
    const Json::Value idValue = request->GetParam("task_id", Json::Value());
    if (!ParameterChecker::check(request, rules) || !share_json::IsText(nameValue) || !idValue.isInt64())
        return AnswerError(SHARE_ERR_BAD_PARAMETER);
    const std::string name = nameValue.asString();
    // Refused before anything is done: no command line may carry such a name.
    if (ScheduledSnapshotTask::HoldsSpecialCharacter(name)) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    SchedTask task;
    SzHash conf;
    if (!AllocTaskAndHash(&task, &conf)) return AnswerError();

    int64_t id = idValue.asInt64();
    int64_t stored = -1;
    const int hasStored = StoredTaskId(name, &stored);
    if (hasStored < 0) return AnswerError();
    // An existing task only as the folder's own; a new one only where the
    // folder has no task that still loads, and only with a schedule.
    const bool newTask = id == -1;
    const bool accepted = newTask ? !(hasStored == 1 && TaskLoads(stored)) && request->HasParam("schedule")
                                  : hasStored == 1 && stored == id;
    if (!accepted) return AnswerError(SHARE_ERR_BAD_PARAMETER);
    if (!newTask && ORVESchedTaskLoad(id, task.get()) != 0) {
        SHARE_LOGE("%s:%d Failed to load task id(%ld) [0x%04X %s:%d]", static_cast<long>(id), ORVE_PLATFORM_ERR);
        return AnswerError();
    }

    const bool enable = share_json::BoolOr(request->GetParam("enable_snapshot_schedule", Json::Value()), false);
    if (ORVESchedCTaskSetState(task.get(), enable ? 1 : 0) < 0) {
        SHARE_LOGE("%s:%d Failed to set task state");
        return AnswerError();
    }
    if (request->HasParam("schedule") &&
        !ORVESchedTaskConvertFromJson_Schedule(request->GetParam("", Json::Value()), task.get())) {
        SHARE_LOGE("%s:%d Convert task from json (schedule) failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    if (newTask && ScheduledSnapshotTask::SetNewTaskFields(task.get(), name) < 0) {
        SHARE_LOGE("%s:%d Failed to set task info");
        return AnswerError();
    }
    if (ORVESchedTaskSave(task.get()) < 0) {
        SHARE_LOGE("%s:%d Save task failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    if (ORVESchedCTaskGetID(&id, task.get()) < 0) {
        SHARE_LOGE("%s:%d Get schedule id failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }

    const std::string idText = std::to_string(id);
    if (QARNCSzHashSetValue(conf.addr(), kTaskIdKey, idText.c_str()) < 0 ||
        ORVEShareSnapConfUpdate(name.c_str(), 0, conf.get()) != 0) {
        SHARE_LOGE("%s:%d Failed to add schedule config for share(%s) [0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        if (newTask) ORVESchedTaskRemove(id);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

void ShareSnapshotHandler::ScheduleSnapshotGet() {
    static const Json::Value rules = ParamRules(kGetParams);
    const Json::Value nameValue = request->GetParam("name", Json::Value());
    if (!ParameterChecker::check(request, rules) || !share_json::IsText(nameValue))
        return AnswerError(SHARE_ERR_BAD_PARAMETER);
    SchedTask task;
    SzHash conf;
    if (!AllocTaskAndHash(&task, &conf)) return AnswerError();

    const std::string name = nameValue.asString();
    int64_t id = -1;
    const int listed = ORVEShareSnapConfList(name.c_str(), conf.addr());
    if (listed == -1) {
        if (QARNCErrGet() == kErrNoSuchShare) {
            errorCode = SHARE_ERR_NOT_EXIST;
            SHARE_LOGE("%s:%d Error: Share[%s] does not exist.", name.c_str());
        }
        return AnswerError();
    }
    if (listed == 1 && !ScheduledSnapshotTask::ParseTaskId(QARNCSzHashGetValue(conf.get(), kTaskIdKey), &id)) id = -1;

    Json::Value reply(Json::objectValue);
    reply["task_id"] = static_cast<Json::Int64>(id);
    if (ORVESchedTaskLoad(id, task.get()) != 0) {
        SHARE_LOGE("%s:%d Failed to load task id(%ld) [0x%04X %s:%d]", static_cast<long>(id), ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    if (!ORVESchedTaskConvertToJson_Schedule(task.get(), reply)) {
        SHARE_LOGE("%s:%d Convert task from json (schedule) failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    int enabled = 0;
    ORVESchedCTaskIsEnabled(&enabled, task.get());
    reply["enable_snapshot_schedule"] = id != -1 && enabled != 0;
    response->SetSuccess(reply);
}
