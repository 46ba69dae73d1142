// The auto-mount keys: for each encrypted folder that is unlocked at boot, the
// text that opens it (its password or the key of its key file), kept outside
// every key store in "/usr/orve/etc/.automount/<folder uuid>" (mode 0600),
// sealed to this machine's key and bound to the folder's uuid.
//
// Internal to liborve-platform. Used by the key manager's calls
// (ORVEShareAutoMountKeyList, ORVEShareAutoMountKeyMigrate), by the seeding of
// a fixture folder that is encrypted and mounted at boot, and by the folder
// settings that switch a folder's auto-mount on (Save, after the key was
// verified) and off (Remove). Every function records its reason in the
// last-error record when it fails.
#pragma once

#include <string>

namespace orve_standin {
namespace auto_mount_keys {

// Keeps `folderKey` as the auto-mount key of the folder `shareUuid`, replacing
// the one kept before.
bool Save(const std::string& shareUuid, const std::string& folderKey);
// Removes the folder's auto-mount key; true also when it had none.
bool Remove(const std::string& shareUuid);
// True when the folder has an auto-mount key.
bool Has(const std::string& shareUuid);
// The folder's auto-mount key, unsealed with this machine's key; false
// (0x3D00) when it has none or it does not unseal.
bool Read(const std::string& shareUuid, std::string* folderKey);

}  // namespace auto_mount_keys
}  // namespace orve_standin
