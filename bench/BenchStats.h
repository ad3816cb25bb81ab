#pragma once
// Small statistics the benchmarks report.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mivo::bench {

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace mivo::bench
