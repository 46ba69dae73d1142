// The key stores: one JSON file per machine uuid, "<location>/.keystore.<uuid>",
// mode 0600, written whole through a temporary file and a rename.
//
// A store has a random 32-byte store key, sealed (AES-256-GCM) with a key that
// PBKDF2-HMAC-SHA256 derives from the passphrase with the store's salt and
// iteration count, both kept in the file. A key of cypher type 0 is sealed with
// the store key, one of cypher type 1 to a machine's X25519 public key; the
// sealing of each binds it to its cypher type, the store's machine uuid and its
// folder uuid. Changing the passphrase seals the store key anew, so every key of
// cypher type 0 opens with the new passphrase.
//
// Also the moving of auto-mount keys into a store. The key manager's folder
// lookups are in orve_keystore_folders.cc, the machine key's calls in
// orve_keystore_machine.cc.
#include "orve_keystore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "auto_mount_keys.h"
#include "folder_key.h"
#include "json_text.h"
#include "key_crypto.h"
#include "machine_key.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "secure_file.h"
#include "world_store.h"

using namespace orve_standin;
using key_crypto::Secret;

namespace {

// Keeps folder keys in stores that are loaded or created in memory, changed there, and saved as a
// whole. Unlock turns a passphrase into the store key, Place seals a folder key and puts it into
// the store, and Write serialises everything. Changing a key, the passphrase or a setting
// therefore reaches the file only with a later write_cfg. A store owns its keys, while the secrets
// are shared by pointer with them and with copies handed out.
const int kErrLocation = 0x0800;
const int kErrStoreFile = 0x3A00;
const int kErrSecret = 0x3B00;
const int kErrInEncryptedShare = 0x3E00;

const char kMachineLocalLocation[] = "/usr/orve/etc/.encrypt";
const char kStoreFilePrefix[] = "/.keystore.";
const char kKdfAlgorithm[] = "pbkdf2-hmac-sha256";
const int kFormat = 1;
const int kSaltBytes = 16;

// Sealing and opening must pass the same text, so changing it would make the store key in existing
// files impossible to open.
std::string StoreKeyBinding(const std::string& machineUuid) { return "orve-keystore|" + machineUuid; }

// For cypher type 1, machine M and folder S this gives "orve-keystore-key|1|M|S". A sealed key
// moved to another folder's entry or another machine's store no longer opens.
std::string KeyBinding(int cypher, const std::string& machineUuid, const std::string& shareUuid) {
    return "orve-keystore-key|" + std::to_string(cypher) + "|" + machineUuid + "|" + shareUuid;
}

// A location as the library keeps it: normalised, absolute; empty for a text
// that is no absolute path.
std::string NormalLocation(const std::string& location) {
    // An embedded zero is refused because the system calls take C strings and would see a shorter
    // path than the one checked.
    if (location.empty() || location[0] != '/' || location.find('\0') != std::string::npos) return "";
    return store::NormalizeSystemPath(location);
}

// One file per machine and location, so stores of different machines can share a directory without
// colliding.
std::string StoreFile(const std::string& location, const std::string& machineUuid) {
    return RealPath(location) + kStoreFilePrefix + machineUuid;
}

// What unlocks a store: the parameters of its passphrase and its sealed store
// key, shared by the store and every key of it (also the copies that find_key
// hands out), so that a changed passphrase holds for all of them. The store key
// last unsealed is kept with its passphrase while the store is in memory.
struct StoreSecrets {
    std::string machineUuid;
    // Stored per store, so a file still opens after the world's iteration count has changed.
    int iterations = 0;
    std::string salt;
    std::string sealedStoreKey;
    // Memory only: StoreJson writes neither this nor the store key below.
    Secret lastPassphrase;
    Secret lastStoreKey;

