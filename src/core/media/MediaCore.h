#pragma once
// The media routing core: every place pictures and sound come from (a
// source) or go to (a sink) is an endpoint with a small handle, a descriptor
// and one statistics block; each source's port holds the list of its
// routes in force (which sinks it feeds, with each route's settings).
//
// How the main thread uses it
//   auto port = core.addVideoSource({"participant-video", Medium::Video, Role::Source, "Ada"});
//   EndpointId lane = core.addSink({"output-lane", Medium::Video, Role::Sink, "Output 1"}, laneSink);
//   const RouteOwner owner = core.newOwner();
//   core.apply(owner, {{{port->id(), lane, settings}}, {}}); // the owner's whole set of routes (RoutePlan.h)
//   core.apply(owner, plan, {{{oldLane, newLane}, {oldAudio, newAudio}}, {}}); // routes follow a replaced object
//   core.remove(lane);                                    // its routes go, published at once
//   core.read(readings);                                  // once a second: every endpoint's figures
// Routes come and go only through an owner's plan (`apply`) and with the
// endpoints they touch (`remove`). Each of these is one publication, which
// hands each changed source its new routes in one step (a source's
// deliveries see its routes before or after, never a mix) and returns
// only when no media thread is still delivering from a changed source by
// the previous routes: after it, no frame or block reaches a sink that the
// routes in force no longer name. The wait is at most one delivery in
// progress (a sink's `consume` returns at once). Sinks that no route names
// any more are released on the calling thread.
//
// How a media thread uses it
//   port->deliver(frame);     // a source adapter, once per frame or block
// `deliver` checks a frame once (`wellFormed`: sinks trust it after that),
// loads the source's routes once, hands the frame to each routed
// sink (`VideoSink::consumeVideo`) and counts, without allocating, locking
// or freeing anything. One thread delivers through a port at a time (a
// second one at the same moment is turned away and counted as busy).
//
// Threads. Every operation but `deliver` takes the core's own lock and is
// for the main thread (any thread is safe, but `apply` and `remove` wait for
// media threads, so never call them from inside a `consume`). `read` may run on any
// thread; its figures are relaxed atomics, each exact on its own.

#include "core/media/MediaSink.h"
#include "core/media/MediaTypes.h"
#include "core/media/RouteBook.h"
#include "core/media/RoutePlan.h"
#include "core/media/RouteTable.h"
#include "core/rt/MediaMemory.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mivo::media {

class MediaCore;
class AudioStage;

// A source's way into the core, held by its adapter (the renderer delegate,
// the raw-audio intake, a lane's program output).
class SourcePort {
public:
    virtual ~SourcePort() = default;
    SourcePort(const SourcePort&) = delete;
    SourcePort& operator=(const SourcePort&) = delete;

    EndpointId id() const noexcept { return id_; }
    // `in`: what the port let in (not refused as malformed or busy);
    // `out`: what at least one sink took.
    rt::MediaStats& stats() noexcept { return stats_; }
    const rt::MediaStats& stats() const noexcept { return stats_; }

protected:
    explicit SourcePort(EndpointId id) : id_(id) {}
    // Whether this thread may read the routes of this moment (`routes`)
    // until `leave`: false while another thread is delivering (counted as
    // busy when `countBusy`) and once the core is gone.
    bool enter(bool countBusy = true) noexcept;
    // `enter`, waiting out a delivery in progress (at most one: a sink's
    // consume returns at once). For a rare message from the main thread.
    bool enterWaiting() noexcept;
    void leave() noexcept;
    // The source's routes in force (a list of its medium), or null for none;
    // between `enter` and `leave`.
    template <class List>
    const List* routes() const noexcept
    {
        return static_cast<const List*>(routes_.load(std::memory_order_seq_cst));
    }

private:
    bool openOrLeave() noexcept;
    friend class MediaCore;
    const EndpointId id_;
    rt::MediaStats stats_;
    // Odd while a delivery is inside the routes; the publisher waits for it
    // to move on. Also the port's exclusive flag: one delivery at a time.
    alignas(rt::kCacheLine) std::atomic<std::uint64_t> seq_{0};
    // The list in force, set by the core's publications (same cache line as
    // `seq_`: a delivery touches one line to get in).
    std::atomic<const void*> routes_{nullptr};
    std::atomic<bool> closed_{false}; // the core is gone
};

