// Parsing a JSON text and writing a value as compact JSON text.
//
// The system's JSON library reads and writes through stream builders; these two
// helpers are the one place that configures them, so every caller (module, host,
// platform) parses and prints the same way. Neither throws.
#pragma once

#include <json/json.h>

#include <memory>
#include <sstream>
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

// Writes `value` as compact JSON text on one line (no trailing newline).
inline std::string ToString(const Json::Value& value) {
    thread_local const std::unique_ptr<Json::StreamWriter> writer([] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return builder.newStreamWriter();
    }());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

}  // namespace JsonText
