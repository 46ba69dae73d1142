// Timing for the benchmarks under tests/bench: one run in milliseconds, the
// median of several, and a measurement beside its reference in alternating pairs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace orve_bench {

inline double Millis(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of `runs` results of `fn`, each a time in milliseconds.
inline double Median(int runs, const std::function<double()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(fn());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The times of `runs` alternating pairs, each `reference` and then `measured`
// back to back, so that a load that other work puts on the machine falls on both
// alike: the median of each and the median of the pairs' ratios.
struct PairedTimes {
    double reference;
    double measured;
    double ratio;  // measured / reference
};

inline PairedTimes MedianPairs(int runs, const std::function<double()>& reference,
                               const std::function<double()>& measured) {
    std::vector<double> references, measures, ratios;
    for (int i = 0; i < runs; ++i) {
        const double r = reference(), m = measured();
        references.push_back(r);
        measures.push_back(m);
        ratios.push_back(r > 0 ? m / r : 0);
    }
    for (auto* times : {&references, &measures, &ratios}) std::sort(times->begin(), times->end());
    const size_t middle = static_cast<size_t>(runs) / 2;
    return {references[middle], measures[middle], ratios[middle]};
}

}  // namespace orve_bench
