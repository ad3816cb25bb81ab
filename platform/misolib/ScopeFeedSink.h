#pragma once
// The output's frame callback as a sink of the media core, routed from the
// chain's scope feed: once per cycle the newest frame before its crop,
// reduced, here given the preview colour (the uncommitted values the
// effects window edits; none in bypass) and handed to the callback.
//
// The sink copies into memory made beforehand and corrects the copy, so it
// neither allocates nor changes the feed's picture.

#include "misolib/ColorTables.h"
#include "misolib/OutputChain.h"

#include "core/media/MediaSink.h"
#include "core/rt/Snapshot.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

// Called on the lane thread once per cycle with the newest source frame
// before any crop (upright, fitted into the output's size and 640 × 360,
// with the preview colour) and the cycle's time stamp (nanoseconds of the
// media clock). The picture is valid during the call.
using MISOLibPostProcessedFrameHandler = std::function<void(const I420View& picture, std::int64_t timestamp)>;

class MISOLibScopeFeedSink final : public media::VideoSink {
public:
    explicit MISOLibScopeFeedSink(MISOLibPostProcessedFrameHandler handler);
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept override;
    const MISOLibPostProcessedFrameHandler& handler() const { return handler_; }
    // Main thread: the colour the pictures are given (null: none).
    void setColor(std::shared_ptr<const ColorTables> tables) { tables_.publish(std::move(tables)); }

private:
    MISOLibPostProcessedFrameHandler handler_;
    Snapshot<ColorTables> tables_;
    I420Buffer copy_{MISOLibProcessingChain::kScopeFeedMaxWidth, MISOLibProcessingChain::kScopeFeedMaxHeight};
};

} // namespace mivo
