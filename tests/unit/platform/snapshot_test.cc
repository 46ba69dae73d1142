// The snapshot chain, the snapshot queries, the folder snapshot configuration,
// the scheduler and retention records.
#include <gtest/gtest.h>

#include <cstring>

#include "json_text.h"
#include "orve_retention.h"
#include "orve_sched.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

const char kWorld[] = R"JSON({"shares": [
  {"name": "snaps", "volume": "/volume1", "snapconf": {"last_restore": "GMT+00-2026.01.03-00.00.00"},
   "snapshots": [{"name": "GMT+00-2026.01.03-00.00.00", "attrs": {"snap_size": "3", "lock": "true"}},
                 {"name": "GMT+00-2026.01.01-00.00.00", "attrs": {"snap_size": "1", "schedule_snapshot": "true"}},
                 {"name": "GMT+00-2026.01.04-00.00.00", "hide": true, "attrs": {"snap_size": "4"}},
                 {"name": "GMT+00-2026.01.02-00.00.00", "attrs": {"snap_size": "2", "desc": "x"}}]},
  {"name": "empty", "volume": "/volume1"}]})JSON";

// Records each call of a module selector; refuses the names in `refuse`.
struct Seen {
    std::vector<std::string> calls;
    std::vector<std::string> sizes;
    std::string refuse;
};

// Answers 1 to keep a snapshot and 0 to drop it. The call is recorded before the decision, so a
// refused name still appears in calls.
int Collect(const char* name, PQARNSZHASH attrs, void* arg) {
    auto* seen = static_cast<Seen*>(arg);
    seen->calls.push_back(name);
    const char* size = QARNCSzHashGetValue(attrs, "snap_size");
    // A missing attribute is recorded as an empty text, which keeps sizes parallel to calls.
    seen->sizes.push_back(size ? size : "");
    return seen->refuse != name;
}

class Snapshots : public ::testing::Test {
protected:
    Snapshots() : root(std::string(kWorld)) {}
    void SetUp() override {
        ASSERT_EQ(ORVEShareGet("snaps", &share), 0);
        // There is room for one name only, while the listings add up to four; the list is passed
        // by address so that the library can replace it when it grows.
        list = QARNCSzListAlloc(1);
    }
    void TearDown() override {
        // Tests that add no selector get here with the chain still null.
        ORVEShareSnapEnumFree(chain);
        QARNCSzListFree(list);
        ORVEShareFree(share);
    }
    // Reads what the test's own ORVEShareSnapList call left in list; it does not query the
    // library.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (int i = 0; i < list->nItem; ++i) names.push_back(QARNCSzListGet(list, i));
        return names;
    }
    orve_test::TestRoot root;
    PORVESHARE share = nullptr;
    PQARNSZLIST list = nullptr;
    PORVESNAP_CHAIN chain = nullptr;
};

TEST_F(Snapshots, LibrarySelectorsFilterBeforeModuleSelectorsInNameOrder) {
    Seen first, second;
    char visible[] = "hide==false";
    second.refuse = "GMT+00-2026.01.02-00.00.00";
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, Collect, &first), 0);  // added before the attribute selector
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapAttrSelector, visible), 0);
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, Collect, &second), 0);
    // Three snapshots are visible and second refuses one of them, which leaves two.
    ASSERT_EQ(ORVEShareSnapList(share, &list, chain), 2);

    std::vector<std::string> visibleNames = {"GMT+00-2026.01.01-00.00.00", "GMT+00-2026.01.02-00.00.00",
                                             "GMT+00-2026.01.03-00.00.00"};
    // first was added before the attribute selector and still did not see the hidden .04, so the
    // order of adding does not decide between library and module selectors.
    EXPECT_EQ(first.calls, visibleNames);
    EXPECT_EQ(first.sizes, (std::vector<std::string>{"1", "2", "3"}));
    // second saw all three, including the one it refused.
    EXPECT_EQ(second.calls, visibleNames);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"GMT+00-2026.01.01-00.00.00", "GMT+00-2026.01.03-00.00.00"}));
}

