/*
 * Keeps the books of media endpoints and routes, and carries frames and blocks from source ports
 * to sinks. Adding, removing and publishing work under `mutex_`; a delivery takes no such lock but
 * marks its visit in the port's `seq_`, odd while a thread is inside. A publication swaps the
 * route lists, waits for visits that may still read an old one, and only then lets the old lists
 * go. Hooks and listeners are collected under the lock and run after it is released, so they may
 * call back in.
 */
#include "core/media/MediaCore.h"

#include "core/media/AudioStage.h"
#include "core/media/MediaCoreSlot.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <thread>

namespace mivo::media {

// Moves one counter for one delivery: `Taken` adds to `in`, five results count as drops and four
// as refusals. There is no default case, so a new `Delivery` value stays uncounted until it gets a
// case here.
void countDelivery(rt::MediaStats& stats, Delivery d) noexcept
{
    switch (d) {
    case Delivery::Taken:
        stats.in.add();
        break;
    case Delivery::QueueFull:
        stats.drop(rt::DropCause::QueueFull);
        break;
    case Delivery::PoolExhausted:
        stats.drop(rt::DropCause::PoolExhausted);
        break;
    case Delivery::Superseded:
        stats.drop(rt::DropCause::Superseded);
        break;
    case Delivery::Late:
        stats.drop(rt::DropCause::Late);
        break;
    case Delivery::SinkBacklog:
        stats.drop(rt::DropCause::SinkBacklog);
        break;
    case Delivery::Malformed:
        stats.refuse(rt::RefuseCause::Malformed);
        break;
    case Delivery::NotRunning:
        stats.refuse(rt::RefuseCause::NotRunning);
        break;
    case Delivery::Busy:
        stats.refuse(rt::RefuseCause::Busy);
        break;
    case Delivery::Oversize:
        stats.refuse(rt::RefuseCause::Oversize);
        break;
    }
}

// ---- ports ----

bool SourcePort::enter(bool countBusy) noexcept
{
    // Taking the flag announces the visit before the routes are looked at:
    // the publisher swaps first and looks at `seq_` second, so one of the two
    // sees the other. One locked instruction on the way in, none on the way out.
    std::uint64_t seq = seq_.load(std::memory_order_relaxed);
    // An even value means nobody is inside: 6 becomes 7 on entry and 8 on leaving. An odd value,
    // or losing the exchange to another thread, turns the visit away. That also holds for a sink
    // that delivers back into the port it is being called from.
    if ((seq & 1) != 0 || !seq_.compare_exchange_strong(seq, seq + 1, std::memory_order_seq_cst)) {
        if (countBusy)
            stats_.refuse(rt::RefuseCause::Busy);
        return false;
    }
    return openOrLeave();
}

// Like `enter`, but waits for the thread inside, spinning first and yielding from the 65th failed
// try on. It must not be called from within a visit to the same port, which would wait for itself
// forever.
bool SourcePort::enterWaiting() noexcept
{
    for (int spins = 0;; ++spins) {
        std::uint64_t seq = seq_.load(std::memory_order_relaxed);
        if ((seq & 1) == 0 && seq_.compare_exchange_weak(seq, seq + 1, std::memory_order_seq_cst))
            break;
        if (spins >= 64)
            std::this_thread::yield();
    }
    return openOrLeave();
}

bool SourcePort::openOrLeave() noexcept
{
    if (!closed_.load(std::memory_order_relaxed))
        return true;
    leave(); // the core is gone: nothing to visit, and the port stays usable
    return false;
}

// The release order makes everything done with the route list visible to a publisher that sees the
// new value in `waitUntilLeft`, so it can free the list after that.
void SourcePort::leave() noexcept
{
    // Only the thread inside writes `seq_`.
    seq_.store(seq_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Returns how many sinks took the frame, 0 when the port is busy or closed, or `kMalformed` for a
// frame that fails the check. The sinks are called one after another on the calling thread, so a
// slow one delays the rest and any publication waiting for this port.
int VideoSourcePort::deliver(const VideoFrame& frame) noexcept
{
    // Checked once, here where frames enter the core: sinks trust what they get.
    if (!wellFormed(frame)) {
        stats().refuse(rt::RefuseCause::Malformed);
        return kMalformed;
    }
    if (!enter())
        return 0;
    stats().in.addExclusive();
    int taken = 0;
    if (const auto* list = routes<VideoRouteTable::SourceRoutes>())
        for (const auto& e : list->entries) {
            const Delivery d = e.sink->consumeVideo(frame, e.route.settings);
            // The result goes to the sink's own figures, so one sink's full queue doesn't show up
            // as a loss of the source or of the other sinks.
            countDelivery(e.sink->stats(), d);
            taken += d == Delivery::Taken;
        }
    // Counts the frame once however many sinks took it: with three routes and two takers, `out`
    // grows by 1 and the return value is 2.
    if (taken > 0)
        stats().out.addExclusive();
    leave();
    return taken;
}

// With `waitIfBusy` the cursor is delivered after the visit in progress; without it, a cursor that
// meets a busy port is lost and counted as a busy refusal.
void VideoSourcePort::deliverCursor(const ShareCursor& cursor, bool waitIfBusy) noexcept
{
    if (!(waitIfBusy ? enterWaiting() : enter()))
        return;
    if (const auto* list = routes<VideoRouteTable::SourceRoutes>())
        for (const auto& e : list->entries)
            e.sink->consumeShareCursor(cursor, e.route.settings);
    leave();
}

bool VideoSourcePort::routed() const noexcept
{
    if (!const_cast<VideoSourcePort*>(this)->enter())
        return true; // another thread is delivering: assume it matters
    const bool any = routes<VideoRouteTable::SourceRoutes>() != nullptr;
    const_cast<VideoSourcePort*>(this)->leave();
    return any;
}

int AudioSourcePort::deliver(const AudioBlock& block) noexcept
{
    if (!enter())
        return 0;
    stats().in.addExclusive();
    int taken = 0;
    if (const auto* list = routes<AudioRouteTable::SourceRoutes>())
        for (const auto& e : list->entries) {
            // A route with key 0 takes every block of the source; one with key 3 takes just the
            // blocks whose key is 3. A skipped block leaves the sink's counters alone.
            if (e.route.key != 0 && e.route.key != block.key)
                continue;
            const Delivery d = e.sink->consumeAudio(block, e.route.settings);
            countDelivery(e.sink->stats(), d);
            taken += d == Delivery::Taken;
        }
    if (taken > 0)
        stats().out.addExclusive();
    leave();
    return taken;
}

void AudioSourcePort::prepare() noexcept
{
    // A busy port is not counted as a refusal here, since no block is lost by skipping the
    // preparation.
    if (!enter(false))
        return;
    if (const auto* list = routes<AudioRouteTable::SourceRoutes>())
        for (const auto& e : list->entries)
            e.sink->prepareDelivery();
    leave();
}

bool AudioSourcePort::routed() const noexcept
{
    if (!const_cast<AudioSourcePort*>(this)->enter())
        return true;
    const bool any = routes<AudioRouteTable::SourceRoutes>() != nullptr;
    const_cast<AudioSourcePort*>(this)->leave();
    return any;
}

// On true the visit stays open, and `routes` may be read until the port is left; a publication
// that replaces the list waits that long. On false nothing is held and `routes` is empty.
bool AudioSourcePort::beginReading(std::span<const AudioRouteTable::Entry>& routes) noexcept
{
    if (!enter(false)) {
        routes = {};
        return false;
    }
    const auto* list = this->routes<AudioRouteTable::SourceRoutes>();
    routes = list ? std::span<const AudioRouteTable::Entry>(list->entries) : std::span<const AudioRouteTable::Entry>{};
    return true;
}

// ---- the core ----

MediaCore::MediaCore() = default;

MediaCore::~MediaCore()
{
    // Ports that outlive the core find no routes from here on; the lists
    // go with the books once no delivery is inside them.
    std::lock_guard lock(mutex_);
    for (SourcePort* port : ports_) {
        port->closed_.store(true, std::memory_order_relaxed);
        port->routes_.store(nullptr, std::memory_order_seq_cst);
    }
    // A second pass, so that every port is already shut before the first wait. The plain pointers
    // in `ports_` are still good because the slots share ownership of the ports.
    for (SourcePort* port : ports_)
        waitUntilLeft(*port, port->seq_.load(std::memory_order_seq_cst));
}

// Needs `mutex_` held. Takes the slot freed last, or a new one at the end, and returns the null
// handle once the index would pass `kMaxIndex`.
EndpointId MediaCore::allocate(EndpointDescriptor descriptor)
{
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (slots_.empty()) // slot 0 stays unused: its first handle would be the null one
            slots_.emplace_back();
        index = std::uint32_t(slots_.size());
        if (index > EndpointId::kMaxIndex)
            return {};
        slots_.emplace_back();
    }
    Slot& s = slots_[index];
    // A freed slot keeps its generation, so reuse gives a different handle: after index 5 with
    // generation 1 is removed, the next endpoint there has generation 2 and the old handle no
    // longer matches. The count has 16 bits and skips 0, going from 65535 to 1.
    s.generation = (s.generation + 1) & 0xFFFFu;
    if (s.generation == 0)
        s.generation = 1;
    s.used = true;
    s.descriptor = std::make_shared<const EndpointDescriptor>(std::move(descriptor));
    order_.push_back(index);
    return EndpointId::make(index, s.generation);
}

template <class Port>
std::shared_ptr<Port> MediaCore::addSource(EndpointDescriptor descriptor)
{
    std::lock_guard lock(mutex_);
    // The role is set here and the medium by the public calls, whatever the descriptor said,
    // because `moveRoutesLocked` relies on both.
    descriptor.role = Role::Source;
    const EndpointId id = allocate(std::move(descriptor));
    if (!id)
        return nullptr;
    std::shared_ptr<Port> port(new Port(id));
    Slot& s = slots_[id.index()];
    s.stats = &port->stats();
    s.port = port;
    ports_.push_back(port.get());
    return port;
}

template <class Sink>
EndpointId MediaCore::addSinkOf(EndpointDescriptor descriptor, std::shared_ptr<Sink> sink)
{
    if (!sink)
        return {};
    descriptor.role = Role::Sink;
    std::lock_guard lock(mutex_);
    const EndpointId id = allocate(std::move(descriptor));
    if (!id)
        return {};
    Slot& s = slots_[id.index()];
    // These plain pointers are taken before `sink` is moved into `endpoint`, which keeps the
    // object alive for as long as the slot is in use.
    s.stats = &sink->stats();
    if constexpr (std::is_same_v<Sink, VideoSink>)
        s.video = sink.get();
    else
        s.audio = sink.get();
    s.endpoint = std::move(sink);
    return id;
}

std::shared_ptr<VideoSourcePort> MediaCore::addVideoSource(EndpointDescriptor descriptor)
{
    descriptor.medium = Medium::Video;
    return addSource<VideoSourcePort>(std::move(descriptor));
}

std::shared_ptr<AudioSourcePort> MediaCore::addAudioSource(EndpointDescriptor descriptor)
{
    descriptor.medium = Medium::Audio;
    return addSource<AudioSourcePort>(std::move(descriptor));
}

EndpointId MediaCore::addSink(EndpointDescriptor descriptor, std::shared_ptr<VideoSink> sink)
{
    descriptor.medium = Medium::Video;
    return addSinkOf(std::move(descriptor), std::move(sink));
}

EndpointId MediaCore::addSink(EndpointDescriptor descriptor, std::shared_ptr<AudioSink> sink)
{
    descriptor.medium = Medium::Audio;
    return addSinkOf(std::move(descriptor), std::move(sink));
}

// Registers a stage as two endpoints, a source port to hand on through and the sink that is
// returned. A stage that already has a port is refused. If there is no room for the sink, the port
// is removed again.
EndpointId MediaCore::addAudioStage(EndpointDescriptor descriptor, std::shared_ptr<AudioStage> stage)
{
    if (!stage || stage->port_)
        return {};
    descriptor.capabilities |= Stage;
    auto port = addAudioSource(descriptor);
    if (!port)
        return {};
    // Set before the sink is registered, so that no route can bring the stage a block while it has
    // no port to hand on through.
    stage->port_ = port;
    const EndpointId sink = addSink(std::move(descriptor), std::shared_ptr<AudioSink>(stage));
    if (!sink) {
        remove(port->id());
        return {};
    }
    // Locked only now, as `addAudioSource` and `addSink` take the same mutex themselves. The
    // companion link makes removing the sink take the port along; removing the port alone leaves
    // the sink.
    std::lock_guard lock(mutex_);
    slots_[sink.index()].companion = port->id();
    return sink;
}

// Needs `mutex_` held. Gives null for a null handle, an index out of range, a free slot, or a
// handle whose slot has since been given to another endpoint.
const MediaCore::Slot* MediaCore::slotOf(EndpointId id) const
{
    if (!id.valid() || id.index() >= slots_.size())
        return nullptr;
    const Slot& s = slots_[id.index()];
    return s.used && s.generation == id.generation() ? &s : nullptr;
}

bool MediaCore::remove(EndpointId id) { return remove(std::span<const EndpointId>(&id, 1)) > 0; }

std::size_t MediaCore::remove(std::span<const EndpointId> ids)
{
    std::vector<std::shared_ptr<void>> release;
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        n = removeLocked(ids, release);
    }
    // Runs before `release` is cleared and after the lock is gone, so a sink learns that it lost
    // its routes before this call drops its hold on it.
    runHooks();
    // Released outside the lock: a sink's destructor may call back in.
    release.clear();
    return n;
}

std::size_t MediaCore::removeLocked(std::span<const EndpointId> ids, std::vector<std::shared_ptr<void>>& release)
{
    std::vector<EndpointId> gone;
    std::size_t removed = 0;
    // Unknown handles and repeats are skipped. A companion goes too but isn't counted: removing a
    // stage by its sink returns 1 although two endpoints disappear.
    for (const EndpointId id : ids)
        if (const Slot* s = slotOf(id); s && std::find(gone.begin(), gone.end(), id) == gone.end()) {
            ++removed;
            gone.push_back(id);
            if (s->companion && slotOf(s->companion) && std::find(gone.begin(), gone.end(), s->companion) == gone.end())
                gone.push_back(s->companion);
        }
    if (gone.empty())
        return 0;
    for (const EndpointId id : gone)
        removeRoutesOfLocked(id);
    // Must come before the slots are cleared, because publishing still looks up the ports and
    // sinks of the endpoints that go.
    publishLocked(); // no source is inside routes that name them any more
    for (const EndpointId id : gone) {
        Slot& s = slots_[id.index()];
        if (s.endpoint)
            release.push_back(std::move(s.endpoint));
        if (s.port) {
            std::erase(ports_, s.port.get());
            release.push_back(std::move(s.port));
        }
        s.used = false;
        s.routed = false;
        s.feeds = 0;
        s.companion = {};
        s.descriptor.reset();
        s.video = nullptr;
        s.audio = nullptr;
        s.stats = nullptr;
        order_.erase(std::find(order_.begin(), order_.end(), id.index()));
        free_.push_back(id.index());
    }
    return removed;
}

bool MediaCore::contains(EndpointId id) const
{
    std::lock_guard lock(mutex_);
    return slotOf(id) != nullptr;
}

std::optional<EndpointDescriptor> MediaCore::descriptor(EndpointId id) const
{
    std::lock_guard lock(mutex_);
    if (const Slot* s = slotOf(id))
        return *s->descriptor;
    return std::nullopt;
}

// Replaces the descriptor with a changed copy rather than editing it, since readings taken earlier
// share the old one and go on showing the old name.
bool MediaCore::rename(EndpointId id, std::string name)
{
    std::lock_guard lock(mutex_);
    const Slot* s = slotOf(id);
    if (!s)
        return false;
    auto d = std::make_shared<EndpointDescriptor>(*s->descriptor);
    d->name = std::move(name);
    slots_[id.index()].descriptor = std::move(d);
    return true;
}

std::size_t MediaCore::endpointCount() const
{
    std::lock_guard lock(mutex_);
    return order_.size();
}

namespace {

// The figures are loaded one by one while other threads may be counting, so a reading is not one
// exact instant: `in` may lag behind a drop counted a moment later.
void fill(EndpointReading& r, EndpointId id, const std::shared_ptr<const EndpointDescriptor>& d,
          const rt::MediaStats& s)
{
    r.id = id;
    r.descriptor = d;
    r.in = s.in.load();
    r.out = s.out.load();
    for (std::size_t i = 0; i < r.drops.size(); ++i)
        r.drops[i] = s.drops[i].load();
    for (std::size_t i = 0; i < r.refusals.size(); ++i)
        r.refusals[i] = s.refusals[i].load();
    r.processingLast = s.processing.last();
    r.processingMax = s.processing.max();
    r.processingTotal = s.processing.total();
    r.processingCount = s.processing.count();
    for (std::size_t i = 0; i < r.gauges.size(); ++i)
        r.gauges[i] = s.gauges[i].load();
}

} // namespace

void MediaCore::read(std::vector<EndpointReading>& out) const
{
    std::lock_guard lock(mutex_);
    // One reading per endpoint, in the order they were added. A vector passed in again keeps its
    // storage, which spares regular readers an allocation.
    out.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const Slot& s = slots_[order_[i]];
        fill(out[i], EndpointId::make(order_[i], s.generation), s.descriptor, *s.stats);
    }
}