    bool Unlock(const std::string& passphrase, Secret* storeKey) {
        // Spares the costly derivation when the same passphrase comes again. The test for a held
        // store key matters: before the first unlock lastPassphrase is empty too, and an empty
        // passphrase would match it and yield an empty key.
        if (!lastStoreKey.bytes().empty() && key_crypto::ConstantTimeEqual(lastPassphrase.bytes(), passphrase)) {
            *storeKey = lastStoreKey;
            return true;
        }
        Secret wrapping;
        // A wrong passphrase derives a different wrapping key, which shows as Open failing its
        // authentication; no verifier of the passphrase is stored. The length test refuses a store
        // key that opens but is not a full key.
        if (!key_crypto::DeriveKey(passphrase, salt, iterations, &wrapping) ||
            !key_crypto::Open(wrapping, sealedStoreKey, StoreKeyBinding(machineUuid), storeKey) ||
            storeKey->bytes().size() != static_cast<size_t>(key_crypto::kKeyBytes)) {
            ORVE_SET_ERROR(kErrSecret);
            return false;
        }
        // Replaced on success alone, so a wrong attempt leaves the remembered pair usable.
        lastPassphrase = Secret(passphrase);
        lastStoreKey = *storeKey;
        return true;
    }

    // Seals `storeKey` under a new salt for `passphrase`, derived with the
    // world's iteration count of key derivations.
    bool Protect(const Secret& storeKey, const std::string& passphrase) {
        std::string newSalt, sealed;
        Secret wrapping;
        // Taken once, so the count used for the derivation is the one recorded with it.
        const int newIterations = folder_key::WorldIterations();
        if (!key_crypto::RandomBytes(kSaltBytes, &newSalt) ||
            !key_crypto::DeriveKey(passphrase, newSalt, newIterations, &wrapping) ||
            !key_crypto::Seal(wrapping, storeKey.bytes(), StoreKeyBinding(machineUuid), &sealed)) {
            ORVE_SET_ERROR(kErrSecret);
            return false;
        }
        // Salt, count and sealed key belong together and change only after all three steps
        // succeeded; a failure leaves the store opening with its former passphrase.
        salt = newSalt;
        iterations = newIterations;
        sealedStoreKey = sealed;
        lastPassphrase = Secret(passphrase);
        lastStoreKey = storeKey;
        return true;
    }
};

// Salt and sealed store key are raw bytes, hence the Base64; `keys` is the finished array that
// Write builds.
Json::Value StoreJson(const StoreSecrets& secrets, bool eject, const Json::Value& keys) {
    Json::Value json;
    json["format"] = kFormat;
    json["machine_uuid"] = secrets.machineUuid;
    json["kdf"]["algorithm"] = kKdfAlgorithm;
    json["kdf"]["iterations"] = secrets.iterations;
    json["kdf"]["salt"] = key_crypto::Base64Encode(secrets.salt);
    json["store_key"] = key_crypto::Base64Encode(secrets.sealedStoreKey);
    json["eject_after_boot"] = eject;
    json["keys"] = keys;
    return json;
}

bool ReadSecrets(const Json::Value& json, StoreSecrets* secrets) {
    const Json::Value& kdf = json["kdf"];
    // Types are tested before values, because the JSON library's conversions throw on a wrong type
    // and `kdf` may be indexed only once it is known to be an object. The caller has checked that
    // for `json` itself.
    if (!json["format"].isInt() || json["format"].asInt() != kFormat || !json["machine_uuid"].isString() ||
        !kdf.isObject() || !kdf["algorithm"].isString() || kdf["algorithm"].asString() != kKdfAlgorithm ||
        !kdf["iterations"].isInt() || kdf["iterations"].asInt() <= 0 || !kdf["salt"].isString() ||
        !json["store_key"].isString())
        return false;
    // Fills *secrets in place, so after a false return it may be half filled and must be dropped,
    // as load_instance does.
    secrets->machineUuid = json["machine_uuid"].asString();
    secrets->iterations = kdf["iterations"].asInt();
    return key_crypto::Base64Decode(kdf["salt"].asString(), &secrets->salt) &&
           key_crypto::Base64Decode(json["store_key"].asString(), &secrets->sealedStoreKey);
}

// Why no store may be created at the (normal) location, or 0 when one may: the
// machine-local location, or the path of a plain folder whose directory is
// there. An encrypted folder refuses with its own number, locked or not: a store
// in it would vanish, with that folder's own key, whenever it is locked.
int StoreLocationRefusal(const std::string& location) {
    // This directory is made on demand; other locations must already exist.
    if (location == kMachineLocalLocation) return store::MakeDirs(RealPath(location)) ? 0 : kErrLocation;
    unsigned int status = 0;
    // The location must equal a folder's path, so a directory below a folder is refused.
    switch (store::FindOne("SELECT status FROM shares WHERE path = ?1", location,
                           [&status](const store::Stmt& row) { status = static_cast<unsigned int>(row.Int(0)); })) {
        case store::Lookup::kFailed:
        case store::Lookup::kMissing:
            return kErrLocation;
        case store::Lookup::kFound:
            break;
    }
    if (status & ORVESHARE_STATUS_ENCRYPTED) return kErrInEncryptedShare;
    // lstat does not follow links, so a symbolic link in the directory's place is refused.
    struct stat st;
    return lstat(RealPath(location).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : kErrLocation;
}

}  // namespace

// ---- the objects ----

struct Key::Impl {
    std::string shareUuid;
    // 0 opens with the store's passphrase, 1 with the machine's private key; the two Unwrap
    // overloads each refuse the other type.
    int cypher = 0;
    std::string description;
    bool mountOnBoot = false;
    // The folder key in its sealed form, raw bytes; it is opened on request and not kept in the
    // clear here.
    std::string wrapped;
    // Null in a default-made key until Place or Read sets it; Binding and the passphrase Unwrap
    // dereference it.
    std::shared_ptr<StoreSecrets> secrets;

