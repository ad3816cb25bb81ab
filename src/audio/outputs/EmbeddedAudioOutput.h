#pragma once
// The embedded audio of one output object as the Audio tab shows and edits
// it: the destination its table's title names, the one gain reduction and
// the one delay both sides share, and the levels its meters read.
//
//   EmbeddedAudioOutput audio(stream->outputStream());
//   bindPicker(picker, audio.gainReduction(), ...);  // the output's own gain
//   if (!audio.isOf(*stream)) ...                    // the stream replaced its object
//
// The gain and the delay are the output's own settings: a change reaches its
// embedded-audio sink and the routes the audio manager publishes. A copy
// holds the object, so properties bound through it outlive their controls
// while the copy lives. Main thread.

#include "streams/MISOStream.h"

#include "core/Observable.h"

#include <QString>

#include <optional>

namespace mivo {

class EmbeddedAudioOutput {
public:
    EmbeddedAudioOutput() = default;
    explicit EmbeddedAudioOutput(MISOLibStreamOutputPtr output) : output_(std::move(output)) {}

    bool hasOutput() const { return bool(output_); }
    // Whether this is the stream's current object (none counts as one).
    bool isOf(const MISOStream& stream) const { return stream.outputStream() == output_; }

    // Where the output sends: "NDI" for a kind named on the network, the
    // device's name otherwise; none while it sends nowhere (or there is no object).
    std::optional<QString> destination() const;

    // With an output only: its gain reduction (an entry of
    // audioGainReductionLabels) and its delay in milliseconds, fractions kept.
    Observable<int>& gainReduction() const;
    Observable<double>& delayMs() const;

    // What the meters read, after the gain; `lastUpdate` moves while audio
    // comes (all zero without an output).
    struct Levels {
        double left = 0;
        double right = 0;
        double lastUpdate = 0;
    };
    Levels levels() const;

private:
    MISOLibStreamOutputPtr output_;
};

} // namespace mivo
