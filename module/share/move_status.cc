// ORVE.Core.Share move_status and stop_move: following and stopping the
// background move that set started.
#include <cstring>
#include <memory>
#include <string>

#include "json_read.h"
#include "move_task.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

const int kPollingNotRunning = 508;

std::string TextParam(const ORVE::APIRequest* request, const char* name) {
    return share_json::StringOr(request->GetParam(name, ""), "");
}

bool IsMoveTaskId(const std::string& id) { return id.compare(0, strlen(kMoveTaskPrefix), kMoveTaskPrefix) == 0; }

// A member of the task data, or `def` when the data lacks it.
Json::Value DataOr(const Json::Value& data, const char* key, const Json::Value& def) {
    const Json::Value& value = share_json::Member(data, key);
    return value.isNull() ? def : value;
}

}  // namespace

void ShareHandler::MoveShareStatus() {
    const std::string taskId = TextParam(request, "task_id");
    const std::string bgTaskId = TextParam(request, "bg_taskid");
    Json::Value status;
    if (!taskId.empty()) {
        ORVE::APIPolling polling(request);
        const bool read = polling.Status(taskId, status);
        if (!read || !share_json::Flag(status, "success")) {
            if ((!read && polling.GetError() == kPollingNotRunning) || (read && !share_json::Flag(status, "finish"))) {
                SHARE_LOG(LOG_DEBUG, "%s:%d It's not an error. Task [%s] may be cancelled.", taskId.c_str());
                if (!status.isObject()) status = Json::Value(Json::objectValue);
                if (!status["data"].isObject()) status["data"] = Json::Value(Json::objectValue);
                status["data"]["status"] = "cancelled";
                response->SetSuccess(status);
                return;
            }
            const int64_t code = share_json::Int64Or(share_json::Member(share_json::Member(status, "error"), "code"), 0);
            errorCode = code > 0 ? static_cast<int>(code) : SHARE_ERR_DEFAULT;
            response->SetError(errorCode, status);
            return;
        }
    }
    if (!bgTaskId.empty() && !MoveShareBGTaskStatus(bgTaskId, status)) {
        response->SetError(errorCode, status);
        return;
    }
    response->SetSuccess(status);
}

bool ShareHandler::MoveShareBGTaskStatus(const std::string& bgTaskId, Json::Value& out) {
    {
        VKR::TaskMgr manager(request->GetLoginUserName());
        delete gMoveTask;
        gMoveTask = manager.getTask(bgTaskId);
    }
    if (!out.isObject()) out = Json::Value(Json::objectValue);
    if (!gMoveTask) {
        out["finished"] = true;
        return true;
    }
    const Json::Value data = gMoveTask->getProperty("data");
    if (!data.isObject()) {
        errorCode = SHARE_ERR_DEFAULT;
        SHARE_LOGE("%s:%d Failed to get bgtask json data");
        return false;
    }
    if (data.isMember("errors")) {
        errorCode = SHARE_ERR_DEFAULT;
        out["finished"] = true;
        out["errors"] = data["errors"];
        return false;
    }
    const bool finished = gMoveTask->isFinished();
    const Json::Value total = DataOr(data, "total", static_cast<Json::UInt64>(gMoveTotalSize));
    out["finished"] = finished;
    out["progress"] = gMoveTask->getDoubleProperty("progress", 0.0);
    out["status"] = share_json::Member(data, "status");
    out["processed_size"] =
        finished ? total : DataOr(data, "processed_size", static_cast<Json::UInt64>(gMoveProcessedSize));
    if (data.isMember("transfer_rate")) out["transfer_rate"] = data["transfer_rate"];
    out["total"] = total;
    if (finished) gMoveTask->remove();
    return true;
}

void ShareHandler::MoveShareStop() {
    const std::string taskId = TextParam(request, "task_id");
    const std::string bgTaskId = TextParam(request, "bg_taskid");
    if (!taskId.empty()) {
        const size_t slash = taskId.find('/');
        const std::string recordId = slash == std::string::npos ? taskId : taskId.substr(slash + 1);
        // Only a folder move is stopped here.
        std::unique_ptr<VKR::Task> task(IsMoveTaskId(recordId) ? VKR::TaskMgr(kMoveTaskOwner).getTask(recordId)
                                                                : nullptr);
        if (!task) {
            SHARE_LOGE("%s:%d Failed to get task: [%s][%s]", taskId.c_str(), recordId.c_str());
            response->SetError(errorCode);
            return;
        }
        const Json::Value body = task->getProperty("body");
        const Json::Value& progress = share_json::Member(share_json::Member(body, "data"), "progress");
        if (progress.isNumeric() && static_cast<float>(progress.asDouble()) == 1.0f) {
            task->remove();
        } else {
            ORVE::APIPolling polling(request);
            polling.Stop(recordId, true);
        }
    }
    if (!bgTaskId.empty()) {
        if (!IsMoveTaskId(bgTaskId)) {
            SHARE_LOGE("%s:%d Failed to get task: [%s][%s]", taskId.c_str(), bgTaskId.c_str());
            response->SetError(errorCode);
            return;
        }
        VKR::TaskMgr manager(request->GetLoginUserName());
        delete gMoveTask;
        gMoveTask = manager.getTask(bgTaskId);
        if (gMoveTask) gMoveTask->remove();
    }
    response->SetSuccess(Json::Value());
}
