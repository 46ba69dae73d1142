// What a call writes to standard output, captured in process: a download's
// headers and body, besides the reply body that the call answers.
#pragma once

#include <json/json.h>

#include <functional>
#include <string>

namespace orve_test {

struct Output {
    Json::Value body;
    std::string out;
};

Output Capture(const std::function<Json::Value()>& call);

}  // namespace orve_test
