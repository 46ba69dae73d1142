// ShareKeyManagerHandler: the handler of ORVE.Core.Share.KeyManager.Store, .Key,
// .MachineKey and .AutoKey over the key store of encryption keys. One object
// serves one request; each request loads, changes and writes back its own key
// store; no handler lock.
//
// The store worked on is the first one that the store search reports. A wrong
// key-manager passphrase answers 3344 in Key set, delete, mount and export and
// in Store change_location, 3300 everywhere else. No passphrase, password or
// key is ever logged; each is held in a Secret while the request has it.
//
// Every method that changes a store (init, change_passphrase, change_location,
// clone, set, Key add, add_by_file, set and delete, AutoKey migrate) holds a
// StoreChangeLock from before it loads the store until it has written it back:
// changes apply one after the other, so each change answered as done is in the
// store afterwards. A lock not obtained answers 3328 ("fail to lock keystore").
// Readers take no lock; a store file is only ever replaced whole.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "orve_keystore.h"
#include "private_work_dir.h"
#include "secret_buffer.h"
#include "webapi.h"

// The exclusive flock of every change to the key store, on a file of its own
// outside every location a store can be at (so that it holds a change of
// location too), taken as ServerFormHandler::LockFile takes a lock: a few tries
// within at most two seconds. A lock whose process ended is free again.
class StoreChangeLock {
public:
    StoreChangeLock();
    ~StoreChangeLock();
    StoreChangeLock(const StoreChangeLock&) = delete;
    StoreChangeLock& operator=(const StoreChangeLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_;
};

class ShareKeyManagerHandler : public ServerFormHandler {
public:
    ShareKeyManagerHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareKeyManagerHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods; each writes the reply itself.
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
    // The start that mount and export share: no store or no machine key (3300),
    // a passphrase that does not open the store (3344), or the folder uuid map
    // not built (3300) answers and gives false.
    bool OpenKeysForUse(KeyStore* store, const __tag__MachineKey* machineKey, const std::string& passphrase,
                        std::map<std::string, std::string>* uuidToName);
    // Writes the key file of every folder of `uuids` that the store can open
    // into the work directory and adds it to the archive; false (logged) when a
    // key file is not written or the archive tool fails.
    bool PackKeys(const KeyStore& store, const std::map<std::string, std::string>& uuidToName,
                  const __tag__MachineKey* machineKey, const std::string& passphrase, const Json::Value& uuids,
                  PrivateWorkDir* workDir, const std::string& realArchive);
    static void RemoveWorkDir(const std::string& archive);
    // True when the request's parameters pass the rule, also counting a text
    // that holds a NUL byte as of the wrong type; otherwise sets 403.
    bool CheckRule(const Json::Value& rule);
    std::string TextParam(const char* name) const;
    // A text parameter that is a passphrase, password or key; empty when it is
    // no text.
    Secret SecretParam(const char* name) const;
    // True when `lock` is held; otherwise 3328 is answered (logged).
    bool Holds(const StoreChangeLock& lock);
    // Answers SetError with the handler's error code.
    void AnswerError();
    // The check after the store was loaded: no store (3300, "fail to get
    // keystore") or a passphrase that does not open it (`wrongPassphrase`, "fail
    // to verify passphrase of keymanager") answers and gives false.
    bool VerifyStore(KeyStore* store, const std::string& passphrase, int wrongPassphrase);
    // Loads the store to work on, then checks the request's parameters against
    // `rule` (403) and its text parameter `passphraseParam` against the store
    // (VerifyStore); null when one of them answered.
    std::shared_ptr<KeyStore> OpenVerifiedStore(const Json::Value& rule, const char* passphraseParam,
                                                int wrongPassphrase);
    // Writes the changed store back and answers: success with no data, or the
    // handler's error code when the write fails ("fail to write config").
    void WriteStoreAndAnswer(KeyStore* store);
    // The common end of add and add_by_file: proves that `key` opens the folder
    // (3308 when not), then puts it into the store; answers.
    void AddVerifiedKey(const std::string& name, int cypher, const std::string& passphrase, const std::string& key);

    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};

// The store to work on: the first location of the store search, loaded for this
// machine; null when the search fails (logged), finds nothing or the store
// cannot be loaded. Owned by the caller.
KeyStore* LoadKeyStore();
// The name of the shared folder that holds `path`, or empty.
std::string GetShareNameByPath(const std::string& path);
// The path of the shared folder `name`, or empty (logged when the folder has no
// path).
std::string GetSharePathByName(const std::string& name);
// Whether `password` (a folder key) opens the folder `name`; logs its failures.
bool VerifyShareKeyPassword(const std::string& name, const std::string& password);
// Puts the folder's key into the store wrapped by `cypher` (0 with the
// passphrase, 1 with this machine's key) after proving the passphrase and that
// the store holds no key for the folder yet; writes the store. 0, or -1 on any
// failure (logged); nothing is written before the last step.
int AddKeyToStore(const std::string& name, int cypher, const std::string& passphrase, const std::string& key);
