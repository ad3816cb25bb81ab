#pragma once
// Hands the frames of one stream to its face tracker: the stream's auto-crop
// tap calls `ingest` for every frame while auto-crop is on.

#include "streams/StreamAutoCropTap.h"

#include "video/autocrop/AutoCropEngine.h"

#include <memory>

namespace mivo {

class StreamAutoCropAdapter final : public StreamAutoCropIngest {
public:
    explicit StreamAutoCropAdapter(std::shared_ptr<AutoCropEngine> engine);
    // The frame, the stream's settings as its tap has them, and the crop
    // the route names (its output's).
    void ingest(const media::VideoFrame& frame, const StreamAutoCropFeed& feed, media::LivePose& crop) override;

private:
    std::shared_ptr<AutoCropEngine> engine_;
};

} // namespace mivo
