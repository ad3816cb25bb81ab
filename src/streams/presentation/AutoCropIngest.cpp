#include "streams/presentation/AutoCropIngest.h"

namespace mivo {

StreamAutoCropAdapter::StreamAutoCropAdapter(std::shared_ptr<AutoCropEngine> engine) : engine_(std::move(engine))
{
    frame_.faces.reserve(MivoSDKYUVRawDataI420::kMaxFaceRegions);
}

void StreamAutoCropAdapter::ingest(const MivoSDKYUVRawDataI420& frame, const StreamAutoCropFeed& feed, MISOLibStreamOutput&)
{
    frame_.width = int(frame.getStreamWidth());
    frame_.height = int(frame.getStreamHeight());
    frame_.rotation = int(frame.getRotation());
    frame_.timestampUs = std::int64_t(frame.getTimeStamp());
    frame_.faces.clear();
    for (int i = 0; i < frame.getFaceRegionCount(); ++i) {
        const MivoSDKFaceRegion r = frame.getFaceRegion(i);
        frame_.faces.push_back({r.left, r.top, r.right, r.bottom});
    }
    AutoCropParams params;
    params.tracking = feed.tracking;
    params.targetSize = feed.targetSize;
    params.targetVertical = feed.targetVertical;
    params.responsiveness = feed.responsiveness <= 0 ? AutoCropSpeed::low
                            : feed.responsiveness >= 2 ? AutoCropSpeed::high
                                                        : AutoCropSpeed::medium;
    params.overscanX = feed.overscanX;
    params.overscanY = feed.overscanY;
    params.scaleOutOnLostFace = feed.scaleOutOnLostFace;
    engine_->ingest(frame_, feed.streamName, params);
}

} // namespace mivo
