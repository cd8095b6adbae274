// Wall-clock timing for the benchmark programs: the median of a few runs,
// so one scheduler hiccup on a shared machine does not set the figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Keeps the compiler from dropping a computation whose result is unused.
template <typename T>
inline void KeepAlive(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

template <typename F>
double MedianSeconds(int runs, F&& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace bench
