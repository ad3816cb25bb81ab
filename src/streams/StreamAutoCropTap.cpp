/*
 * Feeds each routed frame to the face-framing intake with the latest published settings and the
 * route's live crop.
 */
#include "streams/StreamAutoCropTap.h"

namespace mivo {

StreamAutoCropTap::StreamAutoCropTap(std::shared_ptr<StreamAutoCropIngest> ingest)
    : ingest_(std::move(ingest)), feed_(std::make_shared<const StreamAutoCropFeed>())
{
}

void StreamAutoCropTap::publish(StreamAutoCropFeed feed)
{
    feed_.publish(std::make_shared<const StreamAutoCropFeed>(std::move(feed)));
}

media::Delivery StreamAutoCropTap::consumeVideo(const media::VideoFrame& frame,
                                                const media::VideoRouteSettings& route) noexcept
{
    if (!route.live || !ingest_)
        return media::Delivery::NotRunning;
    // The loaded snapshot stays alive through the call, so a publish meanwhile only affects later
    // frames.
    const auto feed = feed_.load();
    ingest_->ingest(frame, *feed, *route.live);
    stats().out.add();
    return media::Delivery::Taken;
}

} // namespace mivo