    std::string Binding() const { return KeyBinding(cypher, secrets->machineUuid, shareUuid); }

    // The key's settings, as to_json_cfg gives them and the store file keeps them.
    Json::Value Settings() const {
        // Leaves out the sealed key, which Write adds itself, so to_json_cfg does not give it out.
        Json::Value json;
        json["share_uuid"] = shareUuid;
        json["share_cypher"] = cypher;
        json["description"] = description;
        json["auto_mount"] = mountOnBoot;
        return json;
    }

    bool Unwrap(const std::string& passphrase, Secret* folderKey) const {
        Secret storeKey;
        if (cypher != 0) {
            ORVE_SET_ERROR(kErrSecret);
            return false;
        }
        // Unlock has set the error already. Past this point the passphrase is right, and a failure
        // means that this key's sealed bytes do not fit the store key or the binding.
        if (!secrets->Unlock(passphrase, &storeKey)) return false;
        if (key_crypto::Open(storeKey, wrapped, Binding(), folderKey)) return true;
        ORVE_SET_ERROR(kErrSecret);
        return false;
    }

    bool Unwrap(const __tag__MachineKey* machineKey, Secret* folderKey) const {
        // A machine key may carry the public half alone, which is enough to seal but not to open.
        if (cypher != 1 || !machineKey || !machineKey->hasPrivateKey) {
            ORVE_SET_ERROR(kErrSecret);
            return false;
        }
        // Built with an explicit length, since key bytes may contain zeros that would end a C
        // string.
        Secret privateKey(std::string(reinterpret_cast<const char*>(machineKey->privateKey), key_crypto::kKeyBytes));
        if (key_crypto::OpenWith(privateKey, wrapped, Binding(), folderKey)) return true;
        ORVE_SET_ERROR(kErrSecret);
        return false;
    }
};

struct KeyStore::Impl {
    std::string location;
    std::string file;
    // Made with the store and then passed to each key; replacing the pointer later would split the
    // keys from the store's passphrase.
    std::shared_ptr<StoreSecrets> secrets = std::make_shared<StoreSecrets>();
    bool ejectAfterBoot = false;
    // Owned by the store and at most one per folder when added through Place.
    std::vector<Key*> keys;
    bool written = true;  // false until the first write of a store made in memory

    // Copies from find_key are not in this list and outlive the store, their shared secrets with
    // them.
    ~Impl() {
        for (Key* key : keys) delete key;
    }

    // Sets no error when nothing is found; callers for whom that is a failure set kErrNoKey
    // themselves.
    Key* Find(const std::string& shareUuid) const {
        for (Key* key : keys)
            if (key->impl_->shareUuid == shareUuid) return key;
        return nullptr;
    }

