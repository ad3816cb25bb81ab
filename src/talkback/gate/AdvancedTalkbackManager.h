#pragma once
// The voice gating of one talkback session. For every input channel that
// has a talkback route (AudioInputRoutingManager.h) it keeps a voice gate in
// the media core (TalkbackAudioGate.h) and the routes around it: from the
// channel's key of the running input to the gate, and from the gate to the
// talkback-channel sink of every enabled output routed from that channel.
// Those routes are one owner's plan in the core (TalkbackRoutePlan.h): a
// change of the routing table, of the enabled outputs or of the bound
// channels applies the plan anew, which touches only the gates whose routes
// differ, so a disabled output gets no block from the next publication on.
//
// Voice start and end arrive from each gate's queue on the main thread. The
// manager counts, per input, the channels in voice; when an input starts
// carrying voice (0 to 1) or stops (1 to 0) it tells the ducking manager and
// the `voiceChanged` neighbour (voice activity, banners, suppression).
//
// A gate leaves through the core's `remove`, which returns once no delivery
// can reach it; only then is its state read and reset, and a gate that was
// in voice counts as a voice end, so ducking and suppression never stick.
// Main thread only.

#include "talkback/IdOrder.h"
#include "talkback/TalkbackAudioSide.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/TalkbackAudioGate.h"
#include "talkback/gate/TalkbackRoutePlan.h"

#include "core/MediaEventDrain.h"
#include "core/Observable.h"
#include "core/media/RoutePlan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <unordered_map>
#include <vector>

namespace mivo::media {
class MediaCore;
}

namespace mivo::talkback {

class TalkbackDuckingManager;

class AdvancedTalkbackManager final : public TalkbackVoiceGating {
public:
    using DeviceID = audioin::AudioDeviceIdentifier;

    struct Neighbours {
        media::MediaCore* core = nullptr;
        // The inputs eligible for voice detection now, with their channel counts.
        std::function<std::vector<std::pair<DeviceID, int>>()> eligibleDevices;
        // The running input's source port (an invalid id while it does not run).
        std::function<media::EndpointId(const DeviceID&)> inputEndpoint;
        // The talkback-channel sink of an output (an invalid id while it has none).
        std::function<media::EndpointId(const QUuid& streamID)> talkbackSink;
        // An input started (true) or stopped (false) carrying voice.
        std::function<void(const DeviceID&, bool)> voiceChanged;
        std::function<QString(const DeviceID&)> name;
    };

    AdvancedTalkbackManager(AudioInputRoutingManager& routing, TalkbackDuckingManager* ducking, Neighbours n);
    ~AdvancedTalkbackManager() override;

    // Registers the eligible inputs and builds their gates.
    void activate() override;
    // Drops every gate (one publication); the ducking manager is not told.
    void deactivate() override;
    void configureDevice(const DeviceID& device, int channelCount);
    // The input disconnected or left the chosen ones: ducking forgets it, its gates go.
    void removeDevice(const DeviceID& device);
    void syncVADsWithRouting();
    // The chosen inputs changed: eligible inputs not known yet are added,
    // known ones that are no longer eligible removed.
    void syncDevices();
    // The routes around the gates as the table, the enabled outputs and the
    // bound channels want them now.
    media::RoutePlan plan() const;
    // Applies that plan (one publication when it differs from the routes in force).
    void publishRoutes();
    // Only the open outputs changed (a talk press): the plan's routes of those
    // outputs follow, nothing else is read again.
    void openOutputsChanged(const QSet<QUuid>& now, const QSet<QUuid>& before);
    // Talkback's handle in the core (its routes in force: `core.plan(owner())`).
    media::RouteOwner owner() const { return owner_; }

    std::unordered_set<DeviceID> knownDeviceIDs() const;
    std::unordered_set<DeviceID> devicesWithActiveVoice() const;
    // Hands over the gates' waiting events now (the event loop does it too).
    std::size_t drainEvents();
    // The gate of a channel (null when it has none).
    std::shared_ptr<TalkbackAudioGate> gate(const DeviceID& device, int channel) const;
    std::size_t gateCount() const;
    // Run when the manager is destroyed (whoever keeps a pointer to it lets go).
    void setGone(std::function<void()> fn) { gone_ = std::move(fn); }

private:
    struct Gate {
        std::shared_ptr<TalkbackAudioGate> gate;
        media::EndpointId in;
        std::unique_ptr<MediaEventDrain> drain;
    };
    void syncVADs(const DeviceID& device);
    void addGate(const DeviceID& device, int channel);
    // Removes the gates from the core (one publication), then settles their voice.
    void dropGates(std::vector<std::pair<DeviceID, Gate>> dropped, bool tellDucking);
    void voiceEvent(const DeviceID& device, const media::MediaEvent& e);
    void channelVoiceStarted(const DeviceID& device);
    void channelVoiceEnded(const DeviceID& device, bool tellDucking = true);
    std::vector<TalkbackGateRoutes> gateRoutes() const;
    // Marks the output's candidates and puts their routes in the plan or takes
    // them out; false when they no longer match its sink (the plan must be made anew).
    bool markOpen(const QUuid& output, bool open);
    // The inputs' ports are still those the candidates were made with.
    bool inputsUnchanged() const;
    // Applies `plan_` (the wanted candidates); `onlyMarked`: it differs
    // from the plan applied last only in the routes of `marked_`'s sources.
    void applyPlan(bool onlyMarked = false);

    AudioInputRoutingManager& routing_;
    TalkbackDuckingManager* ducking_;
    Neighbours n_;
    media::RouteOwner owner_;
    bool active_ = false;
    std::unordered_map<DeviceID, int> deviceChannelCounts_;
    std::unordered_map<DeviceID, std::map<int, Gate>> gates_;
    std::unordered_map<DeviceID, int> deviceVoiceCount_;
    std::vector<Subscription> subscriptions_;
    std::function<void()> gone_;
    // The plan's candidates as of the last full `publishRoutes`, the input
    // ports they were made with, and the plan: their wanted routes, kept in
    // step by each press.
    std::vector<TalkbackRouteCandidate> candidates_;
    // Whether each candidate is wanted, kept with `candidates_`: a press
    // counts the wanted ones before its candidate in a few bytes instead of
    // reading every candidate before it.
    std::vector<std::uint8_t> wanted_;
    // Each output's candidates: (output, position in `candidates_`), sorted,
    // made with the candidates, so that a press finds its one or two.
    std::vector<std::pair<QUuid, std::uint32_t>> candidatesByOutput_;
    std::vector<std::pair<DeviceID, media::EndpointId>> candidateInputs_;
    media::RoutePlan plan_;
    // The sources whose routes the marking since the last apply changed, and
    // whether the plan applied last went in whole (the core has it as it is).
    std::vector<media::EndpointId> marked_;
    bool planWhole_ = false;
    // The core's report of the last apply, kept so that a press's reuses its lists.
    media::ApplyReport applied_;
};

} // namespace mivo::talkback
