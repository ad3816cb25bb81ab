/*
 * Hands each frame's picture to the handler, either as it came or as a colour-corrected copy when
 * tables are set.
 */
#include "misolib/ScopeFeedSink.h"

namespace mivo {

MISOLibScopeFeedSink::MISOLibScopeFeedSink(MISOLibPostProcessedFrameHandler handler) : handler_(std::move(handler)) {}

media::Delivery MISOLibScopeFeedSink::consumeVideo(const media::VideoFrame& frame,
                                                   const media::VideoRouteSettings&) noexcept
{
    if (frame.picture.empty() || !copy_.setSize(frame.picture.width, frame.picture.height))
        return media::Delivery::Malformed;
    const I420View* picture = &frame.picture;
    I420View copied;
    // Loaded once per frame, so tables published meanwhile apply from the next frame and not
    // halfway through a picture.
    if (const auto t = tables_.load()) {
        copyPicture(frame.picture, copy_.view());
        applyColorTables(*t, copy_.view());
        copied = copy_.constView();
        picture = &copied;
    }
    // A frame counts as taken even without a handler.
    if (handler_)
        handler_(*picture, frame.at.time_since_epoch().count());
    stats().out.add();
    return media::Delivery::Taken;
}

} // namespace mivo
