#pragma once
// Eight open audio inputs of eight channels in a media core, each channel
// routed to two counting sinks, fed 10 ms at a time as their capture threads
// would: what the input benchmarks measure and what the output benchmarks
// run beside.

#include "audio/inputs/AudioInputPort.h"

#include "core/media/MediaCore.h"
#include "core/media/MediaSink.h"
#include "support/RouteListOwner.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace mivo::bench {

class CountingAudioSink final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        samples_.fetch_add(b.frames, std::memory_order_relaxed);
        return media::Delivery::Taken;
    }

private:
    std::atomic<std::uint64_t> samples_{0};
};

struct OpenInputs {
    static constexpr int kInputs = 8;
    static constexpr int kChannels = 8;
    static constexpr int kFrames = 480;

    // 10 ms of input `i`: a sine per channel.
    static std::vector<std::int16_t> signal(int input)
    {
        std::vector<std::int16_t> s(std::size_t(kFrames * kChannels));
        for (int f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c)
                s[std::size_t(f * kChannels + c)] = std::int16_t(4000 * std::sin(0.01 * (input * kChannels + c + 1) * f));
        return s;
    }

    explicit OpenInputs(std::shared_ptr<media::MediaCore> c) : core(std::move(c))
    {
        test::RouteListOwner routes(*core);
        for (int i = 0; i < kInputs; ++i) {
            ports.push_back(std::make_unique<audioin::AudioInputPort>(
                core, audioin::AudioDeviceIdentifier::coreAudio(std::uint32_t(i)), "input", media::PersistentDevice));
            buffers.push_back(signal(i));
            for (int ch = 0; ch < kChannels; ++ch)
                for (int k = 0; k < 2; ++k) {
                    const auto id = core->addSink({"counting", media::Medium::Audio, media::Role::Sink, "count"},
                                                  std::make_shared<CountingAudioSink>());
                    sinks.push_back(id);
                    routes.audio(ports.back()->endpoint(), id, {}, audioin::AudioInputPort::channelKey(ch));
                }
        }
        routes.apply();
    }
    ~OpenInputs()
    {
        ports.clear();
        for (auto id : sinks)
            core->remove(id);
    }

    // Every input delivers one buffer.
    void deliver()
    {
        for (int i = 0; i < kInputs; ++i)
            ports[std::size_t(i)]->captured(buffers[std::size_t(i)].data(), std::uint32_t(kFrames * kChannels * 2), 48000,
                                            kChannels);
    }

    std::shared_ptr<media::MediaCore> core;
    std::vector<std::unique_ptr<audioin::AudioInputPort>> ports;
    std::vector<std::vector<std::int16_t>> buffers;
    std::vector<media::EndpointId> sinks;
};

} // namespace mivo::bench
