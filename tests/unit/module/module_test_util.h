// Running handler methods in process for the module's unit tests.
#pragma once

#include <json/json.h>
#include <sys/stat.h>

#include <string>

#include "json_text.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "webapi.h"

namespace orve_test {

// Serves one request with a fresh handler of class H and answers the reply body.
template <class H>
Json::Value Serve(void (H::*method)(), const Json::Value& params, const std::string& api = "ORVE.Core.Share",
                  int version = 1) {
    ORVE::APIRequest request(api, "test", version, "admin", params.isNull() ? Json::Value(Json::objectValue) : params);
    ORVE::APIResponse response;
    {
        H handler(&request, &response);
        (handler.*method)();
    }
    return response.GetBody();
}

inline Json::Value Parse(const std::string& text) {
    Json::Value value;
    JsonText::FromString(text, value);
    return value;
}

inline int ErrorCode(const Json::Value& body) { return body["error"]["code"].asInt(); }

// Whether the folders' handler lock ("/tmp/sharelock") can be taken exclusively
// now; it is let go again at once.
inline bool ShareLockFree() {
    int fd = -1;
    if (!ServerFormHandler::LockFile("/tmp/sharelock", true, &fd)) return false;
    ServerFormHandler::UnlockFile(fd);
    return true;
}

// A key file of a folder whose key is `password`, put in the host's upload
// directory as a client uploads it: its system path, or "" when it cannot be
// written.
inline std::string UploadKeyFile(const char* name, const char* password) {
    const std::string path = std::string(ORVE::UploadDirectory()) + "/" + name + ".key";
    mkdir(orve_standin::RealPath(ORVE::UploadDirectory()).c_str(), 0700);
    return ORVEShareEncKeyFileWrite(path.c_str(), ORVEShareEncExportKeySaltGet(), password) == 0 ? path : "";
}

}  // namespace orve_test
