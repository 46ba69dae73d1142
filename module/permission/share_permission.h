// SharePermission: the handler of ORVE.Core.Share.Permission: folder permissions
// listed by folder, user or group, and set. One object serves one request; the
// three lists take the shared lock.
#pragma once

#include "webapi.h"

class SharePermission : public ServerFormHandler {
public:
    SharePermission(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~SharePermission() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void ListSharePermission();
    void ListSharePermissionByUsr();
    void ListSharePermissionByGrp();
    void SetSharePermission();
    void SetSharePermissioniByUsrGrp();

private:
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
