#pragma once
// The level bars of the program's meters as a grab of the screen shows
// them: columns of the bars' green, grouped into bars.

#include <QImage>
#include <QRect>

#include <cmath>
#include <vector>

namespace mivo::test {

// The bars' green (the gradient's colour below 85 % of a bar).
inline bool isMeterGreen(QRgb p)
{
    return std::abs(qRed(p) - 52) <= 24 && std::abs(qGreen(p) - 199) <= 24 && std::abs(qBlue(p) - 89) <= 24;
}

// A lit pixel of a table's level gauge: its green, yellow or red.
inline bool isGaugeLit(QRgb p)
{
    const bool green = std::abs(qRed(p) - 52) <= 12 && std::abs(qGreen(p) - 199) <= 12 && std::abs(qBlue(p) - 89) <= 12;
    return green || (qRed(p) > 200 && qBlue(p) < 80 && qGreen(p) > 40 && qGreen(p) < 215);
}

// The lit pixels of a gauge in `r`.
inline int litGaugePixels(const QImage& image, const QRect& r)
{
    int n = 0;
    const QRect area = r.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isGaugeLit(image.pixel(x, y));
    return n;
}

// Green level bars: columns with a vertical green run of at least `minRun`
// pixels, grouped into bars no wider than 7 pixels; returns the bars' left edges.
inline std::vector<int> greenBars(const QImage& image, const QRect& area, int minRun = 12)
{
    std::vector<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        int run = 0, best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            run = isMeterGreen(image.pixel(x, y)) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= minRun)
            columns.push_back(x);
    }
    std::vector<int> bars;
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1)
            ++j;
        if (columns[j] - columns[i] + 1 <= 7)
            bars.push_back(columns[i]);
        i = j + 1;
    }
    return bars;
}

} // namespace mivo::test
