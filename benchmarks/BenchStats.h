#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <vector>

// Small statistics every benchmark prints.
namespace PelmoraBench {

// The median of the values; 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Seconds since a steady-clock moment.
inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// PELMORA_BENCH_ROUNDS, else the given default.
inline int rounds(int fallback = 5)
{
    const int n = qEnvironmentVariableIntValue("PELMORA_BENCH_ROUNDS");
    return n > 0 ? n : fallback;
}

} // namespace PelmoraBench
