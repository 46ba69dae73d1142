// The host's store of task records: one SQLite database under the root,
// "/var/orve-host/tasks.db", shared by every process of the device. Each thread
// keeps one connection with its prepared statements; a new root or a forked
// child opens its own, so no connection is ever used across fork() by a
// background child. Nothing read is kept between calls: every call sees what
// any process committed before it.
#pragma once

#include <json/json.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace orve_host {

struct TaskRecord {
    std::string taskId;
    pid_t createPid = 0;
    long long createStart = 0;  // start time of the creating process (orve_standin::ProcessStartTime)
    bool finished = false;
    Json::Value props{Json::objectValue};
};

// A task id names a record and nothing else: it is never empty and holds no "/",
// no ".." and no NUL.
bool IsValidTaskId(const std::string& taskId);

enum class LoadResult { kFound, kMissing, kFailed };

// Every function refuses a malformed id (false, kFailed, nothing written).
LoadResult LoadTask(const std::string& user, const std::string& taskId, TaskRecord* out);

// In one write transaction: merges `props` (an object) into the stored
// properties, marks the record finished when `finish`, and creates the record,
// with this process as its creator, when it does not exist. On success `out`
// (when given) holds the record as written.
bool MergeTask(const std::string& user, const std::string& taskId, const Json::Value& props, bool finish,
               TaskRecord* out);

// Deletes the record; true when there was one.
bool RemoveTask(const std::string& user, const std::string& taskId);

// The records of `user` whose id begins with `prefix`, oldest first.
bool ListTasks(const std::string& user, const std::string& prefix, std::vector<TaskRecord>* out);
// Only their ids.
bool ListTaskIds(const std::string& user, const std::string& prefix, std::vector<std::string>* out);

// Closes this thread's connection to the store; the next call opens it again.
// SQLite's state of an open database must not cross fork(): a forked child that
// used it would write into files its parent removes when it closes.
void CloseTaskStore();

}  // namespace orve_host
