#pragma once
// An output's embedded audio as a sink of the media routing core: the blocks
// its routes bring go into the output's audio intake (`audioLoop`), with
// their levels, and from there to its destination (the SRT sender) and its
// recorder, each behind the output's own ring. The sink holds the output
// object, so the object lives while a route can reach it; the core lets the
// sink go on the main thread.

#include "misolib/StreamOutput.h"

#include "core/media/MediaSink.h"

namespace mivo {

class MISOLibEmbeddedAudioSink final : public media::AudioSink {
public:
    explicit MISOLibEmbeddedAudioSink(MISOLibStreamOutputPtr output) : output_(std::move(output)) {}

    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;

    const MISOLibStreamOutputPtr& output() const { return output_; }
    // How the core describes such a sink.
    static media::EndpointDescriptor describe(const MISOLibStreamOutput& output);

private:
    const MISOLibStreamOutputPtr output_;
};

} // namespace mivo
