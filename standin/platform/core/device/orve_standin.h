// Control of the stand-in device: its root directory, its world and its fault
// points. Used by the command-line host, the host stand-in and the tests; the
// module never includes this header.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <atomic>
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

// ---- system log ----
// The device's system log: syslog(3) of every program that links the stand-in
// platform appends a line "<time> <program>[<pid>]: <message>" to this system
// path under the root ("/var/log/messages").
std::string SystemLogPath();
// Also copies every line this process logs from now on to standard error.
void EchoSystemLog(bool toStderr);

// ---- process ----
// This process's id without a system call: taken at load and refreshed in a
// forked child (pthread_atfork), so that per-process state (connections) tells a
// child from its parent at no cost.
pid_t ProcessId();
// The start time of a running process (clock ticks since boot, from /proc), 0
// when it runs but /proc does not tell, -1 when there is no such process or it
// has ended and waits to be reaped (a zombie).
long long ProcessStartTime(pid_t pid);
// True when `pid` runs and, when `startTime` is positive, is the process that
// started at that time (not a later one that reuses its id). The one test of
// whether a process runs: the platform (QARNCProcAlive, busy marks) and the host
// (background tasks) ask it alike.
bool ProcessRunning(pid_t pid, long long startTime = 0);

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
// Arms from a spec "ORVEShareGet=0x1400,ORVEShareSnapList=0x2900@2". False with
// a message on a malformed spec or one naming a function without a fault point
// (nothing armed then).
bool ArmFaultsFromSpec(const std::string& spec, std::string* error = nullptr);
// The same check without arming anything.
bool CheckFaultSpec(const std::string& spec, std::string* error);
// True when a loaded stand-in library has a fault point named `function`.
bool IsFaultPoint(const std::string& function);
// Adds the fault-point names of one library (its ORVE_FAULT_NAME entries); each
// library adds its own when it is loaded.
void AddFaultPoints(const char* const* begin, const char* const* end);
// Whether any fault point is armed. Every point tests this flag in place, with
// no call, and looks its own name up only when it is set.
extern std::atomic<bool> gAnyFaultArmed;
// FaultHit's look-up, once some point is armed.
int FaultHitArmed(const char* function);
// At a function's start: the error number when its point fires now, else 0.
inline int FaultHit(const char* function) {
    return gAnyFaultArmed.load(std::memory_order_relaxed) ? FaultHitArmed(function) : 0;
}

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
// How many access-control lists and entries of this process are allocated and
// not yet freed.
long long LiveAclObjects();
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

// Files `name` among the fault points of the library being built: the linker
// gathers every such entry of a library in its section "orve_fault_points",
// bounded by the two symbols below, so the set of names is the set of points.
// Only in functions that are not inline (their statics would be in other sections).
#define ORVE_FAULT_NAME(name)                                                                     \
    static const char* const orve_fault_name_ __attribute__((used, section("orve_fault_points"))) = \
        (name)
extern "C" const char* const __start_orve_fault_points[] __attribute__((weak, visibility("hidden")));
extern "C" const char* const __stop_orve_fault_points[] __attribute__((weak, visibility("hidden")));

// The fault point at the start of every stand-in platform function: when armed,
// records the error and returns `failValue` from the enclosing function.
#define ORVE_FAULT_POINT(failValue)                                     \
    do {                                                                \
        ORVE_FAULT_NAME(__func__);                                      \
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
        ORVE_FAULT_NAME(__func__);                                      \
        if (int orve_fault_err_ = ::orve_standin::FaultHit(__func__))   \
            QARNCErrSetEx(orve_fault_err_, __FILE__, __LINE__);         \
    } while (0)

// The same for a function whose point is named explicitly, where __func__ would be
// ambiguous (class members such as "OrveConf::Def").
#define ORVE_FAULT_POINT_NAMED(name, failValue)                      \
    do {                                                             \
        ORVE_FAULT_NAME(name);                                       \
        if (int orve_fault_err_ = ::orve_standin::FaultHit(name)) {  \
            QARNCErrSetEx(orve_fault_err_, __FILE__, __LINE__);      \
            return failValue;                                        \
        }                                                            \
    } while (0)
