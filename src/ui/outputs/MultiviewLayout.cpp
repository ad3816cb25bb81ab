/*
 * Sizes a grid of equal tiles and then turns it into rectangles. `multiviewLayout` finds the rows,
 * columns and tile size, and `multiviewTileRects` centres the tiles in use from that result.
 * Neither keeps state, so both must be given the same area and spacing for the tiles to fit.
 */
#include "ui/outputs/MultiviewLayout.h"

#include <algorithm>
#include <optional>

namespace mivo::ui {

namespace {

struct Tile {
    double w = 0, h = 0;
    double area() const { return w * h; }
};

// Of a candidate's two tiles, the one that fits (the larger when both do).
std::optional<Tile> pick(std::optional<Tile> a, std::optional<Tile> b)
{
    // With both present the larger area wins, and `a` wins a tie; with neither the result is
    // empty, meaning this growth does not fit.
    if (a && b)
        return a->area() >= b->area() ? a : b;
    return a ? a : b;
}

} // namespace

MultiviewLayout multiviewLayout(int n, double W, double H, double s)
{
    const double R = kMultiviewAspect;
    if (n <= 0 || W <= 0 || H <= 0)
        return {};
    int rows = 1, columns = 1;
    // One tile is limited by the width when the area is narrower than 16:9, otherwise by the
    // height: 1920 × 1000 gives 1777.8 × 1000.
    Tile tile = W / H < R ? Tile{W, W / R} : Tile{H * R, H};
    // Each pass adds at most one row or column, so n - 1 growths always reach n places. For 3
    // outputs in 1920 × 1000 without spacing, a second column (960 × 540) beats a second row
    // (888.9 × 500); then a second row (888.9 × 500) beats a third column (640 × 360), giving 2 ×
    // 2. If neither fits, the grid stays as it is and its capacity ends below n.
    for (int k = 2; k <= n; ++k) {
        // Add a row.
        std::optional<Tile> rowHeightLimited, rowWidthLimited;
        {
            const double h1 = (H - rows * s) / (rows + 1);
            const Tile t{h1 * R, h1};
            if (h1 > 0 && (columns - 1) * s + columns * t.w <= W)
                rowHeightLimited = t;
            const double w1 = (W - (columns - 1) * s) / columns;
            const Tile u{w1, w1 / R};
            if (w1 > 0 && rows * s + (rows + 1) * u.h <= H)
                rowWidthLimited = u;
        }
        // Add a column.
        std::optional<Tile> colWidthLimited, colHeightLimited;
        {
            const double w2 = (W - columns * s) / (columns + 1);
            const Tile t{w2, w2 / R};
            if (w2 > 0 && (rows - 1) * s + rows * t.h <= H)
                colWidthLimited = t;
            const double h2 = (H - (rows - 1) * s) / rows;
            const Tile u{h2 * R, h2};
            if (h2 > 0 && columns * s + (columns + 1) * u.w <= W)
                colHeightLimited = u;
        }
        const auto addRow = pick(rowHeightLimited, rowWidthLimited);
        const auto addColumn = pick(colWidthLimited, colHeightLimited);
        if (addRow && (!addColumn || addRow->area() >= addColumn->area())) {
            ++rows;
            tile = *addRow;
        } else if (addColumn) {
            ++columns;
            tile = *addColumn;
        }
        if (rows * columns >= n)
            break;
    }
    return {rows, columns, tile.w, tile.h};
}

std::vector<QRectF> multiviewTileRects(const MultiviewLayout& layout, int n, double width, double height,
                                       double spacing)
{
    std::vector<QRectF> rects;
    // Also keeps a zero column count away from the divisions below.
    if (layout.empty())
        return rects;
    const int shown = std::min(n, layout.capacity());
    // Rounded up: 3 tiles in 2 columns take (3 + 1) / 2 = 2 rows.
    const int usedRows = (shown + layout.columns - 1) / layout.columns;
    const double blockH = usedRows * layout.tileHeight + (usedRows - 1) * spacing;
    const double top = (height - blockH) / 2;
    for (int i = 0; i < shown; ++i) {
        const int r = i / layout.columns, c = i % layout.columns;
        // The last row holds what is left: 3 - 1 × 2 = 1 tile in the example, centred on its own.
        const int inRow = std::min(layout.columns, shown - r * layout.columns);
        const double rowW = inRow * layout.tileWidth + (inRow - 1) * spacing;
        const double left = (width - rowW) / 2;
        rects.emplace_back(left + c * (layout.tileWidth + spacing), top + r * (layout.tileHeight + spacing),
                           layout.tileWidth, layout.tileHeight);
    }
    return rects;
}

} // namespace mivo::ui