    // Seals `folderKey` for the folder in this store and puts it in place of the
    // folder's key, keeping the description and the boot setting given.
    bool Place(const std::string& shareUuid, int cypher, const Secret& sealWith, bool toPublicKey,
               const std::string& folderKey, const std::string& description, bool mountOnBoot) {
        if (shareUuid.empty()) {
            ORVE_SET_ERROR(kErrBadArgument);
            return false;
        }
        // Held here until the sealing has succeeded, so a failure drops the new key and leaves the
        // folder's present one in place.
        std::unique_ptr<Key> key(new Key);
        key->impl_->shareUuid = shareUuid;
        key->impl_->cypher = cypher;
        key->impl_->description = description;
        key->impl_->mountOnBoot = mountOnBoot;
        key->impl_->secrets = secrets;
        // Computed after uuid, cypher type and secrets are set, as it is made from all three;
        // taken earlier, it would differ from the one used for opening.
        const std::string binding = key->impl_->Binding();
        bool sealed = toPublicKey ? key_crypto::SealTo(sealWith.bytes(), folderKey, binding, &key->impl_->wrapped)
                                  : key_crypto::Seal(sealWith, folderKey, binding, &key->impl_->wrapped);
        if (!sealed) {
            ORVE_SET_ERROR(kErrSecret);
            return false;
        }
        // `held` refers to the slot in the vector, so the new key takes the old one's position.
        // The old object is deleted, and pointers to it taken from get_keys become invalid.
        for (Key*& held : keys) {
            if (held->impl_->shareUuid != shareUuid) continue;
            delete held;
            held = key.release();
            return true;
        }
        keys.push_back(key.release());
        return true;
    }

    bool PlaceWithPassphrase(const std::string& shareUuid, const std::string& folderKey,
                             const std::string& passphrase, const std::string& description, bool mountOnBoot) {
        Secret storeKey;
        // The passphrase must be that of this store, since the folder key is sealed with its store
        // key and not with the passphrase.
        return secrets->Unlock(passphrase, &storeKey) &&
               Place(shareUuid, 0, storeKey, false, folderKey, description, mountOnBoot);
    }

    bool PlaceWithMachineKey(const std::string& shareUuid, const std::string& folderKey,
                             const __tag__MachineKey* machineKey, const std::string& description, bool mountOnBoot) {
        if (!machineKey) {
            ORVE_SET_ERROR(kErrBadArgument);
            return false;
        }
        // The public half is enough, so a folder key can be sealed for a machine whose private key
        // is not at hand.
        Secret publicKey(std::string(reinterpret_cast<const char*>(machineKey->publicKey), key_crypto::kKeyBytes));
        return Place(shareUuid, 1, publicKey, true, folderKey, description, mountOnBoot);
    }

    bool Write() {
        Json::Value list(Json::arrayValue);
        for (const Key* key : keys) {
            Json::Value entry = key->impl_->Settings();
            entry["wrapped"] = key_crypto::Base64Encode(key->impl_->wrapped);
            list.append(entry);
        }
        const std::string content = JsonText::ToString(StoreJson(*secrets, ejectAfterBoot, list));
        if (written) {
            // A store that was loaded, or written before, replaces its file.
            if (secure_file::Write(file, content)) return true;
            ORVE_SET_ERROR(kErrStoreFile);
            return false;
        }
        // The first write must create the file. If another store has appeared there since NewStore
        // looked, this fails with EEXIST and is reported as a refused location instead of
        // overwriting that store's keys.
        if (secure_file::Create(file, content)) {
            // From now on Write replaces the file and destroy() removes it.
            written = true;
            return true;
        }
        ORVE_SET_ERROR(errno == EEXIST ? kErrLocation : kErrStoreFile);
        return false;
    }

