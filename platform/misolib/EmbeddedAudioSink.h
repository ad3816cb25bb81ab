#pragma once
// The embedded audio of one output, as a sink of the media core: what an
// audio source routes here (or hands over with `audioLoop`) goes into the
// output's ring, and to its file recorder, with the route's gain and delay.
// Its statistics block holds the levels the meters read: measured after the
// gain, at most every 40 ms of media time (OutputLevels.h).
//
// Threads. `consumeAudio`, `audioLoop`, `takeEmbeddedAudio` and the level
// readers may be called from any thread: relaxed loads, the ring's push and
// the recorder's snapshot, no lock, no allocation, no wait. Everything else
// is for the main thread.
//
// Lifetime. The sink takes through its output's lane, which outlives every
// route to it: the output removes the sink's endpoint before it lets the
// lane go. The ring (made at the first start of an output that carries
// audio) lives as long as the sink, as does any recorder an audio thread
// may still hold.

#include "misolib/AudioTypes.h"
#include "misolib/EmbeddedAudio.h"
#include "misolib/OutputLevels.h"

#include "core/media/MediaCore.h"
#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace mivo {

class MISOFileRecorder;
class MISOLibOutputLane;

class MISOLibEmbeddedAudioSink final : public media::AudioSink,
                                       public std::enable_shared_from_this<MISOLibEmbeddedAudioSink> {
public:
    // The output answers, on the main thread and while it lives, whether it
    // carries embedded audio at all (`carriesAudio`) and what the endpoint is
    // called when it is made (`endpointName`).
    MISOLibEmbeddedAudioSink(media::MediaCore& core, MISOLibOutputLane& lane, std::function<bool()> carriesAudio,
                             std::function<std::string()> endpointName);

    // ---- the media core: any thread ----
    // Stereo passes through as it is: a pan it cannot apply, a gain or a
    // delay out of range are refused.
    bool acceptsRoute(media::EndpointId, const media::AudioRouteSettings& s) const override;
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;

    // ---- packets: any thread ----
    // A packet handed over directly, outside any route: the output's own gain
    // and delay (`setGainReduction`, `setDelayTime`) apply.
    void audioLoop(const MISOLibAudioDataStruct& packet);
    // One packet with an extra gain and delay (a routed audio source's).
    void takeEmbeddedAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaDuration delay);

    // ---- levels: any thread ----
    // The levels after the output's gain (0..20, as misoLibAudioLevelForRMS),
    // and when audio last arrived in seconds of the output's media clock
    // (0: never): the gauges of this sink's statistics block, which every
    // meter reads.
    float leftRMS() const;
    float rightRMS() const;
    double lastAudioUpdate() const;
    // Now, on the clock `lastAudioUpdate` is stamped with.
    double mediaClockSeconds() const;
    struct Levels {
        float left = 0;
        float right = 0;
        double lastUpdate = 0; // `lastAudioUpdate`: moves while audio comes
    };
    Levels levels() const { return {leftRMS(), rightRMS(), lastAudioUpdate()}; }
    // What the ring took, handed on and dropped (all zero before it exists).
    EmbeddedAudioRing::Counters counters() const;

    // ---- main thread ----
    // The sink's endpoint in the core (an invalid handle for outputs without
    // audio), made on first use; the one made so far, if any.
    media::EndpointId endpoint();
    media::EndpointId endpointIfMade() const { return id_; }
    // The ring a start hands the lane and the destination: made the first
    // time for an output that carries audio, then kept (null without audio).
    EmbeddedAudioRing* ringForStart();
    // The recorder the audio also goes to (null: none). A recorder let go
    // here may still be inside its last packet; it is never freed there.
    void setRecorder(std::shared_ptr<MISOFileRecorder> recorder);
    // The output's own gain (a channel gain step) and delay (milliseconds),
    // for packets handed over with `audioLoop`.
    void setGainReduction(int gain) { gain_.store(gain, std::memory_order_relaxed); }
    void setDelayTime(double ms);

private:
    struct RecorderHolder {
        std::shared_ptr<MISOFileRecorder> recorder;
    };

    media::MediaCore& core_;
    MISOLibOutputLane& lane_;
    const std::function<bool()> carriesAudio_;
    const std::function<std::string()> endpointName_;
    media::EndpointId id_;
    std::unique_ptr<EmbeddedAudioRing> ring_;
    Snapshot<RecorderHolder> recorder_;
    MISOLibOutputLevels levels_;
    std::atomic<int> gain_{MISOLibAudioChannelGainUnity};
    std::atomic<double> delayMs_{0.0};
};

} // namespace mivo
