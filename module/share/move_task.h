// Process-wide state of the background folder move (set's move or conversion,
// move_status, stop_move, and the list's moving flag).
#pragma once

#include <time.h>

#include <cstdint>

#include "vkr_task.h"
#include "webapi.h"

// The owner and id prefix of the polling service's move tasks; their ids are
// given to clients as "@administrators/<id>".
inline constexpr char kMoveTaskOwner[] = "@administrators";
inline constexpr char kMoveTaskPrefix[] = "sharemove";

// The move's task record while a request or the move's child holds it; released
// by the ShareHandler that served the request.
extern VKR::Task* gMoveTask;
// The response that progress replies go to: in the move's child, the child's own.
extern ORVE::APIResponse* gMoveResponse;
// Bytes of the folder measured before the move (0: not measured), and copied so
// far; set by the move's child, read by its progress reports and move_status.
extern uint64_t gMoveTotalSize;
extern uint64_t gMoveProcessedSize;
// The processed count and the real-time clock at the last progress report.
extern uint64_t gMoveLastProcessedSize;
extern struct timespec gMoveLastWriteTime;
