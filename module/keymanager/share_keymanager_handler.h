// ShareKeyManagerHandler: the handler of ORVE.Core.Share.KeyManager.Store, .Key,
// .MachineKey and .AutoKey over the key store of encryption keys. One object
// serves one request; each request loads, changes and writes back its own key
// store; no handler lock.
#pragma once

#include "webapi.h"

class ShareKeyManagerHandler : public ServerFormHandler {
public:
    ShareKeyManagerHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareKeyManagerHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void KeyManagerExplore();
    void KeyManagerInit();
    void KeyManagerInitByPath();
    void KeyManagerVerify();
    void KeyManagerChangePassphrase();
    void KeyManagerChangeLocation();
    void ConfigGet();
    void ConfigSet();
    void KeyList();
    void KeyAdd();
    void KeyAddByFile();
    void KeySet();
    void KeyDelete();
    void KeyMount();
    void KeyExport();
    void MachineKeyGet();
    void KeyManagerClone();
    void AutoKeyList();
    void AutoKeyMigrate();

private:
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
