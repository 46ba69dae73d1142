// The feasibility report: before a disruptive change to a folder, the platform's
// feasibility check is asked, in its hard and then its soft mode, whether anything
// on the machine objects. The findings are collected into a report object:
//   {"hard": {<folder name>: [messages...]}, "soft": {<folder name>: [...]}}
// with a key present only when its mode reported messages; a second run for the
// same name appends to the same arrays. The report may be the caller's own result
// object. What a finding means is the caller's decision; nothing is logged here.
#pragma once

#include <json/json.h>

// The operations the check accepts, and the texts that follow the folder name:
enum FeasibilityType : int {
    FEASIBILITY_DELETE = 0,          // none
    FEASIBILITY_RENAME = 1,          // the new name
    FEASIBILITY_MOVE = 2,            // the current volume path, the destination volume path
    FEASIBILITY_TRANSFORM = 17,      // "encryption" or "decryption"
    FEASIBILITY_CREATE = 26,         // "encryption" or "normal"
    FEASIBILITY_CLONE = 27,          // the new name, then "encryption", "normal" or ""; name: the source
    FEASIBILITY_SNAPSHOT_DROP = 36,  // none
};

// One mode (hard or soft) of one operation: the platform's answer (negative on
// failure, 0 without findings, positive with findings, whose messages are then
// added to the report), or -1 for an operation not in the table, a null argument
// that the operation takes, or a failed list allocation. Callers pass null for
// the arguments their operation does not take.
int RunFeasibilityCheck(Json::Value& report, int type, bool hard, const char* name, const char* arg2,
                        const char* arg3);

// The hard mode, then the soft mode: -1 when the check did not run to the end
// (any failure of the hard mode, -1 from the soft mode; messages already added
// stay), 1 when a mode reported findings, else 0.
int CheckFeasibility(Json::Value& report, int type, const char* name, const char* arg2, const char* arg3);
