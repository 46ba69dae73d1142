// The JSON text helpers: what the writer prints is, byte for byte, what the JSON
// library's own compact writer prints, for every kind of value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "json_text.h"

namespace {

// The library's stream writer as the system configures it: no indentation,
// UTF-8 kept as it is.
std::string LibraryText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::ostringstream out;
    // newStreamWriter hands over ownership, so the temporary pointer frees the writer after the
    // write.
    std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(value, &out);
    return out.str();
}

// The text begins with a NUL, so the value is built from a pointer pair; a plain C string would
// end before its first character.
Json::Value EveryControlCharacter() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    return Json::Value(text.data(), text.data() + text.size());
}

TEST(JsonTextTest, WritesWhatTheLibraryWrites) {
    Json::Value nested(Json::objectValue);
    nested["b"]["z"] = Json::Value(Json::arrayValue);
    nested["b"]["a"] = Json::Value(Json::objectValue);
    nested["a"].append(1);
    nested["a"].append(Json::Value());
    nested["a"].append("x");
    // append returns the new element, so false goes into the inner array: "a" becomes
    // [1,null,"x",[false]].
    nested["a"].append(Json::Value(Json::arrayValue)).append(false);
    // Keys need the same escaping as strings, and the empty key below is a valid one.
    nested["\xe6\x97\xa5 key \"q\"\n"] = "v";
    nested[""] = 0;
    // Covers the integer limits, negative zero, doubles that are not finite, invalid UTF-8 and a
    // string whose explicit length 10 keeps the text after its NUL.
    const Json::Value cases[] = {
        Json::Value(),
        true,
        false,
        0,
        -1,
        Json::Value(std::numeric_limits<Json::Int64>::min()),
        Json::Value(std::numeric_limits<Json::Int64>::max()),
        Json::Value(std::numeric_limits<Json::UInt64>::max()),
        0.0,
        -0.0,
        1.0000009536743164,
        10240.5,
        1e300,
        3.0e-7,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        "",
        "plain text",
        "quote \" backslash \\ slash / del \x7f",
        "\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 and a lone \xff byte",
        EveryControlCharacter(),
        Json::Value(std::string("nul\0inside", 10)),
        Json::Value(Json::arrayValue),
        Json::Value(Json::objectValue),
        nested,
    };
    for (const Json::Value& value : cases) EXPECT_EQ(JsonText::ToString(value), LibraryText(value)) << LibraryText(value);
}

TEST(JsonTextTest, ParsedTextWritesBackUnchanged) {
    const std::string text =
        R"({"data":{"shares":[{"desc":"a\u0001b\tc","name":"x","quota":1.5,"n":-3}],"total":1},"success":true})";
    Json::Value value;
    ASSERT_TRUE(JsonText::FromString(text, value));
    // The reference is the library's text of the parsed value, not `text`, because the library
    // sorts keys and would put "n" before "name".
    EXPECT_EQ(JsonText::ToString(value), LibraryText(value));
    // Text after the document is refused, and the value parsed earlier is reset to null.
    EXPECT_FALSE(JsonText::FromString("{\"a\":1} x", value));
    EXPECT_TRUE(value.isNull());
}

}  // namespace
