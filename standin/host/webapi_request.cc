// The request and reply of one call, and the download guard.
#include <csignal>
#include <cstdio>
#include <utility>

#include "webapi.h"

namespace ORVE {

// Params that are not an object are replaced by an empty object, so the lookups by name below can
// rely on an object.
APIRequest::APIRequest(std::string apiClass, std::string method, int version, std::string loginUser,
                       Json::Value params)
    : apiClass_(std::move(apiClass)),
      method_(std::move(method)),
      version_(version),
      loginUser_(std::move(loginUser)),
      params_(params.isObject() ? std::move(params) : Json::Value(Json::objectValue)) {}

APIRequest::~APIRequest() = default;

Json::Value APIRequest::GetParam(const std::string& name, const Json::Value& def) const {
    // An empty name asks for the whole parameter object.
    if (name.empty()) return params_;
    const Json::Value* found = params_.find(name.data(), name.data() + name.size());
    // The default stands in only for an absent key; a parameter sent as null comes back as null.
    return found ? *found : def;
}

bool APIRequest::HasParam(const std::string& name) const {
    return params_.find(name.data(), name.data() + name.size()) != nullptr;
}

std::string APIRequest::GetAPIClass() const { return apiClass_; }
std::string APIRequest::GetAPIMethod() const { return method_; }
int APIRequest::GetAPIVersion() const { return version_; }
std::string APIRequest::GetLoginUserName() const { return loginUser_; }

APIResponse::APIResponse() = default;
APIResponse::~APIResponse() = default;

void APIResponse::SetSuccess(const Json::Value& data) { SetSuccess(Json::Value(data)); }

void APIResponse::SetSuccess(Json::Value&& data) {
    Json::Value body(Json::objectValue);
    body["success"] = true;
    // Null data leaves the key out, so the body is just {"success": true}.
    if (!data.isNull()) body["data"] = std::move(data);
    // The body is stored before the listener runs, so the listener sees the finished answer; a
    // second answer replaces the first and notifies again.
    body_ = std::move(body);
    if (listener_) listener_(body_);
}

void APIResponse::SetError(int code, const Json::Value& detail) {
    Json::Value body(Json::objectValue);
    body["success"] = false;
    body["error"]["code"] = code;
    if (!detail.isNull()) body["error"]["errors"] = detail;
    body_ = std::move(body);
    if (listener_) listener_(body_);
}

const Json::Value& APIResponse::GetBody() const { return body_; }

// The swap leaves body_ null, so HasAnswer is false again until the next answer is set.
Json::Value APIResponse::TakeBody() {
    Json::Value body;
    body.swap(body_);
    return body;
}

void APIResponse::SetEnableOutput(bool enable) { outputEnabled_ = enable; }
bool APIResponse::IsOutputEnabled() const { return outputEnabled_; }
bool APIResponse::HasAnswer() const { return !body_.isNull(); }

// An answer set before this call is not replayed to the new listener.
void APIResponse::SetAnswerListener(std::function<void(const Json::Value&)> listener) {
    listener_ = std::move(listener);
}

const char* UploadDirectory() { return "/tmp/webapi-upload"; }

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process.
// The setting is process-wide.
APIDownload::APIDownload() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipeAction_);
}

APIDownload::~APIDownload() {
    // Flushed while SIGPIPE is still ignored, since this write may itself hit a closed pipe.
    std::fflush(stdout);
    sigaction(SIGPIPE, &previousPipeAction_, nullptr);
}

}  // namespace ORVE
