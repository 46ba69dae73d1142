// Preloaded into orve-webapi by the README tests: records every parameter rule
// object that a request's methods hand to ParameterChecker::check, one line
// "<api> <version> <method> <rules as JSON>" appended to $ORVE_RULES_LOG, then
// answers what the host's own check answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "json_text.h"
#include "webapi.h"

namespace {

typedef bool (*CheckFunction)(const ORVE::APIRequest*, const Json::Value&);

void Record(const ORVE::APIRequest* request, const Json::Value& rules) {
    const char* log = std::getenv("ORVE_RULES_LOG");
    if (!log || !*log || !request) return;
    const std::string line = request->GetAPIClass() + " " + std::to_string(request->GetAPIVersion()) + " " +
                             request->GetAPIMethod() + " " + JsonText::ToString(rules) + "\n";
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    static_cast<void>(written);  // a lost line shows as a missing rule in the test
    ::close(fd);
}

}  // namespace

bool ParameterChecker::check(const ORVE::APIRequest* request, const Json::Value& rules) {
    static const CheckFunction host = reinterpret_cast<CheckFunction>(
        dlsym(RTLD_NEXT, "_ZN16ParameterChecker5checkEPKN4ORVE10APIRequestERKN4Json5ValueE"));
    Record(request, rules);
    return host && host(request, rules);
}
