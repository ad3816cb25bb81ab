/*
 * Locates the test picture on a grabbed screen by its coloured bar and judges from pixel samples
 * whether it is live. The search derives a candidate rectangle from the bar and accepts it only if
 * the reader finds counter, ramp and bar there. The polling function reads the same rectangle in
 * two grabs and repeats until they differ as a running picture's would.
 */
#include "StandInPicture.h"

#include "support/TestSupport.h"

#include <QThread>

#include <cmath>
#include <sstream>

namespace mivo::test {

namespace {
bool neutral(QRgb p) { return std::abs(qRed(p) - qBlue(p)) < 24 && std::abs(qRed(p) - qGreen(p)) < 24; }
bool barColour(QRgb p) { return qRed(p) > 200 && qRed(p) - qBlue(p) > 50; }
} // namespace

QRect findTestPicture(const QImage& screen, const QRect& area)
{
    for (int x = area.left(); x < area.right(); ++x)
        for (int y = area.top(); y < area.bottom(); ++y) {
            if (!barColour(screen.pixel(x, y)))
                continue;
            int bottom = y;
            while (bottom + 1 < area.bottom() && barColour(screen.pixel(x, bottom + 1)))
                ++bottom;
            // The bar's height fixes the picture's size: a bar of 90 gives a height of 360, a
            // width of 640 and a top edge 135 above the bar. The minimum of 30 thus means a
            // picture 120 high.
            const int h = bottom - y + 1;
            if (h < 30) { // a glyph, or a picture too small to read
                y = bottom;
                continue;
            }
            const int row = y + h / 2;
            int left = x;
            while (left > area.left() && barColour(screen.pixel(left - 1, row)))
                --left; // past a wide bar's own columns
            while (left > area.left()) {
                const QRgb here = screen.pixel(left, row), before = screen.pixel(left - 1, row);
                // Going left, the ramp only darkens. A coloured pixel, or one brighter by more
                // than 15, is therefore taken as outside the picture.
                if (!neutral(before) || luma(before) > luma(here) + 15)
                    break;
                --left;
            }
            // Something else of that colour (a button, say) reads as no test picture.
            const QRect picture(left, y - h * 3 / 2, h * 4 * 16 / 9, h * 4);
            if (readTestPicture(screen, picture).shown())
                return picture;
            y = bottom;
        }
    return {};
}

TestPicture readTestPicture(const QImage& screen, const QRect& picture)
{
    TestPicture t;
    const double w = picture.width(), h = picture.height();
    // The counter's six digits: each cell W/40 wide and twice as high, 1.5 cells apart, from (W/40, W/40).
    const QRect box(int(picture.left() + w * 0.02), int(picture.top() + w * 0.022), int(w * 0.23), int(w * 0.055));
    int dark = 0, white = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++all) {
            const QRgb p = screen.pixel(x, y);
            dark += luma(p) < 50;
            white += neutral(p) && luma(p) > 150;
            // One character per pixel, so two readings compare meaningfully only for the same
            // rectangle.
            t.counter += QLatin1Char(luma(p) > 110 ? '1' : '0');
        }
    // In a picture 640 wide at the origin the box is 147 by 35, or 5145 pixels: at least 1716 must
    // be dark and 172 white.
    t.counterBox = all > 0 && dark * 3 > all && white * 30 > all;
    // The middle row, below the counter: the grey ramp and the bar.
    const int y = int(picture.top() + h * 0.5);
    double left = 0, right = 0, barSum = 0;
    int nl = 0, nr = 0, nb = 0;
    for (int x = picture.left() + 2; x < picture.right() - 2; ++x) {
        const QRgb p = screen.pixel(x, y);
        // Tested first, so that the bar's pixels stay out of the ramp's averages when it stands in
        // an outer fifth.
        if (!neutral(p)) {
            barSum += x;
            ++nb;
        } else if (x < picture.left() + w / 5) {
            left += luma(p);
            ++nl;
        } else if (x > picture.right() - w / 5) {
            right += luma(p);
            ++nr;
        }
    }
    // The counts are checked before dividing: a fifth wholly covered by colour gives no ramp.
    t.ramp = nl > 0 && nr > 0 && right / nr - left / nl > 40;
    t.barX = nb > 0 ? barSum / nb : -1;
    return t;
}

std::string TwoGrabs::describe() const
{
    std::ostringstream out;
    out << "counter box " << a.counterBox << "/" << b.counterBox << ", ramp " << a.ramp << "/" << b.ramp << ", counter changed "
        << (a.counter != b.counter) << ", bar at " << a.barX << " then " << b.barX;
    return out.str();
}

TwoGrabs grabUntilCountedOn(XScreen& screen, const QRect& picture, std::chrono::seconds timeout)
{
    TwoGrabs g;
    waitUntil(
        [&] {
            // Both grabs are taken before either is read, so that reading adds nothing to the time
            // between them.
            g.first = screen.grab();
            QThread::msleep(500);
            g.later = screen.grab();
            g.a = readTestPicture(g.first, picture);
            g.b = readTestPicture(g.later, picture);
            return g.countedOn();
        },
        timeout);
    // After a time-out this is a pair that failed, so the caller has to check countedOn() itself.
    return g;
}

} // namespace mivo::test
