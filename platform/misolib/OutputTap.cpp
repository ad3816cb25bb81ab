#include "misolib/OutputTap.h"

#include "misolib/FileRecorder.h"
#include "misolib/FrameOps.h"
#include "misolib/PreviewSource.h"

namespace mivo {

// ---- taps ----

MISOLibTapSink::MISOLibTapSink(int width, int height, std::chrono::milliseconds interval,
                               std::shared_ptr<std::atomic<std::uint64_t>> madeForOutput)
    : interval_(interval), madeForOutput_(std::move(madeForOutput))
{
    for (I420Buffer& b : pictures_) {
        b.reserve(std::max(2, width), std::max(2, height));
        b.setSize(std::max(2, width), std::max(2, height));
        fillBlack(b.view());
    }
}

media::Delivery MISOLibTapSink::consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings&) noexcept
{
    if (frame.picture.empty())
        return media::Delivery::Malformed;
    if (busy_.test_and_set(std::memory_order_acquire))
        return media::Delivery::Busy;
    // Taken either way; a picture is made at most once per interval.
    if (!haveLast_ || frame.at - last_ >= interval_) {
        I420Buffer& back = pictures_[index_.back()];
        scalePicture(frame.picture, back.view(), rowFilters_.get());
        index_.publish();
        last_ = frame.at;
        haveLast_ = true;
        count_.fetch_add(1, std::memory_order_relaxed);
        if (madeForOutput_)
            madeForOutput_->fetch_add(1, std::memory_order_relaxed);
        stats().out.add();
    }
    busy_.clear(std::memory_order_release);
    return media::Delivery::Taken;
}

bool MISOLibTapSink::latestInto(QImage& image)
{
    if (!index_.update())
        return false;
    const I420Buffer& pic = pictures_[index_.front()];
    if (pic.empty())
        return false;
    if (image.isNull() || image.width() != pic.width() || image.height() != pic.height())
        image = QImage(pic.width(), pic.height(), QImage::Format_ARGB32);
    pictureToArgb(pic.constView(), image.bits(), int(image.bytesPerLine()), ColorMatrix::Rec709);
    return true;
}

MISOLibPreviewTap::MISOLibPreviewTap(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibTapSink> sink,
                                     media::EndpointId id, media::EndpointId source)
    : core_(std::move(core)), sink_(std::move(sink)), id_(id), routeOwner_(core_->newOwner())
{
    core_->apply(routeOwner_, misoLibTapPlan(source, id_)); // refused (the stage is gone): the tap stays empty
}

MISOLibPreviewTap::~MISOLibPreviewTap() { core_->remove(id_); }

QImage MISOLibPreviewTap::latest()
{
    sink_->latestInto(image_);
    return image_;
}

// ---- recorder ----

media::Delivery MISOLibRecorderSink::consumeVideo(const media::VideoFrame& frame,
                                                  const media::VideoRouteSettings&) noexcept
{
    if (recorder_->push(frame.picture, frame.at, frame.buffer)) {
        stats().out.add();
        return media::Delivery::Taken;
    }
    // Not recording (or paused): refused; recording: no room, the encoder is behind.
    return recorder_->isRecording() && !recorder_->isPaused() && !recorder_->hasFailed() ? media::Delivery::SinkBacklog
                                                                                       : media::Delivery::NotRunning;
}

} // namespace mivo
