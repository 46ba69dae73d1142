// Typed reads of a world fixture's members, shared by the reading of the world
// (fixture.cc) and of its folders (fixture_share.cc). Internal to the world's
// reading.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace orve_standin {
namespace fixture {

// Typed reads of an object's members. An absent member leaves the output alone;
// a member of the wrong type fails with "<where>.<key>: <what>".
class Reader {
public:
    Reader(const Json::Value& object, std::string where, std::string* error)
        : object_(object), where_(std::move(where)), error_(error) {}

    bool Fail(const std::string& key, const std::string& what) const {
        if (error_) *error_ = Place(key) + ": " + what;
        return false;
    }
    std::string Place(const std::string& key) const { return where_.empty() ? key : where_ + "." + key; }
    bool Has(const char* key) const { return object_.isMember(key); }
    const Json::Value& operator[](const char* key) const { return object_[key]; }

    bool Bool(const char* key, bool* out) const {
        if (!Has(key)) return true;
        if (!object_[key].isBool()) return Fail(key, "must be true or false");
        *out = object_[key].asBool();
        return true;
    }
    bool Text(const char* key, std::string* out) const {
        if (!Has(key)) return true;
        if (!object_[key].isString()) return Fail(key, "must be a string");
        *out = object_[key].asString();
        if (out->find('\0') != std::string::npos) return Fail(key, "must not hold a NUL character");
        return true;
    }
    bool Int(const char* key, long long* out, long long minimum, long long maximum) const {
        if (!Has(key)) return true;
        const Json::Value& value = object_[key];
        if (!value.isInt64()) return Fail(key, "must be an integer");
        long long number = value.asInt64();
        if (number < minimum || number > maximum)
            return Fail(key, "must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
        *out = number;
        return true;
    }
    bool Int(const char* key, int* out, int minimum, int maximum) const {
        long long number = *out;
        if (!Int(key, &number, minimum, maximum)) return false;
        *out = static_cast<int>(number);
        return true;
    }
    bool Number(const char* key, double* out) const {
        if (!Has(key)) return true;
        if (!object_[key].isNumeric() || object_[key].isBool()) return Fail(key, "must be a number");
        *out = object_[key].asDouble();
        return true;
    }
    // An object member: absent or an object.
    bool Object(const char* key) const {
        return !Has(key) || object_[key].isObject() || Fail(key, "must be an object");
    }
    // An array member: false when it is of another type; `*list` is the array, or
    // null when the member is absent.
    bool Array(const char* key, const Json::Value** list) const {
        *list = nullptr;
        if (!Has(key)) return true;
        if (!object_[key].isArray()) return Fail(key, "must be an array");
        *list = &object_[key];
        return true;
    }
    // An array of strings.
    bool Names(const char* key, std::vector<std::string>* out) const {
        const Json::Value* list = nullptr;
        if (!Array(key, &list)) return false;
        if (!list) return true;
        for (const auto& item : *list) {
            if (!item.isString() || item.asString().empty() || item.asString().find('\0') != std::string::npos)
                return Fail(key, "must hold only non-empty strings");
            out->push_back(item.asString());
        }
        return true;
    }

private:
    const Json::Value& object_;
    std::string where_;
    std::string* error_;
};

// A copy of `value` to keep as stored JSON: members that name a secret are left out.
Json::Value WithoutSecrets(const Json::Value& value);
// The place of an array's item: "<where>[<index>]".
std::string Item(const std::string& where, Json::ArrayIndex index);
// Sets *error (when there is one) to `text`; false.
bool Fail(std::string* error, const std::string& text);
// Every member of `object` a string, stored into `out`.
bool ReadTexts(const Json::Value& object, const std::string& where, std::map<std::string, std::string>* out,
               std::string* error);
// An "external" kind: "usb", "sata", "" and, with `allowSd`, "sd".
bool ReadExternal(const Reader& reader, const char* key, std::string* out, bool allowSd);

}  // namespace fixture
}  // namespace orve_standin
