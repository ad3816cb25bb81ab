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

// The places in `planned` of the routes from `sources`, in the plan's order
// (into `at`): the one walk of the plan; the comparison, the checks and the
// replacement visit these alone. A plan names one source many times in a row
// (an input's channels), so the look-up is made once per run.
template <class Route>
void placesOf(const std::vector<Route>& planned, std::span<const EndpointId> sources, std::vector<std::uint32_t>& at)
{
    at.clear();
    if (sources.empty())
        return;
    EndpointId last{};
    bool in = false;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const EndpointId source = planned[i].source;
        if (i == 0 || !(source == last)) {
            last = source;
            in = std::find(sources.begin(), sources.end(), source) != sources.end();
        }
        if (in)
            at.push_back(std::uint32_t(i));
    }
}

// `differs`, reading the plan at `at` only (the places of at least `source`'s routes).
template <class Book, class Route>
bool differsAt(const Book& book, const std::vector<Route>& planned, const std::vector<std::uint32_t>& at,
               RouteOwner owner, EndpointId source)
{
    using Entry = typename Book::Entry;
    if (book.pending(source))
        return true;
    auto p = at.begin();
    const auto nextOfSource = [&] {
        while (p != at.end() && !(planned[*p].source == source))
            ++p;
    };
    for (const Entry& e : book.routesOf(source)) {
        if (e.route.owner != owner)
            continue;
        nextOfSource();
        if (p == at.end() || !samePlanRoute(planned[*p], e.route) || !(planned[*p].settings == e.route.settings))
            return true;
        ++p;
    }
    nextOfSource();
    return p != at.end();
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

// The same when only `candidates` can differ (each once in `changed`), with
// the places of the changed sources' routes in the plan (`at`).
template <class Book, class Route>
void sourcesToReplace(const Book& book, const std::vector<Route>& planned, RouteOwner owner,
                      std::span<const EndpointId> candidates, std::vector<EndpointId>& changed,
                      std::vector<std::uint32_t>& at)
{
    changed.clear();
    placesOf(planned, candidates, at);
    std::size_t distinct = 0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const EndpointId source = candidates[k];
        if (std::find(candidates.begin(), candidates.begin() + std::ptrdiff_t(k), source) !=
            candidates.begin() + std::ptrdiff_t(k))
            continue;
        ++distinct;
        if (differsAt(book, planned, at, owner, source))
            changed.push_back(source);
    }
    if (changed.size() != distinct) // a candidate stays as it is: its routes are not visited
        std::erase_if(at, [&](std::uint32_t i) {
            return std::find(changed.begin(), changed.end(), planned[i].source) == changed.end();
        });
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
// `planned`'s (at the places `at`). A changed source's routes of this owner
// go last, in the plan's order (the order its frames meet the sinks); every
// other route keeps its place.
template <class Book, class Route>
void replaceOwned(Book& book, const std::vector<Route>& planned, RouteOwner owner,
                  const std::vector<EndpointId>& changed, const std::vector<std::uint32_t>& at)
{
    using Entry = typename Book::Entry;
    for (const EndpointId source : changed) {
        std::vector<Entry> next = book.buffer();
        next.clear();
        for (const Entry& e : book.routesOf(source))
            if (e.route.owner != owner)
                next.push_back(e);
        for (const std::uint32_t i : at)
            if (planned[i].source == source) {
                next.push_back({planned[i], nullptr});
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
    const auto check = [&](const auto& planned, Medium medium, const auto& book, const std::vector<std::uint32_t>& at,
                           auto sinkRefuses) {
        // Only the routes of changed sources (at their places `at`): a
        // source whose routes of this owner stay as they are in force keeps
        // routes that were checked when they came, between endpoints that
        // are still there (a removed endpoint takes its routes along) and
        // whose checks depend on the route alone. A duplicate has the same
        // source, so the earlier routes it is looked for among are those
        // of `at`. Whether the source of the routes checked last has routes
        // of other owners: most sources have none.
        bool othersHold = false;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto& p = planned[at[k]];
            const auto refuse = [&](RouteRefusal why) { refused.push_back({medium, p.source, p.sink, keyOf(p), why}); };
            const Slot* a = slotOf(p.source);
            const Slot* b = slotOf(p.sink);
            const auto held = book.routesOf(p.source);
            if (k == 0 || !(p.source == planned[at[k - 1]].source))
                othersHold = std::any_of(held.begin(), held.end(), [&](const auto& e) { return e.route.owner != owner; });
            if (!owner.valid())
                refuse(RouteRefusal::NoOwner);
            else if (!a || !b)
                refuse(RouteRefusal::UnknownEndpoint);
            else if (!a->port || a->descriptor->medium != medium || b->descriptor->role != Role::Sink ||
                     b->descriptor->medium != medium)
                refuse(RouteRefusal::WrongKind);
            else if (sinkRefuses(*b, p))
                refuse(RouteRefusal::SinkRefused);
            else if (std::any_of(at.begin(), at.begin() + std::ptrdiff_t(k),
                                 [&](std::uint32_t j) { return samePlanRoute(p, planned[j]); }))
                refuse(RouteRefusal::Duplicate);
            else if (othersHold && std::any_of(held.begin(), held.end(), [&](const auto& e) {
                         return e.route.owner != owner && samePlanRoute(p, e.route);
                     }))
                refuse(RouteRefusal::HeldByOther);
        }
    };
    check(plan.video, Medium::Video, video_, atVideo_,
          [](const Slot& sink, const VideoRoute&) { return !sink.video; });
    check(plan.audio, Medium::Audio, audio_, atAudio_, [](const Slot& sink, const AudioRoute& r) {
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
        sourcesToReplace(video_, plan.video, owner, *changedSources, changedVideo_, atVideo_);
        sourcesToReplace(audio_, plan.audio, owner, *changedSources, changedAudio_, atAudio_);
        // The caller's word, checked where checks are built in.
        assert(sameSources(video_, plan.video, owner, sourcesScratch_, changedVideo_));
        assert(sameSources(audio_, plan.audio, owner, sourcesScratch_, changedAudio_));
    } else {
        sourcesToReplace(video_, plan.video, owner, sourcesScratch_, changedVideo_);
        sourcesToReplace(audio_, plan.audio, owner, sourcesScratch_, changedAudio_);
        placesOf(plan.video, changedVideo_, atVideo_);
        placesOf(plan.audio, changedAudio_, atAudio_);
    }
    refusalsLocked(owner, plan, report.refused);
    if (owner.value >= wholeAt_.size())
        wholeAt_.resize(owner.value + 1, 0);
    if (!report.ok()) { // nothing of the hand-over either
        video_.discard();
        audio_.discard();
        wholeAt_[owner.value] = 0;
        report.publication.generation = generation_;
        return;
    }
    replaceOwned(video_, plan.video, owner, changedVideo_, atVideo_);
    replaceOwned(audio_, plan.audio, owner, changedAudio_, atAudio_);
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
    video_.table().forEach([&](const VideoRoute& r) {
        if (r.owner == owner)
            p.video.push_back(r);
    });
    audio_.table().forEach([&](const AudioRoute& r) {
        if (r.owner == owner)
            p.audio.push_back(r);
    });
    return p;
}

} // namespace mivo::media
