// How the command-line host answers for each way a method can end, seen through
// a probe module loaded in place of the shared-folder module.
#include <gtest/gtest.h>

#include "run_webapi.h"

namespace {

using orve_accept::Scratch;
using orve_accept::WebapiResult;

WebapiResult Probe(const Scratch& scratch, const std::string& method, const std::vector<std::string>& args = {}) {
    return scratch.Request("Probe", 1, method, args, {{"ORVE_MODULE", ORVE_PROBE_MODULE_PATH}});
}

TEST(HostReply, AnExceptionIsAnsweredAsAnErrorAndTheToolSurvives) {
    Scratch scratch;
    WebapiResult result = Probe(scratch, "throws");
    EXPECT_EQ(result.exitStatus, 0) << orve_accept::Describe(result);
    EXPECT_FALSE(result.reply["success"].asBool());
    EXPECT_EQ(result.reply["error"]["code"].asInt(), 100);
}

TEST(HostReply, AMethodThatAnswersNothingGetsTheDefaultReply) {
    Scratch scratch;
    WebapiResult result = Probe(scratch, "silent");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "{\"success\":true}\n");
}

TEST(HostReply, AFormErrorIsReportedWithTheErrorReply) {
    Scratch scratch;
    WebapiResult result = Probe(scratch, "form_error");
    EXPECT_EQ(result.reply["error"]["code"].asInt(), 3328);
    EXPECT_EQ(result.reply["error"]["errors"]["section"].asString(), "common");
    EXPECT_EQ(result.reply["error"]["errors"]["key"].asString(), "error_apply_occupied");
}

TEST(HostReply, AMethodThatWritesItsOwnOutputGetsNoReplyAdded) {
    Scratch scratch;
    WebapiResult result = Probe(scratch, "own_output");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Content-Type: text/plain\r\n\r\nprobe body");
}

TEST(HostReply, AnUploadReachesTheMethodAsASystemPathUnderTheRoot) {
    Scratch scratch;
    const std::string file = scratch.WriteLocalFile("key.bin", "key file bytes");
    WebapiResult result = Probe(scratch, "echo", {"--upload", "keyfile=" + file, "other=1"});
    ASSERT_TRUE(result.reply["success"].asBool()) << orve_accept::Describe(result);
    const std::string path = result.reply["data"]["keyfile"].asString();
    EXPECT_EQ(path.rfind("/tmp/webapi-upload/", 0), 0u) << path;
    EXPECT_EQ(result.reply["data"]["other"].asInt(), 1);
}

}  // namespace
