// The feasibility report: both modes, the operations and their arguments, and
// how failures and findings combine.
#include <gtest/gtest.h>

#include "feasibility.h"
#include "module_test_util.h"
#include "orve_standin.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// A record is picked by operation, mode and name, and its result and findings vary independently
// so the tests can tell which one decides. "media" lists a finding in soft mode but answers 0, and
// "broken" lists one while answering -1. A name without a record, such as "quiet", answers 0.
const char kWorld[] = R"JSON({"feasibility": [
  {"operation": 26, "mode": "hard", "name": "media", "result": 2, "findings": ["m1", "m2"]},
  {"operation": 26, "mode": "soft", "name": "media", "result": 0, "findings": ["ignored"]},
  {"operation": 27, "mode": "soft", "name": "public", "result": 1, "findings": ["s1"]},
  {"operation": 1, "mode": "hard", "name": "public", "result": 1, "findings": ["r1"]},
  {"operation": 2, "mode": "hard", "name": "public", "result": 1, "findings": ["v1"]},
  {"operation": 0, "mode": "soft", "name": "broken", "result": -1, "findings": ["lost"]},
  {"operation": 0, "mode": "soft", "name": "odd", "result": -2, "findings": []},
  {"operation": 0, "mode": "hard", "name": "odd", "result": 1, "findings": ["h"]}
]})JSON";

TEST(CheckFeasibility, GathersHardThenSoftFindings) {
    TestRoot root{std::string(kWorld)};
    Json::Value report;
    // The hard record of "media" answers 2, yet the combined check returns 1: it reports that
    // something was found, not the raw answer.
    EXPECT_EQ(CheckFeasibility(report, FEASIBILITY_CREATE, "media", "normal", nullptr), 1);
    EXPECT_EQ(report, Parse(R"({"hard": {"media": ["m1", "m2"]}})"));

    Json::Value clone;
    // Only a soft record matches here, so the report has no "hard" member at all rather than an
    // empty one.
    EXPECT_EQ(CheckFeasibility(clone, FEASIBILITY_CLONE, "public", "copy", ""), 1);
    EXPECT_EQ(clone, Parse(R"({"soft": {"public": ["s1"]}})"));

    Json::Value none;
    EXPECT_EQ(CheckFeasibility(none, FEASIBILITY_DELETE, "quiet", nullptr, nullptr), 0);
    EXPECT_TRUE(none.isNull());

    // One report for several operations of one folder: the arrays grow.
    Json::Value warnings = Parse(R"({"own": 1})");
    // Both records are hard ones of "public", so "r1" and then "v1" land in one array, and the
    // caller's "own" member survives.
    EXPECT_EQ(CheckFeasibility(warnings, FEASIBILITY_RENAME, "public", "new", nullptr), 1);
    EXPECT_EQ(CheckFeasibility(warnings, FEASIBILITY_MOVE, "public", "/volume1", "/volume2"), 1);
    EXPECT_EQ(warnings, Parse(R"({"own": 1, "hard": {"public": ["r1", "v1"]}})"));

    const Json::Value calls = orve_standin::FeasibilityCalls();
    // Five checks ran above and each asks the hard mode, then the soft one, which makes ten calls.
    // Check k (from 0) therefore starts at index 2k: the delete at 4, the move at 8. Adding a
    // check above shifts these indexes.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0], Parse(R"({"operation": 26, "mode": 1, "args": ["media", "normal"]})"));
    EXPECT_EQ(calls[1], Parse(R"({"operation": 26, "mode": 2, "args": ["media", "normal"]})"));
    // An empty string is passed on as an argument, while a null ends the list: the create call
    // above carries two entries and the delete only the name.
    EXPECT_EQ(calls[2]["args"], Parse(R"(["public", "copy", ""])"));
    EXPECT_EQ(calls[4]["args"], Parse(R"(["quiet"])"));
    EXPECT_EQ(calls[8]["args"], Parse(R"(["public", "/volume1", "/volume2"])"));
}

