#pragma once
// Fitting a table's columns into a narrower room: what is missing is taken
// from the columns that can give, each in proportion to what it has beyond
// the least it must keep (its title whole, its values readable).

#include <vector>

namespace mivo::ui {

// Takes up to `missing` points from `widths`, never below `least` (same
// length), in proportion to each column's spare room; returns the points
// that could not be taken (0 when the columns now fit).
int shrinkColumns(std::vector<int>& widths, const std::vector<int>& least, int missing);

} // namespace mivo::ui
