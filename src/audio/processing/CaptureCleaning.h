#pragma once
// Noise suppression and echo cancellation of the captured input channels
// that someone hears: a channel routed to the meeting microphone or to a
// talkback channel is cleaned, every other channel goes on untouched (the
// work costs a few percent of a core per channel, so 64 open channels
// cleaned for nothing would take half of one).
//
// How a cleaned channel travels: the input (a `CleanableInput`) hands that
// channel to a capture port of its own instead of its usual port; from
// there it runs through a stage (echo cancellation, which also suppresses
// the noise when both are on, after cancelling; or noise suppression
// alone) into a
// "capture-cleaned" sink, which hands it to the input's usual port with
// its channel key. Whoever routes from the input (the meeting microphone,
// the talkback gates) gets the cleaned sound without knowing of it.
//
// Main thread. The set of cleaned channels follows the routes: after every
// publication of the core the routes from each input are looked at, and
// chains are made or removed to match. A chain is in place (published)
// before its channel is handed to it, and its channel is taken back before
// the chain is removed, so no block is lost or reaches a removed stage.
//
//   CaptureCleaning cleaning(core);
//   cleaning.setFarEndSource(audioManager.source(AudioPath::Mix));
//   cleaning.attach(port);                      // each running input
//   cleaning.setNoiseSuppression(true, 60);     // 0..100, clamped
//   cleaning.setEchoCancellation(true);
//   cleaning.setReferenceAvailable(true);       // the meeting's speaker is ours
//   cleaning.detach(port);                      // before the input goes

#include "audio/processing/EchoReference.h"
#include "audio/processing/NoiseSuppressionLevel.h"

#include "core/Observable.h"
#include "core/media/MediaCore.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mivo::audioproc {


// An input whose channels can be cleaned (the audio inputs' port).
class CleanableInput {
public:
    virtual ~CleanableInput() = default;
    // What the listeners route from (channel c has the key c + 1).
    virtual media::EndpointId endpoint() const = 0;
    // Main thread: the port cleaned channels are handed to (made on first use).
    virtual media::EndpointId captureEndpoint() = 0;
    // Main thread: from the next block on, channel `c` goes to the capture port (true) or straight on.
    virtual void setCleaned(int channel, bool cleaned) noexcept = 0;
    // The capture thread, from the chain's end: a cleaned block goes on to the listeners.
    virtual void deliverCleaned(const media::AudioBlock& block) noexcept = 0;
};

class CaptureCleaning {
public:
    explicit CaptureCleaning(std::shared_ptr<media::MediaCore> core);
    ~CaptureCleaning();
    CaptureCleaning(const CaptureCleaning&) = delete;
    CaptureCleaning& operator=(const CaptureCleaning&) = delete;

    // The level is clamped to 0..100; a level that is not a number is
    // refused with a log line and changes nothing (false).
    bool setNoiseSuppression(bool enabled, float level);
    void setEchoCancellation(bool enabled);
    // Whether the meeting plays on a device of ours (without one there is no far end).
    void setReferenceAvailable(bool available);
    // The meeting's mix (invalid: none).
    void setFarEndSource(media::EndpointId mix);

    void attach(CleanableInput& input);
    void detach(CleanableInput& input);

    bool noiseSuppressionEnabled() const { return noise_; }
    float noiseSuppressionLevel() const { return level_; }
    bool echoCancellationEnabled() const { return echo_; }
    // How many channels are cleaned now, and whether the far end is routed in.
    std::size_t cleanedChannels() const { return chains_.size(); }
    // The same, told as it changes (the settings page shows the cleaning while it works).
    Observable<std::size_t>& cleanedChannelCount() { return cleanedCount_; }
    bool farEndRouted() const { return reference_.valid(); }
    // Looks at the routes again (the core's publications do it).
    void refresh();

private:
    struct Chain {
        std::vector<media::EndpointId> endpoints; // stages and the return sink
        std::vector<media::AudioRoute> routes;    // from the capture port through the stages to the return
        media::EndpointId first;
        // Whichever stage suppresses the noise, and sets its strength.
        std::function<void(NoiseSuppressionStrength)> setStrength;
        bool noise = false;
        bool echo = false;
    };
    using Key = std::pair<CleanableInput*, int>;
    void update();
    std::map<Key, bool> wantedChannels() const;
    Chain build(CleanableInput& input, int channel);
    void drop(const Key& key);
    void updateReference();
    // Every chain's routes and the far end's into the echo reference: this owner's plan.
    media::RoutePlan plan() const;
    void applyRoutes();

    std::shared_ptr<media::MediaCore> core_;
    media::RouteOwner routeOwner_;
    std::uint64_t listener_ = 0;
    std::vector<CleanableInput*> inputs_;
    std::map<Key, Chain> chains_;
    std::shared_ptr<FarEndRing> ring_ = std::make_shared<FarEndRing>();
    media::EndpointId farEndSource_{};
    media::EndpointId reference_{};
    bool noise_ = false, echo_ = false, referenceAvailable_ = false;
    float level_ = 100.0f;
    bool updating_ = false, again_ = false;
    Observable<std::size_t> cleanedCount_{0};
};

} // namespace mivo::audioproc
