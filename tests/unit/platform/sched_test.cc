// The scheduler's task records and the folder snapshot configuration calls.
#include <gtest/gtest.h>

#include "orve_sched.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

// Frees a task or a hash at the end of a test.
template <class T, void (*Release)(T*)>
class Held {
   public:
    explicit Held(T* resource) : resource_(resource) {}
    ~Held() { Release(resource_); }
    T* get() const { return resource_; }
    T** addr() { return &resource_; }

   private:
    T* resource_;
};
using SchedTask = Held<_tag_ORVESCHEDTASK, ORVESchedTaskFree>;
using SzHash = Held<QARNSZHASH, QARNCSzHashFree>;

TEST(SchedTasks, SaveGivesAnIdThenRewritesAndRemoves) {
    TestRoot root;
    SchedTask task(ORVESchedTaskAlloc());
    int64_t id = 0;
    ASSERT_EQ(ORVESchedCTaskGetID(&id, task.get()), 0);
    EXPECT_EQ(id, -1);
    ASSERT_EQ(ORVESchedCTaskSetName(task.get(), "n"), 0);
    ASSERT_EQ(ORVESchedCTaskSetCommand(task.get(), "c \"x\""), 0);
    ASSERT_EQ(ORVESchedCTaskSetApp(task.get(), "app"), 0);
    ASSERT_EQ(ORVESchedCTaskSetAppName(task.get(), "appname"), 0);
    ASSERT_EQ(ORVESchedCTaskSetAction(task.get(), "act"), 0);
    ASSERT_EQ(ORVESchedCTaskSetOwner(task.get(), 7), 0);
    ASSERT_EQ(ORVESchedCTaskSetCanRunFromUI(task.get(), 1), 0);
    ASSERT_EQ(ORVESchedCTaskSetCanEditOwner(task.get(), 1), 0);
    ASSERT_EQ(ORVESchedCTaskSetState(task.get(), 1), 0);
    Json::Value schedule;
    schedule["schedule"]["hour"] = 2;
    ASSERT_TRUE(ORVESchedTaskConvertFromJson_Schedule(schedule, task.get()));
    ASSERT_EQ(ORVESchedTaskSave(task.get()), 0);
    ASSERT_EQ(ORVESchedCTaskGetID(&id, task.get()), 0);
    ASSERT_GT(id, 0);

    Json::Value stored = orve_standin::SchedTask(id);
    EXPECT_EQ(stored["name"], "n");
    EXPECT_EQ(stored["command"], "c \"x\"");
    EXPECT_EQ(stored["app"], "app");
    EXPECT_EQ(stored["app_name"], "appname");
    EXPECT_EQ(stored["action"], "act");
    EXPECT_EQ(stored["owner"], 7);
    EXPECT_EQ(stored["can_run_from_ui"], 1);
    EXPECT_EQ(stored["can_edit_owner"], 1);
    EXPECT_EQ(stored["can_edit_name"], 0);
    EXPECT_EQ(stored["enabled"], true);
    EXPECT_EQ(stored["schedule"]["hour"], 2);

    SchedTask again(ORVESchedTaskAlloc());
    ASSERT_EQ(ORVESchedTaskLoad(id, again.get()), 0);
    ASSERT_EQ(ORVESchedCTaskSetState(again.get(), 0), 0);
    ASSERT_EQ(ORVESchedTaskSave(again.get()), 0);
    int64_t sameId = 0;
    ASSERT_EQ(ORVESchedCTaskGetID(&sameId, again.get()), 0);
    EXPECT_EQ(sameId, id);
    EXPECT_EQ(orve_standin::SchedTask(id)["enabled"], false);
    EXPECT_EQ(orve_standin::SchedTask(id)["name"], "n");

    EXPECT_EQ(ORVESchedTaskRemove(id), 0);
    EXPECT_TRUE(orve_standin::SchedTask(id).isNull());
    EXPECT_LT(ORVESchedTaskRemove(id), 0);
    EXPECT_LT(ORVESchedTaskSave(again.get()), 0);  // its stored task is gone
}

