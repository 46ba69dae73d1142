// The folder attributes applied after a change (snapshot browsing, quota, the
// scheduled task of a folder off Btrfs) and the pause of the media services.
#include <gtest/gtest.h>

#include <string>

#include "module_test_util.h"
#include "orve_sched.h"
#include "orve_service.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "platform_holder.h"
#include "qarn_util.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// Two folders that differ in file system: onbtrfs takes the snapshot and quota path, while onext4
// takes the path where those are skipped. The schedule on onext4 gives the tests a real task id to
// look up through ScheduleTaskOf.
const char kWorld[] = R"JSON({
  "device": {"docker": false},
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 500},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1000, "free_bytes": 500}],
  "shares": [{"name": "onbtrfs", "volume": "/volume1"},
             {"name": "onext4", "volume": "/volume2", "schedule": {"enabled": true}}]
})JSON";

// A result of 0 means either that no flag is set or that the folder could not be read, so
// expecting a cleared flag says something only for a folder that exists.
unsigned int StatusOf(const char* name) {
    ShareRecord record;
    return ORVEShareGet(name, record.addr()) == 0 ? record->fStatus : 0;
}

// Answers -1 when the folder or its quota cannot be read. That differs from 0, which a readable
// Btrfs folder without a quota gives.
float QuotaOf(const char* name) {
    ShareRecord record;
    ORVESHARE_QUOTA quota = {};
    if (ORVEShareGet(name, record.addr()) != 0 || ORVEQuotaShareQuotaGet(record.get(), &quota) != 0) return -1;
    return quota.quota;
}

// Only a return of exactly 1 counts as a value read; anything else gives -1. Text that is no
// number becomes 0 through atoi, so a caller has to ask for an id above 0 to know that it holds a
// task.
int ScheduleTaskOf(const char* name) {
    char id[32] = "";
    return ORVEShareSnapConfGet(name, "schedule_task_id", id, sizeof(id)) == 1 ? atoi(id) : -1;
}

bool TaskExists(int id) {
    SchedTask task(ORVESchedTaskAlloc());
    return ORVESchedTaskLoad(id, task.get()) == 0;
}

TEST(UpdateBtrfsShareAttribute, SetsSnapshotBrowsingAndQuotaOnBtrfs) {
    // The braces matter: with parentheses, this line would declare a function taking a std::string
    // parameter named kWorld, and no root would be set up.
    TestRoot root{std::string(kWorld)};
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(
        Parse(R"({"name": "onbtrfs", "enable_snapshot_browsing": true, "share_quota": 4096})")));
    EXPECT_TRUE(StatusOf("onbtrfs") & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    EXPECT_FLOAT_EQ(QuotaOf("onbtrfs"), 4096.0f);

    // Browsing is switched off while the quota stays at 4096: a share_quota of -1 leaves the
    // former limit in place instead of removing it. The two attributes are thus applied
    // independently.
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(Parse(R"({"name": "onbtrfs", "enable_snapshot_browsing": false,
        "share_quota": -1})")));
    EXPECT_FALSE(StatusOf("onbtrfs") & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    EXPECT_FLOAT_EQ(QuotaOf("onbtrfs"), 4096.0f);

    // Values of other types are absent.
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(
        Parse(R"({"name": "onbtrfs", "enable_snapshot_browsing": "true", "share_quota": "10"})")));
    EXPECT_FALSE(StatusOf("onbtrfs") & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    EXPECT_FLOAT_EQ(QuotaOf("onbtrfs"), 4096.0f);

    // A failing quota is only logged.
    orve_standin::ArmFault("ORVEQuotaShareQuotaSet", 0x1000);
    // Cleared first so that the message found below can only come from the next call. That call
    // still returns true, unlike one with a failing snapshot bind or unbind.
    orve_test::SyslogClear();
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(Parse(R"({"name": "onbtrfs", "share_quota": 1})")));
    EXPECT_TRUE(orve_test::SyslogContains("failed to set share[onbtrfs] quota"));
}

