/*
 * Turns the SDK's callbacks into deliveries on one media-core source port. A frame is checked,
 * stamped from the current settings snapshot and handed to the port; a pointer event updates the
 * same cursor atomics that frames read and is delivered on its own. The size gauges set after a
 * delivered frame are what pointer positions are scaled by, so a pointer can be placed only once a
 * frame has come through.
 */
#include "streams/StreamFrameReceiver.h"

#include "core/media/Picture.h"

#include <cmath>
#include <limits>

namespace mivo {

// The port is registered through `core_`, not the moved-from parameter; `core_` is declared before
// `port_`, so it is already set.
StreamFrameReceiver::StreamFrameReceiver(std::shared_ptr<media::MediaCore> core, const QString& name)
    : core_(std::move(core)),
      port_(core_->addVideoSource({"participant-video", media::Medium::Video, media::Role::Source, name.toStdString()})),
      settings_(std::make_shared<const StreamFrameSettings>())
{
}

// The renderer has let go of the receiver by now (its delegate is cleared
// or it is destroyed): no delivery runs, and the core forgets the source.
StreamFrameReceiver::~StreamFrameReceiver() { core_->remove(port_->id()); }

void StreamFrameReceiver::rename(const QString& name) { core_->rename(port_->id(), name.toStdString()); }

std::int64_t StreamFrameReceiver::nowNs(const StreamFrameSettings& settings)
{
    // The snapshot made by the constructor has no clock, so frames before the first publish use
    // the program's current time.
    const TimePoint t = settings.clock ? settings.clock->now() : Clock::currentTime();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void StreamFrameReceiver::publish(StreamFrameSettings settings)
{
    if (!settings.clock)
        settings.clock = Clock::sharedPtr();
    settings_.publish(std::make_shared<const StreamFrameSettings>(std::move(settings)));
}

void StreamFrameReceiver::resetForSubscription()
{
    // With size 0, onShareCursorDataReceived hides pointers until the next delivered frame sets
    // the gauges again.
    port_->stats().setGauge(rt::Gauge::Width, 0);
    port_->stats().setGauge(rt::Gauge::Height, 0);
    hideShareCursor();
}

void StreamFrameReceiver::resetForTeardown()
{
    port_->stats().setGauge(rt::Gauge::RateMilli, 0);
    // Without a sample the next sampleRate call only records a baseline, so the pause is not
    // averaged into the new rate.
    rateSampledAt_.reset();
    hideShareCursor();
}

void StreamFrameReceiver::sampleRate(TimePoint now)
{
    const std::uint64_t frames = framesHandedOver();
    if (rateSampledAt_ && now > *rateSampledAt_) {
        const double seconds = std::chrono::duration<double>(now - *rateSampledAt_).count();
        const double rate = double(frames - rateSampledFrames_) / seconds;
        // 60 frames more over 2.0 s give a rate of 30.0, stored as 30000; rcvdFPS divides by 1000
        // again.
        port_->stats().setGauge(rt::Gauge::RateMilli, std::llround(rate * 1000.0));
    }
    // When the clock has not moved on, the old sample stays, so its frames count in the next call
    // and nothing is divided by zero.
    if (!rateSampledAt_ || now > *rateSampledAt_) {
        rateSampledAt_ = now;
        rateSampledFrames_ = frames;
    }
}

media::ShareCursor StreamFrameReceiver::currentCursor() const
{
    return {cursorX_.load(std::memory_order_relaxed), cursorY_.load(std::memory_order_relaxed),
            cursorVisible_.load(std::memory_order_relaxed)};
}

void StreamFrameReceiver::setCursor(const media::ShareCursor& c, std::int64_t updatedNs)
{
    cursorX_.store(c.x, std::memory_order_relaxed);
    cursorY_.store(c.y, std::memory_order_relaxed);
    cursorVisible_.store(c.visible, std::memory_order_relaxed);
    cursorUpdatedNs_.store(updatedNs, std::memory_order_relaxed);
}

void StreamFrameReceiver::hideShareCursor()
{
    if (!cursorVisible_.load(std::memory_order_relaxed))
        return;
    setCursor({}, kNever);
    // A frame in delivery at this moment is waited out, so the hide is not lost.
    port_->deliverCursor({}, true);
}

void StreamFrameReceiver::onSubscribedUserDataOn() { dataOn_.store(true, std::memory_order_release); }

void StreamFrameReceiver::onSubscribedUserDataOff()
{
    for (const auto g : {rt::Gauge::Width, rt::Gauge::Height, rt::Gauge::RateMilli})
        port_->stats().setGauge(g, 0);
}

void StreamFrameReceiver::onRawDataReceived(MivoSDKYUVRawDataI420* data)
{
    // An empty frame is dropped without counting as a refusal, unlike the malformed ones below.
    if (!data || data->getBufferLen() == 0 || data->getStreamWidth() == 0 || data->getStreamHeight() == 0)
        return;
    rt::MediaStats& figures = port_->stats();
    constexpr std::uint32_t kIntMax = std::uint32_t(std::numeric_limits<std::int32_t>::max());
    const std::uint32_t w = data->getStreamWidth(), h = data->getStreamHeight();
    // The planes hold w*h + 2*ceil(w/2)*ceil(h/2) bytes: a shorter buffer
    // would send a sink past the sender's memory. Only the SDK's buffer is
    // checked here; the port checks the picture itself (planes, turn) once
    // for every sink, counting a refusal in the same figures.
    const std::uint64_t need = packedI420Size(w, h);
    // Example: a 5x3 picture needs 15 + 2*3*2 = 27 bytes, so a buffer of 26 is refused. The upper
    // limits keep the casts to int below lossless.
    if (w > kIntMax || h > kIntMax || data->getBufferLen() > kIntMax || data->getRotation() > kIntMax || need == 0 ||
        data->getBufferLen() < need) {
        figures.refuse(rt::RefuseCause::Malformed);
        return;
    }

    const auto settings = settings_.load();
    const std::int64_t now = nowNs(*settings);

    // A pointer not moved for a while is hidden with the next frame.
    const std::int64_t cursorAt = cursorUpdatedNs_.load(std::memory_order_relaxed);
    // No separate cursor delivery is needed here: currentCursor() below puts the hidden pointer
    // into this very frame.
    if (cursorVisible_.load(std::memory_order_relaxed) &&
        (cursorAt == kNever || now - cursorAt > std::chrono::nanoseconds(kShareCursorStaleAfter).count()))
        setCursor({}, kNever);

    media::VideoFrame f;
    f.picture = I420View::packed(data->getYBuffer(), data->getUBuffer(), data->getVBuffer(), int(w), int(h));
    f.rotation = int(data->getRotation());
    f.timestamp = std::int64_t(data->getTimeStamp());
    f.at = TimePoint(std::chrono::nanoseconds(now));
    f.flags = settings->shareMode ? media::FrameSparse : 0u;
    f.cursor = currentCursor();
    // A count beyond the fixed array is cut to its size and a negative one becomes 0, so the loop
    // stays inside `faces_`.
    const int faces = std::clamp(data->getFaceRegionCount(), 0, int(faces_.size()));
    for (int i = 0; i < faces; ++i) {
        const MivoSDKFaceRegion r = data->getFaceRegion(i);
        faces_[std::size_t(i)] = {r.left, r.top, r.right, r.bottom};
    }
    f.faces = faces_.data();
    f.faceCount = faces;
    // A picture the port refuses leaves the size gauges and an armed loss as they were.
    if (port_->deliver(f) == media::VideoSourcePort::kMalformed)
        return;
    figures.setGauge(rt::Gauge::Width, w);
    figures.setGauge(rt::Gauge::Height, h);
    // The exchange lets either this frame or disarmExpectedLoss consume an armed loss, not both;
    // the main thread collects the result with takeLossRecovered.
    if (expectedLossActive_.exchange(false, std::memory_order_acq_rel))
        lossRecovered_.store(true, std::memory_order_release);
}

void StreamFrameReceiver::onShareCursorDataReceived(MivoSDKShareCursorData cursor)
{
    const auto settings = settings_.load();
    // Unlike hideShareCursor, this does not ask the port to wait out a frame: the callback already
    // runs on the delivery thread.
    const auto hide = [&] {
        if (!cursorVisible_.load(std::memory_order_relaxed))
            return;
        setCursor({}, kNever);
        port_->deliverCursor({});
    };
    if (!settings->shareMode || !settings->displayShareCursor) {
        hide();
        return;
    }
    // A pointer of another share is ignored, not hidden, so the shown share's pointer stays where
    // it is.
    if (settings->shareSourceID == 0 || settings->shareSourceID != cursor.sourceID)
        return;
    const int w = currentWidth(), h = currentHeight();
    if (w < 1 || h < 1 || cursor.x < 0 || cursor.y < 0 || cursor.x >= w || cursor.y >= h) {
        hide();
        return;
    }
    // The position is sent as a fraction of the frame, from 0 to below 1: x 480 at width 1920
    // gives 0.25.
    const media::ShareCursor c{float(cursor.x) / float(w), float(cursor.y) / float(h), true};
    setCursor(c, nowNs(*settings));
    port_->deliverCursor(c);
}

} // namespace mivo