std::optional<EndpointReading> MediaCore::read(EndpointId id) const
{
    std::lock_guard lock(mutex_);
    const Slot* s = slotOf(id);
    if (!s)
        return std::nullopt;
    EndpointReading r;
    fill(r, id, s->descriptor, *s->stats);
    return r;
}

// ---- routes ----

namespace {

// Owner and settings don't matter here. For audio the key does: the same source and sink with keys
// 1 and 2 are two routes, while for video one pair is one route.
template <class Entry>
bool sameRoute(const Entry& a, const Entry& b)
{
    if constexpr (std::is_same_v<std::decay_t<decltype(a.route)>, AudioRoute>)
        return a.route.source == b.route.source && a.route.sink == b.route.sink && a.route.key == b.route.key;
    else
        return a.route.source == b.route.source && a.route.sink == b.route.sink;
}

// Every route of `book` that `drop` names goes.
template <class Book, class Drop>
void dropRoutes(Book& book, std::vector<EndpointId>& sources, Drop drop)
{
    book.sources(sources);
    for (const EndpointId source : sources) {
        const auto routes = book.routesOf(source);
        // A source that loses nothing is not set again, so it stays out of the change.
        if (std::none_of(routes.begin(), routes.end(), [&](const auto& e) { return drop(e.route); }))
            continue;
        std::vector<typename Book::Entry> kept;
        for (const auto& e : routes)
            if (!drop(e.route))
                kept.push_back(e);
        book.set(source, std::move(kept));
    }
}

// Every route of `from` now starts or ends at `to`, after the routes `to`
// had (a moved route `to` already had keeps the settings it had there).
template <class Book>
void moveRoutesIn(Book& book, std::vector<EndpointId>& sources, EndpointId from, EndpointId to)
{
    using Entry = typename Book::Entry;
    // Adds a moved route unless an equal one is there already, in which case the existing one wins
    // with its settings.
    const auto movedOnto = [](std::vector<Entry>& onto, Entry e) {
        if (std::none_of(onto.begin(), onto.end(), [&](const Entry& o) { return sameRoute(o, e); }))
            onto.push_back(std::move(e));
    };
    if (const auto own = book.routesOf(from); !own.empty()) { // a source
        std::vector<Entry> next(book.routesOf(to).begin(), book.routesOf(to).end());
        for (Entry e : own) {
            e.route.source = to;
            movedOnto(next, std::move(e));
        }
        book.set(from, {});
        book.set(to, std::move(next));
    }
    book.sources(sources);
    for (const EndpointId source : sources) { // a sink
        const auto routes = book.routesOf(source);
        if (std::none_of(routes.begin(), routes.end(), [&](const Entry& e) { return e.route.sink == from; }))
            continue;
        std::vector<Entry> next;
        for (const Entry& e : routes)
            if (e.route.sink != from)
                next.push_back(e);
        // Moved routes follow the kept ones. With routes to A, B and C, moving A to C first keeps
        // B and C; the moved route then equals the one to C and is dropped, leaving B and C.
        for (Entry e : routes)
            if (e.route.sink == from) {
                e.route.sink = to;
                movedOnto(next, std::move(e));
            }
        book.set(source, std::move(next));
    }
}

} // namespace

