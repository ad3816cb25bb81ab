// The core's plan side: an owner's whole set of routes replaces the one in
// force, and only what differs is touched.

#include "core/media/MediaCore.h"
#include "core/media/MediaCoreSlot.h"

#include <algorithm>
#include <cassert>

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

// Whether `owner`'s routes of `source` in `book` differ from `planned`'s,
// or the operation under way has changed them already (a hand-over).
template <class Book, class Route>
bool differs(const Book& book, const std::vector<Route>& planned, RouteOwner owner, EndpointId source)
{
    using Entry = typename Book::Entry;
    if (book.pending(source))
        return true;
    auto p = planned.begin();
    for (const Entry& e : book.routesOf(source)) {
        if (e.route.owner != owner)
            continue;
        p = std::find_if(p, planned.end(), [&](const Route& q) { return q.source == source; });
        if (p == planned.end() || !samePlanRoute(*p, e.route) || !(p->settings == e.route.settings))
            return true;
        ++p;
    }
    return std::find_if(p, planned.end(), [&](const Route& q) { return q.source == source; }) != planned.end();
}

// The sources whose routes of `owner` in `book` differ from `planned`'s
// (into `changed`): only these are checked and replaced. `sources` is scratch.
template <class Book, class Route>
void sourcesToReplace(Book& book, const std::vector<Route>& planned, RouteOwner owner,
                      std::vector<EndpointId>& sources, std::vector<EndpointId>& changed)
{
    changed.clear();
    // The sources this owner has routes from, and those the plan names.
    book.sourcesOf(owner, sources);
    for (const Route& p : planned)
        if (std::find(sources.begin(), sources.end(), p.source) == sources.end())
            sources.push_back(p.source);
    for (const EndpointId source : sources)
        if (differs(book, planned, owner, source))
            changed.push_back(source);
}

// The same when only `candidates` can differ (each once in `changed`).
template <class Book, class Route>
void sourcesToReplace(const Book& book, const std::vector<Route>& planned, RouteOwner owner,
                      std::span<const EndpointId> candidates, std::vector<EndpointId>& changed)
{
    changed.clear();
    for (const EndpointId source : candidates)
        if (std::find(changed.begin(), changed.end(), source) == changed.end() && differs(book, planned, owner, source))
            changed.push_back(source);
}

template <class Book, class Route>
bool sameSources(Book& book, const std::vector<Route>& planned, RouteOwner owner, std::vector<EndpointId>& scratch,
                 std::vector<EndpointId> changed)
{
    std::vector<EndpointId> all;
    sourcesToReplace(book, planned, owner, scratch, all);
    const auto less = [](EndpointId a, EndpointId b) { return a.value < b.value; };
    std::sort(all.begin(), all.end(), less);
    std::sort(changed.begin(), changed.end(), less);
    return all == changed;
}

