// The request and reply of one call, and the form error of a request.
#include <gtest/gtest.h>

#include <vector>

#include "json_text.h"
#include "webapi.h"

namespace {

// Bad JSON marks the test as failed but does not stop it; the text is printed to identify the
// literal.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(JsonText::FromString(text, value)) << text;
    return value;
}

// Only the parameters vary. The class, method, version and user are fixed here, and the getters in
// the first test are compared with these same values.
ORVE::APIRequest MakeRequest(const std::string& params) {
    return ORVE::APIRequest("ORVE.Core.Share", "get", 1, "admin", Parse(params));
}

TEST(APIRequestTest, GivesParametersAndDefaults) {
    ORVE::APIRequest request = MakeRequest(R"({"name":"media","additional":["hidden"],"zero":0})");
    EXPECT_EQ(request.GetParam("name", Json::Value()).asString(), "media");
    // A stored 0 wins over the default 7: the default stands in for an absent parameter, not for
    // one that is zero or empty.
    EXPECT_EQ(request.GetParam("zero", 7).asInt(), 0);
    EXPECT_EQ(request.GetParam("absent", "dflt").asString(), "dflt");
    EXPECT_TRUE(request.HasParam("additional"));
    EXPECT_FALSE(request.HasParam("absent"));
    EXPECT_EQ(request.GetAPIClass(), "ORVE.Core.Share");
    EXPECT_EQ(request.GetAPIMethod(), "get");
    EXPECT_EQ(request.GetAPIVersion(), 1);
    EXPECT_EQ(request.GetLoginUserName(), "admin");
}

TEST(APIRequestTest, EmptyNameGivesEveryParameter) {
    ORVE::APIRequest request = MakeRequest(R"({"name":"media","schedule":{"hour":3}})");
    Json::Value all = request.GetParam("", Json::Value());
    EXPECT_EQ(all, Parse(R"({"name":"media","schedule":{"hour":3}})"));
    ORVE::APIRequest none("A", "m", 1, "admin", Json::Value());
    // A request built with null parameters still gives an object here, so a caller can look up
    // names in the result without testing for null first.
    EXPECT_TRUE(none.GetParam("", Json::Value()).isObject());
    EXPECT_FALSE(none.HasParam("name"));
}

TEST(APIResponseTest, NullBeforeAnyAnswer) {
    ORVE::APIResponse response;
    EXPECT_TRUE(response.GetBody().isNull());
    EXPECT_FALSE(response.HasAnswer());
    // Output is enabled from the start and is switched separately from the answer: turning it off
    // needs no body.
    EXPECT_TRUE(response.IsOutputEnabled());
    response.SetEnableOutput(false);
    EXPECT_FALSE(response.IsOutputEnabled());
}

// Each call replaces the whole body. The "data" of the second success is gone once the error is
// set, and "errors" appears only when a detail is passed. The texts can be compared directly
// because jsoncpp keeps object keys sorted, so "data" and "error" always come before "success".
TEST(APIResponseTest, BodiesOfSuccessAndError) {
    ORVE::APIResponse response;
    response.SetSuccess();
    EXPECT_EQ(JsonText::ToString(response.GetBody()), R"({"success":true})");
    response.SetSuccess(Parse(R"({"shares":[]})"));
    EXPECT_EQ(JsonText::ToString(response.GetBody()), R"({"data":{"shares":[]},"success":true})");
    response.SetError(3328);
    EXPECT_EQ(JsonText::ToString(response.GetBody()), R"({"error":{"code":3328},"success":false})");
    response.SetError(403, Parse(R"({"name":"x"})"));
    EXPECT_EQ(JsonText::ToString(response.GetBody()),
              R"({"error":{"code":403,"errors":{"name":"x"}},"success":false})");
    EXPECT_TRUE(response.HasAnswer());
}

TEST(APIResponseTest, ListenerHearsEveryAnswer) {
    ORVE::APIResponse response;
    std::vector<Json::Value> heard;
    // The listener refers to the local vector, so no answer may be set after that vector is gone.
    response.SetAnswerListener([&heard](const Json::Value& body) { heard.push_back(body); });
    response.SetSuccess(Parse(R"({"progress":1})"));
    response.SetError(3301);
    // Two answers give two calls in order: an earlier answer is heard when it is set, although the
    // later one replaces it in the response.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0]["data"]["progress"].asInt(), 1);
    EXPECT_EQ(heard[1]["error"]["code"].asInt(), 3301);
    EXPECT_EQ(heard[1], response.GetBody());
}



TEST(APIResponseTest, MovedDataAndTakenBody) {
    ORVE::APIResponse response;
    Json::Value data = Parse(R"({"shares":[{"name":"a"}],"total":1})");
    response.SetSuccess(std::move(data));
    EXPECT_EQ(JsonText::ToString(response.GetBody()), R"({"data":{"shares":[{"name":"a"}],"total":1},"success":true})");
    // Null data counts as no data, so the reply has no "data" key and equals that of the call
    // without an argument.
    response.SetSuccess(Json::Value());
    EXPECT_EQ(JsonText::ToString(response.GetBody()), R"({"success":true})");
    response.SetError(3300);
    // Taking the body hands it over and puts the response back to the state before any answer, so
    // GetBody must not be relied on afterwards.
    const Json::Value taken = response.TakeBody();
    EXPECT_EQ(JsonText::ToString(taken), R"({"error":{"code":3300},"success":false})");
    EXPECT_FALSE(response.HasAnswer());
    EXPECT_TRUE(response.GetBody().isNull());
}
}  // namespace