// Changes the books but not what the ports show: deliveries follow the old routes until
// `publishLocked` runs. The same goes for moving and clearing routes below.
void MediaCore::removeRoutesOfLocked(EndpointId endpoint)
{
    ++othersChanged_;
    const auto touches = [&](const auto& r) { return r.source == endpoint || r.sink == endpoint; };
    dropRoutes(video_, sourcesScratch_, touches);
    dropRoutes(audio_, sourcesScratch_, touches);
}

void MediaCore::moveRoutesLocked(EndpointId from, EndpointId to)
{
    ++othersChanged_;
    const Slot* a = slotOf(from);
    const Slot* b = slotOf(to);
    // Nothing moves unless both endpoints exist, differ, and share medium and role; a sink's
    // routes cannot end up on a source.
    if (!a || !b || a->descriptor->medium != b->descriptor->medium || a->descriptor->role != b->descriptor->role ||
        from == to)
        return;
    if (a->descriptor->medium == Medium::Video)
        moveRoutesIn(video_, sourcesScratch_, from, to);
    else
        moveRoutesIn(audio_, sourcesScratch_, from, to);
}

void MediaCore::clearRoutesLocked(RouteOwner keep, EndpointId endpoint)
{
    ++othersChanged_;
    // Routes owned by `keep` stay, even those that touch `endpoint`.
    const auto others = [&](const auto& r) { return r.owner != keep && (r.source == endpoint || r.sink == endpoint); };
    dropRoutes(video_, sourcesScratch_, others);
    dropRoutes(audio_, sourcesScratch_, others);
}

