// The shared-folder library's key stores, the machine key and the auto-mount
// keys: what the key manager calls.
//
// A key store is one file per machine uuid in a location directory (the
// machine-local location "/usr/orve/etc/.encrypt" or a shared folder's path),
// protected by a passphrase. It holds at most one key per encrypted folder,
// each wrapped and bound to its folder uuid: cypher type 0 with the passphrase,
// cypher type 1 with a machine key. Changes stay in the KeyStore object until
// write_cfg writes the whole store back.
//
// Functions answer 0 (or more) on success and a negative number on failure;
// members answer false or null on failure. Every failure records its reason in
// the last-error record. Platform error numbers used here: 0x0800 a store cannot
// be created at that location (empty, relative or unknown location, or a store
// exists there already), 0x0D00 bad argument, 0x1400 no such folder, 0x3A00 the
// store cannot be read or written, 0x3B00 a passphrase or machine key that does
// not open the store or key, 0x3C00 the machine key cannot be read, 0x3E00 a
// store cannot be kept inside an encrypted folder (it would vanish, and take
// that folder's own key with it, whenever the folder is locked).
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

// A machine key: this machine's (ORVEShareMachineKeyGet) or another machine's
// made from its public key (ORVESharePublicMachineKeyConvert). One flat block
// allocated by the library and released by the caller with free().
typedef struct __tag__MachineKey {
    char szUuid[40];               // the machine's uuid; empty for a converted public key
    unsigned char publicKey[32];   // X25519 public key
    unsigned char privateKey[32];  // X25519 private key, when hasPrivateKey
    int hasPrivateKey;             // 0: the key only wraps
} MACHINEKEY, *PMACHINEKEY;

class Key;

// One key store, loaded for one machine. Owned by whoever loaded it.
class KeyStore {
public:
    // The store of this machine (or of the machine `machineUuid`) at `location`;
    // a new object owned by the caller, null when there is none or it cannot be
    // read.
    static KeyStore* load_instance(const std::string& location);
    static KeyStore* load_instance(const std::string& location, const std::string& machineUuid);
    ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // True when the passphrase opens the store.
    bool verify_passphrase(const std::string& passphrase);
    // True when the store (in this object) is protected by the new passphrase;
    // every key of cypher type 0 opens with it.
    bool change_passphrase(const std::string& oldPassphrase, const std::string& newPassphrase);

    std::string get_location() const;
    bool get_eject_after_boot() const;
    void set_eject_after_boot(bool eject);

    bool has_key(const std::string& shareUuid) const;
    // A new copy of the folder's key, owned by the caller; null when none.
    Key* find_key(const std::string& shareUuid) const;
    // Puts the settings of `key` (description, mount at boot) in place of the
    // store's key of the same folder.
    void set_key(const Key* key);
    bool destroy_key(const std::string& shareUuid);
    // The store's keys in list order; they belong to the store.
    const std::vector<Key*>& get_keys() const;

    // Writes the store, settings and keys, back to its location atomically
    // (mode 0600). A store made by ORVEShareKeyStoreInit into an object is put
    // in place by its first write_cfg, never over a store that is there by then
    // (0x0800).
    bool write_cfg();
    // Deletes the store's file at its location; true when it is gone. A store
    // not yet written has nothing to delete.
    bool destroy();

private:
    KeyStore();
    struct Impl;
    Impl* impl_;
    friend class Key;
    friend struct KeyStoreFactory;  // the library's maker of new stores
};

// One folder's key in wrapped form.
class Key {
public:
    Key(const Key& other);
    Key& operator=(const Key&) = delete;
    ~Key();

    // Wraps `folderKey` with the store's passphrase (cypher type 0) or with the
    // machine key (cypher type 1, the public half suffices) and places it in the
    // store object, replacing a key of the same folder. True when it is there.
    static bool create_instance(const std::string& shareUuid, const std::string& folderKey,
                                const std::string& passphrase, KeyStore* store);
    static bool create_instance(const std::string& shareUuid, const std::string& folderKey,
                                const __tag__MachineKey* machineKey, KeyStore* store);

    int get_cypher_type() const;
    std::string get_share_uuid() const;

    // Unwraps into `folderKey`: with the passphrase for cypher type 0, with the
    // private machine key for cypher type 1.
    bool decrypt(const std::string& passphrase, std::string& folderKey) const;
    bool decrypt(const __tag__MachineKey* machineKey, std::string& folderKey) const;

    // Unwraps with the first argument and adds the key to `target`, wrapped with
    // the second: the target store's passphrase or a machine key.
    bool clone_to_store(const std::string& unwrapPassphrase, const std::string& wrapPassphrase, KeyStore* target) const;
    bool clone_to_store(const std::string& unwrapPassphrase, const __tag__MachineKey* wrapKey, KeyStore* target) const;
    bool clone_to_store(const __tag__MachineKey* unwrapKey, const __tag__MachineKey* wrapKey, KeyStore* target) const;

    void set_description(const std::string& description);
    void set_mount_on_boot(bool mountOnBoot);
    // The key's settings: {"share_uuid", "share_cypher", "description",
    // "auto_mount"}; never the wrapped key or how it is wrapped.
    Json::Value to_json_cfg() const;

private:
    Key();
    struct Impl;
    Impl* impl_;
    friend class KeyStore;
};

// The locations of this machine's stores, the one to use first first: the
// machine-local location, then the folders' paths in folder-name order.
int ORVEShareKeyStoreSearch(std::vector<std::string>& locations);
// Creates an empty store for this machine (or the machine `machineUuid`) at
// `location`, protected by the passphrase.
int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location);
int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location, const std::string& machineUuid);
// Creates an empty store for this machine at `location` as the first form does,
// but only in a new object put into *unwritten (owned by the caller): the store
// search does not find it, and nothing of it is on disk, until its write_cfg
// puts the whole store in place at once. For building a store that must not be
// found before it is complete.
int ORVEShareKeyStoreInit(const std::string& passphrase, const std::string& location, KeyStore** unwritten);

// This machine's key; withPrivateKey false gives the public half only (enough to
// wrap). Null on failure; released with free().
__tag__MachineKey* ORVEShareMachineKeyGet(bool withPrivateKey);
// Another machine's key from its public key in base64; it only wraps. Null on
// failure; released with free().
__tag__MachineKey* ORVESharePublicMachineKeyConvert(const std::string& base64PublicKey);
std::string ORVEShareMachineUuidGet();              // empty on failure
std::string ORVEShareBase64PublicMachineKeyGet();   // empty on failure

// The folder that holds `path`: its name into nameBuf and its path into pathBuf;
// negative (0x1400) when no folder holds the path.
int ORVEShareNamePathGet(const char* path, char* nameBuf, int nameSize, char* pathBuf, int pathSize);
// Folder uuid -> folder name of the machine's encrypted folders.
int ORVEShareEncShareUuidMapBuild(std::map<std::string, std::string>& uuidToName);

// Auto-mount keys, kept outside the key stores: folder name -> folder uuid of
// every folder that has one.
int ORVEShareAutoMountKeyList(std::map<std::string, std::string>& nameToUuid);
// Copies the auto-mount keys of the map into the first store of the search,
// wrapped with this machine's key and marked for mounting at boot; a key the
// store already holds is replaced only with `overwrite`. All or nothing.
int ORVEShareAutoMountKeyMigrate(std::map<std::string, std::string>& nameToUuid, bool overwrite);
