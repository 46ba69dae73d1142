// A module for testing the command-line host itself: each row answers in one of
// the ways a handler method may, so the host's handling of each can be seen.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "webapi.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class FormErrorHandler : public ServerFormHandler {
public:
    FormErrorHandler() : ServerFormHandler("/tmp/sharelock") {}
    void Refuse(ORVE::APIResponse* response) {
        SetFormErrInfo("common", "error_apply_occupied", 0);
        response->SetError(3328, Json::Value());
    }
};

}  // namespace

PROBE_EXPORT void ProbeThrows(ORVE::APIRequest*, ORVE::APIResponse*) { throw std::runtime_error("probe failure"); }

PROBE_EXPORT void ProbeSilent(ORVE::APIRequest*, ORVE::APIResponse*) {}

PROBE_EXPORT void ProbeFormError(ORVE::APIRequest*, ORVE::APIResponse* response) {
    FormErrorHandler handler;
    handler.Refuse(response);
}

PROBE_EXPORT void ProbeOwnOutput(ORVE::APIRequest*, ORVE::APIResponse* response) {
    response->SetEnableOutput(false);
    printf("Content-Type: text/plain\r\n\r\nprobe body");
}

PROBE_EXPORT void ProbeEcho(ORVE::APIRequest* request, ORVE::APIResponse* response) {
    response->SetSuccess(request->GetParam("", Json::Value()));
}

PROBE_EXPORT const ORVEAPIEntry gTable[] = {
    {"Probe", 1, "throws", ProbeThrows},        {"Probe", 1, "silent", ProbeSilent},
    {"Probe", 1, "form_error", ProbeFormError}, {"Probe", 1, "own_output", ProbeOwnOutput},
    {"Probe", 1, "echo", ProbeEcho},            {nullptr, 0, nullptr, nullptr},
};

PROBE_EXPORT const ORVEAPIEntry* GetAPITable() { return gTable; }