std::uint64_t MediaCore::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

void MediaCore::runHooks()
{
    AfterPublish after;
    {
        std::lock_guard lock(mutex_);
        takeAfterPublishLocked(after);
    }
    runAfterPublish(after);
}

// Needs `mutex_` held. Moves the waiting hooks into `after`, so that each is run by one caller,
// and adds the current listeners to be called once the lock is released.
void MediaCore::takeAfterPublishLocked(AfterPublish& after)
{
    if (hooks_.size() <= after.few.size()) {
        // The usual few are moved out; the buffer stays for the next publication.
        after.fewCount = hooks_.size();
        std::move(hooks_.begin(), hooks_.end(), after.few.begin());
        hooks_.clear();
    } else {
        after.hooks.swap(hooks_);
    }
    // The shared copy is rebuilt only after a listener was added or removed; otherwise
    // publications reuse it without allocating. A round already running keeps the copy it took.
    if (listenersCopyStale_) {
        listenersCopyStale_ = false;
        auto copy = std::make_shared<ListenerList>();
        copy->reserve(listeners_.size());
        for (const auto& [id, l] : listeners_)
            copy->push_back(l);
        listenersCopy_ = copy->empty() ? nullptr : std::move(copy);
    }
    after.listeners = listenersCopy_;
}

