#pragma once
// The published form of the routes: one immutable table per medium, which a
// media thread loads once per frame or block and never sees change.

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

struct RouteTableBuilder;

template <class Route, class Sink>
class RouteTable {
public:
    struct Entry {
        Route route;
        Sink* sink = nullptr; // alive while the table is
    };

    // The routes of one source, in the order they were first set. Any thread.
    std::span<const Entry> from(EndpointId source) const noexcept
    {
        const std::uint32_t i = source.index();
        if (i + 1 >= begin_.size())
            return {};
        const std::uint32_t b = begin_[i], e = begin_[i + 1];
        if (b == e || entries_[b].route.source != source) // another endpoint once had this slot
            return {};
        return {entries_.data() + b, e - b};
    }
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // Every route, grouped by source (main thread: views and tests).
    template <class F>
    void forEach(F f) const
    {
        for (const Entry& e : entries_)
            f(e.route);
    }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Whether some route goes from `source` to `sink`.
    bool connects(EndpointId source, EndpointId sink) const noexcept
    {
        for (const Entry& e : from(source))
            if (e.route.sink == sink)
                return true;
        return false;
    }
    // Whether any route ends at `sink`.
    bool feeds(EndpointId sink) const noexcept
    {
        for (const Entry& e : entries_)
            if (e.route.sink == sink)
                return true;
        return false;
    }

private:
    friend struct RouteTableBuilder;
    std::vector<Entry> entries_;        // grouped by source slot
    std::vector<std::uint32_t> begin_;  // per source slot: its first entry (one past the last slot at the end)
    std::vector<std::shared_ptr<Sink>> keep_;
};

using VideoRouteTable = RouteTable<VideoRoute, VideoSink>;
using AudioRouteTable = RouteTable<AudioRoute, AudioSink>;

// Both tables, published together: a change that touches video and audio
// (an output replaced) is seen by every media thread at once.
struct RouteSet {
    std::uint64_t generation = 0;
    std::shared_ptr<const VideoRouteTable> video;
    std::shared_ptr<const AudioRouteTable> audio;
};

} // namespace mivo::media
