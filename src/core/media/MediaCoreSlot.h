#pragma once
// The core's record of one endpoint, shared by the core's own sources
// (MediaCore.cpp, MediaCorePlans.cpp); nobody else includes it.

#include "core/media/MediaCore.h"

namespace mivo::media {

struct MediaCore::Slot {
    std::uint32_t generation = 0;
    bool used = false;
    std::shared_ptr<const EndpointDescriptor> descriptor;
    std::shared_ptr<MediaEndpoint> endpoint; // sinks
    VideoSink* video = nullptr;
    AudioSink* audio = nullptr;
    std::shared_ptr<SourcePort> port;        // sources
    const rt::MediaStats* stats = nullptr;
    bool routed = false;                     // a sink that the tables in force feed
    int feeds = 0;                           // a sink: how many routes in force end here
    EndpointId companion;                    // a stage's source port (on its sink's slot)
};

} // namespace mivo::media
