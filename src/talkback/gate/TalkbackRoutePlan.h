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
//
// It is made in two steps, so that a press need not make it again: the
// candidates (every route the plan can hold, each marked with its output)
// follow the gates, the table and the sinks; the plan is the candidates
// that are wanted now, and a press only marks its output open or closed.

#include "talkback/IdOrder.h"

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

// A route the plan can hold: a gate's input route (null `output`: always
// wanted while its input runs) or a gate's route to an output's sink
// (wanted while that output is open and has a sink).
struct TalkbackRouteCandidate {
    media::AudioRoute route;
    QUuid output;
    bool open = false;

    bool wanted() const { return route.source.valid() && route.sink.valid() && (open || idIsNull(output)); }
};

// `sinkOf` names an output's talkback-channel sink (invalid while it has none).
media::RoutePlan talkbackRoutePlan(const std::vector<TalkbackGateRoutes>& gates, const QSet<QUuid>& openOutputs,
                                   const std::function<media::EndpointId(const QUuid&)>& sinkOf);

// Every candidate of the gates, in plan order, none open yet.
std::vector<TalkbackRouteCandidate> talkbackRouteCandidates(const std::vector<TalkbackGateRoutes>& gates,
                                                           const std::function<media::EndpointId(const QUuid&)>& sinkOf);
// The wanted candidates into `out`, whose buffers are kept (a steady press allocates nothing).
void collectWantedRoutes(const std::vector<TalkbackRouteCandidate>& candidates, media::RoutePlan& out);

} // namespace mivo::talkback
