// VKR::Task and VKR::TaskMgr over the host's task store.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host_fault.h"
#include "host_wait.h"
#include "task_store.h"
#include "vkr_task.h"

namespace VKR {

namespace {

// How often a wait for a property reads the record: often enough that a move's
// hand-over (the child waiting for the start's "data") costs no more than a few
// milliseconds; one read is one small SQLite query.
constexpr int kPollMillis = 5;

// The handle's view of a stored record: its properties with those set since
// beginUpdate on top, until they are written.
void Adopt(const orve_host::TaskRecord& record, const Json::Value& pending, Json::Value* props, bool* finished,
           pid_t* createPid) {
    *props = record.props;
    for (auto it = pending.begin(); it != pending.end(); ++it) (*props)[it.name()] = *it;
    *finished = record.finished;
    *createPid = record.createPid;
}

// Reads the stored record into the handle's view; false when there is none.
bool Load(const std::string& user, const std::string& taskId, const Json::Value& pending, Json::Value* props,
          bool* finished, pid_t* createPid) {
    orve_host::TaskRecord record;
    if (orve_host::LoadTask(user, taskId, &record) != orve_host::LoadResult::kFound) return false;
    Adopt(record, pending, props, finished, createPid);
    return true;
}

}  // namespace

Task::Task(const std::string& user, const std::string& taskId)
    : user_(user), taskId_(taskId), props_(Json::objectValue), pending_(Json::objectValue) {
    Load(user_, taskId_, pending_, &props_, &finished_, &createPid_);
}

Task::~Task() = default;

void Task::beginUpdate() {
    pending_ = Json::Value(Json::objectValue);
    updating_ = true;
}

void Task::setProperty(const std::string& name, const Json::Value& value) {
    pending_[name] = value;
    props_[name] = value;
}

bool Task::endUpdate() {
    updating_ = false;
    if (ORVE_HOST_FAULT("Task::endUpdate")) return false;
    orve_host::TaskRecord record;
    if (!orve_host::MergeTask(user_, taskId_, pending_, false, &record)) return false;
    pending_ = Json::Value(Json::objectValue);
    Adopt(record, pending_, &props_, &finished_, &createPid_);
    return true;
}

bool Task::reload() {
    return !ORVE_HOST_FAULT("Task::reload") && Load(user_, taskId_, pending_, &props_, &finished_, &createPid_);
}

Json::Value Task::getProperty(const std::string& name) const {
    const Json::Value* found = props_.find(name.data(), name.data() + name.size());
    return found ? *found : Json::Value();
}

double Task::getDoubleProperty(const std::string& name, double def) const {
    Json::Value value = getProperty(name);
    return value.isNumeric() && !value.isBool() ? value.asDouble() : def;
}

bool Task::isFinished() const { return finished_; }

void Task::finish() {
    if (ORVE_HOST_FAULT("Task::finish")) return;
    finished_ = true;
    orve_host::TaskRecord record;
    if (orve_host::MergeTask(user_, taskId_, Json::Value(Json::objectValue), true, &record))
        Adopt(record, pending_, &props_, &finished_, &createPid_);
}

std::string Task::getTaskId() const { return taskId_; }
pid_t Task::getCreatePid() const { return createPid_; }

bool Task::waitForDataReady(const std::string& name, int seconds) {
    if (ORVE_HOST_FAULT("Task::waitForDataReady")) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(orve_host::ScaledMillis(seconds));
    for (;;) {
        orve_host::TaskRecord record;
        if (orve_host::LoadTask(user_, taskId_, &record) == orve_host::LoadResult::kFound &&
            record.props.isMember(name)) {
            Adopt(record, pending_, &props_, &finished_, &createPid_);
            return true;
        }
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(kPollMillis), deadline - now));
    }
}

bool Task::remove() { return !ORVE_HOST_FAULT("Task::remove") && orve_host::RemoveTask(user_, taskId_); }

TaskMgr::TaskMgr(const std::string& user) : user_(user) {}
TaskMgr::~TaskMgr() = default;

std::string TaskMgr::getUniqueTaskId(const std::string& prefix) {
    // Process id, time in microseconds and a counter of this process: unique
    // among processes and calls; a stored record with the id is skipped all the same.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        std::string id = prefix + std::to_string(getpid()) + "_" +
                         std::to_string(static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec) + "_" +
                         std::to_string(++counter);
        orve_host::TaskRecord record;
        if (orve_host::LoadTask(user_, id, &record) != orve_host::LoadResult::kFound) return id;
    }
}

Json::Value TaskMgr::getAllTaskId(const std::string& prefix) {
    Json::Value ids(Json::arrayValue);
    std::vector<std::string> stored;
    if (orve_host::ListTaskIds(user_, prefix, &stored))
        for (const auto& id : stored) ids.append(id);
    return ids;
}

Task* TaskMgr::getTask(const std::string& taskId) {
    if (ORVE_HOST_FAULT("TaskMgr::getTask") || !orve_host::IsValidTaskId(taskId)) return nullptr;
    Task* task = new Task(user_, taskId);  // loads the record
    if (task->getCreatePid() == 0) {       // a stored record always names its creator
        delete task;
        return nullptr;
    }
    return task;
}

}  // namespace VKR
