#include "talkback/gate/TalkbackRoutePlan.h"

namespace mivo::talkback {

media::RoutePlan talkbackRoutePlan(const std::vector<TalkbackGateRoutes>& gates, const QSet<QUuid>& openOutputs,
                                   const std::function<media::EndpointId(const QUuid&)>& sinkOf)
{
    media::RoutePlan plan;
    for (const TalkbackGateRoutes& g : gates) {
        if (g.input.valid())
            plan.audio.push_back({g.input, g.gateIn, {}, g.key});
        for (const QUuid& output : g.outputs) {
            if (!openOutputs.contains(output))
                continue;
            const media::EndpointId sink = sinkOf ? sinkOf(output) : media::EndpointId{};
            if (sink.valid())
                plan.audio.push_back({g.gateOut, sink, {}, 0});
        }
    }
    return plan;
}

} // namespace mivo::talkback
