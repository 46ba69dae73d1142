// VKR::Task and VKR::TaskMgr: stored properties, merged writes of several
// processes, refused ids, unique ids and listing by prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "host_test_util.h"
#include "orve_standin.h"
#include "test_root.h"
#include "vkr_task.h"

namespace {

using host_test::ForkRun;
using host_test::WaitExit;

// The owner under which these tests keep their records. RecordsBelongToTheirUser reads the same id
// under another name and finds nothing.
constexpr const char* kUser = "@administrators";

// Opens a new handle for each write, so callers can use it from a parent, from a forked child or
// beside another open handle. The result is that of endUpdate, the step that stores the change.
bool Write(const std::string& id, const std::string& name, const Json::Value& value) {
    VKR::Task task(kUser, id);
    task.beginUpdate();
    task.setProperty(name, value);
    return task.endUpdate();
}

class TaskTest : public ::testing::Test {
protected:
    // Children are dealt with before root_ is destroyed, as they work on the task store beneath
    // it.
    void TearDown() override { host_test::ReapChildren(); }
    orve_test::TestRoot root_;
};

TEST_F(TaskTest, RecordIsCreatedByEndUpdateAndReadBack) {
    VKR::TaskMgr mgr(kUser);
    EXPECT_EQ(mgr.getTask("sharemove1"), nullptr);
    VKR::Task task(kUser, "sharemove1");
    // Constructing a Task stores nothing: reload finds no record until endUpdate has run.
    EXPECT_FALSE(task.reload());
    task.beginUpdate();
    task.setProperty("total", 2048);
    task.setProperty("progress", 0.5);
    EXPECT_EQ(task.getProperty("total").asInt(), 2048);  // visible before it is written
    ASSERT_TRUE(task.endUpdate());
    EXPECT_EQ(task.getCreatePid(), getpid());

    // getTask hands over an object that the caller has to delete, hence the unique_ptr. This
    // handle shows what was stored and not what the first one remembers.
    std::unique_ptr<VKR::Task> stored(mgr.getTask("sharemove1"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getTaskId(), "sharemove1");
    EXPECT_EQ(stored->getProperty("total").asInt(), 2048);
    EXPECT_DOUBLE_EQ(stored->getDoubleProperty("progress", -1), 0.5);
    // A value stored as an integer can be read as a double, while the -1 passed in comes back only
    // for the name that is absent.
    EXPECT_DOUBLE_EQ(stored->getDoubleProperty("total", -1), 2048);
    EXPECT_DOUBLE_EQ(stored->getDoubleProperty("absent", -1), -1);
    EXPECT_TRUE(stored->getProperty("absent").isNull());
    EXPECT_EQ(stored->getCreatePid(), getpid());
    EXPECT_FALSE(stored->isFinished());

    struct stat st;
    ASSERT_EQ(stat(root_.Real("/var/orve-host/tasks.db").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, here read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // records of other users' tasks: the device's own
}

// The handle "stale" knows only a=1 when b=2 is stored behind its back. Its own update sets c=3,
// and the record must end up as a, b and c. Writing back all that the handle had read would lose
// b.
TEST_F(TaskTest, EndUpdateMergesWithWhatIsStored) {
    ASSERT_TRUE(Write("t1", "a", 1));
    VKR::Task stale(kUser, "t1");
    ASSERT_TRUE(Write("t1", "b", 2));  // written by another handle after `stale` was read
    stale.beginUpdate();
    stale.setProperty("c", 3);
    ASSERT_TRUE(stale.endUpdate());
    // The merge also reaches the handle's own copy, without a reload.
    EXPECT_EQ(stale.getProperty("b").asInt(), 2);
    VKR::Task check(kUser, "t1");
    EXPECT_EQ(check.getProperty("a").asInt(), 1);
    EXPECT_EQ(check.getProperty("b").asInt(), 2);
    EXPECT_EQ(check.getProperty("c").asInt(), 3);
}

TEST_F(TaskTest, ConcurrentWritersOfTwoProcessesLoseNothing) {
    constexpr int kWrites = 40;
    // Returns the closure that the child will run. The tag is captured by value because the inner
    // lambda is used after the outer call has returned.
    auto writer = [](const char* tag) {
        return [tag] {
            for (int i = 0; i < kWrites; ++i)
                if (!Write("shared", std::string(tag) + std::to_string(i), i)) return 1;
            return 0;
        };
    };
    pid_t a = ForkRun(writer("a"));
    pid_t b = ForkRun(writer("b"));
    EXPECT_EQ(WaitExit(a), 0);
    EXPECT_EQ(WaitExit(b), 0);
    VKR::Task task(kUser, "shared");
    for (int i = 0; i < kWrites; ++i) {
        // Compared as Json values and not through asInt: a lost property reads as null, and null
        // converts to 0, so the loss of "a0" or "b0" would go unnoticed.
        EXPECT_EQ(task.getProperty("a" + std::to_string(i)), Json::Value(i)) << i;
        EXPECT_EQ(task.getProperty("b" + std::to_string(i)), Json::Value(i)) << i;
    }
    // Eighty writes from two processes must still end in a single record, with neither process
    // adding a second one under the same id.
    EXPECT_EQ(VKR::TaskMgr(kUser).getAllTaskId("shared").size(), 1u);
}

TEST_F(TaskTest, FinishIsStored) {
    ASSERT_TRUE(Write("t1", "a", 1));
    VKR::Task task(kUser, "t1");
    // finish needs no beginUpdate or endUpdate around it. The second handle shows that the mark
    // was stored and that the other property survived.
    task.finish();
    EXPECT_TRUE(task.isFinished());
    VKR::Task other(kUser, "t1");
    EXPECT_TRUE(other.isFinished());
    EXPECT_EQ(other.getProperty("a").asInt(), 1);
}

TEST_F(TaskTest, RemoveDeletesTheRecord) {
    ASSERT_TRUE(Write("t1", "a", 1));
    VKR::Task task(kUser, "t1");
    EXPECT_TRUE(task.remove());
    EXPECT_FALSE(task.reload());
    EXPECT_EQ(VKR::TaskMgr(kUser).getTask("t1"), nullptr);
    // Removing a record that is already gone reports failure, so the result tells whether
    // something was deleted.
    EXPECT_FALSE(task.remove());
}

TEST_F(TaskTest, RecordsBelongToTheirUser) {
    ASSERT_TRUE(Write("t1", "a", 1));
    EXPECT_EQ(VKR::TaskMgr("someone").getTask("t1"), nullptr);
    EXPECT_EQ(VKR::TaskMgr("someone").getAllTaskId("").size(), 0u);
}

TEST_F(TaskTest, MalformedIdsAreRefused) {
    // The explicit length keeps the NUL byte in the last id; without it the string would end after
    // "a" and become an acceptable id. "x..y" shows that two dots are refused in the middle of an
    // id too.
    const std::string ids[] = {"", "a/b", "/etc/passwd", "..", "x..y", "../tasks", std::string("a\0b", 3)};
    VKR::TaskMgr mgr(kUser);
    for (const std::string& id : ids) {
        // A refused id raises no error on construction. It shows in the result of every later
        // operation, which callers therefore have to look at.
        VKR::Task task(kUser, id);
        task.beginUpdate();
        task.setProperty("a", 1);
        EXPECT_FALSE(task.endUpdate()) << id;
        EXPECT_FALSE(task.reload()) << id;
        EXPECT_FALSE(task.remove()) << id;
        EXPECT_EQ(mgr.getTask(id), nullptr) << id;
    }
    // Catches an id that was altered and then stored instead of being refused.
    EXPECT_EQ(mgr.getAllTaskId("").size(), 0u);
}

TEST_F(TaskTest, UniqueIdsBeginWithThePrefix) {
    VKR::TaskMgr mgr(kUser);
    std::string first = mgr.getUniqueTaskId("sharemove");
    std::string second = mgr.getUniqueTaskId("sharemove");
    EXPECT_EQ(first.rfind("sharemove", 0), 0u);
    EXPECT_GT(first.size(), std::string("sharemove").size());
    // No record is stored between the two calls, so the ids must differ without help from the
    // store.
    EXPECT_NE(first, second);
    // A unique id is only a name; the record appears when a task with that id ends its first
    // update.
    EXPECT_EQ(mgr.getTask(first), nullptr);
}

TEST_F(TaskTest, AllIdsByPrefixOldestFirst) {
    // Written on purpose out of alphabetical order: MigrateShare2 comes before MigrateShare1, so a
    // list sorted by name would fail the order checks below.
    for (const char* id : {"MigrateShare2", "Other1", "a%1", "ab1", "a_c", "MigrateShare1", "MigrateSuggestion1"})
        ASSERT_TRUE(Write(id, "a", 1));
    VKR::TaskMgr mgr(kUser);
    Json::Value migrate = mgr.getAllTaskId("MigrateShare");
    ASSERT_EQ(migrate.size(), 2u);
    EXPECT_EQ(migrate[0].asString(), "MigrateShare2");
    EXPECT_EQ(migrate[1].asString(), "MigrateShare1");
    EXPECT_EQ(mgr.getAllTaskId("Migrate").size(), 3u);
    // "%" and "_" are plain characters of a prefix.
    Json::Value percent = mgr.getAllTaskId("a%");
    // As a wildcard "a%" would also catch "ab1" and "a_c", giving three ids instead of one.
    ASSERT_EQ(percent.size(), 1u);
    EXPECT_EQ(percent[0].asString(), "a%1");
    Json::Value underscore = mgr.getAllTaskId("a_");
    ASSERT_EQ(underscore.size(), 1u);
    EXPECT_EQ(underscore[0].asString(), "a_c");
    EXPECT_EQ(mgr.getAllTaskId("").size(), 7u);
    EXPECT_EQ(mgr.getAllTaskId("zzz").size(), 0u);
    // An empty array and not null; size() is 0 for both, so the type is checked separately.
    EXPECT_TRUE(mgr.getAllTaskId("zzz").isArray());
}

TEST_F(TaskTest, WaitForDataReadySeesAnotherProcessWrite) {
    ASSERT_TRUE(Write("t1", "a", 1));
    pid_t writer = ForkRun([] {
        // The delay gives the parent time to read the record without "pid", so that
        // waitForDataReady has something to wait for.
        usleep(150 * 1000);
        return Write("t1", "pid", static_cast<Json::Int64>(getpid())) ? 0 : 1;
    });
    VKR::Task task(kUser, "t1");
    EXPECT_TRUE(task.waitForDataReady("pid", 5));
    // The child stores its own pid and fork gave the parent the same number, so equality proves
    // that the value came from that process.
    EXPECT_EQ(task.getProperty("pid").asInt64(), writer);
    EXPECT_EQ(WaitExit(writer), 0);
}

TEST_F(TaskTest, WaitForDataReadyGivesUpAfterTheScaledTime) {
    host_test::ScopedWaitScale scale("0.01");
    // The record itself exists, so the wait is for the missing property and not for the task.
    ASSERT_TRUE(Write("t1", "a", 1));
    VKR::Task task(kUser, "t1");
    auto start = std::chrono::steady_clock::now();
    // 30 seconds times the scale of 0.01 give the 300 ms. The lower limit stands just below that,
    // and the upper one allows for a slow machine.
    EXPECT_FALSE(task.waitForDataReady("never", 30));  // 300 ms
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.29);
    EXPECT_LT(seconds, 1.5);
}

TEST_F(TaskTest, AChildWritesThroughItsOwnConnectionAndTheParentSeesIt) {
    ASSERT_TRUE(Write("t1", "a", 1));
    VKR::TaskMgr mgr(kUser);
    // This has to come before the fork: it makes the child start with a connection that its parent
    // has already opened.
    EXPECT_EQ(mgr.getAllTaskId("t").size(), 1u);  // the parent's connection is open and in use
    pid_t child = ForkRun([] {
        if (!Write("t2", "b", 2)) return 1;
        VKR::Task gone(kUser, "t1");
        // With t1 removed and t2 added, the child must count one record. Exit code 2 means that
        // the removal or this count failed, and 1 that the write did.
        return gone.remove() && VKR::TaskMgr(kUser).getAllTaskId("t").size() == 1 ? 0 : 2;
    });
    ASSERT_EQ(WaitExit(child), 0);
    Json::Value ids = mgr.getAllTaskId("t");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].asString(), "t2");
    EXPECT_EQ(mgr.getTask("t1"), nullptr);
    std::unique_ptr<VKR::Task> t2(mgr.getTask("t2"));
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->getProperty("b").asInt(), 2);
    // The record names the process that first stored it, even when another process reads it.
    EXPECT_EQ(t2->getCreatePid(), child);
    EXPECT_TRUE(Write("t3", "c", 3));  // and the parent still writes
    EXPECT_EQ(mgr.getAllTaskId("t").size(), 2u);
}

