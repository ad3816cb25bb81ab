/*
 * Supplies the parts from which an input bridge is built: a state that announces its changes, a
 * consumer count, and a picture that feeds the media core. Library threads deliver frames into the
 * core's port, while the main thread opens or closes a preview view on that same port. The preview
 * demand joins the two sides, routing the view only while a consumer exists and the capture wants
 * a preview.
 */
#include "videoin/InputBridgeCommon.h"

#include "core/ConsoleLines.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "misolib/PreviewSource.h"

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
    // The exchange hands back the old value, so of two threads storing the same new state only one
    // posts.
    if (value_.exchange(next, std::memory_order_acq_rel) == next)
        return;
    std::weak_ptr<bool> alive = alive_;
    // Captures copies and not the object, which may be gone when this runs; a listener may then
    // already read a later state than the one that caused the post.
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
    // A surplus remove at 0 gives max(-1, 0) = 0, so it cannot cancel out a later add.
    count_ = std::max<std::int64_t>(count_ - 1, 0);
    return count_;
}

std::int64_t PreviewConsumers::count() const
{
    std::lock_guard lock(lock_);
    return count_;
}

BridgePicture::BridgePicture(std::shared_ptr<media::MediaCore> core, media::EndpointDescriptor descriptor,
                             rt::MediaClock& clock)
    : core_(std::move(core)), clock_(clock), feed_(std::make_shared<MISOLibPreviewFeed>()),
      previewName_(descriptor.name + " preview")
{
    // The descriptor is moved from here, after the initializer list has read its name.
    port_ = core_->addVideoSource(std::move(descriptor));
}

BridgePicture::~BridgePicture()
{
    // Expired first, so a queued drop finds nothing to do; the view goes before the source it is
    // routed from.
    alive_.reset();
    view_.reset();
    core_->remove(port_->id());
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
    if (wanted == bool(view_))
        return;
    if (wanted) {
        // The inputs are monitored at 16:9; the view fits the picture in.
        view_ = MISOLibStreamVideoView::open(feed_, QSize(1920, 1080), core_, port_->id(), previewName_);
        // The feed outlives its views, so its count is the baseline: pictures made for an earlier
        // view do not pass as new.
        openedAt_ = feed_->pictures();
    } else {
        view_.reset(); // the route goes with it: from here on nothing converts
    }
    dropped_ = false;
}

std::uint64_t BridgePicture::previewConversions() const { return feed_->pictures(); }

std::uint64_t BridgePicture::previewSerial() const
{
    const std::uint64_t made = feed_->pictures();
    // Opened at 10 conversions, the serial is 0 until the count reaches 11; dropped at 11, it is 0
    // again until 12.
    if (!view_ || made == openedAt_ || (dropped_ && made == droppedAt_))
        return 0;
    return made;
}

QImage BridgePicture::previewImage()
{
    if (previewSerial() == 0)
        return {};
    dropped_ = false;
    return view_->latest();
}

void BridgePicture::dropPreview()
{
    dropped_ = true;
    droppedAt_ = feed_->pictures();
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
        // The consumer is counted even without a capture, so that wantedOnConnect() can tell a
        // later one.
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
