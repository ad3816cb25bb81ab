#include "ColumnFit.h"

#include <algorithm>
#include <cstdint>

namespace mivo::ui {

int shrinkColumns(std::vector<int>& widths, const std::vector<int>& least, int missing)
{
    if (missing <= 0 || widths.size() != least.size())
        return std::max(0, missing);
    std::int64_t spare = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
        spare += std::max(0, widths[i] - least[i]);
    const int take = int(std::min<std::int64_t>(missing, spare));
    if (take == 0)
        return missing;
    // Shares rounded down, then a point at a time from the columns that can
    // still give, so that exactly `take` points go.
    int taken = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int share = int(std::int64_t(take) * std::max(0, widths[i] - least[i]) / spare);
        widths[i] -= share;
        taken += share;
    }
    while (taken < take) {
        bool gave = false;
        for (std::size_t i = 0; i < widths.size() && taken < take; ++i)
            if (widths[i] > least[i]) {
                --widths[i];
                ++taken;
                gave = true;
            }
        if (!gave)
            break;
    }
    return missing - taken;
}

} // namespace mivo::ui