TEST(CheckFeasibility, FailuresStopTheCheck) {
    TestRoot root{std::string(kWorld)};
    Json::Value report;
    // Soft -1: a failure; the hard findings stay in the report.
    orve_standin::ArmFault("ORVEFeasibilityCheck", 0x1000, 2);
    EXPECT_EQ(CheckFeasibility(report, FEASIBILITY_CREATE, "media", "normal", nullptr), -1);
    EXPECT_EQ(report, Parse(R"({"hard": {"media": ["m1", "m2"]}})"));
    orve_standin::ClearFaults();

    // A hard failure ends before the soft mode.
    orve_standin::ArmFault("ORVEFeasibilityCheck", 0x1000, 1);
    EXPECT_EQ(CheckFeasibility(report, FEASIBILITY_CREATE, "media", "normal", nullptr), -1);
    orve_standin::ClearFaults();
    // Had the check gone on to the soft mode after the hard failure, that call would be counted
    // too and the size would be 2.
    EXPECT_EQ(orve_standin::FeasibilityCalls().size(), 1u);

    // A soft answer below -1 counts as no soft findings; -1 is a failure.
    Json::Value odd;
    EXPECT_EQ(CheckFeasibility(odd, FEASIBILITY_DELETE, "odd", nullptr, nullptr), 1);
    EXPECT_EQ(odd, Parse(R"({"hard": {"odd": ["h"]}})"));
    Json::Value broken;
    EXPECT_EQ(CheckFeasibility(broken, FEASIBILITY_DELETE, "broken", nullptr, nullptr), -1);
    EXPECT_TRUE(broken.isNull());
}

TEST(RunFeasibilityCheck, RefusesUnknownOperationsAndMissingArguments) {
    TestRoot root{std::string(kWorld)};
    Json::Value report;
    EXPECT_EQ(RunFeasibilityCheck(report, 28, true, "media", nullptr, nullptr), -1);
    // Both arguments are given, so only the operation number can be the reason for the refusal.
    EXPECT_EQ(RunFeasibilityCheck(report, 3, true, "media", "x", "y"), -1);
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_MOVE, true, "media", "/volume1", nullptr), -1);
    // The second argument is present but the first is null, so an empty string does not make up
    // for a missing one.
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_CLONE, true, "media", nullptr, ""), -1);
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_CREATE, true, "media", nullptr, nullptr), -1);
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_DELETE, true, nullptr, nullptr, nullptr), -1);
    // The refusals above come before the platform is asked, so not one call is recorded.
    EXPECT_EQ(orve_standin::FeasibilityCalls().size(), 0u);
    orve_standin::ArmFault("QARNCSzListAlloc", 0x0100);
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_DELETE, true, "media", nullptr, nullptr), -1);
    orve_standin::ClearFaults();
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_SNAPSHOT_DROP, false, "media", nullptr, nullptr), 0);
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_TRANSFORM, true, "media", "encryption", nullptr), 0);
    EXPECT_TRUE(report.isNull());
}

TEST(RunFeasibilityCheck, NoFindingsWithoutAPositiveAnswer) {
    TestRoot root{std::string(kWorld)};
    Json::Value report;
    // The soft record of "media" lists a message but answers 0.
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_CREATE, false, "media", "normal", nullptr), 0);
    EXPECT_TRUE(report.isNull());
    // The record is found although the case differs, the report keeps the caller's spelling as its
    // key, and the raw answer 2 comes back instead of the 1 that CheckFeasibility gives.
    EXPECT_EQ(RunFeasibilityCheck(report, FEASIBILITY_CREATE, true, "MEDIA", "normal", nullptr), 2);
    EXPECT_EQ(report, Parse(R"({"hard": {"MEDIA": ["m1", "m2"]}})"));
}

}  // namespace
