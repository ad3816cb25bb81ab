/*
 * Draws level meters as a fixed gradient with a cover over the part not reached. setValue cleans
 * and clamps a level, then asks for a repaint of the strip that changed; paintEvent hands the
 * resulting fraction to the style, which copies a cached picture of the gradient where it can and
 * fills the cover over it. meterStep is a pure function that computes the next value to show, for
 * a caller to pass to setValue.
 */
#include "ui/controls/LevelGauge.h"

#include "ui/shell/Theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mivo::ui {

namespace {
const QColor kGreenColor(52, 199, 89);
const QColor kYellowColor(255, 204, 0);
const QColor kRedColor(255, 59, 48);

QColor blend(const QColor& a, const QColor& b, double t)
{
    // Each channel runs in a straight line from a at t = 0 to b at t = 1. Alpha is not taken over,
    // so the result is opaque.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
} // namespace

QColor LinearGradientGaugeStyle::colorAt(double position)
{
    if (position <= kGreenEnd)
        return kGreenColor;
    // At 0.875 the blend is (0.875 - 0.85) / 0.05 = 0.5, halfway from green to yellow.
    if (position <= kYellow)
        return blend(kGreenColor, kYellowColor, (position - kGreenEnd) / (kYellow - kGreenEnd));
    if (position <= kRed)
        return blend(kYellowColor, kRedColor, (position - kYellow) / (kRed - kYellow));
    return kRedColor;
}

QRectF LinearGradientGaugeStyle::coverRect(const QRectF& bar, double f) const
{
    f = std::clamp(f, 0.0, 1.0);
    // At f = 0.25 a vertical bar 100 high has its top 75 covered, and a horizontal one 100 wide
    // its right-hand 75.
    if (orientation == GaugeOrientation::vertical)
        return QRectF(bar.left(), bar.top(), bar.width(), bar.height() * (1.0 - f));
    const double w = bar.width() * (1.0 - f);
    return QRectF(bar.right() - w, bar.top(), w, bar.height());
}

void LinearGradientGaugeStyle::fillGradient(QPainter& p, const QRectF& bar) const
{
    // The gradient starts at the end the bar fills from, so its stops count in the same direction
    // as the value.
    QLinearGradient gradient = orientation == GaugeOrientation::vertical
                                   ? QLinearGradient(bar.bottomLeft(), bar.topLeft())
                                   : QLinearGradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, kGreenColor);
    gradient.setColorAt(kGreenEnd, kGreenColor);
    gradient.setColorAt(kYellow, kYellowColor);
    gradient.setColorAt(kRed, kRedColor);
    gradient.setColorAt(1, kRedColor);
    p.fillRect(bar, gradient);
}

QPixmap LinearGradientGaugeStyle::gradientPicture(QSize size, double devicePixelRatio) const
{
    // Every bar of one size shares one picture: a gradient fill per paint
    // costs many times a copy of its pixels. The few sizes on screen are
    // kept, the most recent first (main thread only, as all painting).
    struct Entry {
        QSize size;
        GaugeOrientation orientation;
        double ratio;
        QPixmap picture;
    };
    static std::vector<Entry> pictures;
    constexpr std::size_t kKept = 16;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Entry& e = pictures[i];
        if (e.size == size && e.orientation == orientation && e.ratio == devicePixelRatio) {
            // Moves the hit to the front and the entries before it back by one: with a hit at
            // index 2, A B C D becomes C A B D. The reference e names a slot, not an entry, so
            // after this the picture is read from the front.
            if (i != 0)
                std::rotate(pictures.begin(), pictures.begin() + std::ptrdiff_t(i), pictures.begin() + std::ptrdiff_t(i) + 1);
            return pictures.front().picture;
        }
    }
    // The pixmap is sized in device pixels and told its ratio, so the painter can work in widget
    // units: 5 by 60 at ratio 2 makes a pixmap of 10 by 120.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    {
        // The scope ends the painter before the picture is copied into the cache.
        QPainter p(&picture);
        fillGradient(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // When 16 pictures are kept, the one unused for longest, at the back, makes room.
    if (pictures.size() == kKept)
        pictures.pop_back();
    pictures.insert(pictures.begin(), Entry{size, orientation, devicePixelRatio, picture});
    return picture;
}