class VideoSourcePort final : public SourcePort {
public:
    static constexpr int kMalformed = -1;
    // Media thread: hands `frame` to every routed sink; returns how many took
    // it, or kMalformed for a frame that is not `wellFormed`: refused here and
    // counted as malformed on the source, no sink sees it.
    int deliver(const VideoFrame& frame) noexcept;
    // A share's pointer moved: to every routed sink (`consumeShareCursor`).
    // From the delivering thread; with `waitIfBusy` (the main thread, rarely)
    // it waits out a frame being delivered instead of being turned away.
    void deliverCursor(const ShareCursor& cursor, bool waitIfBusy = false) noexcept;
    // Whether any route starts here now (a source may skip work nobody takes).
    bool routed() const noexcept;

private:
    friend class MediaCore;
    using SourcePort::SourcePort;
};

class AudioSourcePort final : public SourcePort {
public:
    // Media thread: hands `block` to every routed sink whose key matches.
    int deliver(const AudioBlock& block) noexcept;
    bool routed() const noexcept;
    // Media thread, between deliveries: walks the routes a block would take
    // and lets each sink prepare (`AudioSink::prepareDelivery`), handing
    // nothing on and counting nothing. A source whose next block may come
    // after a long pause (a shut voice gate) keeps its way in the caches,
    // so that block is not slowed by the first touch of every table and
    // sink it passes.
    void prepare() noexcept;

    // For a source whose sinks are read rather than called (a device's
    // render node, whose routes say which device channels play it, with
    // what gain, pan and delay): `beginReading` holds the routes of this
    // moment until `endReading`, as a delivery does, so a publication waits
    // for the reading to end. False (and nothing to end) while another
    // thread holds the port. One reader at a time, on the thread that plays
    // the source.
    bool beginReading(std::span<const AudioRouteTable::Entry>& routes) noexcept;
    void endReading() noexcept { leave(); }

private:
    friend class MediaCore;
    using SourcePort::SourcePort;
};

// One endpoint's figures at the moment of a read.
struct EndpointReading {
    EndpointId id;
    std::shared_ptr<const EndpointDescriptor> descriptor;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::array<std::uint64_t, std::size_t(rt::DropCause::Count)> drops{};
    std::array<std::uint64_t, std::size_t(rt::RefuseCause::Count)> refusals{};
    std::chrono::nanoseconds processingLast{0};
    std::chrono::nanoseconds processingMax{0};
    // Every processing step so far: their time together and their number.
    std::chrono::nanoseconds processingTotal{0};
    std::uint64_t processingCount = 0;
    std::array<std::int64_t, std::size_t(rt::Gauge::Count)> gauges{};

    std::uint64_t dropped(rt::DropCause c) const { return drops[std::size_t(c)]; }
    std::uint64_t refused(rt::RefuseCause c) const { return refusals[std::size_t(c)]; }
    // The mean processing time of the steps since `earlier` (a reading of
    // the same endpoint); zero when there were none.
    std::chrono::nanoseconds processingMeanSince(const EndpointReading& earlier) const;
    std::uint64_t droppedTotal() const;
    std::uint64_t refusedTotal() const;
    std::int64_t gauge(rt::Gauge g) const { return gauges[std::size_t(g)]; }
};

// The media buffers held in the process at the moment of a read, by use.
struct MemoryReading {
    std::array<std::int64_t, std::size_t(rt::MemoryUse::Count)> bytes{};

    std::int64_t of(rt::MemoryUse use) const { return bytes[std::size_t(use)]; }
    std::int64_t total() const
    {
        std::int64_t sum = 0;
        for (const std::int64_t b : bytes)
            sum += b;
        return sum;
    }
};

class MediaCore {
public:
    MediaCore();
    ~MediaCore();
    MediaCore(const MediaCore&) = delete;
    MediaCore& operator=(const MediaCore&) = delete;

    // The program's core: a service of the registry, made by the
    // composition root (or on first use) and dropped with the others at
    // quit or between tests. An endpoint's owner keeps `sharedPtr()` for as
    // long as it has endpoints in it, so a replaced core lives on until its
    // last endpoint has gone. `shared()` is for the main thread.
    static MediaCore& shared();
    static std::shared_ptr<MediaCore> sharedPtr();
    static void setShared(std::shared_ptr<MediaCore> core);
    // Makes the program's core unless there is one (the composition root).
    static MediaCore& create() { return *sharedPtr(); }

