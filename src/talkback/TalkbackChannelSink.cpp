#include "talkback/TalkbackChannelSink.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mivo {

media::Delivery TalkbackChannelSink::consumeAudio(const media::AudioBlock& block,
                                                  const media::AudioRouteSettings& route) noexcept
{
    // A voice gate's blocks (an input's channel: mono, at unity gain) go out
    // as they are. Only their checks and the send are on this way, in a small
    // frame: after a shut gate's silence they are all of the sink's code the
    // first packet must fetch again.
    if (block.channels == 1 && route.gain == 1.0f && block.samples && block.sampleRate != 0
        && block.frames - 1u < kMaxFrames) [[likely]]
        return send(block.samples, block.frames, block.sampleRate);
    return consumeOther(block, route);
}

media::Delivery TalkbackChannelSink::consumeOther(const media::AudioBlock& block,
                                                  const media::AudioRouteSettings& route) noexcept
{
    if (!block.samples || block.channels == 0 || block.sampleRate == 0)
        return media::Delivery::Malformed;
    if (block.frames == 0 || block.frames > kMaxFrames)
        return media::Delivery::Oversize;
    const float gain = std::isfinite(route.gain) ? std::max(route.gain, 0.0f) : 1.0f;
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
    return send(mono.data(), block.frames, block.sampleRate);
}

media::Delivery TalkbackChannelSink::send(const std::int16_t* mono, std::uint32_t frames, std::uint32_t sampleRate) noexcept
{
    if (!link_ || !link_->send(sdkChannelID_, mono, frames * 2u, sampleRate))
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
