// Control of the stand-in device: its root directory, its world and its fault
// points. Used by the command-line host, the host stand-in and the tests; the
// module never includes this header.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <string>

namespace orve_standin {

// ---- root ----
// The directory that holds the whole simulated device. Chosen once per process:
// SetRoot, else $ORVE_ROOT, else "./orve-root". Created when missing.
void SetRoot(const std::string& dir);
std::string Root();
// Maps a system path ("/tmp/sharelock", "/volume1/x") to its place under the root.
std::string RealPath(const std::string& systemPath);
// Bumped by every SetRoot: state kept for one root (a database connection) is
// dropped when it changes. Cheap: no lock once the root is chosen.
unsigned long RootGeneration();

// ---- process ----
// This process's id without a system call: taken at load and refreshed in a
// forked child (pthread_atfork), so that per-process state (connections) tells a
// child from its parent at no cost.
pid_t ProcessId();

// Closes this thread's connection to the world's records (outside a walk over the
// folders); the next platform call opens it again. The host calls it before
// fork(): SQLite's state of an open database must not cross into a child.
void CloseWorldConnection();

// ---- records files ----
// Makes the SQLite database file at the real path `file` private to the device
// before it is opened: created 0600 when missing, an existing one (and its
// "-wal" and "-shm" files) brought to 0600. Its directory exists.
void MakeDatabaseFilePrivate(const std::string& file);

// ---- world ----
// Seeds a new root from a world fixture (a JSON object, see the README); keys left
// out take the default world's values. False with a message when the root already
// holds a world or the fixture is malformed.
bool SeedWorld(const Json::Value& fixture, std::string* error);
// Gives a root that holds no world yet the built-in default world. Every platform
// call does this on first use.
void EnsureWorld();

// ---- fault points ----
// Every stand-in platform function starts at a fault point named after it. An
// armed point makes the call fail as failure is described for it, with `error` in
// the last-error record: every call (nth 0) or only the nth call from now (1-based).
void ArmFault(const std::string& function, int error, int nth = 0);
void ClearFaults();
// Arms from a spec "ORVEShareGet=0x1400,ORVEShareSnapList=0x2900@2". False on a
// malformed spec (nothing armed then).
bool ArmFaultsFromSpec(const std::string& spec);
// At a function's start: the error number when its point fires now, else 0.
int FaultHit(const char* function);

// ---- test helpers: direct changes of the world's records ----
// Adds a folder as the fixture's "shares" entries do (directory and record).
bool AddShare(const Json::Value& share, std::string* error);
// Adds many folders (an array of "shares" entries) in one transaction: all or none.
bool AddShares(const Json::Value& shares, std::string* error);
// Adds a mount-table entry (no file system is mounted).
void AddMount(const std::string& systemPath, const std::string& fs);
// Sets a configuration value read by OrveConf / a capability flag.
void SetConf(const std::string& key, const std::string& value);
void SetSupport(const std::string& key, int value);

// ---- test helpers: what the platform was asked ----
// Every feasibility check made, oldest first:
// [{"operation": N, "mode": 1|2, "args": [name, further texts...]}].
Json::Value FeasibilityCalls();
// The event log, oldest first: [{"log": 9, "level": L, "event": E, "texts": [4 texts or null]}].
Json::Value EventLog();
// The pauses in force (their process alive): [{"service": id, "reason": text, "pid": N}].
Json::Value ServicePauses();
// The folders put into the file index, oldest first: [{"path": system path, "kind": N}].
Json::Value IndexAdds();
// How often the services of `type` were reloaded.
long long ServiceReloads(int type);
// The stored scheduled task `id` with every field, or null when there is none:
// {"id", "name", "command", "app", "app_name", "action", "owner",
//  "can_run_app_same_time", "can_run_task_same_time", "can_run_from_ui",
//  "can_edit_name", "can_edit_owner", "can_edit_from_ui", "enabled", "schedule"}.
Json::Value SchedTask(long long id);
// The snapshot log entries, oldest first:
// [{"share", "snapshot", "user", "action": "create"|"delete", "success": 0|1}].
Json::Value SnapshotLog();
// Marks a folder busy for this process (as a running move or restore does), or
// drops the mark; false when another live process holds one.
bool MarkShareBusy(const std::string& share, const char* work);
void ClearShareBusy(const std::string& share);

}  // namespace orve_standin

// The fault point at the start of every stand-in platform function: when armed,
// records the error and returns `failValue` from the enclosing function.
#define ORVE_FAULT_POINT(failValue)                                     \
    do {                                                                \
        if (int orve_fault_err_ = ::orve_standin::FaultHit(__func__)) { \
            QARNCErrSetEx(orve_fault_err_, __FILE__, __LINE__);         \
            return failValue;                                           \
        }                                                               \
    } while (0)

// The fault point of a function that releases what it is given (a Free or Close):
// when armed it records the error, and the release goes on all the same, so a
// fault never leaks.
#define ORVE_FAULT_POINT_RELEASE()                                      \
    do {                                                                \
        if (int orve_fault_err_ = ::orve_standin::FaultHit(__func__))   \
            QARNCErrSetEx(orve_fault_err_, __FILE__, __LINE__);         \
    } while (0)

// The same for a function whose point is named explicitly, where __func__ would be
// ambiguous (class members such as "OrveConf::Def").
#define ORVE_FAULT_POINT_NAMED(name, failValue)                      \
    do {                                                             \
        if (int orve_fault_err_ = ::orve_standin::FaultHit(name)) {  \
            QARNCErrSetEx(orve_fault_err_, __FILE__, __LINE__);      \
            return failValue;                                        \
        }                                                            \
    } while (0)
