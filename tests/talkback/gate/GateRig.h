#pragma once
// One input channel through a voice gate to a recording talkback sink, in a
// core of its own, fed block by block on a media clock of its own: block n
// of a fixture arrives when its last sample has been captured.

#include "VoiceFixtures.h"

#include "talkback/gate/TalkbackAudioGate.h"

#include "core/media/MediaCore.h"
#include "support/RouteListOwner.h"

#include <memory>
#include <mutex>
#include <vector>

namespace mivo::test::voice {

struct Received {
    rt::MediaTimePoint at;
    Samples samples;
};

class RecordingSink final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        std::lock_guard lock(mutex);
        got.push_back({b.at, Samples(b.samples, b.samples + b.frames)});
        return media::Delivery::Taken;
    }
    void prepareDelivery() noexcept override { ++prepared; }
    std::mutex mutex;
    std::vector<Received> got;
    // Blocks between which the gate readied its way on to this sink.
    int prepared = 0;
};

struct GateRig {
    static constexpr std::uint32_t kBlock = 480;
    static constexpr std::int64_t kKey = 3;

    // `wake` (optional) is poked with each event the gate posts.
    explicit GateRig(media::MediaEventWake* wake = nullptr) : queue(std::make_shared<media::MediaEventQueue>(wake))
    {
        input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk mic"});
        gateIn = core.addAudioStage({"talkback-gate", media::Medium::Audio, media::Role::Sink, "Desk mic 3", media::Stage}, gate);
        sinkID = core.addSink({"talkback-channel", media::Medium::Audio, media::Role::Sink, "Output 2"}, sink);
        mivo::test::RouteListOwner(core).audio(input->id(), gateIn, {}, kKey).audio(gate->source(), sinkID).apply();
    }

    // The media time of sample `index` of what was fed (the first fed at t0).
    rt::MediaTimePoint timeOf(std::size_t index) const
    {
        return t0 + std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(double(index) / kRate));
    }
    void feed(const Samples& s)
    {
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) {
            media::AudioBlock b{s.data() + i, kBlock, 1, kRate, 0, timeOf(fed + i + kBlock), kKey};
            input->deliver(b);
        }
        fed += s.size() / kBlock * kBlock;
    }
    std::vector<media::MediaEvent> events()
    {
        std::vector<media::MediaEvent> out;
        queue->drain([&](const media::MediaEvent& e) { out.push_back(e); });
        return out;
    }
    // How much of what was fed went on, as a share.
    double openShare() const
    {
        std::size_t n = 0;
        for (const auto& r : sink->got)
            n += r.samples.size();
        return fed ? double(n) / double(fed) : 0.0;
    }

    media::MediaCore core;
    std::shared_ptr<media::MediaEventQueue> queue;
    std::shared_ptr<talkback::TalkbackAudioGate> gate = std::make_shared<talkback::TalkbackAudioGate>(queue, kKey);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<media::AudioSourcePort> input;
    media::EndpointId gateIn, sinkID;
    rt::MediaTimePoint t0 = rt::MediaTimePoint{} + std::chrono::hours(1);
    std::size_t fed = 0;
};

} // namespace mivo::test::voice
