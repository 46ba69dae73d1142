// The start that most acceptance tests share: a fresh root holding one world,
// loaded by a first list request, and the reading of a served reply.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "json_text.h"
#include "run_webapi.h"

namespace orve_accept {

// The JSON value of `text`; null when it is not JSON.
inline Json::Value Parse(const std::string& text) {
    Json::Value value;
    JsonText::FromString(text, value);
    return value;
}

// A test over the world `world` (a JSON fixture): SetUp writes it and loads it
// into the test's root through a list request, which must succeed.
class WorldTest : public ::testing::Test {
protected:
    explicit WorldTest(const char* world) : world_(world) {}

    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", world_);
        ASSERT_EQ(Reply(scratch_.Request("ORVE.Core.Share", 1, "list", {"--world", world}))["success"],
                  Json::Value(true));
    }

    // The reply of a request that orve-webapi served: it exited 0 and printed
    // one JSON value.
    static Json::Value Reply(const WebapiResult& result) {
        EXPECT_EQ(0, result.exitStatus) << Describe(result);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }

    // Whether anything stands at `systemPath` under the root.
    bool Exists(const std::string& systemPath) const {
        struct stat st;
        return stat(scratch_.RealPath(systemPath).c_str(), &st) == 0;
    }

    Scratch scratch_;

private:
    const char* world_;
};

}  // namespace orve_accept
