#pragma once
// Tools of the audio input tests: a sink that sums what each channel of an
// input brought, and interleaved test signals.

#include "audio/inputs/AudioInputPort.h"

#include "core/media/MediaCore.h"
#include "core/media/MediaSink.h"
#include "support/RouteListOwner.h"

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace mivo::test {

// Routed once per channel key; sums squares and counts samples and blocks per channel.
class ChannelEnergySink final : public media::AudioSink {
public:
    static constexpr int kChannels = audioin::AudioInputPort::kMaxChannels;

    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        const int c = int(b.key) - 1;
        if (c < 0 || c >= kChannels || b.channels != 1)
            return media::Delivery::Malformed;
        double sum = 0;
        for (std::uint32_t i = 0; i < b.frames; ++i)
            sum += double(b.samples[i]) * b.samples[i];
        auto& ch = channels_[std::size_t(c)];
        ch.squares.fetch_add(sum, std::memory_order_relaxed);
        ch.samples.fetch_add(b.frames, std::memory_order_relaxed);
        ch.blocks.fetch_add(1, std::memory_order_relaxed);
        if (sum > 0)
            ch.loudBlocks.fetch_add(1, std::memory_order_relaxed);
        return media::Delivery::Taken;
    }
    double rms(int c) const
    {
        const auto& ch = channels_[std::size_t(c)];
        const auto n = ch.samples.load();
        return n ? std::sqrt(ch.squares.load() / double(n)) : 0.0;
    }
    std::uint64_t samples(int c) const { return channels_[std::size_t(c)].samples.load(); }
    std::uint64_t blocks(int c) const { return channels_[std::size_t(c)].blocks.load(); }
    std::uint64_t loudBlocks(int c) const { return channels_[std::size_t(c)].loudBlocks.load(); }

    // Routes every channel of `port` (`channels` of them) here.
    void routeFrom(media::MediaCore& core, media::EndpointId self, const audioin::AudioInputPort& port, int channels)
    {
        for (int c = 0; c < channels; ++c)
            mivo::test::RouteListOwner(core).audio(port.endpoint(), self, {}, audioin::AudioInputPort::channelKey(c)).apply();
    }

private:
    struct Channel {
        std::atomic<double> squares{0};
        std::atomic<std::uint64_t> samples{0}, blocks{0}, loudBlocks{0};
    };
    std::array<Channel, kChannels> channels_{};
};

// `frames` interleaved frames of `channels` channels: a sine of `amplitude`
// at `hz` on channel `loud`, silence elsewhere; `from` counts frames already made.
inline std::vector<std::int16_t> toneOnChannel(int channels, int loud, std::size_t frames, double amplitude,
                                               double hz = 1000, std::size_t from = 0, int rate = 48000)
{
    std::vector<std::int16_t> s(frames * std::size_t(channels), 0);
    for (std::size_t f = 0; f < frames; ++f)
        s[f * std::size_t(channels) + std::size_t(loud)] = std::int16_t(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(from + f) / rate)));
    return s;
}

} // namespace mivo::test
