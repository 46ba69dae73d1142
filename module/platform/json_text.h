// Parsing a JSON text and writing a value as compact JSON text.
//
// The system's JSON library reads through a stream builder, configured here once;
// writing is done here directly, in the bytes that library's compact writer gives,
// so every caller (module, host, platform) parses and prints the same way. Neither
// throws.
#pragma once

#include <json/json.h>

#include <charconv>
#include <memory>
#include <string>

namespace JsonText {

// Parses `text` into `out`. False (and `out` null) when the text is not one
// complete JSON value.
inline bool FromString(const std::string& text, Json::Value& out) {
    // One reader per thread: building a reader costs more than a short parse.
    thread_local const std::unique_ptr<Json::CharReader> reader([] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = true;
        return builder.newCharReader();
    }());
    std::string errors;
    out = Json::Value();
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &out, &errors);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) out = Json::Value();
    return ok;
}

namespace detail {

// A text as a JSON string: quotes, backslashes and the control characters
// escaped, every other byte (UTF-8 included) as it is.
inline void AppendQuoted(const char* text, const char* end, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const char* plain = text;
    for (const char* c = text; c != end; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(plain, c);
        plain = c + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
        }
    }
    out.append(plain, end);
    out += '"';
}

template <class Integer>
void AppendInteger(Integer value, std::string& out) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, written.ptr);
}

}  // namespace detail

// Appends `value` to `out` as compact JSON text, the same bytes as the
// library's stream writer configured without indentation and with UTF-8 kept
// as it is. Members are written in the value's own (sorted) order and their
// names are read in place, never copied: a reply of many thousands of objects
// is written without an allocation per key.
inline void AppendTo(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::nullValue: out += "null"; return;
        case Json::intValue: detail::AppendInteger(value.asLargestInt(), out); return;
        case Json::uintValue: detail::AppendInteger(value.asLargestUInt(), out); return;
        case Json::realValue: out += Json::valueToString(value.asDouble()); return;
        case Json::booleanValue: out += value.asBool() ? "true" : "false"; return;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end)) detail::AppendQuoted(begin, end, out);
            return;
        }
        case Json::arrayValue: {
            out += '[';
            bool first = true;
            for (const Json::Value& element : value) {
                if (!first) out += ',';
                first = false;
                AppendTo(element, out);
            }
            out += ']';
            return;
        }
        case Json::objectValue: {
            out += '{';
            bool first = true;
            const auto end = value.end();
            for (auto it = value.begin(); it != end; ++it) {
                if (!first) out += ',';
                first = false;
                const char* nameEnd = nullptr;
                const char* name = it.memberName(&nameEnd);
                detail::AppendQuoted(name, nameEnd, out);
                out += ':';
                AppendTo(*it, out);
            }
            out += '}';
            return;
        }
    }
}

// Writes `value` as compact JSON text on one line (no trailing newline).
inline std::string ToString(const Json::Value& value) {
    std::string out;
    AppendTo(value, out);
    return out;
}

}  // namespace JsonText
