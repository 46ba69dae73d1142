// The auto-mount key files.
#include "auto_mount_keys.h"

#include <unistd.h>

#include <cerrno>

#include "json_text.h"
#include "machine_key.h"
#include "orve_standin.h"
#include "secure_file.h"
#include "world_store.h"

namespace orve_standin {
namespace auto_mount_keys {

namespace {

const char kAutoMountDir[] = "/usr/orve/etc/.automount";

// The key file of a folder; empty (kErrBadArgument) for a text that is no uuid,
// so that no outside text becomes a path.
std::string FileOf(const std::string& shareUuid) {
    // The accepted characters are hexadecimal digits and dashes, so the name holds no slash or dot
    // and the path stays directly inside kAutoMountDir.
    if (!machine_key::IsUuid(shareUuid)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return "";
    }
    return RealPath(std::string(kAutoMountDir) + "/" + shareUuid);
}

// The additional data of the seal. No uuid holds a '|', so two different pairs never give the same
// text, and a key file copied to another folder's name or another machine does not open.
std::string BindingOf(const std::string& machineUuid, const std::string& shareUuid) {
    return "orve-automount|" + machineUuid + "|" + shareUuid;
}

}  // namespace

bool Save(const std::string& shareUuid, const std::string& folderKey) {
    const std::string file = FileOf(shareUuid);
    machine_key::Pair machine;
    // The uuid is checked first, because machine_key::Load creates the machine key file when there
    // is none.
    if (file.empty() || !machine_key::Load(&machine)) return false;
    std::string sealed;
    if (!key_crypto::SealTo(machine.publicKey, folderKey, BindingOf(machine.uuid, shareUuid), &sealed)) {
        ORVE_SET_ERROR(machine_key::kErrMachineKey);
        return false;
    }
    // Read uses only "sealed"; which folder the key belongs to is proved by the binding, not by
    // "share_uuid".
    Json::Value json;
    json["share_uuid"] = shareUuid;
    json["sealed"] = key_crypto::Base64Encode(sealed);
    if (!store::MakeDirs(file.substr(0, file.rfind('/'))) || !secure_file::Write(file, JsonText::ToString(json))) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    return true;
}

bool Remove(const std::string& shareUuid) {
    const std::string file = FileOf(shareUuid);
    if (file.empty()) return false;
    // A file that is already gone counts as removed, so a second Remove succeeds too.
    if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

// Looks for the file without unsealing it, so Read can still fail after a true.
bool Has(const std::string& shareUuid) {
    const std::string file = FileOf(shareUuid);
    return !file.empty() && secure_file::IsFile(file);
}

bool Read(const std::string& shareUuid, std::string* folderKey) {
    const std::string file = FileOf(shareUuid);
    if (file.empty()) return false;
    machine_key::Pair machine;
    if (!machine_key::Load(&machine)) return false;
    std::string content, sealed;
    Json::Value json;
    key_crypto::Secret plain;
    // A missing file, broken JSON, bad Base64 and a seal with another binding all end in
    // kErrNoKey. *folderKey is written only after the last step, so a failure leaves it as it was.
    if (!secure_file::Read(file, &content) || !JsonText::FromString(content, json) || !json.isObject() ||
        !json["sealed"].isString() || !key_crypto::Base64Decode(json["sealed"].asString(), &sealed) ||
        !key_crypto::OpenWith(machine.privateKey, sealed, BindingOf(machine.uuid, shareUuid), &plain)) {
        ORVE_SET_ERROR(kErrNoKey);
        return false;
    }
    *folderKey = plain.bytes();
    return true;
}

}  // namespace auto_mount_keys
}  // namespace orve_standin
