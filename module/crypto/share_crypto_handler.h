// ShareCryptoHandler: the handler of ORVE.Core.Share.Crypto, .CryptoFile and
// .Crypto.Key: locking and unlocking encrypted folders, exporting and verifying
// their keys. One object serves one request; every method keeps its data on its
// own stack. encrypt and the mount step of both decrypts take the exclusive lock
// through ExLock, refused while "/tmp/enc.share.lock" exists; the lock preview,
// the key export and the verify take none. No password or key is ever logged;
// a password is held in a Secret while the request has it.
#pragma once

#include <string>

#include "platform_holder.h"
#include "secret_buffer.h"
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

    // API methods; each answers once.
    void UnmountShare();            // Crypto encrypt: lock the folder
    void PreActionUnmountShare();   // Crypto validate_encrypt: what a lock would pause or meet
    void MountShareByPassword();    // Crypto decrypt
    void MountShareByFile();        // CryptoFile decrypt: with an uploaded key file
    void ExportEncKEy();            // Crypto.Key export: the key file as a download
    void VerifyEncKey();            // Crypto.Key verify

private:
    // Unlocks the folder with `key` (a password or a key file's key) and puts it
    // back into the file index. False with errorCode set where the failure has a
    // code of its own; writes no reply.
    bool MountShare(const char* name, const char* key);
    // True when `password` opens the folder; errorCode set on the failures that
    // have a code of their own; writes no reply.
    bool VerifyPassword(std::string name, const Secret& password);
    // Loads the folder record; false with 402 stored (0x1400) or the code left
    // unchanged, and logged.
    bool LoadShare(const char* name, ShareRecord* record);
    // True when the parameter `key` is present and a text.
    bool HasTextParam(const char* key) const;
    // The text parameter `key`: false when it is absent or not a text.
    bool TextParam(const char* key, std::string* out) const;
    // The text parameter `key` (a password) held as a secret; empty when it is
    // absent or not a text.
    Secret SecretParam(const char* key) const;
    // The rule check of the methods whose two parameters are necessary texts:
    // false (403 stored) when one is missing or not a text.
    bool CheckTextRule(const char* firstKey, const char* secondKey);
    // SetError with the handler's code and a null detail.
    void AnswerError();
    // SetSuccess(null) when `done`, else AnswerError.
    void Answer(bool done);

    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
