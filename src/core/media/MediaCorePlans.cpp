// The core's plan side: an owner's whole set of routes replaces the one in
// force, and only what differs is touched.

#include "core/media/MediaCore.h"
#include "core/media/MediaCoreSlot.h"

#include <algorithm>

namespace mivo::media {

const char* routeRefusalText(RouteRefusal why)
{
    switch (why) {
    case RouteRefusal::NoOwner:
        return "no owner";
    case RouteRefusal::UnknownEndpoint:
        return "unknown endpoint";
    case RouteRefusal::WrongKind:
        return "not a source and a sink of the route's medium";
    case RouteRefusal::SinkRefused:
        return "refused by the sink";
    case RouteRefusal::Duplicate:
        return "named twice in the plan";
    case RouteRefusal::HeldByOther:
        return "held by another owner";
    }
    return "refused";
}

namespace {

bool samePlanRoute(const VideoRoute& a, const VideoRoute& b) { return a.source == b.source && a.sink == b.sink; }
bool samePlanRoute(const AudioRoute& a, const AudioRoute& b)
{
    return a.source == b.source && a.sink == b.sink && a.key == b.key;
}
std::int64_t keyOf(const VideoRoute&) { return 0; }
std::int64_t keyOf(const AudioRoute& r) { return r.key; }

// Replaces `owner`'s routes in `inForce` with `planned`; calls `touch` for
// each source whose routes differ. A changed source's routes of this owner
// go last, in the plan's order (the order its frames meet the sinks); every
// other route keeps its place.
template <class Route, class Touch>
void replaceOwned(std::vector<Route>& inForce, const std::vector<Route>& planned, RouteOwner owner, Touch touch)
{
    std::vector<EndpointId> changed;
    const auto differs = [&](EndpointId source) {
        auto p = planned.begin();
        for (const Route& r : inForce) {
            if (r.owner != owner || r.source != source)
                continue;
            p = std::find_if(p, planned.end(), [&](const Route& q) { return q.source == source; });
            if (p == planned.end() || !samePlanRoute(*p, r) || !(p->settings == r.settings))
                return true;
            ++p;
        }
        return std::find_if(p, planned.end(), [&](const Route& q) { return q.source == source; }) != planned.end();
    };
    const auto consider = [&](EndpointId source) {
        if (std::find(changed.begin(), changed.end(), source) == changed.end() && differs(source))
            changed.push_back(source);
    };
    for (const Route& r : inForce)
        if (r.owner == owner)
            consider(r.source);
    for (const Route& p : planned)
        consider(p.source);
    if (changed.empty())
        return;
    const auto isChanged = [&](EndpointId source) {
        return std::find(changed.begin(), changed.end(), source) != changed.end();
    };
    std::erase_if(inForce, [&](const Route& r) { return r.owner == owner && isChanged(r.source); });
    for (const Route& p : planned)
        if (isChanged(p.source)) {
            inForce.push_back(p);
            inForce.back().owner = owner;
        }
    for (const EndpointId source : changed)
        touch(source);
}

} // namespace

RoutePlan withoutRefused(RoutePlan plan, const std::vector<RefusedRoute>& refused)
{
    const auto named = [&](const auto& route, Medium medium) {
        return std::any_of(refused.begin(), refused.end(), [&](const RefusedRoute& r) {
            return r.medium == medium && r.source == route.source && r.sink == route.sink && r.key == keyOf(route);
        });
    };
    std::erase_if(plan.video, [&](const VideoRoute& v) { return named(v, Medium::Video); });
    std::erase_if(plan.audio, [&](const AudioRoute& a) { return named(a, Medium::Audio); });
    return plan;
}

RouteOwner MediaCore::newOwner()
{
    std::lock_guard lock(mutex_);
    return RouteOwner{++nextOwner_};
}

std::vector<RefusedRoute> MediaCore::refusalsLocked(RouteOwner owner, const RoutePlan& plan) const
{
    std::vector<RefusedRoute> refused;
    const auto check = [&](const auto& planned, Medium medium, const auto& inForce, auto sinkRefuses) {
        for (std::size_t i = 0; i < planned.size(); ++i) {
            const auto& p = planned[i];
            const auto refuse = [&](RouteRefusal why) { refused.push_back({medium, p.source, p.sink, keyOf(p), why}); };
            const Slot* a = slotOf(p.source);
            const Slot* b = slotOf(p.sink);
            if (!owner.valid())
                refuse(RouteRefusal::NoOwner);
            else if (!a || !b)
                refuse(RouteRefusal::UnknownEndpoint);
            else if (!a->port || a->descriptor->medium != medium || b->descriptor->role != Role::Sink ||
                     b->descriptor->medium != medium)
                refuse(RouteRefusal::WrongKind);
            else if (sinkRefuses(*b, p))
                refuse(RouteRefusal::SinkRefused);
            else if (std::any_of(planned.begin(), planned.begin() + i,
                                 [&](const auto& q) { return samePlanRoute(p, q); }))
                refuse(RouteRefusal::Duplicate);
            else if (std::any_of(inForce.begin(), inForce.end(),
                                 [&](const auto& r) { return r.owner != owner && samePlanRoute(p, r); }))
                refuse(RouteRefusal::HeldByOther);
        }
    };
    check(plan.video, Medium::Video, video_, [](const Slot& sink, const VideoRoute&) { return !sink.video; });
    check(plan.audio, Medium::Audio, audio_, [](const Slot& sink, const AudioRoute& r) {
        return !sink.audio || !sink.audio->acceptsRoute(r.source, r.settings);
    });
    return refused;
}

void MediaCore::handOverLocked(RouteOwner owner, const RouteHandOver& handOver)
{
    for (const auto& [from, to] : handOver.moves)
        moveRoutesLocked(from, to);
    const auto clear = [&](auto& routes, EndpointId e) {
        std::erase_if(routes, [&](const auto& r) {
            if (r.owner == owner || (r.source != e && r.sink != e))
                return false;
            touch(r.source);
            return true;
        });
    };
    for (const EndpointId e : handOver.cleared) {
        clear(video_, e);
        clear(audio_, e);
    }
}

ApplyReport MediaCore::apply(RouteOwner owner, const RoutePlan& plan, const RouteHandOver& handOver)
{
    ApplyReport report;
    {
        std::lock_guard lock(mutex_);
        const auto touchOne = [&](EndpointId source) {
            if (std::find(report.touched.begin(), report.touched.end(), source) == report.touched.end())
                report.touched.push_back(source);
            touch(source);
        };
        // Kept to undo the hand-over should the plan be refused.
        const bool handing = !handOver.empty();
        std::vector<VideoRoute> video;
        std::vector<AudioRoute> audio;
        std::vector<EndpointId> touched;
        if (handing) {
            video = video_;
            audio = audio_;
            touched = touched_;
            handOverLocked(owner, handOver);
        }
        report.refused = refusalsLocked(owner, plan);
        if (!report.ok()) {
            if (handing) {
                video_ = std::move(video);
                audio_ = std::move(audio);
                touched_ = std::move(touched);
            }
            report.publication.generation = current_->generation;
            return report;
        }
        if (handing) // the sources the hand-over touched, beside those staged before it
            for (const EndpointId source : touched_)
                if (std::find(touched.begin(), touched.end(), source) == touched.end())
                    report.touched.push_back(source);
        replaceOwned(video_, plan.video, owner, touchOne);
        replaceOwned(audio_, plan.audio, owner, touchOne);
        if (report.touched.empty()) {
            report.publication.generation = current_->generation;
            return report;
        }
        report.publication = publishLocked();
    }
    runHooks();
    return report;
}

RoutePlan MediaCore::plan(RouteOwner owner) const
{
    std::lock_guard lock(mutex_);
    RoutePlan p;
    if (!owner.valid())
        return p;
    for (const auto& r : video_)
        if (r.owner == owner)
            p.video.push_back(r);
    for (const auto& r : audio_)
        if (r.owner == owner)
            p.audio.push_back(r);
    return p;
}

} // namespace mivo::media