TEST_F(Snapshots, ARefusalStopsTheChainForThatSnapshot) {
    Seen first, second;
    first.refuse = "GMT+00-2026.01.01-00.00.00";
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, Collect, &first), 0);
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, Collect, &second), 0);
    ASSERT_EQ(ORVEShareSnapList(share, &list, chain), 3);
    // No library selector is in this chain, so first sees the hidden snapshot too: four calls. Its
    // refusal of .01 keeps that name from second, hence three.
    EXPECT_EQ(first.calls.size(), 4u);
    EXPECT_EQ(second.calls.size(), 3u);
    EXPECT_EQ(Listed().size(), 3u);
}

struct AttrCase {
    // An attribute name, then == or !=, then the text to compare with, which may be empty.
    const char* expression;
    std::vector<std::string> listed;  // dates of the listed snapshots
};

class AttrSelector : public Snapshots, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(AttrSelector, ComparesAttributeTexts) {
    std::string expression = GetParam().expression;
    ASSERT_EQ(ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapAttrSelector, &expression[0]), 0);
    ASSERT_EQ(ORVEShareSnapList(share, &list, chain), static_cast<int>(GetParam().listed.size()));
    std::vector<std::string> dates;
    // In "GMT+00-2026.01.03-00.00.00" the day starts at position 15, which gives "03".
    for (const auto& name : Listed()) dates.push_back(name.substr(15, 2));
    EXPECT_EQ(dates, GetParam().listed) << GetParam().expression;
}

// "hide" compares as "false" for the three snapshots whose records do not mention it, whereas
// other missing attributes compare as an empty text. An expression without an operator lists
// nothing, and the listing itself still succeeds with 0.
INSTANTIATE_TEST_SUITE_P(Table, AttrSelector,
                         ::testing::Values(AttrCase{"hide==false", {"01", "02", "03"}}, AttrCase{"hide!=false", {"04"}},
                                           AttrCase{"hide==true", {"04"}}, AttrCase{"lock==true", {"03"}},
                                           AttrCase{"schedule_snapshot==", {"02", "03", "04"}},  // missing is ""
                                           AttrCase{"desc!=", {"02"}}, AttrCase{"snap_size==2", {"02"}},
                                           AttrCase{"no operator", {}}));

TEST_F(Snapshots, ListWithoutChainTakesAll) {
    // Without a chain the hidden snapshot is listed as well; hiding takes effect only through a
    // selector.
    ASSERT_EQ(ORVEShareSnapList(share, &list, nullptr), 4);
    EXPECT_EQ(Listed().size(), 4u);
}