TEST(SchedTasks, IdsBelowOneAreNeverFound) {
    TestRoot root;
    SchedTask task(ORVESchedTaskAlloc());
    ASSERT_EQ(ORVESchedCTaskSetState(task.get(), 1), 0);
    for (int64_t id : {int64_t{-1}, int64_t{0}, int64_t{-2}, INT64_MIN}) {
        EXPECT_LT(ORVESchedTaskLoad(id, task.get()), 0) << id;
        EXPECT_EQ(QARNCErrGet(), 0x0D00) << id;
    }
    int enabled = 0;
    ASSERT_EQ(ORVESchedCTaskIsEnabled(&enabled, task.get()), 0);
    EXPECT_EQ(enabled, 1);  // the record is left as it was
}

TEST(SchedTasks, IdsAre64Bit) {
    TestRoot root{std::string(R"({"shares": [{"name": "s", "volume": "/volume1",
        "schedule": {"id": 8589934592, "schedule": {"hour": 1}}}]})")};
    char buf[32];
    ASSERT_EQ(ORVEShareSnapConfGet("s", "schedule_task_id", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "8589934592");
    SchedTask task(ORVESchedTaskAlloc());
    ASSERT_EQ(ORVESchedTaskLoad(8589934592LL, task.get()), 0);
    EXPECT_NE(ORVESchedTaskLoad(8589934592LL % (1LL << 32), task.get()), 0);
    SchedTask fresh(ORVESchedTaskAlloc());
    ASSERT_EQ(ORVESchedTaskSave(fresh.get()), 0);
    int64_t id = 0;
    ASSERT_EQ(ORVESchedCTaskGetID(&id, fresh.get()), 0);
    EXPECT_EQ(id, 8589934593LL);
}

TEST(SchedTasks, TheConverterTakesOnlyAScheduleObject) {
    TestRoot root;
    SchedTask task(ORVESchedTaskAlloc());
    for (const char* text : {"null", "[]", "{}", R"({"schedule": 3})", R"({"schedule": []})"}) {
        Json::Value value;
        Json::Reader().parse(text, value);
        EXPECT_FALSE(ORVESchedTaskConvertFromJson_Schedule(value, task.get())) << text;
    }
    EXPECT_FALSE(ORVESchedTaskConvertFromJson_Schedule(Json::Value(), nullptr));
}

TEST(SnapConf, SetListUpdateAndRemoveKeys) {
    TestRoot root{std::string(R"({"shares": [{"name": "s", "volume": "/volume1"}]})")};
    SzHash hash(QARNCSzHashAlloc(8));
    EXPECT_EQ(ORVEShareSnapConfList("s", hash.addr()), 0);
    EXPECT_EQ(ORVEShareSnapConfList("gone", hash.addr()), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1400);

    ASSERT_EQ(ORVEShareSnapConfSet("S", "local_time_format", "true"), 0);
    SzHash update(QARNCSzHashAlloc(8));
    QARNCSzHashSetValue(update.addr(), "schedule_task_id", "12");
    QARNCSzHashSetValue(update.addr(), "last_restore", "x");
    ASSERT_EQ(ORVEShareSnapConfUpdate("s", 0, update.get()), 0);
    ASSERT_EQ(ORVEShareSnapConfList("s", hash.addr()), 1);
    EXPECT_STREQ(QARNCSzHashGetValue(hash.get(), "local_time_format"), "true");
    EXPECT_STREQ(QARNCSzHashGetValue(hash.get(), "schedule_task_id"), "12");
    EXPECT_STREQ(QARNCSzHashGetValue(hash.get(), "last_restore"), "x");

    ASSERT_EQ(ORVEShareSnapConfRemove("s", "schedule_task_id"), 0);
    ASSERT_EQ(ORVEShareSnapConfRemove("s", "schedule_task_id"), 0);  // absent: no failure
    char buf[16];
    EXPECT_EQ(ORVEShareSnapConfGet("s", "schedule_task_id", buf, sizeof(buf)), 0);
    EXPECT_EQ(ORVEShareSnapConfSet("gone", "k", "v"), -1);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
    EXPECT_NE(ORVEShareSnapConfUpdate("gone", 0, update.get()), 0);
    EXPECT_EQ(ORVEShareSnapConfRemove("gone", "k"), -1);
}

}  // namespace