// Call without `mutex_`, as hooks and listeners may call back into the core and the end of this
// function may lock it. Hooks run before listeners.
void MediaCore::runAfterPublish(AfterPublish& after)
{
    const auto run = [](Hook& h) {
        if (h.routed)
            h.endpoint->onRouted();
        else
            h.endpoint->onUnrouted();
    };
    for (std::size_t i = 0; i < after.fewCount; ++i)
        run(after.few[i]);
    for (Hook& h : after.hooks)
        run(h);
    // Dropping these references may destroy a sink that was just removed, which is why it happens
    // here, outside the lock.
    for (std::size_t i = 0; i < after.fewCount; ++i)
        after.few[i].endpoint.reset();
    after.hooks.clear();
    if (after.listeners) {
        for (const auto& l : *after.listeners)
            (*l)();
        after.listeners.reset();
    }
    // A buffer taken whole serves the next hooks unless a listener's own
    // publication is using theirs.
    if (after.hooks.capacity() == 0)
        return;
    std::lock_guard lock(mutex_);
    if (hooks_.empty() && hooks_.capacity() < after.hooks.capacity())
        hooks_.swap(after.hooks);
}

std::uint64_t MediaCore::addPublishListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(++nextListener_, std::make_shared<std::function<void()>>(std::move(listener)));
    listenersCopyStale_ = true;
    return nextListener_;
}

