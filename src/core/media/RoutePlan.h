#pragma once
// A route plan: the complete set of routes one owner wants (an output
// stream, the audio outputs, the virtual camera, ...), computed from that
// owner's model as a value and handed to the core in one call:
//
//   const RouteOwner owner = core.newOwner();
//   RoutePlan plan;
//   plan.video.push_back({participant, cameraSink});
//   ApplyReport r = core.apply(owner, plan);   // replaces the owner's routes
//   if (!r.ok()) ... r.refused names each route the core turned away
//
// The core compares the plan with the owner's routes in force, touches only
// the sources whose routes changed and publishes once; the same plan again
// publishes nothing. A plan with a refused route changes nothing at all.

#include "core/media/RouteTable.h"

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace mivo::media {

struct PublishReport {
    std::uint64_t generation = 0;      // of the route set now in force
    bool changed = false;              // false: nothing was staged, nothing published
    std::chrono::nanoseconds waited{0}; // spent waiting for media threads to leave the old tables
};

struct RoutePlan {
    std::vector<VideoRoute> video;
    std::vector<AudioRoute> audio;

    bool empty() const { return video.empty() && audio.empty(); }
};

// What goes with a plan when endpoints are replaced (an output's object
// swapped for a new one): every route of `moves[i].first` now starts or ends
// at `moves[i].second` (a route the target already had from the same
// source keeps its own settings), and every route of
// another owner that starts or ends at one of `cleared` goes. All of it goes
// in force in the plan's publication, or not at all when the plan is refused.
struct RouteHandOver {
    std::vector<std::pair<EndpointId, EndpointId>> moves;
    std::vector<EndpointId> cleared;

    bool empty() const { return moves.empty() && cleared.empty(); }
};

// Why the core turned a planned route away.
enum class RouteRefusal : std::uint8_t {
    NoOwner,          // the plan came without an owner's handle
    UnknownEndpoint,  // the source or the sink is not (or no longer) in the core
    WrongKind,        // not a source and a sink of the route's medium
    SinkRefused,      // the sink cannot apply the settings or be fed from that source
    Duplicate,        // the plan names the same route twice
    HeldByOther,      // another owner has that route in force
};

const char* routeRefusalText(RouteRefusal why);

struct RefusedRoute {
    Medium medium = Medium::Video;
    EndpointId source;
    EndpointId sink;
    std::int64_t key = 0; // audio: the route's key
    RouteRefusal why = RouteRefusal::UnknownEndpoint;
};

struct ApplyReport {
    // Not empty: the plan was refused whole and nothing changed.
    std::vector<RefusedRoute> refused;
    // The sources whose routes this plan changed (each once).
    std::vector<EndpointId> touched;
    PublishReport publication;

    bool ok() const { return refused.empty(); }
};

// `plan` without the routes `refused` names: for an owner whose other routes
// should go ahead when one is turned away (applied again, it is whole).
RoutePlan withoutRefused(RoutePlan plan, const std::vector<RefusedRoute>& refused);

} // namespace mivo::media
