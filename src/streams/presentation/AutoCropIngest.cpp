/*
 * Repacks a stream's auto-crop feed into engine settings afresh for each frame, so a changed
 * setting counts from the next frame, and passes the caller's `crop` through by reference.
 */
#include "streams/presentation/AutoCropIngest.h"

namespace mivo {

StreamAutoCropAdapter::StreamAutoCropAdapter(std::shared_ptr<AutoCropEngine> engine) : engine_(std::move(engine)) {}

void StreamAutoCropAdapter::ingest(const media::VideoFrame& frame, const StreamAutoCropFeed& feed,
                                   media::LivePose& crop)
{
    AutoCropSettings s;
    s.tracking = feed.tracking;
    s.targetSize = feed.targetSize;
    s.targetVertical = feed.targetVertical;
    // 0 and below give low, 2 and above high, and what lies between medium, so an out-of-range
    // value still yields a level.
    s.responsiveness = feed.responsiveness <= 0   ? PAAutoCropResponsiveness::low
                       : feed.responsiveness >= 2 ? PAAutoCropResponsiveness::high
                                                  : PAAutoCropResponsiveness::medium;
    s.overscanX = feed.overscanX;
    s.overscanY = feed.overscanY;
    s.scaleOutOnLostFace = feed.scaleOutOnLostFace;
    engine_->ingest(frame, feed.streamName, s, crop);
}

} // namespace mivo
