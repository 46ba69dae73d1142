// Fault points: per-function armed errors, each failing every call or only the
// nth call counted from arming.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "orve_standin.h"

namespace orve_standin {

namespace {

struct ArmedFault {
    int error;
    int nth;    // 0: every call
    // Advances only when nth is not 0.
    int calls;  // calls since arming
};

// Guards gFaults and the counters in it; gAnyFaultArmed is also written under it.
std::mutex gFaultMutex;
std::map<std::string, ArmedFault> gFaults;

// The names of the fault points of every loaded stand-in library.
std::mutex gPointsMutex;
// Callers hold gPointsMutex. The set is built on first use, so a library that adds its names
// during loading does not depend on the initialization order of this file. It starts with the
// names of the library this file is linked into.
std::set<std::string>& Points() {
    static std::set<std::string> points(__start_orve_fault_points, __stop_orve_fault_points);
    return points;
}

struct SpecEntry {
    std::string function;
    int error;
    int nth;
};

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A positive number written in decimal or as 0x-prefixed hexadecimal.
bool ParsePositive(const std::string& text, int* out) {
    if (text.empty()) return false;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    // At most 8 digits after any prefix, leading zeros included, which keeps the input to strtol
    // short. "0x" alone is too short to count as hexadecimal and fails at the "x" below.
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
        if (!(hex ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c)))) return false;
    long value = strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    // Eight hexadecimal digits can still exceed an int: 0x80000000 is refused here, as is zero.
    if (value <= 0 || value > 0x7fffffff) return false;
    *out = static_cast<int>(value);
    return true;
}

bool IsFunctionName(const std::string& name) {
    if (name.empty()) return false;
    // Colons and "~" admit names of class members, such as "Task::endUpdate".
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':' && c != '~') return false;
    return true;
}

// "Function=ERROR" or "Function=ERROR@K".
bool ParseEntry(const std::string& text, SpecEntry* entry) {
    size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    entry->function = Trim(text.substr(0, equals));
    std::string rest = Trim(text.substr(equals + 1));
    size_t at = rest.find('@');
    entry->nth = 0;
    // "F=0x10@2" gives error 16 and nth 2. "@0" is refused, because every call is asked for by
    // leaving "@K" out.
    if (at != std::string::npos && !ParsePositive(Trim(rest.substr(at + 1)), &entry->nth)) return false;
    // Without "@", `at` is npos and substr takes the whole rest.
    return IsFunctionName(entry->function) && ParsePositive(Trim(rest.substr(0, at)), &entry->error);
}

}  // namespace

// Only a quick hint for FaultHit: the entries themselves are read under gFaultMutex, so a thread
// that sees the flag set after a clear just finds nothing.
std::atomic<bool> gAnyFaultArmed{false};

void ArmFault(const std::string& function, int error, int nth) {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    // Arming a function again replaces its entry and restarts its count; a negative nth means
    // every call.
    gFaults[function] = ArmedFault{error, nth < 0 ? 0 : nth, 0};
    gAnyFaultArmed = true;
}

void ClearFaults() {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults.clear();
    gAnyFaultArmed = false;
}

bool IsFaultPoint(const std::string& function) {
    std::lock_guard<std::mutex> lock(gPointsMutex);
    return Points().count(function) != 0;
}

void AddFaultPoints(const char* const* begin, const char* const* end) {
    std::lock_guard<std::mutex> lock(gPointsMutex);
    Points().insert(begin, end);
}

namespace {

// The entries of a spec, each naming a fault point; false with a message.
bool ParseSpec(const std::string& spec, std::vector<SpecEntry>* out, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    std::vector<SpecEntry>& entries = *out;
    size_t start = 0;
    // "<=" lets a trailing comma produce one last empty item, which is refused: for "A=1," start
    // becomes 4, equal to the size. For "A=1" start also becomes 4, past the size of 3, and the
    // loop ends.
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        if (comma == std::string::npos) comma = spec.size();
        std::string item = Trim(spec.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            // A wholly blank spec is valid and names no faults; a lone "," is not.
            if (comma == spec.size() && entries.empty() && Trim(spec).empty()) break;
            return fail("an empty entry");
        }
        SpecEntry entry;
        if (!ParseEntry(item, &entry)) return fail("'" + item + "' is not FUNCTION=ERROR or FUNCTION=ERROR@K");
        if (!IsFaultPoint(entry.function)) return fail(entry.function + " has no fault point");
        entries.push_back(entry);
    }
    return true;
}

}  // namespace

bool CheckFaultSpec(const std::string& spec, std::string* error) {
    std::vector<SpecEntry> entries;
    return ParseSpec(spec, &entries, error);
}

// The whole spec is parsed before anything is armed, so a bad entry at the end arms none of those
// before it. Faults armed earlier stay, and if a function is named twice the later entry wins.
bool ArmFaultsFromSpec(const std::string& spec, std::string* error) {
    std::vector<SpecEntry> entries;
    if (!ParseSpec(spec, &entries, error)) return false;
    for (const auto& entry : entries) ArmFault(entry.function, entry.error, entry.nth);
    return true;
}

int FaultHitArmed(const char* function) {
    if (!function) return 0;
    // The lock also makes counting exact when several threads pass the same point.
    std::lock_guard<std::mutex> lock(gFaultMutex);
    auto it = gFaults.find(function);
    if (it == gFaults.end()) return 0;
    ArmedFault& fault = it->second;
    if (fault.nth == 0) return fault.error;
    // With nth 2 the calls return 0, the error, then 0 again. The spent entry stays in the map
    // until it is armed anew or cleared.
    return ++fault.calls == fault.nth ? fault.error : 0;
}

}  // namespace orve_standin
