/*
 * Formats slider values as text, supplies two slider track gradients and keeps a mark that tells
 * redraws which animation to use. The mark is one slot shared by the whole program: run() sets it
 * before the writes, current() reads it, and a zero timer clears it on a later pass of the event
 * loop.
 */
#include "ui/effects/pages/PAVocabulary.h"

#include <QColor>
#include <QTimer>

#include <cmath>

namespace mivo::ui {

namespace {

QString percent(double p)
{
    // Keeps the cast below within the range of long long; it also catches the division by zero
    // when a range has equal bounds.
    if (!std::isfinite(p) || std::abs(p) > 1e15)
        return QStringLiteral("–");
    return QString::number(static_cast<long long>(std::round(p))) + QLatin1Char('%'); // std::round: halves away from zero
}

QGradientStops fiveStops(std::initializer_list<QColor> colors)
{
    QGradientStops stops;
    int i = 0;
    // Positions are 0, 0.25, 0.5, 0.75 and 1, so exactly five colours are needed to span the
    // track.
    for (const QColor& c : colors)
        stops.append({i++ / 4.0, c});
    return stops;
}

std::optional<PAAnimationSpec>& marked()
{
    static std::optional<PAAnimationSpec> spec;
    return spec;
}

} // namespace

QString paValueText(double value, double lower, double upper, PASliderValueFormat format)
{
    switch (format) {
    case PASliderValueFormat::rangePercent:
        // Not clamped: 0.5 in -1 to 1 gives 75%, and 1.5 in 0 to 1 gives 150%.
        return percent((value - lower) / (upper - lower) * 100.0);
    case PASliderValueFormat::unitPercent:
        return percent(value * 100.0);
    case PASliderValueFormat::seconds:
        return QString::asprintf("%.2f s", value);
    case PASliderValueFormat::times:
        return QString::asprintf("%.1f", value) + QChar(0x00D7);
    }
    return QString();
}

const QGradientStops& paTemperatureGradient()
{
    static const QGradientStops g = fiveStops({QColor::fromRgbF(0.4f, 0.55f, 1.0f), QColor::fromRgbF(0.6f, 0.7f, 1.0f),
                                               QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(1.0f, 0.85f, 0.6f),
                                               QColor::fromRgbF(1.0f, 0.65f, 0.3f)});
    return g;
}

const QGradientStops& paTintGradient()
{
    static const QGradientStops g = fiveStops({QColor::fromRgbF(0.3f, 0.8f, 0.3f), QColor::fromRgbF(0.6f, 0.9f, 0.6f),
                                               QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(0.9f, 0.5f, 0.8f),
                                               QColor::fromRgbF(0.8f, 0.2f, 0.7f)});
    return g;
}

void PADisplayAnimation::run(PAAnimationSpec spec, const std::function<void()>& writes)
{
    // Must be read before the mark is set. A nested or second run in the same turn replaces the
    // spec and relies on the reset already queued; the earlier spec is not restored.
    const bool outer = !marked().has_value();
    marked() = spec;
    writes();
    if (outer) // the deferred redraws of this turn still see the mark
        QTimer::singleShot(0, [] { marked().reset(); });
}

std::optional<PAAnimationSpec> PADisplayAnimation::current() { return marked(); }

} // namespace mivo::ui
