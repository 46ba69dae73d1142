// The key manager: ORVE.Core.Share.KeyManager.Store, .Key, .MachineKey and
// .AutoKey.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "download_reply.h"
#include "json_read.h"
#include "orve_keystore.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "param_rules.h"
#include "platform_error_map.h"
#include "platform_holder.h"
#include "private_work_dir.h"
#include "secret_buffer.h"
#include "share_error_code.h"
#include "share_keymanager_handler.h"
#include "share_log.h"
#include "uploaded_file.h"

namespace {

// Compared as plain text with a store's get_location() to decide how keys of cypher type 0 are
// wrapped: in a store at this location they are wrapped with a machine key instead of a
// passphrase.
const char kMachineLocalLocation[] = "/usr/orve/etc/.encrypt";
// The lock of every change to the key store. It lies beside the machine-local
// location, in no location a store can move to or from.
const char kStoreLockPath[] = "/usr/orve/etc/.keystore.lock";
// The platform error of a store init that change_location answers with
// SHARE_ERR_KEYSTORE_LOCATION; other init errors keep the default code.
const int kErrCannotCreateHere = 0x0800;
const int kNameBuf = 492;
const int kPathBuf = 4096;
// Room for the 36 characters of a uuid's text form and the terminating zero.
const int kUuidBuf = 37;
const int kKeyFileBuf = 4096;
const char kZip[] = "/bin/zip";
const char kRm[] = "/bin/rm";
// Also the start of the export's work directory name, where a dot and a part made for the request
// follow it.
const char kExportName[] = "ExportKey";
const char kArchiveName[] = "ExportKey.zip";

// Reading an uploaded key file: the one number with its own code.
const PlatformErrorRow kKeyFileReadErrors[] = {
    {0xA800, SHARE_ERR_KEY_FILE},
};

using StorePtr = std::shared_ptr<KeyStore>;
using KeyPtr = std::shared_ptr<Key>;
using MachineKeyPtr = std::shared_ptr<__tag__MachineKey>;

// A machine key is wiped before it is freed; core dumps stay off while it is held.
MachineKeyPtr HoldMachineKey(__tag__MachineKey* key) {
    // The deleter below captures a copy of this object. The local one ends when the function
    // returns, while the copy lives in the shared pointer's control block, as long as the key is
    // held.
    const CoreDumpsOff noDumps;
    // The deleter also runs for a null key, because a shared_ptr built from a null pointer with a
    // deleter still calls it; hence the test before the wipe. Callers can therefore wrap the
    // result of a getter first and test the holder afterwards. The key must come from malloc,
    // since it goes back through free.
    return MachineKeyPtr(key, [noDumps](__tag__MachineKey* k) {
        // explicit_bzero, unlike memset, is not dropped by the optimizer although the memory is
        // freed right after it.
        if (k) explicit_bzero(k, sizeof(*k));
        free(k);
    });
}

// ParameterChecker's type codes; every parameter of the key manager is necessary.
const int kTypeInteger = 1;
// CheckRule looks for this type to test the text parameters a second time.
const int kTypeString = 4;
const int kTypeBoolean = 5;
const int kTypeArray = 8;
const int kTypeObjectArray = 13;

// One key of a source store wrapped anew into a target store: clone and
// change_location differ only in what unwraps and wraps.
struct Rewrap {
    // The strings are references and the keys plain pointers, so a Rewrap owns nothing and must
    // not outlive the caller's secrets and key holders. Both callers build it inside the call to
    // RewrapKeys.
    const std::string& passphrase;       // unwraps cypher type 0
    const std::string& wrapPassphrase;   // wraps cypher type 0 outside the machine-local location
    const __tag__MachineKey* localKey;   // this machine's key: unwraps cypher type 1
    // Clone sets this to the other machine's public key; change_location passes this machine's key
    // here as well as in localKey, because the store stays on the same machine.
    const __tag__MachineKey* targetKey;  // wraps cypher type 1, and type 0 at the machine-local location
    KeyStore* target;
    bool targetIsMachineLocal;
};

// Wraps every key of `source` anew into the target, in list order. A key that
// fails is logged and the walk goes on; false when any key was not copied.
bool RewrapKeys(const KeyStore& source, const Rewrap& how) {
    bool all = true;
    for (const Key* key : source.get_keys()) {
        // The cypher type says what unwraps the key: 0 the passphrase, 1 this machine's key. A
        // type 0 key going to the machine-local location is unwrapped with the passphrase and
        // wrapped with targetKey; going anywhere else it is wrapped with wrapPassphrase. A type 1
        // key goes from localKey to targetKey wherever the target lies.
        const int cypher = key->get_cypher_type();
        const std::string uuid = key->get_share_uuid();
        bool copied;
        if (cypher == 0 && how.targetIsMachineLocal)
            copied = key->clone_to_store(how.passphrase, how.targetKey, how.target);
        else if (cypher == 0)
            copied = key->clone_to_store(how.passphrase, how.wrapPassphrase, how.target);
        else if (cypher == 1)
            copied = key->clone_to_store(how.localKey, how.targetKey, how.target);
        else {
            SHARE_LOGE("%s:%d unknown cypher %d of %s, ignore it", cypher, uuid.c_str());
            all = false;
            continue;
        }
        if (!copied) {
            SHARE_LOGE("%s:%d failed to clone %s", uuid.c_str());
            all = false;
        }
    }
    return all;
}

// The real path of a location with every link resolved, or empty.
std::string ResolvedLocation(const std::string& location) {
    // realpath needs a buffer of PATH_MAX bytes when the caller supplies one. It fails for a path
    // that doesn't exist, which gives the empty result; a caller comparing two results must rule
    // out empty first, or two unresolvable paths would count as the same place.
    char resolved[PATH_MAX];
    const std::string real = QARNCSystemPathGet(location.c_str());
    return realpath(real.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The key of the folder `uuid` for mount and export: its stored key found, the
// folder's name looked up in the uuid map, the key unwrapped by its cypher type.
// False, logged as each step says, when the uuid is to be skipped.
bool UnwrapFolderKey(const KeyStore& store, const std::map<std::string, std::string>& uuidToName,
                     const __tag__MachineKey* machineKey, const std::string& passphrase, const std::string& uuid,
                     std::string* name, Secret* key) {
    // find_key hands over an object that the caller owns, so the holder frees it on each return
    // below.
    KeyPtr stored(store.find_key(uuid));
    if (!stored) {
        SHARE_LOGE("%s:%d no key for %s, ignore it", uuid.c_str());
        return false;
    }
    auto share = uuidToName.find(uuid);
    if (share == uuidToName.end()) {
        SHARE_LOGE("%s:%d no share for %s, ignore it", uuid.c_str());
        return false;
    }
    *name = share->second;
    // By now the name is set, so it can be filled in even when the result is false. A failed
    // decrypt isn't logged here; it just reports false, and both callers then go on to the next
    // uuid.
    const int cypher = stored->get_cypher_type();
    if (cypher == 0) return stored->decrypt(passphrase, key->fill());
    if (cypher == 1) return stored->decrypt(machineKey, key->fill());
    SHARE_LOGE("%s:%d unknown cypher: %d for %s, ignore it", cypher, name->c_str());
    return false;
}

// Deletes a store; false, logged, when it stays.
bool DiscardStore(KeyStore& store) {
    if (store.destroy()) return true;
    SHARE_LOGE("%s:%d fail to remove keystore in %s[0x%04X %s:%d]", store.get_location().c_str(), ORVE_PLATFORM_ERR);
    return false;
}

}  // namespace

// ---- helpers of the source file ----

StoreChangeLock::StoreChangeLock() : held_(ServerFormHandler::LockFile(kStoreLockPath, true, &fd_)) {}

// Only a lock that was really taken is released; otherwise fd_ names no lock of this object.
// Handlers declare the lock before the store they load, so the store object is destroyed first and
// the lock is released last.
StoreChangeLock::~StoreChangeLock() {
    if (held_) ServerFormHandler::UnlockFile(fd_);
}

// The caller owns the result and puts it into a StorePtr. Null stands for a failed search as well
// as for no store at all, and only the failed search is logged here, since having no store is a
// normal state.
KeyStore* LoadKeyStore() {
    std::vector<std::string> locations;
    if (ORVEShareKeyStoreSearch(locations) < 0) {
        SHARE_LOGE("%s:%d fail to search keystore");
        return nullptr;
    }
    if (locations.empty()) return nullptr;
    // Just the first location found is used, so the module works with one store at a time. That is
    // why change_location must not leave two stores behind.
    return KeyStore::load_instance(locations.front());
}

std::string GetShareNameByPath(const std::string& path) {
    char name[kNameBuf] = {0};
    char sharePath[kPathBuf] = {0};
    // The call fills name and path together; the path is needed only to satisfy it. An empty
    // result means that the path belongs to no shared folder.
    if (ORVEShareNamePathGet(path.c_str(), name, sizeof(name), sharePath, sizeof(sharePath)) < 0) return "";
    // strnlen stops at the end of the buffer, so a name that fills it without a terminating zero
    // is still read within bounds.
    return std::string(name, strnlen(name, sizeof(name)));
}

std::string GetSharePathByName(const std::string& name) {
    ShareRecord record;
    if (ORVEShareGet(name.c_str(), record.addr()) != 0 || !record) return "";
    const char* path = QARNSharePathGet(record.get());
    if (!path) {
        SHARE_LOGE("%s:%d fail to get share path of %s", name.c_str());
        return "";
    }
    // The text is copied into the returned string before the record is destroyed, so the result
    // doesn't depend on the record that the path was taken from.
    return path;
}

// False covers both a folder that can't be read and a password that doesn't fit, and only the log
// tells them apart. The caller therefore answers an unknown folder name as a wrong password.
bool VerifyShareKeyPassword(const std::string& name, const std::string& password) {
    ShareRecord record;
    if (ORVEShareGet(name.c_str(), record.addr()) != 0 || !record) {
        SHARE_LOGE("%s:%d fail to get share: %s", name.c_str());
        return false;
    }
    if (ORVEShareEncKeyVerify(record.get(), password.c_str()) < 0) {
        SHARE_LOGE("%s:%d password is incorrect: %s", name.c_str());
        return false;
    }
    return true;
}

// Returns 0, or -1 for each failure, without touching the handler's error code. It loads the
// store, looks for the uuid and writes the store back, so the caller must hold a StoreChangeLock
// around the whole call, as AddVerifiedKey does. Otherwise two requests could both find the uuid
// free, and the later write would drop the earlier key.
int AddKeyToStore(const std::string& name, int cypher, const std::string& passphrase, const std::string& key) {
    StorePtr store(LoadKeyStore());
    if (!store) {
        SHARE_LOGE("%s:%d fail to get keystore");
        return -1;
    }
    // Checked for both cypher types, although a type 1 key is wrapped with the machine key and the
    // passphrase takes no part in it: adding to the store always requires its passphrase.
    if (!store->verify_passphrase(passphrase)) {
        SHARE_LOGE("%s:%d fail to verify passphrase of keymanager");
        return -1;
    }
    char uuid[kUuidBuf] = {0};
    bool haveUuid = false;
    {
        // The block ends the life of the folder record as soon as the uuid is copied out, before
        // the key is wrapped and the store written.
        ShareRecord record;
        if (ORVEShareGet(name.c_str(), record.addr()) != 0 || !record)
            SHARE_LOGE("%s:%d fail to get share: %s", name.c_str());
        else if (ORVEShareUuidGet(record.get(), uuid, sizeof(uuid)) < 0)
            SHARE_LOGE("%s:%d fail to get share uuid: %s", name.c_str());
        else
            haveUuid = true;
    }
    if (!haveUuid) {
        SHARE_LOGE("%s:%d fail to get share uuid: %s", name.c_str());
        return -1;
    }
    const std::string shareUuid(uuid, strnlen(uuid, sizeof(uuid)));
    // An existing key is never replaced here; it has to be deleted first.
    if (store->has_key(shareUuid)) {
        SHARE_LOGE("%s:%d fail to add key due to it's already existed");
        return -1;
    }
    switch (cypher) {
        case 0:
            if (!Key::create_instance(shareUuid, key, passphrase, store.get())) return -1;
            break;
        case 1: {
            MachineKeyPtr machineKey = HoldMachineKey(ORVEShareMachineKeyGet(false));
            if (!machineKey) {
                SHARE_LOGE("%s:%d failed to get machine key");
                return -1;
            }
            if (!Key::create_instance(shareUuid, key, machineKey.get(), store.get())) return -1;
            break;
        }
        // Also reached by the -1 that KeyAdd uses for a number outside 32 bits. Nothing has been
        // added or written at this point.
        default:
            SHARE_LOGE("%s:%d unknown cypher: %d", cypher);
            return -1;
    }
    // The key counts as added only when the configuration has been written; a failed write is
    // reported like any other failure.
    if (!store->write_cfg()) {
        SHARE_LOGE("%s:%d fail to write config");
        return -1;
    }
    return 0;
}

// ---- the handler ----

ShareKeyManagerHandler::ShareKeyManagerHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareKeyManagerHandler::~ShareKeyManagerHandler() = default;

// The two base hooks do nothing, because the entry functions call the API methods directly.
void ShareKeyManagerHandler::HandleLoadAction() {}
void ShareKeyManagerHandler::HandleApplyAction() {}

// Runs the platform's check first, then insists that each parameter declared as a string really is
// a text; the loop ends at the first one that isn't. Numbers, booleans and arrays get the
// platform's check alone, so elements of an array still have to be read with a default. It stores
// the error code but writes no reply; the caller answers.
bool ShareKeyManagerHandler::CheckRule(const Json::Value& rule) {
    bool ok = ParameterChecker::check(request, rule);
    const Json::Value& fields = rule["field"];
    for (auto it = fields.begin(); ok && it != fields.end(); ++it)
        if ((*it)["type"].asInt() == kTypeString) ok = share_json::IsText(request->GetParam(it.name(), Json::Value()));
    if (!ok) errorCode = SHARE_ERR_BAD_PARAMETER;
    return ok;
}

// Gives an empty text when the parameter is absent or not a text. For a string in the method's
// rule that can't happen once CheckRule has passed.
std::string ShareKeyManagerHandler::TextParam(const char* name) const {
    return share_json::StringOr(request->GetParam(name, Json::Value()), "");
}

Secret ShareKeyManagerHandler::SecretParam(const char* name) const {
    return Secret(request->GetParam(name, Json::Value()));
}

// Writes the reply itself when the lock wasn't taken, so the caller must simply return; a second
// answer would break the rule of one answer per request.
bool ShareKeyManagerHandler::Holds(const StoreChangeLock& lock) {
    if (lock.held()) return true;
    errorCode = SHARE_ERR_LOCK;
    SHARE_LOGE("%s:%d fail to lock keystore");
    AnswerError();
    return false;
}

void ShareKeyManagerHandler::AnswerError() { response->SetError(errorCode, Json::Value()); }

// A null result means that the reply has been written and the caller must just return. The rule is
// checked before the loaded store is looked at, so a request with a bad parameter is answered with
// that code even when there is no store. Callers that change the store take the lock before this
// call, so that the copy they change is the current one.
std::shared_ptr<KeyStore> ShareKeyManagerHandler::OpenVerifiedStore(const Json::Value& rule,
                                                                    const char* passphraseParam,
                                                                    int wrongPassphrase) {
    StorePtr store(LoadKeyStore());
    if (!CheckRule(rule)) {
        AnswerError();
        return nullptr;
    }
    if (!VerifyStore(store.get(), SecretParam(passphraseParam).str(), wrongPassphrase)) return nullptr;
    return store;
}

// The last step of the methods that change a loaded store: their changes take effect with this
// write, and its result decides the answer.
void ShareKeyManagerHandler::WriteStoreAndAnswer(KeyStore* store) {
    if (!store->write_cfg()) {
        SHARE_LOGE("%s:%d fail to write config");
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

// Answers on each false. With no store, errorCode stays as it was, normally the default;
// wrongPassphrase is used only for a passphrase that doesn't fit. Verify and change_passphrase
// pass the default code there, the other callers SHARE_ERR_KEYSTORE_PASSPHRASE.
bool ShareKeyManagerHandler::VerifyStore(KeyStore* store, const std::string& passphrase, int wrongPassphrase) {
    if (!store) {
        SHARE_LOGE("%s:%d fail to get keystore");
        AnswerError();
        return false;
    }
    if (!store->verify_passphrase(passphrase)) {
        errorCode = wrongPassphrase;
        SHARE_LOGE("%s:%d fail to verify passphrase of keymanager");
        AnswerError();
        return false;
    }
    return true;
}

// ---- Store ----

void ShareKeyManagerHandler::KeyManagerExplore() {
    std::vector<std::string> locations;
    if (ORVEShareKeyStoreSearch(locations) < 0) {
        SHARE_LOGE("%s:%d fail to explore key stores");
        return AnswerError();
    }
    Json::Value reply;
    // Set up as an array before the loop, so that a search without results answers an empty list
    // and not null.
    reply["stores"] = Json::Value(Json::arrayValue);
    for (const std::string& location : locations) reply["stores"].append(location);
    response->SetSuccess(reply);
}

void ShareKeyManagerHandler::KeyManagerInit() {
    static const Json::Value kRule = ParamRules({{"share_name", kTypeString, true}, {"passphrase", kTypeString, true}});
    if (!CheckRule(kRule)) return AnswerError();
    const std::string path = GetSharePathByName(TextParam("share_name"));
    if (path.empty()) return AnswerError();
    // Taken only after the parameters and the folder have been found good, so a refused request
    // never touches the lock. It is held until the method returns, which is after the reply.
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    if (ORVEShareKeyStoreInit(SecretParam("passphrase").str(), path) < 0) {
        SHARE_LOGE("%s:%d fail to init keystore in %s [0x%04X %s:%d]", path.c_str(), ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

// Differs from KeyManagerInit in taking the location itself instead of looking it up from a folder
// name.
void ShareKeyManagerHandler::KeyManagerInitByPath() {
    static const Json::Value kRule = ParamRules({{"share_path", kTypeString, true}, {"passphrase", kTypeString, true}});
    if (!CheckRule(kRule)) return AnswerError();
    const std::string path = TextParam("share_path");
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    if (ORVEShareKeyStoreInit(SecretParam("passphrase").str(), path) < 0) {
        SHARE_LOGE("%s:%d fail to init keystore in %s [0x%04X %s:%d]", path.c_str(), ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

void ShareKeyManagerHandler::KeyManagerVerify() {
    static const Json::Value kRule = ParamRules({{"passphrase", kTypeString, true}});
    StorePtr store = OpenVerifiedStore(kRule, "passphrase", SHARE_ERR_DEFAULT);
    if (!store) return;
    Json::Value reply;
    // Empty when the store's location belongs to no shared folder.
    reply["store_share"] = GetShareNameByPath(store->get_location());
    response->SetSuccess(reply);
}

void ShareKeyManagerHandler::KeyManagerChangePassphrase() {
    static const Json::Value kRule =
        ParamRules({{"old_passphrase", kTypeString, true}, {"new_passphrase", kTypeString, true}});
    // The lock comes before the store is loaded: load, change and write form one unit. If the
    // store were loaded first, a change written by another request in between would be overwritten
    // with the old contents.
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    StorePtr store = OpenVerifiedStore(kRule, "old_passphrase", SHARE_ERR_DEFAULT);
    if (!store) return;
    const Secret oldPassphrase = SecretParam("old_passphrase");
    const Secret newPassphrase = SecretParam("new_passphrase");
    // If this fails, the method returns before anything is written.
    if (!store->change_passphrase(oldPassphrase.str(), newPassphrase.str())) {
        SHARE_LOGE("%s:%d fail to change passphrase of keymanager");
        return AnswerError();
    }
    WriteStoreAndAnswer(store.get());
}

void ShareKeyManagerHandler::ConfigGet() {
    StorePtr store(LoadKeyStore());
    if (!store) {
        SHARE_LOGE("%s:%d fail to get keystore");
        return AnswerError();
    }
    Json::Value reply;
    reply["eject_after_boot"] = store->get_eject_after_boot();
    reply["keystore_path"] = store->get_location();
    response->SetSuccess(reply);
}

void ShareKeyManagerHandler::ConfigSet() {
    static const Json::Value kRule = ParamRules({{"eject_after_boot", kTypeBoolean, true}});
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    // Loaded under the lock for the same reason as in KeyManagerChangePassphrase. A null store is
    // reported only after the rule check, so a bad parameter takes precedence.
    StorePtr store(LoadKeyStore());
    if (!CheckRule(kRule)) return AnswerError();
    const bool eject = share_json::BoolOr(request->GetParam("eject_after_boot", Json::Value()), false);
    if (!store) {
        SHARE_LOGE("%s:%d fail to get keystore");
        return AnswerError();
    }
    store->set_eject_after_boot(eject);
    WriteStoreAndAnswer(store.get());
}

// Clone proves "passphrase" on the source store before anything is created, so
// that nobody can re-wrap a store's keys to a public key of their choosing; the
// target store is removed again when the clone does not complete.
void ShareKeyManagerHandler::KeyManagerClone() {
    static const Json::Value kRule =
        ParamRules({{"src_share_name", kTypeString, true},
                    {"dst_share_name", kTypeString, true},
                    {"dst_machine_uuid", kTypeString, true},
                    {"dst_public_key", kTypeString, true},
                    {"passphrase", kTypeString, true}});
    if (!CheckRule(kRule)) return AnswerError();
    const std::string sourceName = TextParam("src_share_name");
    const std::string targetName = TextParam("dst_share_name");
    const std::string targetMachine = TextParam("dst_machine_uuid");
    const Secret passphrase = SecretParam("passphrase");

    const std::string targetPath = GetSharePathByName(targetName);
    const std::string sourcePath = GetSharePathByName(sourceName);
    // When both lookups fail, the log names the target folder only.
    if (targetPath.empty() || sourcePath.empty()) {
        SHARE_LOGE("%s:%d fail to get share path of %s", (targetPath.empty() ? targetName : sourceName).c_str());
        return AnswerError();
    }
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    // Loaded from the folder named in the request and not through LoadKeyStore, so the source need
    // not be the store that the search finds first.
    StorePtr source(KeyStore::load_instance(sourcePath));
    if (!source) {
        SHARE_LOGE("%s:%d fail to read keystore: %s", sourcePath.c_str());
        return AnswerError();
    }
    if (!source->verify_passphrase(passphrase.str())) {
        SHARE_LOGE("%s:%d fail to verify passphrase of keymanager");
        return AnswerError();
    }
    // Needed to unwrap the keys of cypher type 1, which are tied to this machine. Both machine
    // keys are fetched before the target is created, so a bad public key leaves nothing behind in
    // the target folder.
    MachineKeyPtr localKey = HoldMachineKey(ORVEShareMachineKeyGet(true));
    if (!localKey) return AnswerError();
    MachineKeyPtr targetKey = HoldMachineKey(ORVESharePublicMachineKeyConvert(TextParam("dst_public_key")));
    if (!targetKey) return AnswerError();

    // The target gets the source's passphrase and is bound to the other machine's uuid; it has to
    // be loaded with that same uuid below.
    if (ORVEShareKeyStoreInit(passphrase.str(), targetPath, targetMachine) < 0) {
        SHARE_LOGE("%s:%d fail to init keystore in %s, %s[0x%04X %s:%d]", targetPath.c_str(), targetMachine.c_str(),
                   ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    StorePtr target(KeyStore::load_instance(targetPath, targetMachine));
    if (!target) {
        SHARE_LOGE("%s:%d fail to read keystore: %s", targetPath.c_str());
        return AnswerError();
    }
    // The passphrase appears twice because the clone keeps it: type 0 keys are unwrapped and
    // wrapped with the same one. Type 1 keys go from this machine's key to the other machine's
    // public key.
    RewrapKeys(*source, Rewrap{passphrase.str(), passphrase.str(), localKey.get(), targetKey.get(), target.get(),
                               target->get_location() == kMachineLocalLocation});
    // Keys and settings are both set in memory first, so that one write_cfg stores them together.
    target->set_eject_after_boot(source->get_eject_after_boot());
    if (!target->write_cfg()) {
        SHARE_LOGE("%s:%d fail to write config");
        DiscardStore(*target);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

// change_location never loses a key: the new store is built in memory, where the
// store search does not find it, and put in place whole only once every key was
// copied; the current store is deleted only after that. A failure, or a kill at
// any moment before the new store is in place, leaves the current store in use
// and nothing at the new location.
void ShareKeyManagerHandler::KeyManagerChangeLocation() {
    static const Json::Value kRule = ParamRules({{"new_location", kTypeString, true},
                                                 {"old_passphrase", kTypeString, true},
                                                 {"new_passphrase", kTypeString, true}});
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    StorePtr current = OpenVerifiedStore(kRule, "old_passphrase", SHARE_ERR_KEYSTORE_PASSPHRASE);
    if (!current) return;
    const std::string newLocation = TextParam("new_location");
    const Secret oldPassphrase = SecretParam("old_passphrase");
    const Secret newPassphrase = SecretParam("new_passphrase");
    const std::string resolved = ResolvedLocation(newLocation);
    // Compares resolved paths, so a location reached through a link counts as the one it points
    // to. Were it let through, the last step would delete the store that had just been written to
    // the same place. An unresolvable new location is no match and goes on to the init.
    if (!resolved.empty() && resolved == ResolvedLocation(current->get_location())) {
        errorCode = SHARE_ERR_KEYSTORE_LOCATION;
        SHARE_LOGE("%s:%d keystore is already in %s", newLocation.c_str());
        return AnswerError();
    }
    KeyStore* unwritten = nullptr;
    // This form of the init hands back a store that isn't on disk yet; the caller owns it.
    if (ORVEShareKeyStoreInit(newPassphrase.str(), newLocation, &unwritten) < 0) {
        // The platform error is read directly after the failed call, before another call can
        // replace it.
        if (QARNCErrGet() == kErrCannotCreateHere) errorCode = SHARE_ERR_KEYSTORE_LOCATION;
        SHARE_LOGE("%s:%d fail to init keystore in %s[0x%04X %s:%d]", newLocation.c_str(), ORVE_PLATFORM_ERR);
        return AnswerError();
    }
    // From here each early return frees the new store, and since it was never written, the current
    // one stays as the only store.
    StorePtr moved(unwritten);
    MachineKeyPtr localKey = HoldMachineKey(ORVEShareMachineKeyGet(true));
    if (!localKey) return AnswerError();
    // One key that can't be copied is enough to give up, as the current store is deleted further
    // down. With the machine-local location as target, type 0 keys are wrapped with the machine
    // key and the new passphrase isn't used for them; elsewhere they are wrapped with the new
    // passphrase.
    if (!RewrapKeys(*current, Rewrap{oldPassphrase.str(), newPassphrase.str(), localKey.get(), localKey.get(),
                                     moved.get(), moved->get_location() == kMachineLocalLocation})) {
        SHARE_LOGE("%s:%d keystore stays in %s: not every key was copied", current->get_location().c_str());
        return AnswerError();
    }
    moved->set_eject_after_boot(current->get_eject_after_boot());
    // The moment at which the new store appears at its location. Until DiscardStore below, both
    // stores exist.
    if (!moved->write_cfg()) {
        SHARE_LOGE("%s:%d fail to write config");
        return AnswerError();
    }
    // If the current store stays, the new one is taken away again: LoadKeyStore uses the first
    // location found, so with two stores it would be open which one later requests get.
    if (!DiscardStore(*current)) {
        DiscardStore(*moved);
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

// ---- MachineKey ----

void ShareKeyManagerHandler::MachineKeyGet() {
    const std::string publicKey = ORVEShareBase64PublicMachineKeyGet();
    const std::string uuid = ORVEShareMachineUuidGet();
    // Both values are needed by another machine that clones a store to this one, as dst_public_key
    // and dst_machine_uuid, so one without the other is answered as an error.
    if (publicKey.empty()) {
        SHARE_LOGE("%s:%d fail to get public key of Share Key Manager");
        return AnswerError();
    }
    if (uuid.empty()) {
        SHARE_LOGE("%s:%d fail to get machine uuid of Share Key Manager");
        return AnswerError();
    }
    Json::Value reply;
    reply["machine_uuid"] = uuid;
    reply["public_key"] = publicKey;
    response->SetSuccess(reply);
}

// ---- Key ----

void ShareKeyManagerHandler::KeyList() {
    Json::Value reply;
    reply["keys"] = Json::Value(Json::arrayValue);
    std::map<std::string, std::string> uuidToName;
    ORVEShareEncShareUuidMapBuild(uuidToName);
    StorePtr store(LoadKeyStore());
    if (!store) {
        SHARE_LOG(LOG_DEBUG, "%s:%d fail to get keystore");
        // Having no store is no error for a listing: the answer is a success with an empty array.
        return response->SetSuccess(reply);
    }
    for (const Key* key : store->get_keys()) {
        auto share = uuidToName.find(key->get_share_uuid());
        // A key whose folder isn't in the uuid map has no name to show and is left out of the
        // list.
        if (share == uuidToName.end()) continue;
        Json::Value entry = key->to_json_cfg();
        // Members can be set only on an object or a null value, so anything else is replaced by an
        // empty object before the two names are added. They are written last and win over members
        // of the same name in the key's own configuration.
        if (!entry.isObject()) entry = Json::Value(Json::objectValue);
        entry["share_uuid"] = share->first;
        entry["share_name"] = share->second;
        reply["keys"].append(entry);
    }
    response->SetSuccess(reply);
}

void ShareKeyManagerHandler::KeyAdd() {
    static const Json::Value kRule = ParamRules({{"share_name", kTypeString, true},
                                                 {"share_password", kTypeString, true},
                                                 {"share_cypher", kTypeInteger, true},
                                                 {"passphrase", kTypeString, true}});
    if (!CheckRule(kRule)) return AnswerError();
    // Read with 64 bits so that the range can be tested before narrowing. For example 4294967297
    // would become 1 when cut to 32 bits; it turns into -1 instead, which AddKeyToStore refuses as
    // an unknown cypher.
    const int64_t cypher = share_json::Int64Or(request->GetParam("share_cypher", Json::Value()), 0);
    // A number beyond 32 bits names no cypher type; it never wraps into one.
    const int cypherType = cypher < INT32_MIN || cypher > INT32_MAX ? -1 : static_cast<int>(cypher);
    AddVerifiedKey(TextParam("share_name"), cypherType, SecretParam("passphrase").str(),
                   SecretParam("share_password").str());
}

void ShareKeyManagerHandler::KeyAddByFile() {
    // Here share_cypher comes as a text, whereas KeyAdd takes it as an integer.
    static const Json::Value kRule = ParamRules({{"share_name", kTypeString, true},
                                                 {"share_password_file_tmp", kTypeString, true},
                                                 {"share_cypher", kTypeString, true},
                                                 {"passphrase", kTypeString, true}});
    SecretBuffer key(kKeyFileBuf);
    if (!CheckRule(kRule)) return AnswerError();
    const std::string name = TextParam("share_name");
    const std::string keyFile = TextParam("share_password_file_tmp");
    const int cypher = static_cast<int>(strtol(TextParam("share_cypher").c_str(), nullptr, 10));
    // The path is a request parameter, so it is accepted only when it names an uploaded file;
    // otherwise a request could have some other file of the system read as a key.
    if (!IsUploadedFile(keyFile)) {
        SHARE_LOGE("%s:%d Error: key file [%s] of share[%s] is not an uploaded file.", keyFile.c_str(), name.c_str());
        return AnswerError();
    }
    if (ORVEShareEncKeyFileRead(keyFile.c_str(), ORVEShareEncExportKeySaltGet(), key.data(), key.size()) < 0) {
        // Copied at once, because a later platform call may replace the error. Of the platform
        // errors, 0xA800 alone becomes SHARE_ERR_KEY_FILE; for others the code from before is
        // kept.
        const int platformError = QARNCErrGet();
        errorCode = MapPlatformError(kKeyFileReadErrors, platformError, errorCode);
        if (errorCode != SHARE_ERR_KEY_FILE)
            SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        else
            SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
        return AnswerError();
    }
    const Secret keyText(key.text());
    AddVerifiedKey(name, cypher, SecretParam("passphrase").str(), keyText.str());
}

// The common end of both add methods; it always answers, so callers do nothing after it. The key
// is tried on the folder first, so the store never receives one that doesn't open it. Failures
// inside AddKeyToStore, a wrong store passphrase and an existing key among them, are all answered
// with the default code.
void ShareKeyManagerHandler::AddVerifiedKey(const std::string& name, int cypher, const std::string& passphrase,
                                            const std::string& key) {
    if (!VerifyShareKeyPassword(name, key)) {
        errorCode = SHARE_ERR_WRONG_PASSWORD;
        SHARE_LOGE("%s:%d fail to verify password: %s", name.c_str());
        return AnswerError();
    }
    // Taken after the password check, which doesn't touch the store, and before AddKeyToStore,
    // which relies on it for its load, check and write.
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    if (AddKeyToStore(name, cypher, passphrase, key) < 0) {
        SHARE_LOGE("%s:%d fail to add key to store: %s", name.c_str());
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}

void ShareKeyManagerHandler::KeySet() {
    static const Json::Value kRule =
        ParamRules({{"key_array", kTypeObjectArray, true}, {"passphrase", kTypeString, true}});
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    StorePtr store = OpenVerifiedStore(kRule, "passphrase", SHARE_ERR_KEYSTORE_PASSPHRASE);
    if (!store) return;
    const Json::Value changes = request->GetParam("key_array", Json::Value());
    for (const Json::Value& change : changes) {
        // A uuid without a key is skipped without an error, and an entry without a text share_uuid
        // is looked up as an empty uuid.
        KeyPtr key(store->find_key(share_json::StringOr(share_json::Member(change, "share_uuid"), "")));
        if (!key) continue;
        // Both settings are overwritten each time. A change that carries only auto_mount sets the
        // description to empty, and one without auto_mount turns mounting at boot off, so a client
        // has to send both.
        key->set_description(share_json::StringOr(share_json::Member(change, "description"), ""));
        key->set_mount_on_boot(share_json::BoolOr(share_json::Member(change, "auto_mount"), false));
        // The key object belongs to this method and is freed at the end of the round, so the
        // change must be handed back to the store here; WriteStoreAndAnswer then writes all
        // changes at once.
        store->set_key(key.get());
    }
    WriteStoreAndAnswer(store.get());
}

void ShareKeyManagerHandler::KeyDelete() {
    static const Json::Value kRule = ParamRules({{"uuid_array", kTypeArray, true}, {"passphrase", kTypeString, true}});
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    StorePtr store = OpenVerifiedStore(kRule, "passphrase", SHARE_ERR_KEYSTORE_PASSPHRASE);
    if (!store) return;
    const Json::Value uuids = request->GetParam("uuid_array", Json::Value());
    for (const Json::Value& element : uuids) {
        const std::string uuid = share_json::StringOr(element, "");
        // A key that can't be removed is logged and the rest still go. The answer depends on the
        // final write alone, so a success doesn't prove that each uuid was removed.
        if (!store->destroy_key(uuid)) SHARE_LOGE("%s:%d fail to remove key: %s", uuid.c_str());
    }
    WriteStoreAndAnswer(store.get());
}

// The common start of mount and export, which answers on each false. The machine key is required
// even when all the keys asked for are of cypher type 0.
bool ShareKeyManagerHandler::OpenKeysForUse(KeyStore* store, const __tag__MachineKey* machineKey,
                                            const std::string& passphrase,
                                            std::map<std::string, std::string>* uuidToName) {
    // Without the machine key the store is of no use: answered as no store.
    if (!VerifyStore(machineKey ? store : nullptr, passphrase, SHARE_ERR_KEYSTORE_PASSPHRASE)) return false;
    // Without the map no uuid can be turned into a folder name and all of them would be skipped,
    // so a failure here ends the request.
    if (ORVEShareEncShareUuidMapBuild(*uuidToName) < 0) {
        SHARE_LOGE("%s:%d fail to build uuid map");
        AnswerError();
        return false;
    }
    return true;
}

void ShareKeyManagerHandler::KeyMount() {
    static const Json::Value kRule = ParamRules({{"uuid_array", kTypeArray, true}, {"passphrase", kTypeString, true}});
    MachineKeyPtr machineKey = HoldMachineKey(ORVEShareMachineKeyGet(true));
    StorePtr store(LoadKeyStore());
    if (!CheckRule(kRule)) return AnswerError();
    const Json::Value uuids = request->GetParam("uuid_array", Json::Value());
    const Secret passphrase = SecretParam("passphrase");
    std::map<std::string, std::string> uuidToName;
    if (!OpenKeysForUse(store.get(), machineKey.get(), passphrase.str(), &uuidToName)) return;
    for (const Json::Value& element : uuids) {
        std::string name;
        // Declared inside the loop, so each folder's key is given up before the next one is
        // unwrapped.
        Secret key;
        if (!UnwrapFolderKey(*store, uuidToName, machineKey.get(), passphrase.str(), share_json::StringOr(element, ""),
                             &name, &key))
            continue;
        // A uuid that can't be unwrapped is skipped, but a failed mount ends the request. With A,
        // B and C asked for and B failing, A stays mounted, C isn't tried and the answer is an
        // error. If all are skipped, the answer is still a success.
        if (ORVEShareEncShareMount(name.c_str(), key.c_str()) < 0) {
            SHARE_LOGE("%s:%d fail to mount share: %s", name.c_str());
            return AnswerError();
        }
    }
    response->SetSuccess(Json::Value());
}
// The export works in a directory made for this request alone (mode 0700, a
// new name under "/tmp"), never in a fixed place that another request or user
// could have planted; the archive is opened before the normal reply is
// switched off, so that any failure is answered. The entries (folder name and
// ".key") and the download's name are those of the fixed names.
void ShareKeyManagerHandler::KeyExport() {
    static const Json::Value kRule = ParamRules({{"uuid_array", kTypeArray, true}, {"passphrase", kTypeString, true}});
    ORVE::APIDownload download;
    MachineKeyPtr machineKey = HoldMachineKey(ORVEShareMachineKeyGet(true));
    StorePtr store(LoadKeyStore());
    if (!CheckRule(kRule)) return AnswerError();
    const Json::Value uuids = request->GetParam("uuid_array", Json::Value());
    const Secret passphrase = SecretParam("passphrase");
    std::map<std::string, std::string> uuidToName;
    if (!OpenKeysForUse(store.get(), machineKey.get(), passphrase.str(), &uuidToName)) return;

    PrivateWorkDir workDir(std::string(kExportName) + ".");
    if (!workDir.ok()) {
        SHARE_LOGE("%s:%d fail to create temp directory");
        return AnswerError();
    }
    const std::string archive = workDir.File(kArchiveName);
    // The zip tool is given the system path, while DownloadReply opens the archive by its module
    // path; both name the same file.
    const std::string realArchive = QARNCSystemPathGet(archive.c_str());
    if (!PackKeys(*store, uuidToName, machineKey.get(), passphrase.str(), uuids, &workDir, realArchive)) {
        // From the creation of the directory on, each way out has to pass RemoveWorkDir, because
        // the directory holds the exported keys.
        RemoveWorkDir(archive);
        return AnswerError();
    }
    DownloadReply reply;
    // When each uuid was skipped, PackKeys succeeds without having run zip, so success there
    // doesn't mean that an archive exists. Whatever Open refuses is answered as a normal error.
    if (!reply.Open(archive)) {
        RemoveWorkDir(archive);
        return AnswerError();
    }
    reply.Send(response, std::string("inline; filename=\"") + kArchiveName + "\"");
    // Only after Send has returned, since the archive is the source of the download.
    RemoveWorkDir(archive);
}

// Writes one key file per folder and adds it to the archive. False means that a file couldn't be
// written or zipped; a uuid that UnwrapFolderKey rejects is passed over. Cleaning up is left to
// the caller.
bool ShareKeyManagerHandler::PackKeys(const KeyStore& store, const std::map<std::string, std::string>& uuidToName,
                                      const __tag__MachineKey* machineKey, const std::string& passphrase,
                                      const Json::Value& uuids, PrivateWorkDir* workDir,
                                      const std::string& realArchive) {
    std::set<std::string> packed;
    for (const Json::Value& element : uuids) {
        const std::string uuid = share_json::StringOr(element, "");
        std::string name;
        Secret key;
        if (!UnwrapFolderKey(store, uuidToName, machineKey, passphrase, uuid, &name, &key)) continue;
        // insert reports false for a name already packed, so a uuid sent twice gives one entry.
        // The name is recorded only after the key was unwrapped.
        if (!packed.insert(name).second) continue;
        const std::string keyFile = workDir->File(name + ".key");
        if (ORVEShareEncKeyFileWrite(keyFile.c_str(), ORVEShareEncExportKeySaltGet(), key.c_str()) < 0) {
            SHARE_LOGE("%s:%d fail to export key: %s", uuid.c_str());
            return false;
        }
        // Runs once per folder: the first run creates the archive, later ones add to it. With -j
        // the entry is stored without its directories, so a folder "photos" becomes "photos.key"
        // at the top of the archive. The null pointer ends the argument list.
        if (QARNCExec(kZip, "-j", realArchive.c_str(), QARNCSystemPathGet(keyFile.c_str()).c_str(), nullptr) != 0) {
            SHARE_LOGE("%s:%d fail to zip export keys");
            return false;
        }
        // The mode is set after each run, because zip writes the archive itself and not with a
        // mode chosen here.
        chmod(realArchive.c_str(), 0600);
    }
    return true;
}

// Removes the work directory with everything in it: the key files, the archive
// and whatever the archive tool left there.
void ShareKeyManagerHandler::RemoveWorkDir(const std::string& archive) {
    const std::string realArchive = QARNCSystemPathGet(archive.c_str());
    // Cuts at the last slash: "/tmp/ExportKey.x/ExportKey.zip" gives "/tmp/ExportKey.x". The
    // archive must therefore lie directly in the work directory, because the directory found this
    // way is deleted with all it contains.
    const std::string realDir = realArchive.substr(0, realArchive.rfind('/'));
    if (QARNCExec(kRm, "-rf", realDir.c_str(), nullptr) != 0) SHARE_LOGE("%s:%d fail to remove temp directory");
    // After a successful removal this finds nothing and has no effect. If rm failed, it still
    // takes away the archive with the keys.
    unlink(realArchive.c_str());
}

// ---- AutoKey ----

void ShareKeyManagerHandler::AutoKeyList() {
    StorePtr store(LoadKeyStore());
    Json::Value reply;
    reply["keys"] = Json::Value(Json::arrayValue);
    std::map<std::string, std::string> nameToUuid;
    if (ORVEShareAutoMountKeyList(nameToUuid) < 0) {
        SHARE_LOGE("%s:%d fail to list auto-mount keys");
        return AnswerError();
    }
    for (const auto& entry : nameToUuid) {
        Json::Value key;
        key["share_name"] = entry.first;
        // The store may be null here, in which case each folder is reported as "New". "Existed"
        // means that the store already holds a key for the folder's uuid.
        key["share_status"] = store && store->has_key(entry.second) ? "Existed" : "New";
        reply["keys"].append(key);
    }
    response->SetSuccess(reply);
}

void ShareKeyManagerHandler::AutoKeyMigrate() {
    static const Json::Value kRule = ParamRules({{"overwrite", kTypeBoolean, true}});
    if (!CheckRule(kRule)) return AnswerError();
    const bool overwrite = share_json::BoolOr(request->GetParam("overwrite", Json::Value()), false);
    const StoreChangeLock lock;
    if (!Holds(lock)) return;
    // Listed while the lock is held, so the key store can't be changed by another request of this
    // module between the listing and the migration.
    std::map<std::string, std::string> nameToUuid;
    if (ORVEShareAutoMountKeyList(nameToUuid) < 0) {
        SHARE_LOGE("%s:%d fail to list auto-mount keys");
        return AnswerError();
    }
    if (ORVEShareAutoMountKeyMigrate(nameToUuid, overwrite) < 0) {
        SHARE_LOGE("%s:%d fail to migrate auto-mount keys");
        return AnswerError();
    }
    response->SetSuccess(Json::Value());
}
