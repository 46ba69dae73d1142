// The web-API host as the module sees it: the request and reply of one call,
// the parameter checker, the form-handler base with its locks, the background
// task service and the download guard.
//
// The host constructs one APIRequest and one APIResponse per call and hands both
// to an entry function of the module; both outlive the handler that uses them.
#pragma once

#include <json/json.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ORVE {
class APIRequest;
class APIResponse;
}  // namespace ORVE

// One row of a module's API table, which the host reads in place: an API name,
// version and method bound to the entry function that serves them. A table ends
// with a row whose four members are all zero.
typedef void (*ORVEAPIEntryFunc)(ORVE::APIRequest* request, ORVE::APIResponse* response);
struct ORVEAPIEntry {
    const char* api;
    int32_t version;
    const char* method;
    ORVEAPIEntryFunc entry;
};

namespace ORVE {

// One request: API class, method, version, login user and parameters.
class APIRequest {
public:
    APIRequest(std::string apiClass, std::string method, int version, std::string loginUser,
               Json::Value params);
    virtual ~APIRequest();

    // The parameter `name`, or `def` when absent. With the empty name: an object
    // holding every parameter of the request by name.
    Json::Value GetParam(const std::string& name, const Json::Value& def) const;
    bool HasParam(const std::string& name) const;

    std::string GetAPIClass() const;
    std::string GetAPIMethod() const;
    int GetAPIVersion() const;
    std::string GetLoginUserName() const;

private:
    std::string apiClass_;
    std::string method_;
    int version_;
    std::string loginUser_;
    Json::Value params_;
};

// The reply of one request. A handler method answers once, with SetSuccess or
// SetError; a download switches the normal reply off and writes its own output.
class APIResponse {
public:
    APIResponse();
    virtual ~APIResponse();

    void SetSuccess(const Json::Value& data = Json::Value());
    // The same, taking the data over instead of copying it (a large reply).
    void SetSuccess(Json::Value&& data);
    void SetError(int code, const Json::Value& detail = Json::Value());

    // The reply so far: {"success": bool, "data": ...} or
    // {"success": false, "error": {"code": N, "errors": ...}}; null before any answer.
    // Valid until the next SetSuccess, SetError or TakeBody.
    const Json::Value& GetBody() const;

    void SetEnableOutput(bool enable);

    // Host side.
    bool IsOutputEnabled() const;
    bool HasAnswer() const;
    // Hands the reply over to the host, which prints it; the response is left
    // without an answer.
    Json::Value TakeBody();
    // Called after every SetSuccess/SetError with the new body; the polling
    // service uses it to publish a background task's state.
    void SetAnswerListener(std::function<void(const Json::Value&)> listener);

private:
    Json::Value body_;
    bool outputEnabled_ = true;
    std::function<void(const Json::Value&)> listener_;
};

// Background tasks of the host. A task started here runs in a child process that
// keeps the parent's memory; its record lives in the host's task store under the
// user "@administrators" and outlives the request that started it.
class APIPolling {
public:
    typedef void (*ChildFunc)(APIRequest* request, APIResponse* response, void* arg);

    APIPolling();                            // to start a task
    explicit APIPolling(APIRequest* request);  // to query tasks
    ~APIPolling();

    void SetRequest(APIRequest* request);
    void SetGroupAttr(const std::string& group);
    void SetRemoveAttr(bool removeWhenFinished);
    void SetPrefixAttr(const std::string& prefix);

    // Starts `child` as a background task whose id begins with the prefix. True
    // once the child runs; the host has then written the start reply
    // {"task_id": id} into `response`, and the child receives (request, its own
    // response, arg). The child's answers become the task's status.
    bool Start(APIResponse* response, ChildFunc child, void* arg);

    // out: {"success": bool, "finish": bool, "data": ..., "error": {"code": N}}.
    bool Status(const std::string& taskId, Json::Value& out);
    // out: {group: [task ids], ...} for the tasks whose id begins with prefix and
    // whose group is among `groups` (an array of names; empty: every group);
    // stopped tasks are left out.
    bool List(const std::string& prefix, const Json::Value& groups, Json::Value& out);
    // Ends the task's process. With `remove` an unfinished task is marked
    // stopped: its record stays, and its Status answers 508, until the clean-up
    // of ended tasks removes it; a finished one is removed. Without, the task is
    // marked finished.
    bool Stop(const std::string& taskId, bool remove);
    // The polling error of the last failed call: 508 for a task that no longer
    // runs, 404 for an unknown or malformed task id, 500 otherwise.
    int GetError() const;

private:
    APIRequest* request_ = nullptr;
    std::string group_;
    std::string prefix_;
    bool remove_ = false;
    int error_ = 0;
};

// The system path of the directory where the host keeps the files uploaded with
// a request, each passed to the method as a parameter holding its path, and
// removed once the request has been served.
const char* UploadDirectory();

// Held while a download writes its own output; no operation is called. While it
// lives SIGPIPE is ignored, so that a client that has gone away makes a write
// fail (EPIPE) instead of ending the process before its clean-up; when it ends,
// standard output is flushed and SIGPIPE is handled as before.
class APIDownload {
public:
    APIDownload();
    ~APIDownload();
    APIDownload(const APIDownload&) = delete;
    APIDownload& operator=(const APIDownload&) = delete;

private:
    struct sigaction previousPipeAction_;
};

}  // namespace ORVE

// Checks a request's parameters against a rule object
// {"field": {<name>: {"type": <code>, "necessary": <bool>}}}. Type codes: 1 integer,
// 4 string, 5 boolean, 7 object, 8 array, 9 string or array, 12 one object or a
// non-empty array of objects, 13 array of objects (may be empty). A present parameter must have its type; a
// necessary one must be present.
class ParameterChecker {
public:
    static bool check(const ORVE::APIRequest* request, const Json::Value& rules);
};

// Base of every handler. The constructor takes only the lock-file path (a system
// path, mapped by the platform). ExLock and ShLock take an flock on that file
// without waiting long; the lock is released no later than the destructor. A lock
// survives fork() into a background child.
class ServerFormHandler {
public:
    explicit ServerFormHandler(const char* lockPath);
    virtual void Process();
    virtual void HandleLoadAction();
    virtual void HandleApplyAction();
    virtual ~ServerFormHandler();
    virtual bool ExLock();
    virtual bool ShLock();
    virtual bool Authenticate();

    // Takes an flock on `path` (exclusive or shared); on success stores the
    // descriptor in *fd, which the caller releases with UnlockFile.
    static bool LockFile(const char* path, bool exclusive, int* fd);
    static void UnlockFile(int fd);

    // Records a form error of this request (section, key); the host reports it
    // with the request's error reply.
    void SetFormErrInfo(const char* section, const char* key, int flags);

    // Host side: the form error recorded during the current request, or null;
    // {"section": ..., "key": ...}.
    static Json::Value TakeFormErrInfo();

private:
    bool TakeLock(bool exclusive);

    std::string lockPath_;  // the lock file's real path
    int lockFd_ = -1;       // open while this handler holds the lock
    bool lockExclusive_ = false;
};
