// Service control, the feasibility check, the event log and result sets of the
// stand-in platform: what they answer from the world and what they record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "orve_feasibility.h"
#include "orve_log.h"
#include "orve_service.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

const char kWorld[] = R"JSON({
  "services": {
    "mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["media", "Photo"]},
    "backupd": {"enabled": false, "controllable": true, "display": "Backup", "uses": ["MEDIA"]},
    "indexd": {"enabled": true, "controllable": false, "uses": ["media"]},
    "rsyncd": {"enabled": true}
  },
  "feasibility": [
    {"operation": 26, "mode": "hard", "name": "media", "result": 2, "findings": ["m1", "m2"]},
    {"operation": 26, "mode": "soft", "name": "media", "result": 0, "findings": ["ignored"]},
    {"operation": 0, "mode": "hard", "name": "broken", "result": -1, "findings": ["b1", "b2"]}
  ]
})JSON";

std::vector<std::string> Items(PQARNSZLIST list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->nItem; ++i) items.push_back(QARNCSzListGet(list, i));
    return items;
}

TEST(Services, ReverseTraversalFindsTheServicesOfAFolderInIdOrder) {
    TestRoot root{std::string(kWorld)};
    PQARNSZLIST list = QARNCSzListAlloc(4);
    ASSERT_EQ(ORVEServiceResourceReverseTraversal("Media", 2, &list), 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"backupd", "indexd", "mediad"}));
    QARNCSzListFree(list);
    list = QARNCSzListAlloc(4);
    EXPECT_EQ(ORVEServiceResourceReverseTraversal("media", 1, &list), -1);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    QARNCSzListFree(list);
}

TEST(Services, FlagsAndDisplayNames) {
    TestRoot root{std::string(kWorld)};
    struct Row {
        const char* service;
        int controllable, enabled;
        const char* display;  // null: the lookup fails
    };
    const Row rows[] = {{"mediad", 1, 1, "Media Server"},
                        {"backupd", 1, 0, "Backup"},
                        {"indexd", 0, 1, "indexd"},
                        {"unknown", 0, 0, nullptr}};
    for (const auto& row : rows) {
        EXPECT_EQ(ORVEServiceIsUserControllable(row.service), row.controllable) << row.service;
        EXPECT_EQ(QARNServiceIsEnabled(row.service), row.enabled) << row.service;
        char buf[512];
        const int rc = QARNServicecfgDisplayNameGet(row.service, buf, sizeof(buf));
        if (row.display) {
            EXPECT_EQ(rc, static_cast<int>(strlen(row.display))) << row.service;
            EXPECT_STREQ(buf, row.display);
        } else {
            EXPECT_LT(rc, 0) << row.service;
        }
    }
    char small[4];
    EXPECT_LT(QARNServicecfgDisplayNameGet("mediad", small, sizeof(small)), 0);
}

TEST(Services, PausesLastUntilResumedOrTheirProcessEnds) {
    TestRoot root;
    ASSERT_EQ(QARNServicePauseByReason("orveindexd", "share-update"), 0);
    ASSERT_EQ(QARNServicePauseByReason("orveindexd", "share-update"), 0);  // once per process
    ASSERT_EQ(ORVEServiceTypeReload(8), 0);
    Json::Value pauses = orve_standin::ServicePauses();
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0]["service"], "orveindexd");
    EXPECT_EQ(pauses[0]["reason"], "share-update");

    // A child pauses another service and ends without resuming it: the pause lapses.
    pid_t child = fork();
    if (child == 0) _exit(QARNServicePauseByReason("orvemkthumbd", "share-update") == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(orve_standin::ServicePauses().size(), 1u);

    ASSERT_EQ(QARNServiceResumeByReason("orveindexd", "other"), 0);
    EXPECT_EQ(orve_standin::ServicePauses().size(), 1u);
    ASSERT_EQ(QARNServiceResumeByReason("orveindexd", "share-update"), 0);
    EXPECT_EQ(orve_standin::ServicePauses().size(), 0u);
    // One reload asked for, one made when the child's pause lapsed.
    EXPECT_EQ(orve_standin::ServiceReloads(8), 2);
    EXPECT_EQ(orve_standin::ServiceReloads(1), 0);
}

TEST(Feasibility, AnswersFromTheWorldAndRecordsEveryCall) {
    TestRoot root{std::string(kWorld)};
    struct Row {
        int type, mode;
        const char* name;
        int result;
        std::vector<std::string> findings;
    };
    const Row rows[] = {{26, 1, "MEDIA", 2, {"m1", "m2"}},
                        {26, 2, "media", 0, {"ignored"}},  // the list may hold messages of a 0 answer
                        {27, 1, "media", 0, {}},
                        {0, 1, "broken", -1, {"b1", "b2"}}};  // a negative result keeps its findings
    for (const auto& row : rows) {
        PQARNSZLIST list = QARNCSzListAlloc(2);
        EXPECT_EQ(ORVEFeasibilityCheck(row.type, row.mode, &list, row.name, "normal", nullptr), row.result)
            << row.type << "/" << row.mode;
        EXPECT_EQ(Items(list), row.findings);
        if (row.result < 0) {
            EXPECT_EQ(QARNCErrGet(), 0x0D00);
        }
        QARNCSzListFree(list);
    }
    const Json::Value calls = orve_standin::FeasibilityCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(JsonText::ToString(calls[0]), R"({"args":["MEDIA","normal"],"mode":1,"operation":26})");
    PQARNSZLIST list = QARNCSzListAlloc(2);
    EXPECT_EQ(ORVEFeasibilityCheck(26, 3, &list, "media", nullptr), -1);
    QARNCSzListFree(list);
}

TEST(EventLog, KeepsEntriesInOrderWithTheirNullTexts) {
    TestRoot root;
    ASSERT_EQ(ORVELogSet1(9, 1, 0x13C00009, "copy", "public", nullptr, nullptr), 0);
    ASSERT_EQ(ORVELogSet1(9, 3, 0x13C00006, "public", "snap", "held", nullptr), 0);
    const Json::Value log = orve_standin::EventLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(JsonText::ToString(log[0]),
              R"({"event":331350025,"level":1,"log":9,"texts":["copy","public",null,null]})");
    EXPECT_EQ(log[1]["texts"][2], "held");
}

TEST(ResultSet, AnswersPerIndexAndRefusesOthers) {
    TestRoot root;
    PQARNCMRESULT result = QARNCMResultAlloc();
    ASSERT_NE(result, nullptr);
    int error = -1;
    EXPECT_LT(QARNCMResultGetCoreErrorByIndex(result, 0, &error), 0);
    QARNCMResultFree(result);
    // A release whose fault point fires still releases.
    orve_standin::ArmFault("QARNCMResultFree", 0x4200);
    QARNCMResultFree(QARNCMResultAlloc());
    EXPECT_EQ(QARNCErrGet(), 0x4200);
}

}  // namespace
