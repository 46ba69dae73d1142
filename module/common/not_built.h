// The answer of an API method whose handler is not available in this build.
#pragma once

#include "webapi.h"

// Logs one line naming the method and answers SetError(3300, null).
void AnswerNotBuilt(ORVE::APIResponse* response, const char* method);
