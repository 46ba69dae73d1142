// The journal of clones and restores (the copies that make a folder's data or
// replace it), beside the move's own (share_move.h). Internal to
// liborve-platform.
//
// A clone or restore keeps one row while it runs, naming the folder, its kind,
// its holder (process_holder.h), its phase and its plan (the paths it works
// on). A row whose holder has ended is an interrupted operation: the library's
// calls that read folders settle it (share_move::RecoverInterrupted), so a
// killed clone leaves no directory without a record and a killed restore
// leaves the folder holding either its old data or the snapshot's, whole, and
// no work copy beside it.
//
// Test hook: with ORVE_KILL_AT="<kind>:<point>" in the environment, the process
// kills itself (SIGKILL) when it reaches that point of that kind of operation
// (`Reached`), so that a test can interrupt it at a known moment.
#pragma once

#include <json/json.h>
#include <sqlite3.h>

#include <functional>
#include <string>

namespace orve_standin {
namespace work_journal {

extern const char kClone[];    // "clone"
extern const char kRestore[];  // "restore"

// Records that an operation of `kind` on the folder `name` begins with
// `phase` and `plan`; false with the error recorded (0x6400 while another
// clone or restore of that name runs).
bool Begin(const std::string& name, const char* kind, const char* phase, const Json::Value& plan);
// Moves the operation to `phase` with `plan`; false when the row cannot be
// written. Runs inside the caller's transaction when it holds one.
bool Update(const std::string& name, const char* phase, const Json::Value& plan);
// The operation ended (whatever its outcome): its row goes.
void End(const std::string& name);

// True while a clone or restore of the folder `name` (any case) runs or an
// interrupted one is being settled.
bool Running(const std::string& name);

// Settles every clone and restore whose process ended. Cheap when there is
// none (one query).
void RecoverInterrupted();

// A journal row whose holder has ended, claimed by this process.
struct Abandoned {
    std::string name, kind, phase;
    Json::Value plan;
};
// Hands `settle` each row of a journal whose holder has ended, once this
// process has claimed it, so that two processes never settle one row at once.
// `select` (a literal) reads the name, holder, phase, plan and kind of every
// row; `claim` (a literal) makes ?3 the holder of the row ?1 while ?2 holds it.
void SettleAbandoned(sqlite3* db, const char* select, const char* claim,
                     const std::function<void(const Abandoned&)>& settle);

// A member of a stored plan: its text ("" when it holds none) or its number
// (0 when it holds none).
std::string PlanText(const Json::Value& plan, const char* key);
unsigned long long PlanNumber(const Json::Value& plan, const char* key);

// The test hook's point `point` of `kind`.
void Reached(const char* kind, const char* point);

// How each kind settles its leftovers, given its phase and plan; defined
// beside the operation.
void SettleClone(const std::string& name, const std::string& phase, const Json::Value& plan);
void SettleRestore(const std::string& name, const std::string& phase, const Json::Value& plan);

}  // namespace work_journal
}  // namespace orve_standin
