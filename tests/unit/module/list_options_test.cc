// The list options read from a request: folder kinds, the mount test and the
// extra keys asked for.
#include <gtest/gtest.h>

#include "module_test_util.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// Fills the options from `params`; `*rejected` tells whether the check failed,
// seen through a later failure that keeps the stored code.
Json::Value OptionsOf(const Json::Value& params) {
    // Calls the handler's parameter step alone, without producing a listing, so a test sees the
    // options exactly as they are handed on.
    ORVE::APIRequest request("ORVE.Core.Share", "list", 1, "admin", params);
    ORVE::APIResponse response;
    ShareHandler handler(&request, &response);
    // Starts as an empty object, so a size of 0 afterwards means that the step wrote nothing, not
    // even its defaults.
    Json::Value options(Json::objectValue);
    handler.FillGetShareParam(options);
    return options;
}

struct MaskCase {
    const char* params;
    int mask;
};

// The words are combined by OR: "usb" alone is 0x2 and together with "local" gives 0x3. "all"
// yields 0xF0F on either side of "enc". An unknown word or a number inside the array falls back to
// the default mask 0x307, even next to a valid "usb", whereas a value that is neither text nor a
// filled array gives 0.
TEST(ListOptions, ShareTypeWordsGiveTheKindMask) {
    TestRoot root;
    const MaskCase cases[] = {
        {"{}", 0x307},
        {R"({"shareType": "usb"})", 0x2},
        {R"({"shareType": ["local", "usb"]})", 0x3},
        {R"({"shareType": ["cluster"]})", 0xC00},
        {R"({"shareType": ["enc", "all"]})", 0xF0F},
        {R"({"shareType": ["all", "enc"]})", 0xF0F},
        {R"({"shareType": ["def"]})", 0x307},
        {R"({"shareType": ["sata", "dec"]})", 0x204},
        {R"({"shareType": ["nonsense"]})", 0x307},
        {R"({"shareType": []})", 0},
        {R"({"shareType": 5})", 0},
        {R"({"shareType": true})", 0},
        {R"({"shareType": {"a": "usb"}})", 0},
        {R"({"shareType": [7, "usb"]})", 0x307},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        Json::Value options = OptionsOf(Parse(c.params));
        EXPECT_EQ(options["shareType"].asInt(), c.mask);
    }
}

TEST(ListOptions, MountTestAndExceptions) {
    TestRoot root;
    EXPECT_FALSE(OptionsOf(Parse("{}"))["blCheckMounted"].asBool());
    EXPECT_FALSE(OptionsOf(Parse(R"({"check_mounted": false})"))["blCheckMounted"].asBool());
    // The exceptions are handed on unchanged, including the number 3, so whoever uses the list has
    // to cope with entries that are not text.
    Json::Value options = OptionsOf(Parse(R"({"check_mounted": true, "check_mounted_exceptions": ["a", 3]})"));
    EXPECT_TRUE(options["blCheckMounted"].asBool());
    EXPECT_EQ(options["rgszCheckMountedExceptions"], Parse(R"(["a", 3])"));
    EXPECT_FALSE(OptionsOf(Parse("{}")).isMember("rgszCheckMountedExceptions"));
}

TEST(ListOptions, AdditionalWordsSetTheirFlagsExactly) {
    TestRoot root;
    Json::Value options = OptionsOf(Parse(
        R"({"additional": ["hidden", "Hidden", "snapshot_list", "is_exfat_share", "hidden", 12, {}, "bogus"]})"));
    EXPECT_TRUE(options["blHaveAdditional"].asBool());
    EXPECT_TRUE(options["blShowHidden"].asBool());
    EXPECT_TRUE(options["blSnapshotList"].asBool());
    EXPECT_TRUE(options["blExFATShare"].asBool());
    // Only the three flags asked for, the marker and the fixed keys.
    EXPECT_EQ(options.size(), 6u) << options.toStyledString();

    // The marker follows from the array being there, not from a word being recognized.
    Json::Value caseOnly = OptionsOf(Parse(R"({"additional": ["Hidden"]})"));
    EXPECT_TRUE(caseOnly["blHaveAdditional"].asBool());
    EXPECT_FALSE(caseOnly.isMember("blShowHidden"));
}

TEST(ListOptions, EncryptionSupportFollowsTheConfigurationIgnoringCase) {
    // The whole value is compared, without trimming: "yes " with a trailing blank is not a yes.
    // What was asked for (blShowEnc) and what the system supports (haveSupportEnc) are kept apart,
    // so the first stays true in all six rows.
    const struct {
        const char* value;
        bool supported;
    } cases[] = {{"yes", true}, {"YES", true}, {"Yes", true}, {"no", false}, {"", false}, {"yes ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TestRoot root;
        orve_standin::SetConf("support_share_encryption", c.value);
        Json::Value options = OptionsOf(Parse(R"({"additional": ["encryption"]})"));
        EXPECT_TRUE(options["blShowEnc"].asBool());
        EXPECT_EQ(options["haveSupportEnc"].asBool(), c.supported);
    }
}

TEST(ListOptions, UnreadableConfigurationMeansNoEncryptionSupport) {
    TestRoot root;
    // A configuration that cannot be read counts as a no and does not fail the request.
    orve_standin::ArmFault("OrveConf::Def", 0x0100);
    Json::Value options = OptionsOf(Parse(R"({"additional": ["encryption"]})"));
    EXPECT_FALSE(options["haveSupportEnc"].asBool());
}

TEST(ListOptions, AFailedCheckWritesNoOption) {
    TestRoot root;
    // One wrong type anywhere voids the whole set, including the default kind mask. The caller
    // must therefore bring its own defaults when it finds the options empty.
    const char* bad[] = {
        R"({"additional": "hidden"})",
        R"({"check_mounted": "yes"})",
        R"({"check_mounted_exceptions": "a"})",
        R"({"name": 5})",
    };
    for (const char* params : bad) {
        SCOPED_TRACE(params);
        EXPECT_EQ(OptionsOf(Parse(params)).size(), 0u);
    }
}

}  // namespace
