// ShareSnapshotHandler: the handler of ORVE.Core.Share.Snapshot: a folder's
// snapshots, their schedule and the folder's snapshot settings. One object serves
// one request; no handler lock.
#pragma once

#include <cstdint>
#include <string>

#include "webapi.h"

class ShareSnapshotHandler : public ServerFormHandler {
public:
    ShareSnapshotHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareSnapshotHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void SnapshotCreate();
    void SnapshotList();
    void SnapshotDelete();
    void SnapshotEdit();
    void ScheduleSnapshotSet();
    void ScheduleSnapshotGet();
    void CheckRestoreShareConfig();
    void SnapshotShareConfSet();
    void SnapshotShareConfGet();

private:
    // Answers SetError(errorCode, null); with a code, stores it in errorCode first.
    void AnswerError();
    void AnswerError(int code);
    // The folder's stored "schedule_task_id": 1 with *id set, 0 when there is
    // none (or it is no id), -1 on failure with errorCode set (402: no folder).
    int StoredTaskId(const std::string& name, int64_t* id);

    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
