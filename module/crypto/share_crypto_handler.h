// ShareCryptoHandler: the handler of ORVE.Core.Share.Crypto, .CryptoFile and
// .Crypto.Key: locking and unlocking encrypted folders, exporting and verifying
// their keys. One object serves one request. encrypt and the mount step of both
// decrypts take the exclusive lock through ExLock, refused while
// "/tmp/enc.share.lock" exists.
#pragma once

#include "webapi.h"

class ShareCryptoHandler : public ServerFormHandler {
public:
    ShareCryptoHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareCryptoHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;
    // The base's exclusive lock, refused (form error "common" /
    // "error_apply_occupied") while "/tmp/enc.share.lock" exists.
    bool ExLock() override;

    // API methods.
    void UnmountShare();
    void PreActionUnmountShare();
    void MountShareByPassword();
    void MountShareByFile();
    void ExportEncKEy();
    void VerifyEncKey();

private:
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
