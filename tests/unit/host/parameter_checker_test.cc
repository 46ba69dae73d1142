// ParameterChecker against a table of type codes, values and rule shapes.
#include <gtest/gtest.h>

#include "json_text.h"
#include "webapi.h"

namespace {

// A parse failure is recorded with EXPECT, since gtest's ASSERT macros need a function that
// returns void. The caller then goes on with whatever the value holds, so the printed text is the
// clue to a bad table row.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(JsonText::FromString(text, value)) << text;
    return value;
}

// One parameter "p" with `value` (JSON text) against {"type": code}.
struct TypeCase {
    // Written into the rule's "type", while the parameter itself keeps the name "p" throughout the
    // table.
    int code;
    // Kept as JSON text so that the table stays plain constant data and a failure message can
    // print the value just as the row spells it.
    const char* value;
    bool fits;
};

// For code 1 the number counts and not its spelling: 3.0 fits and 3.5 does not, and the largest
// unsigned 64-bit value fits while 1e30 is refused. Codes 12 and 13 differ at the edges. Code 12
// takes a lone object or a filled array of objects but no empty array; code 13 takes an empty
// array but no lone object. One element that is not an object, as in [{},1], spoils the whole
// array for both.
const TypeCase kTypeCases[] = {
    {1, "0", true},
    {1, "-42", true},
    {1, "9223372036854775807", true},
    {1, "18446744073709551615", true},
    {1, "3.0", true},
    {1, "3.5", false},
    {1, "1e30", false},
    {1, "true", false},
    {1, "\"3\"", false},
    {1, "null", false},
    {1, "[1]", false},
    {4, "\"media\"", true},
    {4, "\"\"", true},
    {4, "3", false},
    {4, "[\"a\"]", false},
    {4, "null", false},
    {5, "true", true},
    {5, "false", true},
    {5, "0", false},
    {5, "\"true\"", false},
    {7, "{}", true},
    {7, "{\"a\":1}", true},
    {7, "[]", false},
    {7, "null", false},
    {8, "[]", true},
    {8, "[1,\"a\"]", true},
    {8, "{}", false},
    {8, "\"a\"", false},
    {9, "\"a\"", true},
    {9, "[\"a\",\"b\"]", true},
    {9, "[]", true},
    {9, "{}", false},
    {9, "1", false},
    {12, "[{}]", true},
    {12, "[{\"name\":\"a\"},{\"name\":\"b\"}]", true},
    {12, "[]", false},
    {12, "[{},1]", false},
    {12, "[\"a\"]", false},
    {12, "{}", true},
    {12, "{\"name\":\"a\"}", true},
    {12, "\"a\"", false},
    {13, "[]", true},
    {13, "[{},{}]", true},
    {13, "[{},[]]", false},
    {13, "{}", false},
    {13, "\"a\"", false},
};

// Each row runs twice, with "necessary" true and then false. The parameter is present both times,
// so the expected answer must not change with that flag.
TEST(ParameterCheckerTest, TypeCodesAgainstValues) {
    for (const TypeCase& c : kTypeCases) {
        Json::Value params(Json::objectValue);
        params["p"] = Parse(c.value);
        ORVE::APIRequest request("A", "m", 1, "admin", params);
        Json::Value rules;
        rules["field"]["p"]["type"] = c.code;
        rules["field"]["p"]["necessary"] = true;
        EXPECT_EQ(ParameterChecker::check(&request, rules), c.fits) << "type " << c.code << " value " << c.value;
        rules["field"]["p"]["necessary"] = false;
        EXPECT_EQ(ParameterChecker::check(&request, rules), c.fits) << "type " << c.code << " value " << c.value;
    }
}

// A request and a rule object, both as JSON text.
struct RuleCase {
    const char* params;
    const char* rules;
    bool fits;
};

// The last row shows that a rule is judged before the parameter is looked for: "name" is absent
// and not necessary, yet type 99 still fails the check. The same holds for the row whose
// "necessary" is the text "no". An empty "field" object passes, whereas a missing "field" or one
// that is an array fails.
const RuleCase kRuleCases[] = {
    // necessary and absent
    {R"({})", R"({"field":{"name":{"type":4,"necessary":true}}})", false},
    {R"({})", R"({"field":{"name":{"type":4,"necessary":false}}})", true},
    {R"({})", R"({"field":{"name":{"type":4}}})", true},
    {R"({"name":"a"})", R"({"field":{"name":{"type":4,"necessary":true},"vol":{"type":4,"necessary":true}}})",
     false},
    {R"({"name":"a","vol":"/volume1"})",
     R"({"field":{"name":{"type":4,"necessary":true},"vol":{"type":4,"necessary":true}}})", true},
    // a present parameter is checked even when not necessary
    {R"({"hidden":"yes"})", R"({"field":{"hidden":{"type":5,"necessary":false}}})", false},
    {R"({"name":"a","extra":1})", R"({"field":{"name":{"type":4,"necessary":true}}})", true},
    {R"({"name":"a"})", R"({"field":{}})", true},
    // malformed rules
    {R"({"name":"a"})", R"({})", false},
    {R"({"name":"a"})", R"({"field":[]})", false},
    {R"({"name":"a"})", R"([])", false},
    {R"({"name":"a"})", R"(null)", false},
    {R"({"name":"a"})", R"({"field":{"name":4}})", false},
    {R"({"name":"a"})", R"({"field":{"name":{"necessary":true}}})", false},
    {R"({"name":"a"})", R"({"field":{"name":{"type":"4","necessary":true}}})", false},
    {R"({"name":"a"})", R"({"field":{"name":{"type":4,"necessary":"yes"}}})", false},
    {R"({})", R"({"field":{"name":{"type":4,"necessary":"no"}}})", false},
    {R"({"name":"a"})", R"({"field":{"name":{"type":2,"necessary":true}}})", false},
    {R"({"name":"a"})", R"({"field":{"name":{"type":99,"necessary":false}}})", false},
    {R"({})", R"({"field":{"name":{"type":99,"necessary":false}}})", false},
};

TEST(ParameterCheckerTest, NecessaryAbsentAndMalformedRules) {
    for (const RuleCase& c : kRuleCases) {
        ORVE::APIRequest request("A", "m", 1, "admin", Parse(c.params));
        // Both JSON texts go into the message because the rows share this one expectation and
        // could not be told apart by its position.
        EXPECT_EQ(ParameterChecker::check(&request, Parse(c.rules)), c.fits) << c.params << " against " << c.rules;
    }
}

TEST(ParameterCheckerTest, NoRequestFails) {
    // The rules used here pass for a real request in the table above, so the refusal can come from
    // nothing but the null pointer.
    EXPECT_FALSE(ParameterChecker::check(nullptr, Parse(R"({"field":{}})")));
}

}  // namespace
