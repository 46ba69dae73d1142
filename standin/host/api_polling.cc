// APIPolling: background tasks of the host. A task runs in a forked child of
// the request's process; its record in the task store (user "@administrators")
// carries its group, its remove attribute, the starting request ("info"), the
// child's process id ("create pid"), the child's last answer ("body") and, once
// Stop ended it unfinished, "stopped".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host_fault.h"
#include "host_stdio.h"
#include "orve_standin.h"
#include "host_wait.h"
#include "task_store.h"
#include "vkr_task.h"
#include "webapi.h"

namespace ORVE {

namespace {

constexpr const char* kTaskUser = "@administrators";
constexpr int kHandOverSeconds = 10;
constexpr int kHandOverFloorMillis = 1000;  // a busy machine may need that long to fork
constexpr int kStopGraceSeconds = 2;
constexpr int kErrNotFound = 404;
constexpr int kErrInternal = 500;
constexpr int kErrNotRunning = 508;

// Members never copied from a request into a task record, at any depth.
const char* const kSecretParams[] = {"enc_passwd", "eam_passwd", "password", "passphrase", "passwd", "key"};

bool IsSecretName(const std::string& name) {
    for (const char* secret : kSecretParams)
        if (name == secret) return true;
    return false;
}

Json::Value WithoutSecrets(const Json::Value& value) {
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!IsSecretName(it.name())) out[it.name()] = WithoutSecrets(*it);
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& item : value) out.append(WithoutSecrets(item));
        return out;
    }
    return value;
}

Json::Value RequestInfo(const APIRequest* request) {
    Json::Value info(Json::objectValue);
    if (!request) {
        info["param"] = Json::Value(Json::objectValue);
        return info;
    }
    info["param"] = WithoutSecrets(request->GetParam("", Json::Value(Json::objectValue)));
    info["api"] = request->GetAPIClass();
    info["method"] = request->GetAPIMethod();
    info["version"] = request->GetAPIVersion();
    info["user"] = request->GetLoginUserName();
    return info;
}

// Stores each answer of the child as the record's "body".
void PublishAnswer(const std::string& taskId, const Json::Value& body) {
    Json::Value props(Json::objectValue);
    props["body"] = body;
    if (!orve_host::MergeTask(kTaskUser, taskId, props, false, nullptr))
        syslog(LOG_ERR, "%s:%d task [%s] answer not stored", __FILE__, __LINE__, taskId.c_str());
}

// The background child. Never returns.
[[noreturn]] void RunChild(int handOver, const std::string& taskId, const std::string& group, bool removeAttr,
                           APIRequest* request, APIPolling::ChildFunc child, void* arg) {
    ::setsid();
    orve_host::DetachStandardStreams(&handOver);
    Json::Value props(Json::objectValue);
    props["group"] = group;
    props["remove"] = removeAttr;
    props["info"] = RequestInfo(request);
    props["create pid"] = static_cast<Json::Int64>(getpid());
    if (!orve_host::MergeTask(kTaskUser, taskId, props, false, nullptr)) _exit(1);
    char ready = 1;
    while (::write(handOver, &ready, 1) < 0 && errno == EINTR) {}
    ::close(handOver);

    APIResponse response;
    response.SetAnswerListener([&taskId](const Json::Value& body) { PublishAnswer(taskId, body); });
    try {
        child(request, &response, arg);
    } catch (const std::exception& e) {
        // Left unfinished: the task ended without finishing, as a crash would.
        syslog(LOG_ERR, "%s:%d task [%s] ended by an exception: %s", __FILE__, __LINE__, taskId.c_str(), e.what());
        _exit(1);
    } catch (...) {
        syslog(LOG_ERR, "%s:%d task [%s] ended by an exception", __FILE__, __LINE__, taskId.c_str());
        _exit(1);
    }
    orve_host::MergeTask(kTaskUser, taskId, Json::Value(Json::objectValue), true, nullptr);
    _exit(0);
}

// Waits for the child's byte on the hand-over pipe: true when it came, false on
// end of file (the child ended) or time-out.
bool AwaitHandOver(int fd) {
    using Clock = std::chrono::steady_clock;
    const int budget = std::max(kHandOverFloorMillis, orve_host::ScaledMillis(kHandOverSeconds));
    const auto deadline = Clock::now() + std::chrono::milliseconds(budget);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int rc = ::poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char ready = 0;
        ssize_t n;
        while ((n = ::read(fd, &ready, 1)) < 0 && errno == EINTR) {}
        return n == 1;
    }
}

// Ends a task's process: its process group when it leads one of its own, else
// the process alone; SIGTERM, then SIGKILL after a short wait. Never signals
// this process or its group.
void EndProcess(pid_t pid, long long startTime) {
    if (pid <= 1 || pid == getpid() || !orve_standin::ProcessRunning(pid, startTime)) return;
    const bool ownGroup = ::getpgid(pid) == pid && pid != ::getpgrp();
    auto send = [&](int sig) { ::kill(ownGroup ? -pid : pid, sig); };
    auto waitGone = [&](int millis) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (orve_standin::ProcessRunning(pid, startTime)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    send(SIGTERM);
    if (waitGone(orve_host::ScaledMillis(kStopGraceSeconds))) return;
    send(SIGKILL);
    waitGone(1000);
}

// Set on the record of a task that Stop ended before it finished.
constexpr const char* kStoppedProperty = "stopped";

bool IsStopped(const orve_host::TaskRecord& record) { return record.props[kStoppedProperty].asBool(); }

// Loads the polling task `taskId`; on failure *error is 404 for an unknown or
// malformed id and stays as it was for a store failure.
bool LoadTaskRecord(const std::string& taskId, orve_host::TaskRecord* record, int* error) {
    switch (orve_host::LoadTask(kTaskUser, taskId, record)) {
        case orve_host::LoadResult::kFound: return true;
        case orve_host::LoadResult::kMissing: *error = kErrNotFound; return false;
        case orve_host::LoadResult::kFailed:
            if (!orve_host::IsValidTaskId(taskId)) *error = kErrNotFound;
            return false;
    }
    return false;
}

}  // namespace

