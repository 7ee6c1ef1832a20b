#pragma once

#include <algorithm>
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

} // namespace PelmoraBench
