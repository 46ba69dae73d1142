// ScheduledSnapshotTask: the scheduler's task that takes a folder's snapshots at
// set times. Its id is kept as decimal text under "schedule_task_id" in the
// folder's snapshot configuration; the task's name and command line carry the
// folder name. Used by the snapshot schedule (created, changed, read) and by the
// shared-folder handler (rewritten on a rename, removed after a move).
//
// The command line is built here and nowhere else: the folder name sits between
// double quotes, with `"`, `\`, `$` and the backquote escaped by a backslash, so
// that the shell that runs the command sees the name as one word, unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "orve_sched.h"

namespace ScheduledSnapshotTask {

// Size of the buffers the task's texts are formatted into (with the NUL).
const size_t kTextSize = 1024;

// The command line and the task name for folder `shareName`. False when the name
// holds a control character (below 0x20, or 0x7F) or the text would not fit in
// kTextSize bytes; *out is then left alone.
bool FormatCommand(const std::string& shareName, std::string* out);
bool FormatName(const std::string& shareName, std::string* out);

// True when the folder name holds a character that the command line escapes
// (`"`, `\`, `$`, the backquote) or cannot hold at all (a control character).
bool HoldsSpecialCharacter(const std::string& shareName);

// Writes the command line and the name for `shareName` into the task, in that
// order. Negative when a text cannot be formatted or a setter fails.
int SetNameAndCommand(PORVESCHEDTASK task, const std::string& shareName);
// Gives a new task every fixed field (id -1, command, name, application,
// action, run and edit flags, owner), in the scheduler's order. Negative at the
// first field that cannot be set.
int SetNewTaskFields(PORVESCHEDTASK task, const std::string& shareName);

// A stored "schedule_task_id" as a 64-bit id: decimal digits with an optional
// sign, nothing else. False for any other text.
bool ParseTaskId(const char* text, int64_t* id);

}  // namespace ScheduledSnapshotTask