TEST(UpdateBtrfsShareAttribute, OffBtrfsOnlyTheScheduledTaskGoes) {
    TestRoot root{std::string(kWorld)};
    const int task = ScheduleTaskOf("onext4");
    ASSERT_GT(task, 0);
    // Both attributes are asked for, yet the call succeeds and applies neither. The task also
    // survives, because the request does not carry HasSchedTask.
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(
        Parse(R"({"name": "onext4", "enable_snapshot_browsing": true, "share_quota": 5})")));
    EXPECT_FALSE(StatusOf("onext4") & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    EXPECT_FLOAT_EQ(QuotaOf("onext4"), -1.0f);  // a folder off Btrfs has no quota to read
    // Reads the error left by the quota lookup inside QuotaOf on the previous line, so no other
    // library call may come between the two.
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    EXPECT_TRUE(TaskExists(task));

    Json::Value moved = Parse(R"({"name": "onext4", "HasSchedTask": true})");
    // The id travels as a string, not as a number. Together with HasSchedTask it names the task to
    // delete.
    moved["SchedTaskID"] = std::to_string(task);
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(moved));
    EXPECT_FALSE(TaskExists(task));
    orve_test::SyslogClear();
    // The same input a second time: the task is already gone, so the deletion fails, and here that
    // failure makes the whole call return false.
    EXPECT_FALSE(ShareHandler::UpdateBtrfsShareAttribute(moved));
    EXPECT_TRUE(orve_test::SyslogContains("Failed to delete task(id:" + std::to_string(task) + ") in TaskScheduler"));
}

// RequestedAttributes stands between a client's request and UpdateBtrfsShareAttribute. It drops
// the two task fields and takes the name from its second argument, so "other" in the request gives
// way to "onext4" and no task id gets through.
TEST(UpdateBtrfsShareAttribute, ARequestNeverRemovesATask) {
    TestRoot root{std::string(kWorld)};
    const int task = ScheduleTaskOf("onext4");
    Json::Value request = Parse(R"({"name": "other", "HasSchedTask": true})");
    request["SchedTaskID"] = std::to_string(task);
    const Json::Value attributes = ShareHandler::RequestedAttributes(request, "onext4");
    EXPECT_EQ(attributes, Parse(R"({"name": "onext4"})"));
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(attributes));
    EXPECT_TRUE(TaskExists(task));
    // A request that is not an object still yields a usable result holding just the name.
    EXPECT_EQ(ShareHandler::RequestedAttributes(Json::Value("x"), "n"), Parse(R"({"name": "n"})"));
}

