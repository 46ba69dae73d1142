// The host's task records: named JSON properties of one background task, shared
// between the processes that start, run and query it.
//
// Records belong to a user (the polling service's tasks to "@administrators") and
// are named by a task id; an id that holds "/" or ".." names no task. Writes
// between beginUpdate and endUpdate are merged into the stored record under a
// lock, so two processes never lose each other's properties.
#pragma once

#include <json/json.h>

#include <sys/types.h>

#include <string>

namespace VKR {

class Task {
public:
    // A handle on the record (user, id); the record need not exist yet.
    Task(const std::string& user, const std::string& taskId);
    ~Task();

    void beginUpdate();
    void setProperty(const std::string& name, const Json::Value& value);
    // Writes the properties set since beginUpdate; true when written. Creates the
    // record, with this process as its creator, when it did not exist.
    bool endUpdate();

    // Reads the stored record again; false when it no longer exists.
    bool reload();
    Json::Value getProperty(const std::string& name) const;
    double getDoubleProperty(const std::string& name, double def) const;

    bool isFinished() const;
    void finish();
    std::string getTaskId() const;
    pid_t getCreatePid() const;

    // Polls the stored record until property `name` is present or `seconds`
    // (scaled by the host's wait setting) have passed; true when present.
    bool waitForDataReady(const std::string& name, int seconds);

    // Deletes the record.
    bool remove();

private:
    std::string user_;
    std::string taskId_;
    Json::Value props_;
    Json::Value pending_;
    bool finished_ = false;
    pid_t createPid_ = 0;
    bool updating_ = false;
};

class TaskMgr {
public:
    explicit TaskMgr(const std::string& user);
    ~TaskMgr();

    // A fresh id "<prefix><unique>" that no record of this user holds.
    std::string getUniqueTaskId(const std::string& prefix);
    // The ids of this user's records that begin with prefix, as a JSON array of
    // texts, oldest first.
    Json::Value getAllTaskId(const std::string& prefix);
    // The record, or null when there is none (or the id is malformed); the caller
    // deletes it.
    Task* getTask(const std::string& taskId);

private:
    std::string user_;
};

}  // namespace VKR
