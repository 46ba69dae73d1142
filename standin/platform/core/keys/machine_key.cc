// This machine's key: the machine key file and the library calls that hand the
// key out.
#include "machine_key.h"

#include <cstdlib>
#include <cstring>

#include "json_text.h"
#include "orve_standin.h"
#include "secure_file.h"
#include "world_store.h"

namespace orve_standin {
namespace machine_key {

namespace {

const char kMachineKeyFile[] = "/usr/orve/etc/.machinekey";

// A random uuid of version 4 in lower-case text.
bool NewUuid(std::string* out) {
    std::string bytes;
    if (!key_crypto::RandomBytes(16, &bytes)) return false;
    // The high four bits become the version and, in byte 8, the top two bits become the variant:
    // 0xAB turns into 0x4B here, and 0xFF into 0xBF there.
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    static const char kDigits[] = "0123456789abcdef";
    out->clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where IsUuid
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) *out += '-';
        *out += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
        *out += kDigits[static_cast<unsigned char>(bytes[i]) & 0xF];
    }
    return true;
}

bool Parse(const std::string& content, Pair* pair) {
    Json::Value json;
    if (!JsonText::FromString(content, json) || !json.isObject()) return false;
    const Json::Value& uuid = json["machine_uuid"];
    const Json::Value& privateKey = json["private_key"];
    // A missing member reads as a null value, which is no string, so it is refused here as well.
    if (!uuid.isString() || !IsUuid(uuid.asString()) || !privateKey.isString()) return false;
    // Set before the key is decoded, so after a false the pair may be partly filled and must not
    // be used.
    pair->uuid = uuid.asString();
    key_crypto::Secret encoded(privateKey.asString());
    return key_crypto::Base64Decode(encoded.bytes(), &pair->privateKey.bytes()) &&
           key_crypto::PublicKeyOf(pair->privateKey, &pair->publicKey);
}

// A new pair, written unless another process wrote one first; then the file's.
bool Make(const std::string& file, Pair* pair) {
    Pair fresh;
    if (!NewUuid(&fresh.uuid) || !key_crypto::NewKeyPair(&fresh.privateKey, &fresh.publicKey)) return false;
    Json::Value json;
    json["machine_uuid"] = fresh.uuid;
    json["private_key"] = key_crypto::Base64Encode(fresh.privateKey.bytes());
    key_crypto::Secret content(JsonText::ToString(json));
    json["private_key"] = "";
    if (!store::MakeDirs(file.substr(0, file.rfind('/')))) return false;
    // When Create fails, the file's content decides, so processes that start together end up with
    // the same pair. If there is nothing readable either, the call fails.
    if (secure_file::Create(file, content.bytes())) {
        *pair = fresh;
        return true;
    }
    key_crypto::Secret existing;
    return secure_file::Read(file, &existing.bytes()) && Parse(existing.bytes(), pair);
}

}  // namespace

// Checks the form only: digits of either case pass, and version and variant are not looked at.
bool IsUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool Load(Pair* pair) {
    const std::string file = RealPath(kMachineKeyFile);
    key_crypto::Secret content;
    // A new key is made only when the file does not exist. A file that cannot be read or parsed is
    // an error and stays as it is, since a new key in its place could not open what was sealed to
    // the old one.
    bool ok = secure_file::Read(file, &content.bytes()) ? Parse(content.bytes(), pair)
                                                        : !secure_file::Exists(file) && Make(file, pair);
    if (!ok) ORVE_SET_ERROR(kErrMachineKey);
    return ok;
}

}  // namespace machine_key
}  // namespace orve_standin
