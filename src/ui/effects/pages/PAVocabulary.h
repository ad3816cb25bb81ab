#pragma once
// What the effects panel's controls share: the value formats of the
// labelled slider, the "modified" test, the temperature and tint gradients,
// and the display animation that a reset or a preset load asks for.
//
// Animation: the model is always written at once; `PADisplayAnimation::run`
// only marks the writes made inside it, so that controls that see the new
// value during that turn glide their display to it (QVariantAnimation)
// instead of jumping.

#include <QEasingCurve>
#include <QGradientStops>
#include <QString>

#include <cmath>
#include <functional>
#include <optional>

namespace mivo::ui {

enum class PASliderValueFormat { rangePercent, unitPercent, seconds, times };

// The slider's value text: "50%", "13%", "0.50 s", "1.0×". Percentages round
// halves away from zero; a non-finite result prints "–".
QString paValueText(double value, double lower, double upper, PASliderValueFormat format);

// Strictly more than the tolerance away.
inline bool paIsModified(double value, double defaultValue, double tolerance = 0.001)
{
    return std::abs(value - defaultValue) > tolerance;
}

// Cool blue to warm orange, and green to magenta: five opaque sRGB stops, left to right.
const QGradientStops& paTemperatureGradient();
const QGradientStops& paTintGradient();

// A two-way reference into a model.
struct PADoubleBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

struct PAAnimationSpec {
    int milliseconds = 150;
    QEasingCurve curve = QEasingCurve::OutQuad;
};

class PADisplayAnimation {
public:
    // Runs `writes` with the animation marked; views refreshed in the same
    // turn animate (a view refreshed later, as a deferred redraw, asks
    // `current` too: the mark lasts until the event loop's next turn).
    static void run(PAAnimationSpec spec, const std::function<void()>& writes);
    static std::optional<PAAnimationSpec> current();
    // 0.15 s ease-out: resets and preset loads.
    static PAAnimationSpec resetSpec() { return {150, QEasingCurve::OutQuad}; }
};

} // namespace mivo::ui
