// The reference of the folder-list benchmarks: the platform's bare enumeration
// of every folder record, counting them and nothing else.
#pragma once

#include <cstdlib>

#include "bench_timing.h"
#include "orve_share.h"

namespace orve_bench {

inline int CountFolder(PORVESHARE, void* count) {
    ++*static_cast<long*>(count);
    return 1;
}

// One bare enumeration with a name list of `capacity` entries, in milliseconds.
inline double BareFolderEnumeration(int capacity) {
    return Millis([capacity] {
        long count = 0;
        PQARNSZLIST names = QARNCSzListAlloc(capacity);
        ORVESHARE_ENUM_FILTER filter = {CountFolder, &count};
        if (QARNShareEnum(&names, &filter) < 0) abort();
        QARNCSzListFree(names);
    });
}

}  // namespace orve_bench