    bool Read(const std::string& content) {
        Json::Value json;
        // isObject comes before ReadSecrets, which indexes the value. One malformed entry makes
        // the whole file unreadable rather than being skipped, because the next write would lose
        // it.
        if (!JsonText::FromString(content, json) || !json.isObject() || !ReadSecrets(json, secrets.get()) ||
            !json["eject_after_boot"].isBool() || !json["keys"].isArray())
            return false;
        ejectAfterBoot = json["eject_after_boot"].asBool();
        for (const Json::Value& entry : json["keys"]) {
            if (!entry.isObject() || !entry["share_uuid"].isString() || !entry["share_cypher"].isInt() ||
                !entry["description"].isString() || !entry["auto_mount"].isBool() || !entry["wrapped"].isString())
                return false;
            std::unique_ptr<Key> key(new Key);
            key->impl_->shareUuid = entry["share_uuid"].asString();
            key->impl_->cypher = entry["share_cypher"].asInt();
            key->impl_->description = entry["description"].asString();
            key->impl_->mountOnBoot = entry["auto_mount"].asBool();
            // The same pointer as the store's, so a later Protect is seen by the loaded keys too.
            key->impl_->secrets = secrets;
            // Decoding checks the text form alone; whether the sealed bytes open is found out at
            // decrypt.
            if (!key_crypto::Base64Decode(entry["wrapped"].asString(), &key->impl_->wrapped)) return false;
            keys.push_back(key.release());
        }
        return true;
    }
};

KeyStore::KeyStore() : impl_(new Impl) {}
KeyStore::~KeyStore() { delete impl_; }

// Loads the store of this machine, whose uuid comes from its own key pair.
KeyStore* KeyStore::load_instance(const std::string& location) {
    ORVE_FAULT_POINT_NAMED("KeyStore::load_instance", nullptr);
    machine_key::Pair machine;
    if (!machine_key::Load(&machine)) return nullptr;
    return load_instance(location, machine.uuid);
}

KeyStore* KeyStore::load_instance(const std::string& location, const std::string& machineUuid) {
    ORVE_FAULT_POINT_NAMED("KeyStore::load_instance", nullptr);
    const std::string normal = NormalLocation(location);
    if (normal.empty() || !machine_key::IsUuid(machineUuid)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    std::unique_ptr<KeyStore> store(new KeyStore);
    store->impl_->location = normal;
    store->impl_->file = StoreFile(normal, machineUuid);
    std::string content;
    // The uuid inside the file must match the one in its name, so a store file renamed for another
    // machine does not load. Missing, malformed and mismatched files give the same error.
    if (!secure_file::Read(store->impl_->file, &content) || !store->impl_->Read(content) ||
        store->impl_->secrets->machineUuid != machineUuid) {
        ORVE_SET_ERROR(kErrStoreFile);
        return nullptr;
    }
    return store.release();
}

// Success also leaves the store key remembered, so a following call with the same passphrase skips
// the derivation.
bool KeyStore::verify_passphrase(const std::string& passphrase) {
    ORVE_FAULT_POINT_NAMED("KeyStore::verify_passphrase", false);
    Secret storeKey;
    return impl_->secrets->Unlock(passphrase, &storeKey);
}

// The store key stays the same and is merely sealed anew, so no folder key is touched. Until
// write_cfg the file still opens with the old passphrase.
bool KeyStore::change_passphrase(const std::string& oldPassphrase, const std::string& newPassphrase) {
    ORVE_FAULT_POINT_NAMED("KeyStore::change_passphrase", false);
    Secret storeKey;
    return impl_->secrets->Unlock(oldPassphrase, &storeKey) && impl_->secrets->Protect(storeKey, newPassphrase);
}

std::string KeyStore::get_location() const {
    ORVE_FAULT_POINT_NAMED("KeyStore::get_location", std::string());
    return impl_->location;
}

bool KeyStore::get_eject_after_boot() const {
    ORVE_FAULT_POINT_NAMED("KeyStore::get_eject_after_boot", false);
    return impl_->ejectAfterBoot;
}

void KeyStore::set_eject_after_boot(bool eject) {
    ORVE_FAULT_POINT_NAMED("KeyStore::set_eject_after_boot", );
    impl_->ejectAfterBoot = eject;
}

bool KeyStore::has_key(const std::string& shareUuid) const {
    ORVE_FAULT_POINT_NAMED("KeyStore::has_key", false);
    return impl_->Find(shareUuid) != nullptr;
}

// The caller owns the copy and must delete it. Changing its description or boot setting does not
// affect the store until set_key takes them back.
Key* KeyStore::find_key(const std::string& shareUuid) const {
    ORVE_FAULT_POINT_NAMED("KeyStore::find_key", nullptr);
    const Key* key = impl_->Find(shareUuid);
    if (!key) {
        ORVE_SET_ERROR(kErrNoKey);
        return nullptr;
    }
    return new Key(*key);
}

// Copies the description and the boot setting alone, neither the sealed key nor the cypher type; a
// key whose folder is not in the store is ignored and not added.
void KeyStore::set_key(const Key* key) {
    ORVE_FAULT_POINT_NAMED("KeyStore::set_key", );
    if (!key) return;
    if (Key* held = impl_->Find(key->impl_->shareUuid)) {
        held->impl_->description = key->impl_->description;
        held->impl_->mountOnBoot = key->impl_->mountOnBoot;
    }
}

bool KeyStore::destroy_key(const std::string& shareUuid) {
    ORVE_FAULT_POINT_NAMED("KeyStore::destroy_key", false);
    for (auto it = impl_->keys.begin(); it != impl_->keys.end(); ++it) {
        if ((*it)->impl_->shareUuid != shareUuid) continue;
        delete *it;
        impl_->keys.erase(it);
        // Returning at once matters, as erase has invalidated the iterator.
        return true;
    }
    ORVE_SET_ERROR(kErrNoKey);
    return false;
}

// The pointers stay the store's: callers must not delete them, nor use them after a key is
// replaced or destroyed.
const std::vector<Key*>& KeyStore::get_keys() const {
    static const std::vector<Key*> kNone;
    ORVE_FAULT_POINT_NAMED("KeyStore::get_keys", kNone);
    return impl_->keys;
}

bool KeyStore::write_cfg() {
    ORVE_FAULT_POINT_NAMED("KeyStore::write_cfg", false);
    return impl_->Write();
}

bool KeyStore::destroy() {
    ORVE_FAULT_POINT_NAMED("KeyStore::destroy", false);
    // A store never written has no file of its own, so nothing is unlinked, and a file already
    // gone counts as success. The object in memory stays as it is.
    if (!impl_->written || unlink(impl_->file.c_str()) == 0 || errno == ENOENT) return true;
    ORVE_SET_ERROR(kErrStoreFile);
    return false;
}

Key::Key() : impl_(new Impl) {}
// Copies the settings and sealed bytes but shares the secrets, so a copy follows a passphrase
// change made on its store.
Key::Key(const Key& other) : impl_(new Impl(*other.impl_)) {}
Key::~Key() { delete impl_; }

// A key already held for the folder is replaced, and its description and boot setting are reset to
// empty and false.
bool Key::create_instance(const std::string& shareUuid, const std::string& folderKey, const std::string& passphrase,
                          KeyStore* store) {
    ORVE_FAULT_POINT_NAMED("Key::create_instance", false);
    if (!store) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    return store->impl_->PlaceWithPassphrase(shareUuid, folderKey, passphrase, "", false);
}

// The machine-key form gives cypher type 1, so the store's passphrase is neither needed nor able
// to open the result.
bool Key::create_instance(const std::string& shareUuid, const std::string& folderKey,
                          const __tag__MachineKey* machineKey, KeyStore* store) {
    ORVE_FAULT_POINT_NAMED("Key::create_instance", false);
    if (!store) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    return store->impl_->PlaceWithMachineKey(shareUuid, folderKey, machineKey, "", false);
}

int Key::get_cypher_type() const {
    ORVE_FAULT_POINT_NAMED("Key::get_cypher_type", -1);
    return impl_->cypher;
}

std::string Key::get_share_uuid() const {
    ORVE_FAULT_POINT_NAMED("Key::get_share_uuid", std::string());
    return impl_->shareUuid;
}

bool Key::decrypt(const std::string& passphrase, std::string& folderKey) const {
    ORVE_FAULT_POINT_NAMED("Key::decrypt", false);
    Secret plain;
    if (!impl_->Unwrap(passphrase, &plain)) return false;
    // Assigned after success, so a failed call leaves the caller's string unchanged.
    folderKey = plain.bytes();
    return true;
}

bool Key::decrypt(const __tag__MachineKey* machineKey, std::string& folderKey) const {
    ORVE_FAULT_POINT_NAMED("Key::decrypt", false);
    Secret plain;
    if (!impl_->Unwrap(machineKey, &plain)) return false;
    folderKey = plain.bytes();
    return true;
}

// The first passphrase is that of the store this key came from, the second that of the target. The
// folder key is opened and sealed afresh because its binding names the machine, and description
// and boot setting go along.
bool Key::clone_to_store(const std::string& unwrapPassphrase, const std::string& wrapPassphrase,
                         KeyStore* target) const {
    ORVE_FAULT_POINT_NAMED("Key::clone_to_store", false);
    Secret plain;
    if (!target || !impl_->Unwrap(unwrapPassphrase, &plain)) return false;
    return target->impl_->PlaceWithPassphrase(impl_->shareUuid, plain.bytes(), wrapPassphrase, impl_->description,
                                              impl_->mountOnBoot);
}

// The copy becomes cypher type 1 in the target, so it opens with the machine's private key instead
// of a passphrase.
bool Key::clone_to_store(const std::string& unwrapPassphrase, const __tag__MachineKey* wrapKey,
                         KeyStore* target) const {
    ORVE_FAULT_POINT_NAMED("Key::clone_to_store", false);
    Secret plain;
    if (!target || !impl_->Unwrap(unwrapPassphrase, &plain)) return false;
    return target->impl_->PlaceWithMachineKey(impl_->shareUuid, plain.bytes(), wrapKey, impl_->description,
                                              impl_->mountOnBoot);
}

// `unwrapKey` needs its private half, `wrapKey` just its public one.
bool Key::clone_to_store(const __tag__MachineKey* unwrapKey, const __tag__MachineKey* wrapKey,
                         KeyStore* target) const {
    ORVE_FAULT_POINT_NAMED("Key::clone_to_store", false);
    Secret plain;
    if (!target || !impl_->Unwrap(unwrapKey, &plain)) return false;
    return target->impl_->PlaceWithMachineKey(impl_->shareUuid, plain.bytes(), wrapKey, impl_->description,
                                              impl_->mountOnBoot);
}

void Key::set_description(const std::string& description) {
    ORVE_FAULT_POINT_NAMED("Key::set_description", );
    impl_->description = description;
}

void Key::set_mount_on_boot(bool mountOnBoot) {
    ORVE_FAULT_POINT_NAMED("Key::set_mount_on_boot", );
    impl_->mountOnBoot = mountOnBoot;
}

Json::Value Key::to_json_cfg() const {
    ORVE_FAULT_POINT_NAMED("Key::to_json_cfg", Json::Value());
    return impl_->Settings();
}

// ---- the library calls ----

struct KeyStoreFactory {
    // A new, empty store of `machineUuid` for `location`, protected by the
    // passphrase, in memory only (its first write_cfg creates the file); null
    // (error set) where no store of that machine may be created.
    static std::unique_ptr<KeyStore> NewStore(const std::string& passphrase, const std::string& location,
                                              const std::string& machineUuid) {
        if (!machine_key::IsUuid(machineUuid)) {
            ORVE_SET_ERROR(kErrBadArgument);
            return nullptr;
        }
        const std::string normal = NormalLocation(location);
        // NormalLocation yields an empty text for a bad location, which is turned into a location
        // error before the folder lookup.
        const int refusal = normal.empty() ? kErrLocation : StoreLocationRefusal(normal);
        if (refusal) {
            ORVE_SET_ERROR(refusal);
            return nullptr;
        }
        std::unique_ptr<KeyStore> store(new KeyStore);
        store->impl_->location = normal;
        store->impl_->file = StoreFile(normal, machineUuid);
        store->impl_->written = false;
        // An early refusal, before the costly derivation; Write still guards against a file that
        // appears later.
        if (secure_file::Exists(store->impl_->file)) {
            ORVE_SET_ERROR(kErrLocation);
            return nullptr;
        }
        StoreSecrets& secrets = *store->impl_->secrets;
        // Must be set before Protect, which binds the sealed store key to it.
        secrets.machineUuid = machineUuid;
        Secret storeKey;
        // The store key is random and not derived from the passphrase, which is what lets the
        // passphrase change without resealing the keys.
        if (!key_crypto::RandomBytes(key_crypto::kKeyBytes, &storeKey.bytes()) || !secrets.Protect(storeKey, passphrase))
            return nullptr;
        return store;
    }

    // A new, empty store written at `location`: 0, or -1 (error set).
    static int Create(const std::string& passphrase, const std::string& location, const std::string& machineUuid) {
        std::unique_ptr<KeyStore> store = NewStore(passphrase, location, machineUuid);
        return store && store->impl_->Write() ? 0 : -1;
    }
};

namespace {

// The locations a store of this machine may be at, in search order.
bool CandidateLocations(std::vector<std::string>* locations) {
    // The machine-local location comes first and is therefore preferred by callers that take the
    // front of the search result; folders follow by name.
    locations->assign(1, kMachineLocalLocation);
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    store::Stmt stmt(db, "SELECT path FROM shares ORDER BY name");
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) locations->push_back(stmt.Text(0));
    // The loop ends on an error as well, so the code is checked to keep a partial list from
    // passing as complete.
    if (rc == SQLITE_DONE) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

}  // namespace

// Returns the number of locations found, 0 being a valid answer. A file counts by its name and
// presence; its content is not read, so loading may still fail.
int ORVEShareKeyStoreSearch(std::vector<std::string>& locations) {
    ORVE_FAULT_POINT(-1);
    locations.clear();
    machine_key::Pair machine;
    std::vector<std::string> candidates;
    if (!machine_key::Load(&machine) || !CandidateLocations(&candidates)) return -1;
    for (const std::string& location : candidates)
        if (secure_file::IsFile(StoreFile(location, machine.uuid))) locations.push_back(location);
    return static_cast<int>(locations.size());
}

int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location) {
    ORVE_FAULT_POINT(-1);
    machine_key::Pair machine;
    if (!machine_key::Load(&machine)) return -1;
    return KeyStoreFactory::Create(passphrase, location, machine.uuid);
}

// The uuid is the caller's, so a store can be made for a machine other than this one.
int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location, const std::string& machineUuid) {
    ORVE_FAULT_POINT(-1);
    return KeyStoreFactory::Create(passphrase, location, machineUuid);
}

