#include "videoin/InputBridgeCommon.h"

#include "core/ConsoleLines.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "misolib/OutputTap.h"

#include <algorithm>

namespace mivo {

void bridgeConsole(const QString& line)
{
    writeConsoleLine(ConsoleStream::output, line.toStdString());
}

rt::MediaClock& systemBridgeClock()
{
    static rt::SystemMediaClock clock;
    return clock;
}

void BridgeState::update(MISOInputBridgeState next)
{
    if (value_.exchange(next, std::memory_order_acq_rel) == next)
        return;
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([alive, name = notification_, bridge = bridge_] {
        if (alive.lock())
            NotificationCenter::shared().post(name, bridge);
    });
}

std::int64_t PreviewConsumers::add()
{
    std::lock_guard lock(lock_);
    return ++count_;
}

std::int64_t PreviewConsumers::remove()
{
    std::lock_guard lock(lock_);
    count_ = std::max<std::int64_t>(count_ - 1, 0);
    return count_;
}

std::int64_t PreviewConsumers::count() const
{
    std::lock_guard lock(lock_);
    return count_;
}

namespace {
// The preview is monitoring: a small picture, at most 30 a second.
constexpr int kPreviewWidth = 480;
constexpr int kPreviewHeight = 270;
constexpr std::chrono::milliseconds kPreviewInterval{33};
} // namespace

BridgePicture::BridgePicture(std::shared_ptr<media::MediaCore> core, media::EndpointDescriptor descriptor,
                             rt::MediaClock& clock)
    : core_(std::move(core)), clock_(clock)
{
    media::EndpointDescriptor tap{"preview-tap", media::Medium::Video, media::Role::Sink, descriptor.name + " preview"};
    port_ = core_->addVideoSource(std::move(descriptor));
    tap_ = std::make_shared<MISOLibTapSink>(kPreviewWidth, kPreviewHeight, kPreviewInterval, nullptr);
    tapId_ = core_->addSink(std::move(tap), tap_);
}

BridgePicture::~BridgePicture()
{
    alive_.reset();
    const media::EndpointId ids[] = {tapId_, port_->id()};
    core_->remove(ids);
}

void BridgePicture::deliver(const I420View& picture, bool fullRange) noexcept
{
    media::VideoFrame frame;
    frame.picture = picture;
    frame.flags = fullRange ? media::FrameFullRange : 0u;
    frame.at = clock_.now();
    port_->deliver(frame);
}

void BridgePicture::setPreviewWanted(bool wanted)
{
    if (wanted == previewRouted_)
        return;
    previewRouted_ = wanted;
    if (wanted)
        core_->setVideoRoute(port_->id(), tapId_, {});
    else
        core_->removeRoute(port_->id(), tapId_);
    core_->publish();
}

QImage BridgePicture::previewImage()
{
    tap_->latestInto(image_);
    return image_;
}

void BridgePicture::dropPreview()
{
    image_ = QImage();
}

void BridgePicture::dropPreviewLater()
{
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        if (alive.lock())
            dropPreview();
    });
}

void CardPreviewDemand::setActive(MISOLibCardInput* video, bool active)
{
    if (video)
        video->setWantsPreview(consumers_.count() >= 1 || active);
    route(video);
}

void CardPreviewDemand::add(MISOLibCardInput* video)
{
    consumers_.add();
    if (video) {
        video->setWantsPreview(true);
        if (video->isConnected() && !video->isCapturing())
            video->startCapture();
    }
    route(video);
}

void CardPreviewDemand::remove(MISOLibCardInput* video)
{
    const std::int64_t now = consumers_.remove();
    if (video)
        video->setWantsPreview(now > 0);
    route(video);
}

} // namespace mivo
