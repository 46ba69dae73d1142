// ORVE.Core.Share delete through orve-webapi: folders deleted with their data,
// names left out with their warnings, and platform failures armed through
// ORVE_FAULTS mapped to the error codes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
              {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824,
               "external": "usb"}],
  "orveinfo": {"userHomeEnable": "yes"},
  "shares": [{"name": "public", "volume": "/volume1"}, {"name": "docs", "volume": "/volume1"},
             {"name": "homes", "volume": "/volume1"},
             {"name": "stick", "volume": "/volumeUSB1", "external": "usb"}]
})";

Json::Value Parse(const std::string& text) {
    Json::Value value;
    JsonText::FromString(text, value);
    return value;
}

class ShareDelete : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", kWorld);
        ASSERT_EQ(Reply(scratch_.Request("ORVE.Core.Share", 1, "list", {"--world", world}))["success"],
                  Json::Value(true));
    }

    Json::Value Request(const std::string& method, const std::string& params, const Environment& env = {}) const {
        return Reply(scratch_.Request("ORVE.Core.Share", 1, method, {"--params", params}, env));
    }

    static Json::Value Reply(const WebapiResult& result) {
        EXPECT_EQ(0, result.exitStatus) << Describe(result);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }

    bool Exists(const std::string& systemPath) const {
        struct stat st;
        return stat(scratch_.RealPath(systemPath).c_str(), &st) == 0;
    }

    bool Listed(const std::string& name) const {
        const Json::Value reply = Request("get", "{\"name\": \"" + name + "\"}");
        return reply["success"].asBool();
    }

    Scratch scratch_;
};

TEST_F(ShareDelete, DeletesFoldersAndAnswersTheNamesLeftOut) {
    EXPECT_EQ(Request("delete", R"({"name": ["public", "stick", "homes"]})"),
              Parse(R"({"success": true, "data": {"warning_external": ["stick"], "warning_homes": ["homes"]}})"));
    EXPECT_FALSE(Listed("public"));
    EXPECT_FALSE(Exists("/volume1/public"));
    EXPECT_TRUE(Listed("stick"));
    EXPECT_TRUE(Listed("homes"));
    EXPECT_EQ(Request("delete", R"({"name": "docs"})"), Parse(R"({"success": true})"));
    EXPECT_EQ(Request("delete", R"({"name": []})"), Parse(R"({"success": true})"));
}

TEST_F(ShareDelete, ErrorCodes) {
    const struct {
        const char* params;
        const char* faults;
        int code;
    } cases[] = {
        {R"({"name": [1]})", "", 403},
        {R"({"name": "public\u0000x"})", "", 403},
        {R"({"names": "public"})", "", 403},
        {R"({"name": "public"})", "QARNCSzListAlloc=0x0100", 3300},
        {R"({"name": "public"})", "QARNCMResultAlloc=0x0100", 3300},
        {R"({"name": "public"})", "ORVEShareDelete=0x1000", 3300},
        {R"({"name": "stick"})", "", 3300},
        {R"({"name": "missing"})", "", 402},
        {R"({"name": ["missing", "gone"]})", "", 402},
    };
    for (const auto& c : cases) {
        Environment env;
        if (*c.faults) env.push_back({"ORVE_FAULTS", c.faults});
        EXPECT_EQ(Request("delete", c.params, env),
                  Parse("{\"success\": false, \"error\": {\"code\": " + std::to_string(c.code) + "}}"))
            << c.params << " " << c.faults;
    }
    EXPECT_TRUE(Listed("public"));
}

TEST_F(ShareDelete, LockHeldByAnEncryptionJobAnswers3328) {
    const std::string lock = scratch_.RealPath("/tmp/enc.share.lock");
    FILE* file = fopen(lock.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    const Json::Value reply = Request("delete", R"({"name": "public"})");
    EXPECT_EQ(reply["error"]["code"], Json::Value(3328)) << JsonText::ToString(reply);
    EXPECT_TRUE(Listed("public"));
}

}  // namespace
