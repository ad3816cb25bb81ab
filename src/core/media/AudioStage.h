#pragma once
// Ordered processing on the audio road, as the output chain's stages are on
// the video road: a stage is a sink that works on each block it is given and
// hands the result on through a source port of its own, so what follows it
// is routed like any other source. Meters, gain, and later the voice gate,
// noise suppression and echo cancellation are stages.
//
//   auto meter = std::make_shared<media::MeterStage>();
//   EndpointId in = core.addAudioStage({"input-meter", Medium::Audio, Role::Sink, "Mic 1"}, meter);
//   RoutePlan plan;
//   plan.audio.push_back({mic->id(), in, {}, /*key*/ 3});      // channel 3 of the input into the meter
//   plan.audio.push_back({meter->source(), talkbackChannel}); // and on from the meter
//   core.apply(owner, plan);
//
// A stage follows the sink rules (MediaSink.h): `process` returns at once,
// never allocates, locks or waits. A stage that does not change the samples
// hands the same block on; one that does writes into memory it made when
// it was built. One block at a time: a second thread at the same moment is
// turned away (busy). The stage's figures are its sink's statistics (what
// it took, its processing time, its gauges); its port's are what it handed on.

#include "core/media/MediaCore.h"
#include "core/media/MediaSink.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mivo::media {

class AudioStage : public AudioSink {
public:
    // The port the stage hands on through (set when the stage joins a core).
    EndpointId source() const noexcept { return port_ ? port_->id() : EndpointId{}; }
    const AudioSourcePort* port() const noexcept { return port_.get(); }

    Delivery consumeAudio(const AudioBlock& block, const AudioRouteSettings& route) noexcept final;

protected:
    // Works on `block`; `out` starts as `block`. Returns `Taken` to hand
    // `out` on, anything else to drop the block (counted as that cause).
    virtual Delivery process(const AudioBlock& block, const AudioRouteSettings& route, AudioBlock& out) noexcept = 0;
    // From `process` only: hands a block on ahead of the one `process`
    // returns (a voice gate's pre-roll); counted as handed on. False when
    // nothing took it.
    bool handOnEarly(const AudioBlock& block) noexcept;
    // From `process` only: readies the way on (`AudioSourcePort::prepare`)
    // for a block that may come after a long pause.
    void prepareHandOn() noexcept
    {
        if (port_)
            port_->prepare();
    }

private:
    friend class MediaCore;
    std::shared_ptr<AudioSourcePort> port_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

// Measures each block and hands it on unchanged: the RMS and peak levels of
// its left and right side (a mono block counts for both) as gauges on the
// meters' 0..20 scale (`LevelLeftMilli`, `PeakLeftMilli`, ...), and when
// (`LastAudioMicros`, the block's media time). Readers take the gauges from
// the core's registry.
class MeterStage final : public AudioStage {
public:
    // The measurement of one block into `figures` (the stage's own work).
    static void measure(const AudioBlock& block, rt::MediaStats& figures) noexcept;

protected:
    Delivery process(const AudioBlock& block, const AudioRouteSettings& route, AudioBlock& out) noexcept override;
};

// Multiplies the samples by its gain (set on the main thread, from the next
// block on), with saturation. At unity it hands the block on unchanged.
class GainStage final : public AudioStage {
public:
    // Blocks of at most `maxSamples` samples (all channels) can be worked on;
    // larger ones are refused as oversize.
    explicit GainStage(std::uint32_t maxSamples = 48000 / 10 * 2);
    // Linear; non-finite or negative values are refused (false).
    bool setGain(float gain) noexcept;
    float gain() const noexcept { return gain_.load(std::memory_order_relaxed); }

protected:
    Delivery process(const AudioBlock& block, const AudioRouteSettings& route, AudioBlock& out) noexcept override;

private:
    std::atomic<float> gain_{1.0f};
    std::unique_ptr<std::int16_t[]> buffer_;
    std::uint32_t capacity_;
};

// The bare work of the gain stage on `n` samples (benchmarks compare
// against it).
void applyGain(const std::int16_t* in, std::int16_t* out, std::size_t n, float gain) noexcept;

} // namespace mivo::media
