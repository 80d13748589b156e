// What else the host was doing during a benchmark run: the load average and
// the share of CPU time the hypervisor took (steal), so that a figure can be
// read against its conditions.
#pragma once

#include <fstream>
#include <string>
#include <utility>

namespace omb_bench {

// Jiffies of all CPU time and of hypervisor steal, from /proc/stat.
inline std::pair<long long, long long> cpu_times() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long v[8] = {};
    in >> cpu;
    for (auto& x : v) in >> x;
    long long total = 0;
    for (long long x : v) total += x;
    return {total, v[7]};
}

// The one-minute load average.
inline double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// Steal as a percentage of CPU time since construction.
struct Steal {
    std::pair<long long, long long> start = cpu_times();
    double percent() const {
        const auto end = cpu_times();
        const long long t = end.first - start.first;
        return t > 0 ? 100.0 * double(end.second - start.second) / double(t) : 0.0;
    }
};

}  // namespace omb_bench
