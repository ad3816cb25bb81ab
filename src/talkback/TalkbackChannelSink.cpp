#include "talkback/TalkbackChannelSink.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mivo {

media::Delivery TalkbackChannelSink::consumeAudio(const media::AudioBlock& block,
                                                  const media::AudioRouteSettings& route) noexcept
{
    if (!block.samples || block.channels == 0 || block.sampleRate == 0)
        return media::Delivery::Malformed;
    if (block.frames == 0 || block.frames > kMaxFrames)
        return media::Delivery::Oversize;

    const float gain = std::isfinite(route.gain) ? std::max(route.gain, 0.0f) : 1.0f;
    // A mono block at unity gain (an input's channel through its voice gate) goes out as it is.
    if (block.channels == 1 && gain == 1.0f) {
        if (!link_ || !link_->send(sdkChannelID_, block.samples, block.frames * 2u, block.sampleRate))
            return media::Delivery::NotRunning;
        stats().out.add();
        return media::Delivery::Taken;
    }
    // Mono at the route's gain: the talked-to participant hears one voice.
    std::array<std::int16_t, kMaxFrames> mono;
    for (std::uint32_t f = 0; f < block.frames; ++f) {
        const std::int16_t* frame = block.samples + std::size_t(f) * block.channels;
        float sum = 0;
        for (std::uint16_t c = 0; c < block.channels; ++c)
            sum += frame[c];
        const float v = sum / float(block.channels) * gain;
        mono[f] = std::int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
    if (!link_ || !link_->send(sdkChannelID_, mono.data(), block.frames * 2u, block.sampleRate))
        return media::Delivery::NotRunning;
    stats().out.add();
    return media::Delivery::Taken;
}

void TalkbackChannelSink::prepareDelivery() noexcept
{
    // The first packet after a pause finds the sink's own fields, its link's
    // controller and its `out` counter cold in this processor's cache; the
    // same reads now, with nothing sent and nothing counted, leave them warm.
    // The packet itself is the caller's block (the mono mix-down buffer is
    // on the stack, for blocks at another gain or width only).
    if (!link_ || sdkChannelID_.isEmpty() || !link_->controller())
        return;
    (void)stats().out.load();
}

} // namespace mivo
