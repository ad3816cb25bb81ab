/*
 * Flattens the gates into one list of possible routes, marks those whose output is open, and
 * copies the wanted ones into a plan in the same order.
 */
#include "talkback/gate/TalkbackRoutePlan.h"

namespace mivo::talkback {

std::vector<TalkbackRouteCandidate> talkbackRouteCandidates(const std::vector<TalkbackGateRoutes>& gates,
                                                           const std::function<media::EndpointId(const QUuid&)>& sinkOf)
{
    std::vector<TalkbackRouteCandidate> out;
    for (const TalkbackGateRoutes& g : gates) {
        // The gate's input route goes first and alone carries the channel's key; a gate with two
        // outputs gives three candidates in a row.
        out.push_back({{g.input, g.gateIn, {}, g.key}, QUuid(), false});
        for (const QUuid& output : g.outputs)
            out.push_back({{g.gateOut, sinkOf ? sinkOf(output) : media::EndpointId{}, {}, 0}, output, false});
    }
    return out;
}

void collectWantedRoutes(const std::vector<TalkbackRouteCandidate>& candidates, media::RoutePlan& out)
{
    // Video is emptied too, so no route from an earlier use of `out` survives.
    out.video.clear();
    out.audio.clear();
    for (const TalkbackRouteCandidate& c : candidates)
        if (c.wanted())
            out.audio.push_back(c.route);
}

media::RoutePlan talkbackRoutePlan(const std::vector<TalkbackGateRoutes>& gates, const QSet<QUuid>& openOutputs,
                                   const std::function<media::EndpointId(const QUuid&)>& sinkOf)
{
    auto candidates = talkbackRouteCandidates(gates, sinkOf);
    // Input routes stay marked closed here; `wanted()` lets them through by their null output.
    for (auto& c : candidates)
        c.open = !c.output.isNull() && openOutputs.contains(c.output);
    media::RoutePlan plan;
    collectWantedRoutes(candidates, plan);
    return plan;
}

} // namespace mivo::talkback
