/*
 * Holds the one shared model that the inputs pane asks for levels and talkback state, and works
 * out each meter's next value from its last.
 */
#include "ui/audio/inputs/AudioInputsPaneModel.h"

#include "core/ServiceRegistry.h"

#include <algorithm>
#include <cmath>

namespace mivo::ui {

AudioInputsPaneModel& AudioInputsPaneModel::shared()
{
    static AudioInputsPaneModel model;
    [[maybe_unused]] static const bool reset =
        ServiceRegistry::registerStateReset("audio inputs pane model", [] { model = {}; });
    return model;
}

void AudioInputsPaneModel::setShared(AudioInputsPaneModel model) { shared() = std::move(model); }

double InputMeterBallistics::next(double shown, double level)
{
    if (!std::isfinite(level))
        level = 0; // a broken reading shows as silence rather than a stuck bar
    if (level >= shown)
        return std::min(level, kFullScale);
    // From 10 with silence the bar falls to 8.8, then to 7.744.
    return std::max(shown + (level - shown) * kRelease, 0.0);
}

} // namespace mivo::ui
