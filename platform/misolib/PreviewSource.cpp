#include "misolib/PreviewSource.h"

#include "misolib/TripleBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mivo {

// One size of preview pictures: three RGB pictures and the lane's scaled
// copy. Written by the lane (through the triple index), read by the main
// thread; made and freed on the main thread.
struct MISOLibPreviewBuffers {
    int width = 0;
    int height = 0;
    int stride = 0;
    mutable std::vector<std::uint8_t> rgb[3];
    QImage images[3]; // each over its picture, made once, so that taking a picture allocates nothing
    mutable I420Buffer scaled;
    mutable TripleIndex index;
    mutable rt::MediaTimePoint next{}; // when the next picture is due
    mutable bool upToDate = false;     // the newest picture shows the output's current one
};

MISOLibStreamVideoView::MISOLibStreamVideoView(std::shared_ptr<MISOLibPreviewFeed> feed, QSize outputSize,
                                               std::shared_ptr<media::MediaCore> core, media::EndpointId program, std::string name)
    : feed_(std::move(feed)), core_(std::move(core)), routeOwner_(core_->newOwner()),
      outputSize_(outputSize.isValid() && !outputSize.isEmpty() ? outputSize : QSize(1920, 1080))
{
    shownCount_ = feed_->pictures();
    publishBuffers(QSize(kFirstWidth, kFirstHeight));
    endpoint_ = core_->addSink({"preview-view", media::Medium::Video, media::Role::Sink, std::move(name), media::Tap},
                              feed_);
    core_->apply(routeOwner_, misoLibTapPlan(program, endpoint_)); // refused (the source is gone): the view stays black
}

media::RoutePlan misoLibTapPlan(media::EndpointId source, media::EndpointId sink)
{
    media::RoutePlan plan;
    if (sink)
        plan.video.push_back({source, sink, {}});
    return plan;
}

std::shared_ptr<MISOLibStreamVideoView> MISOLibStreamVideoView::open(std::shared_ptr<MISOLibPreviewFeed> feed,
                                                                   QSize sourceSize,
                                                                   std::shared_ptr<media::MediaCore> core,
                                                                   media::EndpointId source, std::string name)
{
    return std::shared_ptr<MISOLibStreamVideoView>(
        new MISOLibStreamVideoView(std::move(feed), sourceSize, std::move(core), source, std::move(name)));
}

MISOLibStreamVideoView::~MISOLibStreamVideoView()
{
    // The last holder is gone: no route reaches the feed once this returns,
    // and the lane makes no more pictures.
    if (endpoint_)
        core_->remove(endpoint_);
    feed_->buffers_.publish(nullptr);
    if (feed_->onPictureSize)
        feed_->onPictureSize(QSize());
}

void MISOLibStreamVideoView::publishBuffers(QSize wanted)
{
    // The output's aspect inside the wanted size, never above the output's
    // own; the wanted size itself when that is within a pixel or two of it,
    // so that the view is filled without scaling and without black edges.
    QSize size = outputSize_.scaled(wanted, Qt::KeepAspectRatio);
    if (std::abs(size.width() - wanted.width()) <= kSlack && std::abs(size.height() - wanted.height()) <= kSlack)
        size = wanted;
    size = size.boundedTo(outputSize_).expandedTo(QSize(2, 2));
    if (size == size_)
        return;
    size_ = size;
    auto b = std::make_shared<MISOLibPreviewBuffers>();
    b->width = size.width();
    b->height = size.height();
    b->stride = size.width() * 4;
    for (int k = 0; k < 3; ++k) {
        b->rgb[k].assign(std::size_t(b->stride) * std::size_t(b->height), 0);
        // Read-only: a painter that wanted to write into it would copy it first.
        b->images[k] = QImage(static_cast<const uchar*>(b->rgb[k].data()), b->width, b->height, b->stride,
                              QImage::Format_RGB32);
    }
    b->scaled.reserve(b->width, b->height);
    b->scaled.setSize(b->width, b->height);
    feed_->buffers_.publish(std::move(b));
    if (feed_->onPictureSize)
        feed_->onPictureSize(size);
}

void MISOLibStreamVideoView::setWantedSize(QSize devicePixels)
{
    if (!devicePixels.isEmpty())
        publishBuffers(devicePixels);
}

QSize MISOLibStreamVideoView::pictureSize() const { return size_; }

std::uint64_t MISOLibStreamVideoView::pictureCount() const { return feed_->pictures(); }

const QImage& MISOLibStreamVideoView::latest()
{
    const auto current = feed_->buffers_.load();
    if (current && current->index.update()) {
        // The front picture stays the main thread's until the next update.
        shown_ = current;
        image_ = current->images[current->index.front()];
    }
    return image_;
}

media::Delivery MISOLibPreviewFeed::consumeVideo(const media::VideoFrame& frame,
                                                 const media::VideoRouteSettings&) noexcept
{
    const I420View& picture = frame.picture;
    if (picture.empty())
        return media::Delivery::Malformed;
    const auto b = buffers_.load();
    // Taken either way; a picture is made once per interval, on a schedule
    // that a late frame does not shift (after a gap it starts again). A
    // repeat of the picture already shown makes none: a lane showing its
    // last frame again (a slower source, a freeze, the loss picture) costs
    // the lane and the views nothing.
    using View = MISOLibStreamVideoView;
    if (!b || ((frame.flags & media::FrameRepeat) && b->upToDate))
        return media::Delivery::Taken;
    if (frame.at < b->next - View::kEarly) {
        b->upToDate = false;
        return media::Delivery::Taken;
    }
    b->upToDate = true;
    b->next = frame.at - b->next > View::kInterval ? frame.at + View::kInterval : b->next + View::kInterval;
    // The small copy made at the intake when it has the picture's size (the
    // frame is no longer in the cache here: sampling it costs more than
    // twice what converting the copy does).
    const bool madeSmall = frame.reduced.width == b->width && frame.reduced.height == b->height;
    if (madeSmall)
        fromSmall_.fetch_add(1, std::memory_order_relaxed);
    else
        scalePictureNearest(picture, b->scaled.view());
    pictureToArgb(madeSmall ? frame.reduced : b->scaled.constView(), b->rgb[b->index.back()].data(), b->stride,
                  matrix_.load(std::memory_order_relaxed));
    b->index.publish();
    pictures_.fetch_add(1, std::memory_order_relaxed);
    stats().out.add();
    return media::Delivery::Taken;
}

} // namespace mivo