TEST(UpdateBtrfsShareAttribute, FailuresAreLogged) {
    TestRoot root{std::string(kWorld)};
    // A null fault means that the input alone causes the failure. A name that is not a string is
    // treated as empty, hence the empty brackets in the second message. Failing to get the path
    // and failing to get the file system type give the same message, so those two rows differ only
    // in the fault.
    const struct {
        const char* fault;
        int error;
        const char* shareinfo;
        const char* log;
    } cases[] = {
        {nullptr, 0, R"({"name": "nothere"})", "Error: Share[nothere] is not exists."},
        {nullptr, 0, R"({"name": 5})", "Error: Share[] is not exists."},
        {"ORVEShareGet", 0x1000, R"({"name": "onbtrfs"})", "Error: share[onbtrfs] get failed.[0x1000"},
        {"ORVEShareVolPathGet", 0x0D00, R"({"name": "onbtrfs"})", "Failed to get share [/volume1/onbtrfs] fstype"},
        {"ORVEGetFSType", 0x0D00, R"({"name": "onbtrfs"})", "Failed to get share [/volume1/onbtrfs] fstype"},
        {"ORVEShareSnapBind", 0x0D00, R"({"name": "onbtrfs", "enable_snapshot_browsing": true})",
         "Failed to bind mount share(onbtrfs) snapshot directory"},
        {"ORVEShareSnapUnbind", 0x0D00, R"({"name": "onbtrfs", "enable_snapshot_browsing": false})",
         "Failed to unbind share(onbtrfs) snapshot directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareinfo);
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        orve_test::SyslogClear();
        EXPECT_FALSE(ShareHandler::UpdateBtrfsShareAttribute(Parse(c.shareinfo)));
        // The search is for a substring, which lets the table end a message after the error code
        // and leave out what follows it.
        EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        // All the cases share one root, so a fault left armed would reach the next case and hide
        // the failure that case is about.
        orve_standin::ClearFaults();
    }
}

TEST(UpdateBtrfsShareAttribute, ContainersTouchNothing) {
    Json::Value world = Parse(kWorld);
    world["device"]["docker"] = true;
    TestRoot root(world);
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(
        Parse(R"({"name": "onbtrfs", "enable_snapshot_browsing": true, "share_quota": 7})")));
    // A folder that does not exist gives true here but false in FailuresAreLogged: in a container
    // the call returns before a missing folder can matter.
    EXPECT_TRUE(ShareHandler::UpdateBtrfsShareAttribute(Parse(R"({"name": "nothere"})")));
    EXPECT_FALSE(StatusOf("onbtrfs") & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    // 0 rather than -1 shows that the quota was readable and simply never set.
    EXPECT_FLOAT_EQ(QuotaOf("onbtrfs"), 0.0f);
}

// A handler whose resume flags the test reads back through ResumeService.
class MediaHandler {
public:
    MediaHandler() : request_("ORVE.Core.Share", "set", 1, "admin", Json::Value(Json::objectValue)),
                     handler_(&request_, &response_) {}
    ShareHandler* operator->() { return &handler_; }

private:
    // The order of these members counts: handler_ is built from the addresses of the other two, so
    // it is declared last and destroyed first.
    ORVE::APIRequest request_;
    ORVE::APIResponse response_;
    ShareHandler handler_;
};

std::vector<std::string> Paused() {
    std::vector<std::string> services;
    for (const auto& pause : orve_standin::ServicePauses()) {
        EXPECT_EQ(pause["reason"].asString(), "share-update");
        services.push_back(pause["service"].asString());
    }
    return services;
}

TEST(PauseService, PausesTheServicesOfMediaFolders) {
    // The whole name is compared without regard to case, so "PhOtO" matches and "photos" does not.
    // A name that matches nothing, even an empty one, is still a success with nothing paused; only
    // a null name is refused.
    const struct {
        const char* name;
        std::vector<std::string> paused;
    } cases[] = {
        {"photo", {"orveindexd", "orvemkflvd", "orvemkthumbd"}},
        {"PhOtO", {"orveindexd", "orvemkflvd", "orvemkthumbd"}},
        {"Video", {"orveindexd"}},
        {"MUSIC", {"orveindexd"}},
        {"photos", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root and a new handler for each case, so that neither pauses nor resume flags
        // carry over from the case before.
        TestRoot root;
        MediaHandler handler;
        EXPECT_TRUE(handler->PauseService(c.name));
        EXPECT_EQ(Paused(), c.paused);
        handler->ResumeService();
        EXPECT_EQ(Paused(), std::vector<std::string>{});
    }
    TestRoot root;
    MediaHandler handler;
    EXPECT_FALSE(handler->PauseService(nullptr));
}

TEST(PauseService, AFailedPauseIsResumedAllTheSame) {
    TestRoot root;
    MediaHandler handler;
    orve_standin::ArmFault("QARNServicePauseByReason", 0x1000, 2);
    orve_test::SyslogClear();
    // One failed pause out of three is logged but does not fail the call, and the other two
    // services stay paused.
    EXPECT_TRUE(handler->PauseService("photo"));
    EXPECT_TRUE(orve_test::SyslogContains("Failed to stop services orvemkthumbd[0x1000"));
    EXPECT_EQ(Paused(), (std::vector<std::string>{"orveindexd", "orvemkflvd"}));
    // Has to come before the direct pause below, which calls the very function the fault was armed
    // for.
    orve_standin::ClearFaults();
    // Another process's pause of the same service is resumed too: the flags say which.
    ASSERT_EQ(QARNServicePauseByReason("orvemkthumbd", "share-update"), 0);
    handler->ResumeService();
    EXPECT_EQ(Paused(), std::vector<std::string>{});
}

TEST(ResumeService, ResumesOnlyTheNamedServices) {
    TestRoot root;
    for (const char* service : {"orveindexd", "orvemkthumbd", "orvemkflvd"})
        ASSERT_EQ(QARNServicePauseByReason(service, "share-update"), 0);
    ASSERT_EQ(QARNServicePauseByReason("orveindexd", "other"), 0);
    // Each flag stands for one service. Of the four pauses, one flag removes one and leaves 3; the
    // other two flags then remove two and leave 1.
    ShareHandler::ResumeService(false, true, false);
    EXPECT_EQ(orve_standin::ServicePauses().size(), 3u);
    ShareHandler::ResumeService(true, false, true);
    const Json::Value left = orve_standin::ServicePauses();
    ASSERT_EQ(left.size(), 1u);
    // The pause that remains belongs to a service that was also resumed, which shows that resuming
    // lifts only pauses made for "share-update".
    EXPECT_EQ(left[0]["reason"].asString(), "other");
}

}  // namespace