TEST_F(Snapshots, LatestCountActionsAndConfiguration) {
    char buf[64];
    // The answer is the length of the name without its terminator: 26 characters.
    EXPECT_EQ(ORVEShareSnapGetLatest(share, buf, sizeof(buf)), 26);
    EXPECT_STREQ(buf, "GMT+00-2026.01.03-00.00.00");  // .04 is hidden
    // A buffer too small for the name is an error here, whereas ORVEShareSnapConfGet below
    // shortens its value to fit.
    EXPECT_LT(ORVEShareSnapGetLatest(share, buf, 10), 0);
    int count = 0;
    EXPECT_EQ(ORVEShareSnapGetSnapCount(share, &count, 0), 0);
    EXPECT_EQ(count, 4);

    EXPECT_EQ(ORVEShareSnapConfGet("SNAPS", "last_restore", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "GMT+00-2026.01.03-00.00.00");
    // Seven bytes hold six characters and the terminator, so "GMT+00" is left, and the answer is
    // still 1.
    EXPECT_EQ(ORVEShareSnapConfGet("snaps", "last_restore", buf, 7), 1);
    EXPECT_STREQ(buf, "GMT+00");
    // 0 means that the folder exists but the key is not set; -1 on the next call means that there
    // is no such folder.
    EXPECT_EQ(ORVEShareSnapConfGet("snaps", "schedule_task_id", buf, sizeof(buf)), 0);
    EXPECT_EQ(ORVEShareSnapConfGet("nothere", "last_restore", buf, sizeof(buf)), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1400);

    PORVESHARE empty = nullptr;
    ASSERT_EQ(ORVEShareGet("empty", &empty), 0);
    EXPECT_EQ(ORVEShareSnapGetLatest(empty, buf, sizeof(buf)), 0);
    EXPECT_EQ(ORVEShareSnapGetSnapCount(empty, &count, 0), 0);
    EXPECT_EQ(count, 0);
    ORVEShareFree(empty);
}

TEST_F(Snapshots, MissingFolderFailsTheListing) {
    // Built by hand with nothing but a name, because ORVEShareGet could not load a folder that
    // does not exist. It lives on the stack and is not passed to ORVEShareFree.
    ORVESHARE gone{};
    char name[] = "gone";
    gone.szName = name;
    EXPECT_LT(ORVEShareSnapList(&gone, &list, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
}

TEST(Retention, NoPolicyGivesADisabledEmptyOne) {
    orve_test::TestRoot root;
    ORVERETENTION_POLICY policy;
    // Filled with a non-zero pattern first, so that a field the call left untouched would show up
    // in the comparison with a zeroed policy.
    memset(&policy, 0x7F, sizeof(policy));
    ASSERT_EQ(ORVERETENTIONGetPolicyInfo("Share#", "public", &policy, 0), 0);
    ORVERETENTION_POLICY zero{};
    EXPECT_EQ(memcmp(&policy, &zero, sizeof(zero)), 0);
    char* text = nullptr;
    ASSERT_EQ(ORVERETENTIONPolicyToJsonStr("Share#", "public", &policy, &text), 0);
    Json::Value json;
    ASSERT_TRUE(JsonText::FromString(text, json));
    EXPECT_EQ(json["enabled"], false);
    EXPECT_EQ(json["keep_latest"], 0);
    QARNCStrPut(text);
}

TEST(Sched, MissingTaskDoesNotLoadAndLeavesTheRecord) {
    orve_test::TestRoot root;
    PORVESCHEDTASK task = ORVESchedTaskAlloc();
    ASSERT_NE(task, nullptr);
    // The state is set before the failing load, so reading 1 afterwards shows that the load did
    // not reset the task.
    ASSERT_EQ(ORVESchedCTaskSetState(task, 1), 0);
    EXPECT_NE(ORVESchedTaskLoad(999, task), 0);
    int enabled = 0;
    ASSERT_EQ(ORVESchedCTaskIsEnabled(&enabled, task), 0);
    EXPECT_EQ(enabled, 1);
    ORVESchedTaskFree(task);
    // Freeing a null task has to be harmless.
    ORVESchedTaskFree(nullptr);
}

TEST(Sched, DisabledScheduleIsStoredAsDisabled) {
    orve_test::TestRoot root(std::string(R"({"shares": [{"name": "s", "volume": "/volume1",
        "schedule": {"enabled": false, "schedule": {"week_day": "0,1"}}}]})"));
    char id[16];
    // The folder's configuration holds the id of its task as text, which is how the test finds the
    // task to load.
    ASSERT_EQ(ORVEShareSnapConfGet("s", "schedule_task_id", id, sizeof(id)), 1);
    PORVESCHEDTASK task = ORVESchedTaskAlloc();
    ASSERT_EQ(ORVESchedTaskLoad(atoi(id), task), 0);
    // Starts as 1, so the check fails if the call does not write the value.
    int enabled = 1;
    ASSERT_EQ(ORVESchedCTaskIsEnabled(&enabled, task), 0);
    EXPECT_EQ(enabled, 0);
    Json::Value out;
    ASSERT_TRUE(ORVESchedTaskConvertToJson_Schedule(task, out));
    // A disabled schedule still keeps its days.
    EXPECT_EQ(out["schedule"]["week_day"], "0,1");
    ORVESchedTaskFree(task);
}

// A walk over many folders answers each folder's snapshot configuration and
// retention policy as the single calls do, also after a write made during the
// walk, for a name written in other letter case, and for folders other than the
// one being walked.
struct WalkCheck {
    // Also serves as the number of the folder being walked, which holds only while the walk goes
    // in name order.
    int seen = 0;
    int wrong = 0;
};

// Adding 100 keeps the number at three digits, from walk100 to walk219, so that name order and
// number order are the same.
std::string WalkFolder(int i) { return "walk" + std::to_string(100 + i); }

int CheckWalkedFolder(PORVESHARE share, void* arg) {
    auto& check = *static_cast<WalkCheck*>(arg);
    const int i = check.seen++;
    // Folder 75 is changed five steps before the walk reaches it. It had no last_restore at first,
    // as 75 is divisible by 3, so a value remembered from before the write would be noticed.
    if (i == 70 && ORVEShareSnapConfSet(WalkFolder(75).c_str(), "last_restore", "changed") != 0) ++check.wrong;
    std::string upper = share->szName;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    char value[64] = {0};
    const int got = ORVEShareSnapConfGet(upper.c_str(), "last_restore", value, sizeof(value));
    // Folder 75 must show the new value, other multiples of 3 have none, and the rest have their
    // own number: folder 4 gives "r4".
    const std::string expected = i == 75 ? "changed" : i % 3 == 0 ? "" : "r" + std::to_string(i);
    if (got != (expected.empty() ? 0 : 1) || expected != value) ++check.wrong;
    if (ORVEShareSnapConfGet(share->szName, "absent", value, sizeof(value)) != 0) ++check.wrong;
    ORVERETENTION_POLICY policy;
    // Even folders have an enabled policy that keeps as many daily copies as their number, so
    // folder 0 is enabled with 0. Odd folders have no policy and must read as disabled and zero,
    // not as the policy of the folder before.
    if (ORVERETENTIONGetPolicyInfo("Share#", share->szName, &policy, 0) != 0 ||
        policy.keepDaily != (i % 2 == 0 ? i : 0) || policy.blEnabled != (i % 2 == 0 ? 1 : 0))
        ++check.wrong;
    // Another folder, and one that does not exist.
    if (ORVEShareSnapConfGet(WalkFolder(1).c_str(), "last_restore", value, sizeof(value)) != 1 ||
        strcmp(value, "r1") != 0)
        ++check.wrong;
    if (ORVEShareSnapConfGet("no-such-folder", "last_restore", value, sizeof(value)) != -1 ||
        QARNCErrGet() != 0x1400)
        ++check.wrong;
    // Returning 1 keeps the walk going; the final count of 120 depends on it.
    return 1;
}

TEST(SnapshotConfiguration, AWalkReadsWhatTheSingleCallsRead) {
    Json::Value world;
    for (int i = 0; i < 120; ++i) {
        Json::Value& share = world["shares"].append(Json::Value(Json::objectValue));
        share["name"] = WalkFolder(i);
        share["volume"] = "/volume1";
        if (i % 3 != 0) share["snapconf"]["last_restore"] = "r" + std::to_string(i);
        if (i % 2 == 0) {
            share["retention"]["enabled"] = true;
            share["retention"]["keep_daily"] = i;
        }
    }
    orve_test::TestRoot root(world);
    WalkCheck check;
    PQARNSZLIST names = QARNCSzListAlloc(512);
    ORVESHARE_ENUM_FILTER filter = {CheckWalkedFolder, &check};
    ASSERT_EQ(QARNShareEnum(&names, &filter), 120);
    QARNCSzListFree(names);
    // Checked on its own because wrong would also stay 0 if the callback had never been called.
    EXPECT_EQ(check.seen, 120);
    EXPECT_EQ(check.wrong, 0);
}

}  // namespace