void LinearGradientGaugeStyle::paint(QPainter& p, const QRectF& bar, double f) const
{
    const QRect whole = bar.toAlignedRect();
    // A bar at fractional coordinates would not line up with the picture's pixels, so it gets the
    // gradient drawn directly.
    if (QRectF(whole) == bar && !whole.isEmpty())
        p.drawPixmap(whole.topLeft(), gradientPicture(whole.size(), p.device() ? p.device()->devicePixelRatioF() : 1.0));
    else
        fillGradient(p, bar);
    // Looked up at the first paint and kept for the rest of the run.
    static const QColor coverColor = Theme::color(QString::fromLatin1(colors::meterBg));
    const QRectF cover = coverRect(bar, f);
    if (!cover.isEmpty())
        p.fillRect(cover, coverColor);
    if (!dark) {
        QColor border = Theme::systemGray();
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

double meterTarget(double level) { return std::isnan(level) || level < 0 ? 0.0 : level; }

double meterStep(double current, double target, double top)
{
    if (target >= current)
        return std::min(target, top);
    // A fall from 10 towards 0 shows 8.8, then 7.744: each step is a share of what remains, so it
    // slows down near the target.
    const double next = current + (target - current) * 0.12;
    return next < 0 ? 0.0 : next;
}

LevelGauge::LevelGauge(GaugeOrientation orientation, double maximum, QWidget* parent)
    : QWidget(parent), maximum_(maximum)
{
    style_.orientation = orientation;
    // Qt no longer clears the background before a paint, so the style must go on filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (orientation == GaugeOrientation::vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelGauge::setValue(double value)
{
    // NaN has to become 0 before the clamp, which would let it through; it would then also never
    // equal value_ below.
    const double v = std::clamp(meterTarget(value), 0.0, maximum_);
    if (v == value_)
        return;
    // Only the stretch between the old and the new edge of the cover changes:
    // that is all that is repainted, and nothing when it stays within a
    // device pixel (except at either end of the range).
    const bool vertical = style_.orientation == GaugeOrientation::vertical;
    const double length = vertical ? height() : width();
    // With a maximum of 20, a length of 60 and a ratio of 2, a change of 0.05 is 0.05 / 20 * 60 *
    // 2 = 0.3 device pixels and asks for no repaint.
    const bool visible = std::abs(v - value_) / maximum_ * length * pixelRatio() >= 0.5 || v == 0 || v == maximum_;
    const double from = value_ / maximum_ * length, to = v / maximum_ * length;
    value_ = v;
    if (!visible)
        return;
    // Rounded outwards with a point to spare: edges at 30.4 and 33.7 give 29 to 35. As y runs
    // downwards, a vertical gauge 60 high repaints 6 points from y = 60 - 35 = 25.
    const int low = int(std::floor(std::min(from, to))) - 1, high = int(std::ceil(std::max(from, to))) + 1;
    if (vertical)
        repaintSpan(QRect(0, height() - high, width(), high - low)); // fills from the bottom
    else
        repaintSpan(QRect(low, 0, high - low, height()));
}

double LevelGauge::pixelRatio() const
{
    // Asked at every level change of every meter: the widget's own lookup
    // walks up to its screen each time, so the answer is kept until the
    // gauge is shown again, moves to another window or its window to
    // another screen.
    if (pixelRatio_ <= 0)
        pixelRatio_ = devicePixelRatioF();
    return pixelRatio_;
}

bool LevelGauge::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::ParentChange:
    case QEvent::Show:
        // Marks the ratio as unknown; the next changed value looks it up.
        pixelRatio_ = 0;
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// A maximum of 0 gives 0 here instead of dividing 0 by 0.
double LevelGauge::fraction() const { return maximum_ > 0 ? value_ / maximum_ : 0.0; }

QSize LevelGauge::sizeHint() const
{
    // The size policy fixes the thickness, while 60 is a starting length that a layout may
    // stretch, or cut down to the 10 of minimumSizeHint.
    const int minor = int(style_.minorDimension);
    return style_.orientation == GaugeOrientation::vertical ? QSize(minor, 60) : QSize(60, minor);
}

QSize LevelGauge::minimumSizeHint() const
{
    const int minor = int(style_.minorDimension);
    return style_.orientation == GaugeOrientation::vertical ? QSize(minor, 10) : QSize(10, minor);
}

void LevelGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The style gets the whole bar even when a strip changed, since its geometry depends on the
    // full length; Qt clips the drawing to the strip.
    style_.paint(p, QRectF(rect()), fraction());
}

} // namespace mivo::ui