// Replaces `owner`'s routes of the `changed` sources in `book` with
// `planned`'s. A changed source's routes of this owner go last, in the plan's
// order (the order its frames meet the sinks); every other route keeps its
// place.
template <class Book, class Route>
void replaceOwned(Book& book, const std::vector<Route>& planned, RouteOwner owner, const std::vector<EndpointId>& changed)
{
    using Entry = typename Book::Entry;
    for (const EndpointId source : changed) {
        std::vector<Entry> next = book.buffer();
        next.clear();
        for (const Entry& e : book.routesOf(source))
            if (e.route.owner != owner)
                next.push_back(e);
        for (const Route& p : planned)
            if (p.source == source) {
                next.push_back({p, nullptr});
                next.back().route.owner = owner;
            }
        book.set(source, std::move(next));
    }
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

void MediaCore::refusalsLocked(RouteOwner owner, const RoutePlan& plan, std::vector<RefusedRoute>& refused) const
{
    const auto check = [&](const auto& planned, Medium medium, const auto& book, const std::vector<EndpointId>& changed,
                           auto sinkRefuses) {
        if (changed.empty())
            return;
        // Only the routes of changed sources: a source whose routes of this
        // owner stay as they are in force keeps routes that were checked
        // when they came, between endpoints that are still there (a removed
        // endpoint takes its routes along) and whose checks depend on the
        // route alone. Whether the source of the routes checked last has
        // routes of other owners: a plan names one source many times in a
        // row (an input's channels), and most sources have none.
        EndpointId lastSource{};
        bool othersHold = false;
        bool checked = false;
        const auto* const first = planned.data();
        const auto* const end = first + planned.size();
        for (const auto* at = first; at != end; ++at) {
            // The routes of a source not changed are passed over in a tight loop.
            if (!checked && at != first && at->source == lastSource)
                continue;
            const auto& p = *at;
            const std::size_t i = std::size_t(at - first);
            if (i == 0 || !(p.source == lastSource))
                checked = std::find(changed.begin(), changed.end(), p.source) != changed.end();
            if (!checked) {
                lastSource = p.source;
                continue;
            }
            const auto refuse = [&](RouteRefusal why) { refused.push_back({medium, p.source, p.sink, keyOf(p), why}); };
            const Slot* a = slotOf(p.source);
            const Slot* b = slotOf(p.sink);
            const auto held = book.routesOf(p.source);
            if (i == 0 || !(p.source == lastSource)) {
                lastSource = p.source;
                othersHold = std::any_of(held.begin(), held.end(), [&](const auto& e) { return e.route.owner != owner; });
            }
            if (!owner.valid())
                refuse(RouteRefusal::NoOwner);
            else if (!a || !b)
                refuse(RouteRefusal::UnknownEndpoint);
            else if (!a->port || a->descriptor->medium != medium || b->descriptor->role != Role::Sink ||
                     b->descriptor->medium != medium)
                refuse(RouteRefusal::WrongKind);
            else if (sinkRefuses(*b, p))
                refuse(RouteRefusal::SinkRefused);
            else if (std::any_of(planned.begin(), planned.begin() + std::ptrdiff_t(i),
                                 [&](const auto& q) { return samePlanRoute(p, q); }))
                refuse(RouteRefusal::Duplicate);
            else if (othersHold && std::any_of(held.begin(), held.end(), [&](const auto& e) {
                         return e.route.owner != owner && samePlanRoute(p, e.route);
                     }))
                refuse(RouteRefusal::HeldByOther);
        }
    };
    check(plan.video, Medium::Video, video_, changedVideo_,
          [](const Slot& sink, const VideoRoute&) { return !sink.video; });
    check(plan.audio, Medium::Audio, audio_, changedAudio_, [](const Slot& sink, const AudioRoute& r) {
        return !sink.audio || !sink.audio->acceptsRoute(r.source, r.settings);
    });
}

ApplyReport MediaCore::apply(RouteOwner owner, const RoutePlan& plan, const RouteHandOver& handOver)
{
    ApplyReport report;
    AfterPublish after;
    {
        std::lock_guard lock(mutex_);
        applyLocked(owner, plan, handOver, nullptr, report);
        if (report.publication.changed)
            takeAfterPublishLocked(after);
    }
    if (report.publication.changed)
        runAfterPublish(after);
    return report;
}

ApplyReport MediaCore::applyChanged(RouteOwner owner, const RoutePlan& plan, std::span<const EndpointId> changedSources)
{
    ApplyReport report;
    applyChanged(owner, plan, changedSources, report);
    return report;
}

void MediaCore::applyChanged(RouteOwner owner, const RoutePlan& plan, std::span<const EndpointId> changedSources,
                             ApplyReport& report)
{
    AfterPublish after;
    {
        std::lock_guard lock(mutex_);
        applyLocked(owner, plan, {}, &changedSources, report);
        if (report.publication.changed)
            takeAfterPublishLocked(after);
    }
    if (report.publication.changed)
        runAfterPublish(after);
}

bool MediaCore::inStepLocked(RouteOwner owner) const
{
    return owner.value < wholeAt_.size() && wholeAt_[owner.value] == othersChanged_ + 1;
}

void MediaCore::applyLocked(RouteOwner owner, const RoutePlan& plan, const RouteHandOver& handOver,
                            const std::span<const EndpointId>* changedSources, ApplyReport& report)
{
    report.refused.clear();
    report.touched.clear();
    report.publication = {};
    for (const auto& [from, to] : handOver.moves)
        moveRoutesLocked(from, to);
    for (const EndpointId e : handOver.cleared)
        clearRoutesLocked(owner, e);
    if (changedSources && inStepLocked(owner)) {
        sourcesToReplace(video_, plan.video, owner, *changedSources, changedVideo_);
        sourcesToReplace(audio_, plan.audio, owner, *changedSources, changedAudio_);
        // The caller's word, checked where checks are built in.
        assert(sameSources(video_, plan.video, owner, sourcesScratch_, changedVideo_));
        assert(sameSources(audio_, plan.audio, owner, sourcesScratch_, changedAudio_));
    } else {
        sourcesToReplace(video_, plan.video, owner, sourcesScratch_, changedVideo_);
        sourcesToReplace(audio_, plan.audio, owner, sourcesScratch_, changedAudio_);
    }
    refusalsLocked(owner, plan, report.refused);
    if (owner.value >= wholeAt_.size())
        wholeAt_.resize(owner.value + 1, 0);
    if (!report.ok()) { // nothing of the hand-over either
        video_.discard();
        audio_.discard();
        wholeAt_[owner.value] = 0;
        report.publication.generation = current_->generation;
        return;
    }
    replaceOwned(video_, plan.video, owner, changedVideo_);
    replaceOwned(audio_, plan.audio, owner, changedAudio_);
    video_.changedSources(report.touched);
    audio_.changedSources(report.touched);
    report.publication = publishLocked();
    wholeAt_[owner.value] = othersChanged_ + 1; // after the hand-over's own changes
}

RoutePlan MediaCore::plan(RouteOwner owner) const
{
    std::lock_guard lock(mutex_);
    RoutePlan p;
    if (!owner.valid())
        return p;
    video_.table()->forEach([&](const VideoRoute& r) {
        if (r.owner == owner)
            p.video.push_back(r);
    });
    audio_.table()->forEach([&](const AudioRoute& r) {
        if (r.owner == owner)
            p.audio.push_back(r);
    });
    return p;
}

} // namespace mivo::media