    // ---- endpoints ----
    // Sources: the adapter keeps the port and delivers through it.
    std::shared_ptr<VideoSourcePort> addVideoSource(EndpointDescriptor descriptor);
    std::shared_ptr<AudioSourcePort> addAudioSource(EndpointDescriptor descriptor);
    // Sinks: the core holds the sink while routes may reach it.
    EndpointId addSink(EndpointDescriptor descriptor, std::shared_ptr<VideoSink> sink);
    EndpointId addSink(EndpointDescriptor descriptor, std::shared_ptr<AudioSink> sink);
    // A stage: its sink (returned) and the source port it hands on through
    // (`stage->source()`), both under `descriptor`'s name; removing the
    // sink removes the port too.
    EndpointId addAudioStage(EndpointDescriptor descriptor, std::shared_ptr<AudioStage> stage);
    // Drops the endpoint and every route touching it (whoever owns them),
    // in one publication. False when the handle names no endpoint.
    bool remove(EndpointId id);
    // The same for several endpoints, with one publication; returns how
    // many it removed.
    std::size_t remove(std::span<const EndpointId> ids);
    bool contains(EndpointId id) const;
    std::optional<EndpointDescriptor> descriptor(EndpointId id) const;
    bool rename(EndpointId id, std::string name);
    std::size_t endpointCount() const;

    // ---- figures ----
    // Every endpoint in the order they were added; reuses `out`'s memory.
    void read(std::vector<EndpointReading>& out) const;
    std::optional<EndpointReading> read(EndpointId id) const;
    // What the media buffers of the whole process hold (pools, pictures,
    // encoders' queues); any thread.
    static MemoryReading readMemory()
    {
        MemoryReading r;
        for (std::size_t i = 0; i < r.bytes.size(); ++i)
            r.bytes[i] = rt::MediaMemory::bytes(rt::MemoryUse(i));
        return r;
    }

    // ---- route plans ----
    // A new owner's handle; its routes come and go only through `apply`.
    RouteOwner newOwner();
    // Replaces `owner`'s routes with `plan` (see RoutePlan.h): checks every
    // route first (any refusal: nothing changes, each refused route named),
    // then touches only the sources whose routes differ and publishes once,
    // running the sinks' hooks and the listeners on this thread. An empty
    // plan takes all of the owner's routes away.
    ApplyReport apply(RouteOwner owner, const RoutePlan& plan) { return apply(owner, plan, RouteHandOver{}); }
    // The same, with the hand-over's moves and clearings first, all in the
    // one publication; the plan is checked against the routes as they are
    // after the hand-over. Refused: nothing of either changes.
    ApplyReport apply(RouteOwner owner, const RoutePlan& plan, const RouteHandOver& handOver);
    // The same for a plan that differs from the owner's last plan that went
    // in whole only in the routes of `changedSources`: only those sources
    // are compared, not the whole plan. Every source is compared as by
    // `apply(owner, plan)` when the owner's last plan was refused or its
    // routes have been changed since by other operations (a removal, a
    // hand-over).
    ApplyReport applyChanged(RouteOwner owner, const RoutePlan& plan, std::span<const EndpointId> changedSources);
    // The same into `report`, whose lists are emptied first and keep their
    // buffers: an owner that keeps its report allocates none for them.
    void applyChanged(RouteOwner owner, const RoutePlan& plan, std::span<const EndpointId> changedSources,
                      ApplyReport& report);
    // The owner's routes in force.
    RoutePlan plan(RouteOwner owner) const;

    // Publications so far (the generation of the route set in force).
    std::uint64_t generation() const;
    // The route set in force (main thread, for views and tests).
    std::shared_ptr<const RouteSet> routes() const;