TEST(TaskStore, ANewRootHasItsOwnRecords) {
    orve_test::TestRoot first;
    ASSERT_TRUE(Write("t1", "a", 1));
    EXPECT_EQ(VKR::TaskMgr(kUser).getAllTaskId("").size(), 1u);
    // A new root takes over at once, so a store still open on the first root must not be used for
    // the calls that follow.
    orve_test::TestRoot second;
    EXPECT_EQ(VKR::TaskMgr(kUser).getAllTaskId("").size(), 0u);
    EXPECT_EQ(VKR::TaskMgr(kUser).getTask("t1"), nullptr);
    ASSERT_TRUE(Write("t2", "a", 1));
    // Going back to the first root brings back its t1 and not the t2 just written, so the records
    // stay with their root and are not merely forgotten on a switch.
    orve_standin::SetRoot(first.dir());
    Json::Value ids = VKR::TaskMgr(kUser).getAllTaskId("");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].asString(), "t1");
}

TEST_F(TaskTest, EndUpdateIsFailable) {
    orve_standin::ArmFault("Task::endUpdate", 0x100);
    EXPECT_FALSE(Write("t1", "a", 1));
    // Faults are cleared before looking, so that the lookup and the second write run without them.
    orve_standin::ClearFaults();
    // A failed endUpdate must leave no half-made record behind, and the same write must then
    // succeed.
    EXPECT_EQ(VKR::TaskMgr(kUser).getTask("t1"), nullptr);
    EXPECT_TRUE(Write("t1", "a", 1));
}

}  // namespace
