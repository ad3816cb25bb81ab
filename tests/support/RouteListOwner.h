#pragma once
// An owner of routes for a test or a benchmark: it keeps a list that routes
// join and leave one by one, and `apply` hands the whole list to the core as
// its plan (routes come and go in the core only through plans).
//
//   RouteListOwner routes(core);
//   routes.video(camera, lane).audio(mic, device, {.gain = 0.5f});
//   routes.apply();                       // one publication
//   routes.remove(camera, lane);
//   routes.apply();

#include "core/media/MediaCore.h"

#include <algorithm>
#include <cstdint>

namespace mivo::test {

class RouteListOwner {
public:
    explicit RouteListOwner(media::MediaCore& core) : core_(core), owner_(core.newOwner()) {}

    // Adds the route to the list, or changes its settings there.
    RouteListOwner& video(media::EndpointId source, media::EndpointId sink, media::VideoRouteSettings settings = {})
    {
        for (auto& r : plan_.video)
            if (r.source == source && r.sink == sink) {
                r.settings = std::move(settings);
                return *this;
            }
        plan_.video.push_back({source, sink, std::move(settings)});
        return *this;
    }
    RouteListOwner& audio(media::EndpointId source, media::EndpointId sink, media::AudioRouteSettings settings = {},
                          std::int64_t key = 0)
    {
        for (auto& r : plan_.audio)
            if (r.source == source && r.sink == sink && r.key == key) {
                r.settings = settings;
                return *this;
            }
        plan_.audio.push_back({source, sink, settings, key});
        return *this;
    }
    // Every listed route between the two (audio: every key); how many went.
    std::size_t remove(media::EndpointId source, media::EndpointId sink)
    {
        return eraseIf([&](const auto& r) { return r.source == source && r.sink == sink; });
    }
    // Every listed route that starts or ends at `endpoint`.
    std::size_t removeOf(media::EndpointId endpoint)
    {
        return eraseIf([&](const auto& r) { return r.source == endpoint || r.sink == endpoint; });
    }
    void clear() { plan_ = {}; }

    // The list as this owner's plan. When the core refuses it, nothing
    // changed there, and the list goes back to the owner's routes in force.
    media::ApplyReport apply(const media::RouteHandOver& handOver = {})
    {
        media::ApplyReport r = core_.apply(owner_, plan_, handOver);
        if (!r.ok())
            plan_ = core_.plan(owner_);
        return r;
    }

    const media::RoutePlan& plan() const { return plan_; }
    media::RouteOwner owner() const { return owner_; }

private:
    template <class Pred>
    std::size_t eraseIf(Pred pred)
    {
        return std::erase_if(plan_.video, pred) + std::erase_if(plan_.audio, pred);
    }

    media::MediaCore& core_;
    const media::RouteOwner owner_;
    media::RoutePlan plan_;
};

} // namespace mivo::test
