/*
 * Keeps core dumps off while secrets are in memory, and copies request texts into their holders.
 * The constructors and the destructor of CoreDumpsOff share one count, gDumps.holders, under
 * gDumpMutex: the first holder saves the settings and the last restores them.
 */
#include "secret_buffer.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <mutex>

#include "json_read.h"

namespace {

// What the process had before the first holder turned core dumps off.
struct DumpSettings {
    int holders = 0;
    bool haveLimit = false;
    struct rlimit limit = {};
    int dumpable = -1;  // PR_GET_DUMPABLE's answer, -1 when unknown
};

std::mutex gDumpMutex;
DumpSettings gDumps;

void TakeHolder() {
    std::lock_guard<std::mutex> lock(gDumpMutex);
    if (gDumps.holders++ > 0) return;
    gDumps.haveLimit = getrlimit(RLIMIT_CORE, &gDumps.limit) == 0;
    if (gDumps.haveLimit) {
        // Only the soft limit drops to 0; the hard limit stays, so an unprivileged process can
        // raise the soft one again in DropHolder.
        struct rlimit none = gDumps.limit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    gDumps.dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (gDumps.dumpable > 0) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void DropHolder() {
    std::lock_guard<std::mutex> lock(gDumpMutex);
    if (--gDumps.holders > 0) return;
    if (gDumps.dumpable > 0) prctl(PR_SET_DUMPABLE, gDumps.dumpable, 0, 0, 0);
    if (gDumps.haveLimit) setrlimit(RLIMIT_CORE, &gDumps.limit);
}

}  // namespace

CoreDumpsOff::CoreDumpsOff() { TakeHolder(); }
CoreDumpsOff::CoreDumpsOff(const CoreDumpsOff&) { TakeHolder(); }
CoreDumpsOff::~CoreDumpsOff() { DropHolder(); }

Secret::Secret(const Json::Value& value) {
    if (!share_json::IsText(value)) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    // Copied by length straight from the JSON value, so no temporary std::string is left unwiped.
    text_.assign(begin, static_cast<size_t>(end - begin));
}
