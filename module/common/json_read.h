// Reading request values and option objects without trusting their JSON types.
//
// The JSON library throws when a value is converted to a type it does not hold
// (a string read as a number, a member looked up in an array). Request
// parameters come from outside, so every read of one goes through these helpers:
// a value of the wrong type counts as absent. A string that holds a NUL byte is
// of the wrong type too: a name is never cut short at the NUL.
#pragma once

#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace share_json {

// The member `key` of an object, or null when `value` is no object or lacks it.
inline const Json::Value& Member(const Json::Value& value, const char* key) {
    if (!value.isObject()) return Json::Value::nullSingleton();
    const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : Json::Value::nullSingleton();
}

// A number as a 64-bit integer: integers as they are, other numbers truncated
// and clamped into range; anything else gives `def`.
inline int64_t Int64Or(const Json::Value& value, int64_t def) {
    if (value.isInt64()) return value.asInt64();
    if (value.isUInt64()) return std::numeric_limits<int64_t>::max();
    if (value.isDouble()) {
        double d = value.asDouble();
        if (std::isnan(d)) return def;
        if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    return def;
}

// True when `value` is a string without a NUL byte.
inline bool IsText(const Json::Value& value) {
    if (!value.isString()) return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return std::char_traits<char>::find(begin, static_cast<size_t>(end - begin), '\0') == nullptr;
}

// True when every element of an array (or member of an object) is a text.
inline bool AllTexts(const Json::Value& values) {
    for (const auto& value : values)
        if (!IsText(value)) return false;
    return true;
}

inline std::string StringOr(const Json::Value& value, const std::string& def) {
    return IsText(value) ? value.asString() : def;
}

inline bool BoolOr(const Json::Value& value, bool def) { return value.isBool() ? value.asBool() : def; }

// True when the option `flag` of an options object is set.
inline bool Flag(const Json::Value& options, const char* flag) { return BoolOr(Member(options, flag), false); }

}  // namespace share_json
