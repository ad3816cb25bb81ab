#pragma once
// Where the tiles of the multiview go: the number of rows and columns and
// the one tile size (16:9) that fit n outputs into an area with a spacing,
// growing one row or one column at a time, whichever gives larger tiles.
// A pure function; the multiview lays its tiles out with it.

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace mivo::ui {

struct MultiviewLayout {
    int rows = 0;
    int columns = 0;
    double tileWidth = 0;
    double tileHeight = 0;

    bool empty() const { return rows == 0 || columns == 0; }
    // The outputs shown: those beyond rows × columns are not (an area too
    // small for its spacing).
    int capacity() const { return rows * columns; }
};

inline constexpr double kMultiviewAspect = 16.0 / 9.0;

MultiviewLayout multiviewLayout(int n, double width, double height, double spacing);

// The tile rectangles of the first min(n, capacity) outputs in an area of
// `width` × `height`: rows stacked and centred, each row's tiles centred, so
// a short last row sits in the middle.
std::vector<QRectF> multiviewTileRects(const MultiviewLayout& layout, int n, double width, double height,
                                       double spacing);

} // namespace mivo::ui
