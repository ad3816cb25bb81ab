/*
 * Gives access to one output object's embedded-audio settings and levels; without an object,
 * `destination` and `levels` return empty results, but the gain and the delay must not be asked
 * for.
 */
#include "audio/outputs/EmbeddedAudioOutput.h"

#include "misolib/EmbeddedAudioSink.h"
#include "misolib/OutputKinds.h"

namespace mivo {

std::optional<QString> EmbeddedAudioOutput::destination() const
{
    if (!output_ || !outputHasDestination(*output_))
        return std::nullopt;
    return output_->destination().amAbstractNamedType() ? QStringLiteral("NDI") : output_->deviceName();
}

// The reference points into the output's own model, so it must not be used after that object is
// gone.
Observable<int>& EmbeddedAudioOutput::gainReduction() const { return output_->model().audioGainReduction; }

Observable<double>& EmbeddedAudioOutput::delayMs() const { return output_->model().audioDelayTime; }

EmbeddedAudioOutput::Levels EmbeddedAudioOutput::levels() const
{
    if (!output_)
        return {};
    const auto l = output_->embeddedAudio().levels();
    return {l.left, l.right, l.lastUpdate};
}

} // namespace mivo
