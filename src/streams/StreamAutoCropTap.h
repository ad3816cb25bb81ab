#pragma once
// The face tracker of one stream as a tap of the media core: a video sink
// routed from the stream's source while auto-crop is on. The route carries
// the crop it moves (the output's live pose, `VideoRouteSettings::live`),
// so when the output is replaced the same publication that moves the lane
// route points the tap at the new output's crop, and no write reaches the
// old one afterwards. The tap is routed before the lane, so a frame's crop
// step is in place when the lane takes that frame.

#include "core/media/MediaSink.h"
#include "core/rt/Snapshot.h"

#include <QString>

#include <memory>

namespace mivo {

// The auto-crop settings a frame is fed with, as the stream had them when
// it published them.
struct StreamAutoCropFeed {
    QString streamName;
    bool tracking = false;
    double targetSize = 0.55;
    double targetVertical = 0.15;
    int responsiveness = 1; // 0 low, 1 medium, 2 high
    double overscanX = 0;   // 0 unless the horizontal extension is on
    double overscanY = 0;   // likewise vertically
    bool scaleOutOnLostFace = true;
};

// The face-framing engine's intake, on the delivering thread: it must
// return at once (its own lock at most) and may move `crop`.
class StreamAutoCropIngest {
public:
    virtual ~StreamAutoCropIngest() = default;
    virtual void ingest(const media::VideoFrame& frame, const StreamAutoCropFeed& feed, media::LivePose& crop) = 0;
};

class StreamAutoCropTap final : public media::VideoSink {
public:
    explicit StreamAutoCropTap(std::shared_ptr<StreamAutoCropIngest> ingest);

    // Main thread: the settings the next frames are fed with.
    void publish(StreamAutoCropFeed feed);
    const std::shared_ptr<StreamAutoCropIngest>& ingest() const { return ingest_; }

    // Delivering thread. Without a crop on the route there is nothing to move.
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings& route) noexcept override;

private:
    const std::shared_ptr<StreamAutoCropIngest> ingest_;
    Snapshot<StreamAutoCropFeed> feed_;
};

} // namespace mivo
