// ShareMigrationHandler: the handler of ORVE.Core.Share.Migration and
// .Migration.Task: checking folders for the move from privilege lists to
// access-control lists and running that migration as background tasks. One object
// serves one request; no handler lock.
#pragma once

#include "webapi.h"

class ShareMigrationHandler : public ServerFormHandler {
public:
    ShareMigrationHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareMigrationHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void CheckShareACL();
    void MigrateStart();
    void MigrateStatus();
    void MigrateStop();
    void MigrateList();

private:
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
