#pragma once
// What a sink implements. A sink is called on the delivering source's media
// thread, once per frame or block, for every route that names it.
//
// `consume` must return at once: copy what it needs into memory it made
// beforehand, never allocate, lock a mutex the main thread holds, wait, log
// through the logging facade or free anything. A sink that cannot take the
// delivery now says why (the core counts it in the sink's statistics).
// Several sources may deliver to one sink at the same time, from different
// threads; a sink that cannot take two at once answers `Delivery::Busy`.
//
// The core keeps a sink alive while any published route list names it and
// releases it on the thread that publishes (the main thread), never on a
// media thread.

#include "core/media/MediaTypes.h"
#include "core/rt/RtStats.h"

namespace mivo::media {

class MediaEndpoint {
public:
    virtual ~MediaEndpoint() = default;
    // The endpoint's one statistics block: the core counts what it takes
    // and drops in it; the endpoint adds what it sends on (`out`), its
    // processing time and its gauges.
    rt::MediaStats& stats() noexcept { return stats_; }
    const rt::MediaStats& stats() const noexcept { return stats_; }

    // Hooks, on the thread that publishes (the main thread), outside the
    // core's lock: `onRouted` once the publication that gave the sink its
    // first route is in force, `onUnrouted` once the one that took its last
    // route away is (or when the sink is removed while routed). They come
    // in pairs and in that order. A sink that must register elsewhere (with
    // the meeting SDK) does it here; a hook may stage routes and publish.
    virtual void onRouted() {}
    virtual void onUnrouted() {}

private:
    rt::MediaStats stats_;
};

// Counts one delivery's outcome in a sink's block as the core does (`in`
// when taken, a drop or a refusal otherwise): for a sink also called
// directly, outside any route.
void countDelivery(rt::MediaStats& stats, Delivery outcome) noexcept;

class VideoSink : public MediaEndpoint {
public:
    virtual Delivery consumeVideo(const VideoFrame& frame, const VideoRouteSettings& route) noexcept = 0;
    // A share's pointer moved between frames (`VideoSourcePort::deliverCursor`);
    // frames carry it too. Same rules as `consumeVideo`.
    virtual void consumeShareCursor(const ShareCursor&, const VideoRouteSettings&) noexcept {}
};

class AudioSink : public MediaEndpoint {
public:
    virtual Delivery consumeAudio(const AudioBlock& block, const AudioRouteSettings& route) noexcept = 0;
    // Main thread, when a route to this sink is staged: false refuses it
    // (settings the sink cannot apply, a source it cannot be fed from), and
    // nothing is staged. `source` is the route's source endpoint.
    virtual bool acceptsRoute(EndpointId source, const AudioRouteSettings& settings) const
    {
        (void)source;
        (void)settings;
        return true;
    }
    // The delivering thread, between blocks (`AudioSourcePort::prepare`):
    // a block may come after a long pause, so what `consumeAudio` would
    // reach is reached now, with nothing sent. Same rules as `consumeAudio`.
    virtual void prepareDelivery() noexcept {}
};

} // namespace mivo::media
