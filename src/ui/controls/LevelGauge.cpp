#include "ui/controls/LevelGauge.h"

#include "ui/shell/Theme.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {
const QColor kGreenColor(52, 199, 89);
const QColor kYellowColor(255, 204, 0);
const QColor kRedColor(255, 59, 48);

QColor blend(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
} // namespace

QColor LinearGradientGaugeStyle::colorAt(double position)
{
    if (position <= kGreenEnd)
        return kGreenColor;
    if (position <= kYellow)
        return blend(kGreenColor, kYellowColor, (position - kGreenEnd) / (kYellow - kGreenEnd));
    if (position <= kRed)
        return blend(kYellowColor, kRedColor, (position - kYellow) / (kRed - kYellow));
    return kRedColor;
}

QRectF LinearGradientGaugeStyle::coverRect(const QRectF& bar, double f) const
{
    f = std::clamp(f, 0.0, 1.0);
    if (orientation == GaugeOrientation::vertical)
        return QRectF(bar.left(), bar.top(), bar.width(), bar.height() * (1.0 - f));
    const double w = bar.width() * (1.0 - f);
    return QRectF(bar.right() - w, bar.top(), w, bar.height());
}

void LinearGradientGaugeStyle::paint(QPainter& p, const QRectF& bar, double f) const
{
    QLinearGradient gradient = orientation == GaugeOrientation::vertical
                                   ? QLinearGradient(bar.bottomLeft(), bar.topLeft())
                                   : QLinearGradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, kGreenColor);
    gradient.setColorAt(kGreenEnd, kGreenColor);
    gradient.setColorAt(kYellow, kYellowColor);
    gradient.setColorAt(kRed, kRedColor);
    gradient.setColorAt(1, kRedColor);
    p.fillRect(bar, gradient);
    const QRectF cover = coverRect(bar, f);
    if (!cover.isEmpty())
        p.fillRect(cover, Theme::color(QString::fromLatin1(colors::meterBg)));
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
    const double next = current + (target - current) * 0.12;
    return next < 0 ? 0.0 : next;
}

LevelGauge::LevelGauge(GaugeOrientation orientation, double maximum, QWidget* parent)
    : QWidget(parent), maximum_(maximum)
{
    style_.orientation = orientation;
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (orientation == GaugeOrientation::vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelGauge::setValue(double value)
{
    const double v = std::clamp(meterTarget(value), 0.0, maximum_);
    if (v == value_)
        return;
    // Repaint only when the bar moves by at least a device pixel's worth.
    const double length = style_.orientation == GaugeOrientation::vertical ? height() : width();
    const bool visible = std::abs(v - value_) / maximum_ * length * devicePixelRatioF() >= 0.5 || v == 0 || v == maximum_;
    value_ = v;
    if (visible)
        update();
}

double LevelGauge::fraction() const { return maximum_ > 0 ? value_ / maximum_ : 0.0; }

QSize LevelGauge::sizeHint() const
{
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
    style_.paint(p, QRectF(rect()), fraction());
}

} // namespace mivo::ui