// A round of calls that took its listeners before this may still call the removed one after this
// returns, so what it captured must stay valid that long.
void MediaCore::removePublishListener(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    if (std::erase_if(listeners_, [id](const auto& l) { return l.first == id; }) > 0)
        listenersCopyStale_ = true;
}

void MediaCore::showLocked(EndpointId source, const void* list)
{
    if (const Slot* s = slotOf(source); s && s->port) {
        s->port->routes_.store(list, std::memory_order_seq_cst);
        // Swapped first, looked at second (see `SourcePort::enter`).
        const std::uint64_t seq = s->port->seq_.load(std::memory_order_seq_cst);
        // An even value means no visit is under way, and a later one will find the new list. An
        // odd one may be reading the old list, so the port is noted with the value seen, for
        // `publishLocked` to wait on.
        if (seq & 1)
            inside_.emplace_back(s->port.get(), seq);
    }
}

// Needs `mutex_` held, and the caller has to run the hooks it queues after unlocking. With no
// change in either book it returns the present generation and touches no port.
PublishReport MediaCore::publishLocked()
{
    PublishReport report;
    report.generation = generation_;
    if (!video_.changed() && !audio_.changed())
        return report;
    ++generation_;
    std::vector<std::shared_ptr<const void>> replaced = std::move(replacedScratch_);
    replaced.clear();
    inside_.clear();
    feedChanged_.clear();
    const auto feedChange = [&](EndpointId sink, int change) {
        slots_[sink.index()].feeds += change;
        feedChanged_.push_back(sink.index());
    };
    const auto show = [&](EndpointId source, const void* list) { showLocked(source, list); };
    video_.publish(
        [&](EndpointId id) {
            // Shares ownership with the slot's `endpoint` but points at the typed sink, so a route
            // list keeps its sinks alive even after their slots are cleared.
            return std::shared_ptr<VideoSink>(slots_[id.index()].endpoint, slots_[id.index()].video);
        },
        feedChange, show, replaced);
    audio_.publish(
        [&](EndpointId id) {
            return std::shared_ptr<AudioSink>(slots_[id.index()].endpoint, slots_[id.index()].audio);
        },
        feedChange, show, replaced);
    // Only a changed source can be inside a replaced list: wait until none
    // is still delivering by its old routes, so that nothing reaches a route
    // that is gone (timed only when one is: most publications find none).
    // No other source reads anything this publication replaced.
    if (!inside_.empty()) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [port, seq] : inside_)
            waitUntilLeft(*port, seq);
        report.waited = std::chrono::steady_clock::now() - t0;
    }
    report.generation = generation_;
    report.changed = true;
    // Sinks that gained their first route or lost their last: their hooks.
    for (const std::uint32_t i : feedChanged_) {
        Slot& s = slots_[i];
        // Judged on the final count: a sink moved from one source to another may go from 1 feed to
        // 0 and back to 1, and gets no hook. A sink listed twice gets one hook at most, as
        // `routed` is already up to date the second time.
        if (s.used && s.endpoint && s.routed != (s.feeds > 0)) {
            s.routed = s.feeds > 0;
            hooks_.push_back({s.endpoint, s.routed});
        }
    }
    // The replaced lists (and the sinks only they named) go here, on this
    // thread; the storage of those nothing else holds serves the next
    // publications, and so does the buffer of the list of them.
    video_.recycle(replaced);
    audio_.recycle(replaced);
    replaced.clear();
    replacedScratch_ = std::move(replaced);
    return report;
}

// Waits for the value to differ from `seen`, not for an empty port: if 7 was seen, 9 will do as
// well as 8, because the visit that made it 9 began after the swap and reads the new list. A sink
// that publishes from inside its own delivery could wait here for itself.
void MediaCore::waitUntilLeft(const SourcePort& port, std::uint64_t seen)
{
    if ((seen & 1) == 0)
        return;
    // Inside one delivery (a sink's consume returns at once): wait for it to leave.
    for (int spins = 0; port.seq_.load(std::memory_order_acquire) == seen; ++spins)
        if (spins >= 64)
            std::this_thread::yield();
}

// Both snapshots and the generation are taken under one lock, so no change can fall between the
// video and the audio routes. The set is the caller's own and does not follow later publications.
std::shared_ptr<const RouteSet> MediaCore::routes() const
{
    std::lock_guard lock(mutex_);
    auto set = std::make_shared<RouteSet>();
    set->generation = generation_;
    set->video = video_.snapshot();
    set->audio = audio_.snapshot();
    return set;
}

} // namespace mivo::media
