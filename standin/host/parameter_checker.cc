// ParameterChecker: a request's parameters against a rule object
// {"field": {<name>: {"type": <code>, "necessary": <bool>}}}.
#include "host_fault.h"
#include "webapi.h"

namespace {

bool IsInteger(const Json::Value& v) {
    // A JSON integer of 64 bits, or a number without fraction in that range;
    // jsoncpp counts neither booleans nor fractions here.
    return v.isInt64() || v.isUInt64();
}

bool IsArrayOfObjects(const Json::Value& v) {
    if (!v.isArray()) return false;
    for (const Json::Value& item : v)
        if (!item.isObject()) return false;
    return true;
}

struct TypeRule {
    int code;
    bool (*matches)(const Json::Value&);
};

const TypeRule kTypeRules[] = {
    {1, IsInteger},
    {4, [](const Json::Value& v) { return v.isString(); }},
    {5, [](const Json::Value& v) { return v.isBool(); }},
    {7, [](const Json::Value& v) { return v.isObject(); }},
    {8, [](const Json::Value& v) { return v.isArray(); }},
    {9, [](const Json::Value& v) { return v.isString() || v.isArray(); }},
    // One object, or a non-empty array of objects.
    {12, [](const Json::Value& v) { return v.isObject() || (IsArrayOfObjects(v) && !v.empty()); }},
    {13, IsArrayOfObjects},
};

const TypeRule* FindTypeRule(const Json::Value& code) {
    if (!code.isInt()) return nullptr;
    for (const TypeRule& rule : kTypeRules)
        if (rule.code == code.asInt()) return &rule;
    return nullptr;
}

// One parameter's rule: {"type": code, "necessary": bool}; "necessary" may be
// left out (false).
bool CheckOne(const ORVE::APIRequest& request, const std::string& name, const Json::Value& rule) {
    if (!rule.isObject()) return false;
    const TypeRule* type = FindTypeRule(rule["type"]);
    if (!type) return false;
    const Json::Value& necessary = rule["necessary"];
    if (!necessary.isNull() && !necessary.isBool()) return false;
    if (!request.HasParam(name)) return !necessary.asBool();
    return type->matches(request.GetParam(name, Json::Value()));
}

}  // namespace

bool ParameterChecker::check(const ORVE::APIRequest* request, const Json::Value& rules) {
    if (ORVE_HOST_FAULT("ParameterChecker::check")) return false;
    try {
        if (!request || !rules.isObject()) return false;
        const Json::Value& fields = rules["field"];
        if (!fields.isObject()) return false;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (!CheckOne(*request, it.name(), *it)) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