// Creates no file: the caller owns the store, can put keys in, and calls write_cfg to save both at
// once. *unwritten is set on success only.
int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location, KeyStore** unwritten) {
    ORVE_FAULT_POINT(-1);
    machine_key::Pair machine;
    if (!unwritten) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!machine_key::Load(&machine)) return -1;
    std::unique_ptr<KeyStore> store = KeyStoreFactory::NewStore(passphrase, location, machine.uuid);
    if (!store) return -1;
    *unwritten = store.release();
    return 0;
}

// Uses the map's uuids and leaves the map unchanged. All changes gather in one loaded store and
// are written at the end, so if the third of three folders fails, the first two are not saved
// either.
int ORVEShareAutoMountKeyMigrate(std::map<std::string, std::string>& nameToUuid, bool overwrite) {
    ORVE_FAULT_POINT(-1);
    if (nameToUuid.empty()) return 0;
    std::vector<std::string> locations;
    if (ORVEShareKeyStoreSearch(locations) < 0) return -1;
    if (locations.empty()) {
        ORVE_SET_ERROR(kErrStoreFile);
        return -1;
    }
    // The first location in search order decides which store receives the keys.
    std::unique_ptr<KeyStore> store(KeyStore::load_instance(locations.front()));
    // The machine key is released with free, hence the custom deleter.
    std::unique_ptr<__tag__MachineKey, void (*)(void*)> machineKey(ORVEShareMachineKeyGet(false), free);
    if (!store || !machineKey) return -1;
    for (const auto& entry : nameToUuid) {
        const std::string& uuid = entry.second;
        std::string description;
        // Without `overwrite` a held key stays as it is, boot setting included. With it the
        // description is saved here, because create_instance resets it.
        if (std::unique_ptr<Key> held{store->find_key(uuid)}) {
            if (!overwrite) continue;
            description = held->to_json_cfg()["description"].asString();
        }
        Secret folderKey;
        // Sealing to the machine's public key needs no passphrase, so the migration can run
        // without asking for one.
        if (!auto_mount_keys::Read(uuid, &folderKey.bytes()) ||
            !Key::create_instance(uuid, folderKey.bytes(), machineKey.get(), store.get()))
            return -1;
        // find_key gives a copy, so the settings made on it take effect through set_key below.
        std::unique_ptr<Key> placed(store->find_key(uuid));
        if (!placed) return -1;
        placed->set_description(description);
        placed->set_mount_on_boot(true);
        store->set_key(placed.get());
    }
    return store->write_cfg() ? 0 : -1;
}
