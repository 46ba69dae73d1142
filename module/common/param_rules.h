// The rule object of ParameterChecker from a flat table of parameters.
#pragma once

#include <json/json.h>

#include <cstddef>

// One parameter: its name, type code (ParameterChecker) and whether it is necessary.
struct ParamRule {
    const char* name;
    int type;
    bool necessary;
};

// {"field": {<name>: {"type": <code>, "necessary": <bool>}, ...}}.
template <size_t N>
Json::Value ParamRules(const ParamRule (&params)[N]) {
    Json::Value rules;
    for (const auto& param : params) {
        rules["field"][param.name]["type"] = param.type;
        rules["field"][param.name]["necessary"] = param.necessary;
    }
    return rules;
}
