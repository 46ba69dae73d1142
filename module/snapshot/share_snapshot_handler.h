// ShareSnapshotHandler: the handler of ORVE.Core.Share.Snapshot: a folder's
// snapshots, their schedule and the folder's snapshot settings. One object serves
// one request; no handler lock.
#pragma once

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
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
