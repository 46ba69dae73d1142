#include "fixture_reader.h"

namespace orve_standin {
namespace fixture {

Json::Value WithoutSecrets(const Json::Value& value) {
    static const char* const kSecrets[] = {"password", "passphrase", "key", "secret"};
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& item : value) out.append(WithoutSecrets(item));
        return out;
    }
    if (!value.isObject()) return value;
    Json::Value out(Json::objectValue);
    for (const auto& name : value.getMemberNames()) {
        bool secret = false;
        for (const char* word : kSecrets) secret = secret || name == word;
        if (!secret) out[name] = WithoutSecrets(value[name]);
    }
    return out;
}

std::string Item(const std::string& where, Json::ArrayIndex index) { return where + "[" + std::to_string(index) + "]"; }

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool ReadTexts(const Json::Value& object, const std::string& where, std::map<std::string, std::string>* out,
               std::string* error) {
    for (const auto& key : object.getMemberNames()) {
        std::string value;
        if (!Reader(object, where, error).Text(key.c_str(), &value)) return false;
        (*out)[key] = value;
    }
    return true;
}

bool ReadExternal(const Reader& reader, const char* key, std::string* out, bool allowSd) {
    if (!reader.Text(key, out)) return false;
    if (*out == "" || *out == "usb" || *out == "sata" || (allowSd && *out == "sd")) return true;
    return reader.Fail(key,
                       allowSd ? "must be \"usb\", \"sata\", \"sd\" or \"\"" : "must be \"usb\", \"sata\" or \"\"");
}

}  // namespace fixture
}  // namespace orve_standin
