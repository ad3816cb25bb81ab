/*
 * Checks whether texts in a rendered window stand out from what lies behind them. For an enabled,
 * visible widget it works out where the glyphs land and in which colour, samples the picture just
 * outside that box, blends the text colour onto the sampled background and compares the two by
 * luminance. Boxes start in widget coordinates and move to window coordinates before sampling;
 * device pixels matter only when a pixel is read. A text whose background cannot be sampled is
 * passed over without a finding.
 */
#include "LayoutReviewParts.h"
#include "PaintedTexts.h"

#include <QFontMetricsF>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPolygonF>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mivo::ui {

namespace {

// WCAG 2's relative luminance and contrast ratio.
double luminanceOf(const QColor& c)
{
    // Undoes the sRGB curve before weighting. The weights add up to 1, so black gives 0 and white
    // 1.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1.
double contrastOf(const QColor& a, const QColor& b)
{
    const double la = luminanceOf(a), lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent colour as it lands on `under`.
QColor over(const QColor& c, const QColor& under)
{
    // Half-transparent white on black gives 0.5 per channel. `under` is taken as opaque.
    const double a = c.alphaF();
    const auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(float(mix(c.redF(), under.redF())), float(mix(c.greenF(), under.greenF())),
                            float(mix(c.blueF(), under.blueF())));
}

// The median (by luminance) of the pixels on a ring 2 px outside `text`
// (window coordinates), within `clip`: what the text stands on.
std::optional<QColor> backgroundAround(const QImage& picture, QRect text, const QRect& clip)
{
    const double scale = picture.devicePixelRatio();
    const QRect ring = text.adjusted(-2, -2, 2, 2);
    std::vector<QColor> pixels;
    const auto take = [&](int x, int y) {
        if (!clip.contains(x, y))
            return;
        // Positions are in window units, the picture in device pixels: at a ratio of 2, (10, 5)
        // reads pixel (20, 10).
        const QPoint at(int(x * scale), int(y * scale));
        if (picture.rect().contains(at))
            pixels.push_back(picture.pixelColor(at));
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        take(x, ring.top());
        take(x, ring.bottom());
    }
    // The horizontal runs already took the corners. A 10 × 10 text has a 14 × 14 ring and gives 28
    // + 24 = 52 samples when nothing is clipped.
    for (int y = ring.top() + 1; y < ring.bottom(); ++y) {
        take(ring.left(), y);
        take(ring.right(), y);
    }
    // Clipping can leave a mere sliver of the ring, too little to judge a background by.
    if (pixels.size() < 8)
        return std::nullopt;
    // The median is a colour that occurs in the picture, and unlike a mean it is hardly moved by a
    // border or neighbour that crosses a few samples.
    const auto middle = pixels.begin() + std::ptrdiff_t(pixels.size() / 2);
    std::nth_element(pixels.begin(), middle, pixels.end(),
                     [](const QColor& a, const QColor& b) { return luminanceOf(a) < luminanceOf(b); });
    return *middle;
}

struct TextOnScreen {
    QString text;
    QColor color;
    QRect box; // where the glyphs land, in the widget's coordinates
};

std::vector<TextOnScreen> textsOf(const QWidget* w)
{
    std::vector<TextOnScreen> out;
    // Tested first, so that a button or label that reports its painted texts is read by those and
    // not by its text().
    if (const auto* painter = dynamic_cast<const PaintedTexts*>(w)) {
        for (const PaintedText& t : painter->paintedTexts()) {
            if (t.text.isEmpty())
                continue;
            // A turned heading is read on the ring around the upright box it covers.
            const QRectF glyphs = QFontMetricsF(t.font).boundingRect(t.rect, t.flags, t.text);
            out.push_back({t.text, t.color, t.transform.mapRect(glyphs).toAlignedRect()});
        }
    } else if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        // Without the mnemonic mark, "&Apply" is measured and reported as "Apply".
        const QString text = QString(box->text()).remove(QLatin1Char('&'));
        if (text.isEmpty())
            return out;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QRect glyphs = box->style()->itemTextRect(box->fontMetrics(), room, Qt::AlignLeft | Qt::AlignVCenter, true, text);
        out.push_back({text, box->palette().color(box->foregroundRole()), glyphs & box->rect()});
    } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        if (text.isEmpty())
            return out;
        const QRect glyphs = button->style()->itemTextRect(button->fontMetrics(), button->contentsRect(), Qt::AlignCenter, true, text);
        out.push_back({text, button->palette().color(button->foregroundRole()), glyphs & button->rect()});
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        // Rich text can carry its own colours and layout, which the palette and itemTextRect() do
        // not describe.
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
            return out;
        const int flags = int(l->alignment()) | (l->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect glyphs = l->style()->itemTextRect(l->fontMetrics(), l->contentsRect(), flags, true, l->text());
        out.push_back({l->text(), l->palette().color(l->foregroundRole()), glyphs & l->contentsRect()});
    }
    return out;
}

} // namespace

QStringList reviewContrast(const QWidget* window, const std::vector<const QWidget*>& shown, const QImage& picture)
{
    QStringList out;
    for (const QWidget* w : shown) {
        if (!w->isEnabled())
            continue;
        const QRect clip = visiblePart(w, window);
        if (clip.isEmpty())
            continue;
        for (const TextOnScreen& t : textsOf(w)) {
            const QRect box = t.box.translated(w->mapTo(window, QPoint(0, 0)));
            if (!clip.intersects(box))
                continue;
            const auto background = backgroundAround(picture, box, clip);
            if (!background)
                continue;
            const QColor ink = over(t.color, *background);
            const double ratio = contrastOf(ink, *background);
            // Compares the unrounded ratio: 2.96 is reported, though printed as 3.0, and exactly 3
            // passes.
            if (ratio < 3.0)
                out << QStringLiteral("the text \"%1\" of %2 stands at %3:1 on its background (%4 on %5), under 3:1")
                           .arg(t.text.simplified().left(60), describeWidget(w), QString::number(ratio, 'f', 1),
                                ink.name(), background->name());
        }
    }
    return out;
}

} // namespace mivo::ui
