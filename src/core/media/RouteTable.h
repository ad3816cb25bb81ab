#pragma once
// The published form of the routes: per medium, one immutable list of routes
// per source, and an index from a source's slot to its list for the main
// thread. A media thread reads its source's list from the source's port, once
// per frame or block, and never sees it change. A publication makes a new
// list only for each source whose routes changed and hands it to that
// source's port alone; every other list stays as it is.

#include "core/media/MediaSink.h"
#include "core/media/MediaTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mivo::media {

// Who put a route in force: an owner's handle (`MediaCore::newOwner`).
struct RouteOwner {
    std::uint32_t value = 0;

    constexpr bool valid() const { return value != 0; }
    constexpr bool operator==(const RouteOwner&) const = default;
};

struct VideoRoute {
    EndpointId source;
    EndpointId sink;
    VideoRouteSettings settings;
    RouteOwner owner{};
};

struct AudioRoute {
    EndpointId source;
    EndpointId sink;
    AudioRouteSettings settings;
    // Only the source's blocks with this key (0: every block).
    std::int64_t key = 0;
    RouteOwner owner{};
};

class MediaCore;

template <class Route, class Sink>
class RouteTable {
public:
    struct Entry {
        Route route;
        Sink* sink = nullptr; // alive while the list is
    };
    // One source's routes, in the order its frames meet the sinks; never
    // empty, never changed once published.
    struct SourceRoutes {
        std::vector<Entry> entries;
        std::vector<std::shared_ptr<Sink>> keep;
    };

    // The routes of one source. Any thread.
    std::span<const Entry> from(EndpointId source) const noexcept
    {
        const std::uint32_t i = source.index();
        if (i >= bySlot_.size() || !bySlot_[i])
            return {};
        const std::vector<Entry>& e = bySlot_[i]->entries;
        if (e.front().route.source != source) // another endpoint once had this slot
            return {};
        return e;
    }
    // Whether some route goes from `source` to `sink`.
    bool connects(EndpointId source, EndpointId sink) const noexcept
    {
        for (const Entry& e : from(source))
            if (e.route.sink == sink)
                return true;
        return false;
    }
    // Every route, grouped by source in slot order (main thread: views and tests).
    template <class F>
    void forEach(F f) const
    {
        for (const SourceRoutes* list : bySlot_)
            if (list)
                for (const Entry& e : list->entries)
                    f(e.route);
    }
    // Whether any route ends at `sink`.
    bool feeds(EndpointId sink) const noexcept
    {
        bool fed = false;
        forEach([&](const Route& r) { fed = fed || r.sink == sink; });
        return fed;
    }
    std::size_t size() const noexcept
    {
        std::size_t n = 0;
        for (const SourceRoutes* list : bySlot_)
            n += list ? list->entries.size() : 0;
        return n;
    }
    bool empty() const noexcept { return size() == 0; }

private:
    friend class MediaCore;
    template <class, class>
    friend class RouteBook;
    // Per source slot: its list, or null. The core keeps the lists in force
    // alive itself (a replaced list goes once its source has left it); a
    // table `MediaCore::routes` hands out owns its lists (`keep_`).
    std::vector<const SourceRoutes*> bySlot_;
    std::vector<std::shared_ptr<const SourceRoutes>> keep_;
};

using VideoRouteTable = RouteTable<VideoRoute, VideoSink>;
using AudioRouteTable = RouteTable<AudioRoute, AudioSink>;

// Both tables as the main thread keeps them (views, tests, the comparison of
// a plan). Media threads read each source's list from its port: a change
// that touches several sources (an output replaced) reaches each source in
// one step, and the publication returns once none delivers by the old lists.
struct RouteSet {
    std::uint64_t generation = 0;
    std::shared_ptr<const VideoRouteTable> video;
    std::shared_ptr<const AudioRouteTable> audio;
};

} // namespace mivo::media