APIPolling::APIPolling() = default;
APIPolling::APIPolling(APIRequest* request) : request_(request) {}
APIPolling::~APIPolling() = default;

void APIPolling::SetRequest(APIRequest* request) { request_ = request; }
void APIPolling::SetGroupAttr(const std::string& group) { group_ = group; }
void APIPolling::SetRemoveAttr(bool removeWhenFinished) { remove_ = removeWhenFinished; }
void APIPolling::SetPrefixAttr(const std::string& prefix) { prefix_ = prefix; }
int APIPolling::GetError() const { return error_; }

bool APIPolling::Start(APIResponse* response, ChildFunc child, void* arg) {
    error_ = kErrInternal;
    if (ORVE_HOST_FAULT("APIPolling::Start") || !child) return false;
    const std::string taskId = VKR::TaskMgr(kTaskUser).getUniqueTaskId(prefix_);
    if (!orve_host::IsValidTaskId(taskId)) {
        syslog(LOG_ERR, "%s:%d task prefix [%s] gives no valid task id", __FILE__, __LINE__, prefix_.c_str());
        return false;
    }
    orve_host::CloseTaskStore();
    orve_standin::CloseWorldConnection();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "%s:%d pipe failed: %s", __FILE__, __LINE__, strerror(errno));
        return false;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        syslog(LOG_ERR, "%s:%d fork failed: %s", __FILE__, __LINE__, strerror(errno));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        RunChild(pipeFds[1], taskId, group_, remove_, request_, child, arg);
    }
    ::close(pipeFds[1]);
    bool handedOver = AwaitHandOver(pipeFds[0]);
    ::close(pipeFds[0]);
    if (!handedOver) {
        syslog(LOG_ERR, "%s:%d task [%s] did not start", __FILE__, __LINE__, taskId.c_str());
        ::kill(-pid, SIGKILL);  // when it got as far as its own session
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        orve_host::RemoveTask(kTaskUser, taskId);
        return false;
    }
    Json::Value data(Json::objectValue);
    data["task_id"] = taskId;
    if (response) response->SetSuccess(data);
    error_ = 0;
    return true;
}

bool APIPolling::Status(const std::string& taskId, Json::Value& out) {
    error_ = kErrInternal;
    if (ORVE_HOST_FAULT("APIPolling::Status")) return false;
    orve_host::TaskRecord record;
    if (!LoadTaskRecord(taskId, &record, &error_)) return false;
    if (!record.finished && (IsStopped(record) || !orve_standin::ProcessRunning(record.createPid, record.createStart))) {
        error_ = kErrNotRunning;
        return false;
    }
    const Json::Value& answer = record.props["body"];
    Json::Value status(Json::objectValue);
    status["success"] = answer.isNull() || answer["success"].asBool();
    status["finish"] = record.finished;
    status["data"] = answer["data"];
    status["error"]["code"] = answer["error"]["code"].isInt() ? answer["error"]["code"].asInt() : 0;
    out = status;
    if (record.finished && record.props["remove"].asBool()) orve_host::RemoveTask(kTaskUser, taskId);
    error_ = 0;
    return true;
}

bool APIPolling::List(const std::string& prefix, const Json::Value& groups, Json::Value& out) {
    error_ = kErrInternal;
    if (ORVE_HOST_FAULT("APIPolling::List")) return false;
    std::vector<orve_host::TaskRecord> records;
    if (!orve_host::ListTasks(kTaskUser, prefix, &records)) return false;
    auto wanted = [&groups](const std::string& group) {
        if (groups.isString()) return groups.asString() == group;
        if (!groups.isArray() || groups.empty()) return true;
        for (const Json::Value& name : groups)
            if (name.isString() && name.asString() == group) return true;
        return false;
    };
    Json::Value lists(Json::objectValue);
    for (const auto& record : records) {
        if (IsStopped(record)) continue;
        const Json::Value& group = record.props["group"];
        std::string name = group.isString() ? group.asString() : std::string();
        if (wanted(name)) lists[name].append(record.taskId);
    }
    out = lists;
    error_ = 0;
    return true;
}

bool APIPolling::Stop(const std::string& taskId, bool remove) {
    error_ = kErrInternal;
    if (ORVE_HOST_FAULT("APIPolling::Stop")) return false;
    orve_host::TaskRecord record;
    if (!LoadTaskRecord(taskId, &record, &error_)) return false;
    if (record.finished) {
        if (remove) orve_host::RemoveTask(kTaskUser, taskId);  // false only when a reader removed it first
    } else {
        EndProcess(record.createPid, record.createStart);
        // A task stopped unfinished keeps its record, so that its status still
        // tells that it was stopped (508), until the clean-up of ended tasks
        // removes it.
        Json::Value props(Json::objectValue);
        if (remove) props[kStoppedProperty] = true;
        if (!orve_host::MergeTask(kTaskUser, taskId, props, !remove, nullptr)) return false;
    }
    error_ = 0;
    return true;
}

}  // namespace ORVE
