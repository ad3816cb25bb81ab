#pragma once
// Whether a control's indicator (a check box's square, a radio button's
// circle, a switch's track) can be seen on its background, read from the
// pixels of a grab: WCAG's contrast ratio, and for each side of the
// indicator the best ratio between a pixel of its edge and the background
// just outside that side. A control whose frame melts into its background
// scores about 1 on some side; WCAG asks 3 of a control's boundary.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace mivo::test {

// WCAG 2 relative luminance of an sRGB colour.
inline double relativeLuminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest over the four sides of `indicator` (image coordinates) of the
// highest contrast between a pixel on that side's middle third, within
// `depth` pixels inside its edge, and the pixel `gap` pixels outside it.
inline double indicatorFrameContrast(const QImage& image, const QRect& indicator, int depth = 2, int gap = 3)
{
    struct Side {
        QPoint start, along, inward;
        int length;
    };
    const QRect r = indicator;
    const Side sides[] = {
        {r.topLeft(), {1, 0}, {0, 1}, r.width()},
        {r.bottomLeft(), {1, 0}, {0, -1}, r.width()},
        {r.topLeft(), {0, 1}, {1, 0}, r.height()},
        {r.topRight(), {0, 1}, {-1, 0}, r.height()},
    };
    double worst = 1e9;
    for (const Side& s : sides) {
        double best = 1;
        for (int i = s.length / 3; i <= 2 * s.length / 3; ++i) {
            const QPoint edge = s.start + s.along * i;
            const QPoint outside = edge - s.inward * gap;
            if (!image.rect().contains(outside))
                continue;
            const QColor background = image.pixelColor(outside);
            for (int d = 0; d <= depth; ++d) {
                const QPoint p = edge + s.inward * d;
                if (image.rect().contains(p))
                    best = std::max(best, contrastRatio(image.pixelColor(p), background));
            }
        }
        worst = std::min(worst, best);
    }
    return worst;
}

} // namespace mivo::test
