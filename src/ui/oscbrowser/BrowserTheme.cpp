/*
 * Makes the browser's colours and fonts. Each colour is a function-local constant handed out by
 * reference, so callers share one object and none is built before it is asked for. Several colours
 * are translucent and depend on what lies beneath; flattened works out the opaque colour such a
 * one shows on a known layer, for painting with opaque fills.
 */
#include "BrowserTheme.h"

#include <QFontDatabase>

namespace mivo::oscbrowser::BrowserTheme {

namespace {
QColor grey(double v) { return QColor::fromRgbF(float(v), float(v), float(v)); }
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
} // namespace

// Each made once, on first use (thread-safe static initialisation).
const QColor& background() { static const QColor c = grey(0.105); return c; }
const QColor& raised() { static const QColor c = grey(0.13); return c; }
const QColor& sidebar() { static const QColor c = grey(0.12); return c; }
const QColor& card() { static const QColor c = grey(0.165); return c; }
const QColor& cardHover() { static const QColor c = grey(0.185); return c; }
const QColor& control() { static const QColor c = white(0.075); return c; }
const QColor& selection() { static const QColor c = white(0.13); return c; }
const QColor& editable() { static const QColor c = white(0.035); return c; }
const QColor& editableHover() { static const QColor c = white(0.11); return c; }
const QColor& border() { static const QColor c = white(0.095); return c; }
const QColor& primaryText() { static const QColor c = white(0.88); return c; }
const QColor& secondaryText() { static const QColor c = white(0.54); return c; }
const QColor& blue() { static const QColor c = QColor::fromRgbF(0.05f, 0.48f, 0.95f); return c; }
const QColor& green() { static const QColor c = QColor::fromRgbF(0.16f, 0.72f, 0.58f); return c; }
const QColor& amber() { static const QColor c = QColor::fromRgbF(0.8f, 0.4f, 0.14f); return c; }

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

QColor flattened(const QColor& color, const QColor& under)
{
    // Blends each channel by the alpha of `color`: white at 0.095 over grey 0.165 gives 0.095 +
    // 0.165 * 0.905, about 0.244. The alpha of `under` is not looked at, and the result has alpha
    // 1.
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)), float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

QFont font(double pixels, QFont::Weight weight, bool monospaced, double tracking)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Qt takes whole pixel sizes, so fractions round to the nearest: 12.5 becomes 13.
    f.setPixelSize(int(pixels + 0.5));
    f.setWeight(weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

} // namespace mivo::oscbrowser::BrowserTheme
