#pragma once
// Talkback's routes as one owner's plan of the media core: each routed input
// channel reaches its voice gate (the input's port, the channel's key), and
// the gate reaches the talkback-channel sink of every output the routing
// table gives that channel and whose talk is open now. Nothing else goes to
// a talkback channel: a closed channel is one without a route.
//
// The plan is a value computed from the gates, the table and the open
// outputs alone, in a stable order (gates as given, a gate's outputs in the
// table's order), so that a press changes exactly one gate's routes and the
// core touches that one source.

#include "core/media/RoutePlan.h"

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

namespace mivo::talkback {

// One routed input channel and its gate in the core.
struct TalkbackGateRoutes {
    media::EndpointId input; // the running input's port; invalid while its capture does not run
    std::int64_t key = 0;    // the channel's key on that port
    media::EndpointId gateIn;
    media::EndpointId gateOut;
    std::vector<QUuid> outputs; // the table's outputs for this channel
};

// `sinkOf` names an output's talkback-channel sink (invalid while it has none).
media::RoutePlan talkbackRoutePlan(const std::vector<TalkbackGateRoutes>& gates, const QSet<QUuid>& openOutputs,
                                   const std::function<media::EndpointId(const QUuid&)>& sinkOf);

} // namespace mivo::talkback
