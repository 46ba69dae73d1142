// Process-wide state of the background folder move.
#pragma once

#include "vkr_task.h"

// The move's task record while a request or the move's child holds it; released
// by the ShareHandler that served the request.
extern VKR::Task* gMoveTask;
