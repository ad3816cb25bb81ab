#pragma once
// The meeting microphone's one route, owned as a plan: from the input
// channel that the routing matrix selects to the meeting-mic sink. The plan
// is a pure function of the state below; every change of the state applies
// the whole plan, and the media core touches the input's port only when the
// route in force differs.
//
//   MeetingMicRoute route(core, mic.sinkEndpoint());
//   route.setFeed(inputPort, AudioInputPort::channelKey(2), MISOAudioInputSourceHardwareMic);
//   route.setActive(MISOAudioInputSourceHardwareMic); // the inputs model's choice
//   route.setSuppressed(true);                 // talkback: the route's gain is 0
//   route.setFeed({}, 0, MISOAudioInputSourceNone); // no input: no route
//
// The switches are the route's, so the sink cannot hold a copy that
// disagrees with what reaches it: the kind of input the route carries and
// the active kind (`SourceChoice`; blocks of another kind than the active
// one are dropped), and suppression as the gain (0 sends silence at the
// usual pace). The active kind and suppression are kept while no input
// feeds the microphone, for the next route.
//
// A route the core refuses is logged by name and the microphone is left
// with no route at all: it never goes on carrying the input it had before.
//
// Main thread.

#include "core/media/MediaCore.h"

#include <cstdint>
#include <memory>

namespace mivo::meetingmic {

struct MeetingMicRouteState {
    media::EndpointId input; // the selected input's running port; none: no route
    std::int64_t key = 0;    // the channel of that port
    std::uint64_t feed = 0;  // the kind of that input (`MISOAudioInputSource`)
    std::uint64_t active = 0; // the kind the microphone takes now (`MISOAudioInputSource`)
    bool suppressed = false; // talkback holds the microphone silent

    bool operator==(const MeetingMicRouteState&) const = default;
};

media::RoutePlan meetingMicPlan(const MeetingMicRouteState& state, media::EndpointId microphone);

class MeetingMicRoute {
public:
    MeetingMicRoute(std::shared_ptr<media::MediaCore> core, media::EndpointId microphone);

    void setFeed(media::EndpointId input, std::int64_t key, std::uint64_t feed);
    void setActive(std::uint64_t code);
    void setSuppressed(bool on);
    const MeetingMicRouteState& state() const { return state_; }
    // What the last change applied (tests read the sources it touched).
    const media::ApplyReport& lastReport() const { return last_; }

private:
    void change(MeetingMicRouteState next);

    std::shared_ptr<media::MediaCore> core_;
    media::EndpointId microphone_;
    media::RouteOwner owner_;
    MeetingMicRouteState state_;
    media::ApplyReport last_;
};

} // namespace mivo::meetingmic
