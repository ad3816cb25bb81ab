#include "streams/presentation/AutoCropIngest.h"

namespace mivo {

StreamAutoCropAdapter::StreamAutoCropAdapter(std::shared_ptr<AutoCropEngine> engine) : engine_(std::move(engine)) {}

void StreamAutoCropAdapter::ingest(const MivoSDKYUVRawDataI420& frame, const StreamAutoCropFeed& feed,
                                   MISOLibStreamOutput& output)
{
    AutoCropSettings s;
    s.tracking = feed.tracking;
    s.targetSize = feed.targetSize;
    s.targetVertical = feed.targetVertical;
    s.responsiveness = feed.responsiveness <= 0   ? PAAutoCropResponsiveness::low
                       : feed.responsiveness >= 2 ? PAAutoCropResponsiveness::high
                                                  : PAAutoCropResponsiveness::medium;
    s.overscanX = feed.overscanX;
    s.overscanY = feed.overscanY;
    s.scaleOutOnLostFace = feed.scaleOutOnLostFace;
    engine_->ingest(frame, feed.streamName, s, output);
}

} // namespace mivo