    // Something that follows the routes of sources it does not own (the
    // capture clean-up, which works only on channels routed somewhere) is
    // told after each publication or removal, on that thread, after the
    // sinks' hooks. A listener may apply a plan (it is told again).
    std::uint64_t addPublishListener(std::function<void()> listener);
    void removePublishListener(std::uint64_t id);

private:
    struct Slot;
    EndpointId allocate(EndpointDescriptor descriptor);
    template <class Port>
    std::shared_ptr<Port> addSource(EndpointDescriptor descriptor);
    template <class Sink>
    EndpointId addSinkOf(EndpointDescriptor descriptor, std::shared_ptr<Sink> sink);
    const Slot* slotOf(EndpointId id) const;
    // Route changes of the operation under way (published by `publishLocked`,
    // or discarded when its plan is refused).
    void removeRoutesOfLocked(EndpointId endpoint);
    void moveRoutesLocked(EndpointId from, EndpointId to);
    // Every route of `endpoint` that an owner other than `keep` has.
    void clearRoutesLocked(RouteOwner keep, EndpointId endpoint);
    PublishReport publishLocked();
    // Hands `list` to `source`'s port (what its deliveries read from now on).
    void showLocked(EndpointId source, const void* list);
    // The plan's routes at `atVideo_` and `atAudio_` (those of the changed sources) checked.
    void refusalsLocked(RouteOwner owner, const RoutePlan& plan, std::vector<RefusedRoute>& refused) const;
    void applyLocked(RouteOwner owner, const RoutePlan& plan, const RouteHandOver& handOver,
                     const std::span<const EndpointId>* changedSources, ApplyReport& report);
    // Whether `owner`'s routes are still those of its last plan that went in whole.
    bool inStepLocked(RouteOwner owner) const;
    static void waitUntilLeft(const SourcePort& port, std::uint64_t seen);
    // Runs the hooks noted so far, then the publish listeners; without the lock.
    void runHooks();
    struct AfterPublish;
    // Takes the hooks noted so far and the listeners' copy, under the lock
    // the publication already holds (a plan's apply takes it once).
    void takeAfterPublishLocked(AfterPublish& after);
    // Runs what was taken; without the lock. Its buffers serve the next publication.
    void runAfterPublish(AfterPublish& after);
    std::size_t removeLocked(std::span<const EndpointId> ids, std::vector<std::shared_ptr<void>>& release);

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> order_; // slot indices in the order endpoints were added
    std::vector<std::uint32_t> free_;
    std::vector<SourcePort*> ports_; // every source's port (closed when the core goes), held by its slot
    RouteBook<VideoRoute, VideoSink> video_;
    RouteBook<AudioRoute, AudioSink> audio_;
    std::vector<std::pair<SourcePort*, std::uint64_t>> inside_; // changed sources delivering at the swap
    std::vector<EndpointId> sourcesScratch_; // reused by route changes
    std::vector<EndpointId> changedVideo_, changedAudio_; // the sources a plan changes
    std::vector<std::uint32_t> atVideo_, atAudio_;        // the places of their routes in the plan
    // Route changes by other operations than an owner's plan (removals,
    // hand-overs) so far; by owner's handle, this count (plus one) when its
    // last plan went in whole, 0 when it was refused.
    std::uint64_t othersChanged_ = 0;
    std::vector<std::uint64_t> wholeAt_;
    std::vector<std::uint32_t> feedChanged_; // the publication's sinks whose routes changed
    std::uint64_t generation_ = 0;
    struct Hook {
        std::shared_ptr<MediaEndpoint> endpoint;
        bool routed;
    };
    std::vector<Hook> hooks_;
    using ListenerList = std::vector<std::shared_ptr<std::function<void()>>>;
    struct AfterPublish {
        // A publication's hooks: a few moved here (no buffer changes hands,
        // so none is given back under the lock), more taken with their buffer.
        std::array<Hook, 4> few;
        std::size_t fewCount = 0;
        std::vector<Hook> hooks;
        std::shared_ptr<const ListenerList> listeners;
    };
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> listeners_;
    // What the listeners are called from (one may add or remove one while
    // they are): made again only after `listeners_` changed, so that a
    // publication takes one count on it instead of one on each listener.
    std::shared_ptr<const ListenerList> listenersCopy_;
    bool listenersCopyStale_ = false;
    // Buffers kept from one publication for the next.
    std::vector<std::shared_ptr<const void>> replacedScratch_;
    std::uint64_t nextListener_ = 0;
    std::uint32_t nextOwner_ = 0;
};

} // namespace mivo::media
