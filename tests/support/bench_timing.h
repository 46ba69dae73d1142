// Timing for the benchmarks under tests/bench: one run in milliseconds, and the
// median of several.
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

}  // namespace orve_bench
