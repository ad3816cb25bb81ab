#include "streams/StreamFrameReceiver.h"

#include "misolib/Frame.h"

#include <cmath>
#include <limits>

namespace mivo {

StreamFrameReceiver::StreamFrameReceiver(media::MediaCore& core, const QString& name)
    : core_(core), port_(core.addVideoSource({"participant-video", media::Medium::Video, media::Role::Source,
                                             name.toStdString()})),
      route_(std::make_shared<const StreamFrameRoute>())
{
}

// The renderer has let go of the receiver by now (its delegate is cleared
// or it is destroyed): no delivery runs, and the core forgets the source.
StreamFrameReceiver::~StreamFrameReceiver() { core_.remove(port_->id()); }

void StreamFrameReceiver::rename(const QString& name) { core_.rename(port_->id(), name.toStdString()); }

std::int64_t StreamFrameReceiver::nowNs(const StreamFrameRoute& route)
{
    const TimePoint t = route.clock ? route.clock->now() : Clock::currentTime();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void StreamFrameReceiver::publish(StreamFrameRoute route)
{
    if (!route.clock)
        route.clock = Clock::sharedPtr();
    route_.publish(std::make_shared<const StreamFrameRoute>(std::move(route)));
}

void StreamFrameReceiver::resetForSubscription()
{
    width_.store(0, std::memory_order_relaxed);
    height_.store(0, std::memory_order_relaxed);
    hideShareCursor();
}

void StreamFrameReceiver::resetForTeardown()
{
    fps_.store(0.0f, std::memory_order_relaxed);
    hideShareCursor();
}

void StreamFrameReceiver::hideShareCursor()
{
    cursorUpdatedNs_.store(kNever, std::memory_order_relaxed);
    if (auto r = route_.load(); r && r->output)
        r->output->setShareCursorVisible(false);
}

void StreamFrameReceiver::onSubscribedUserDataOn() { dataOn_.store(true, std::memory_order_release); }

void StreamFrameReceiver::onSubscribedUserDataOff()
{
    width_.store(0, std::memory_order_relaxed);
    height_.store(0, std::memory_order_relaxed);
    fps_.store(0.0f, std::memory_order_relaxed);
    for (const auto g : {rt::Gauge::Width, rt::Gauge::Height, rt::Gauge::RateMilli})
        port_->stats().setGauge(g, 0);
}

void StreamFrameReceiver::onRawDataReceived(MivoSDKYUVRawDataI420* data)
{
    if (!data || data->getBufferLen() == 0 || data->getStreamWidth() == 0 || data->getStreamHeight() == 0)
        return;
    constexpr std::uint32_t kIntMax = std::uint32_t(std::numeric_limits<std::int32_t>::max());
    const std::uint32_t w = data->getStreamWidth(), h = data->getStreamHeight();
    if (w > kIntMax || h > kIntMax || data->getBufferLen() > kIntMax || data->getRotation() > kIntMax ||
        !data->getYBuffer() || !data->getUBuffer() || !data->getVBuffer()) {
        droppedMalformed_.add();
        return;
    }
    // The output reads w*h + 2*ceil(w/2)*ceil(h/2) bytes from the planes: a
    // shorter buffer would send it past the sender's memory.
    const std::uint64_t need = packedI420Size(w, h);
    if (need == 0) { // larger than any output takes
        droppedMalformed_.add();
        return;
    }
    if (data->getBufferLen() < need) {
        droppedShort_.add();
        return;
    }

    if (expectedLossActive_.exchange(false, std::memory_order_acq_rel))
        lossRecovered_.store(true, std::memory_order_release);

    const auto route = route_.load();
    // The rate of the last interval; the first frame has none to measure.
    const std::int64_t now = nowNs(*route);
    const std::int64_t last = lastFrameNs_.exchange(now, std::memory_order_relaxed);
    if (last != kNever) {
        const double seconds = std::fabs(double(now - last)) / 1e9;
        fps_.store(seconds > 0 ? float(1.0 / seconds) : 0.0f, std::memory_order_relaxed);
    }
    width_.store(int(w), std::memory_order_relaxed);
    height_.store(int(h), std::memory_order_relaxed);
    // The same figures in the source's block of the media core's registry.
    rt::MediaStats& figures = port_->stats();
    figures.setGauge(rt::Gauge::Width, w);
    figures.setGauge(rt::Gauge::Height, h);
    figures.setGauge(rt::Gauge::RateMilli, std::llround(double(fps_.load(std::memory_order_relaxed)) * 1000.0));

    if (!route->output)
        return;
    MISOLibStreamOutput& out = *route->output;
    hideShareCursorIfStale(out, now);
    if (route->autoCrop)
        route->autoCrop->ingest(*data, route->autoCropFeed, out);
    out.setDisableFrameLossCount(route->shareMode);
    // To every sink routed from this source (the output's lane first of all).
    media::VideoFrame f;
    f.picture = I420View::packed(data->getYBuffer(), data->getUBuffer(), data->getVBuffer(), int(w), int(h));
    f.rotation = int(data->getRotation());
    f.timestamp = std::int64_t(data->getTimeStamp());
    f.at = TimePoint(std::chrono::nanoseconds(now));
    port_->deliver(f);
    handedOver_.add();
}

void StreamFrameReceiver::hideShareCursorIfStale(MISOLibStreamOutput& output, std::int64_t now)
{
    if (!output.shareCursorVisible())
        return;
    const std::int64_t at = cursorUpdatedNs_.load(std::memory_order_relaxed);
    if (at == kNever || now - at <= std::chrono::nanoseconds(kShareCursorStaleAfter).count())
        return;
    cursorUpdatedNs_.store(kNever, std::memory_order_relaxed);
    output.setShareCursorVisible(false);
}

void StreamFrameReceiver::onShareCursorDataReceived(MivoSDKShareCursorData cursor)
{
    const auto route = route_.load();
    if (!route->output)
        return;
    MISOLibStreamOutput& out = *route->output;
    const auto hide = [&] {
        cursorUpdatedNs_.store(kNever, std::memory_order_relaxed);
        out.setShareCursorVisible(false);
    };
    if (!route->shareMode || !route->displayShareCursor) {
        hide();
        return;
    }
    if (route->shareSourceID == 0 || route->shareSourceID != cursor.sourceID)
        return;
    const int w = currentWidth(), h = currentHeight();
    if (w < 1 || h < 1 || cursor.x < 0 || cursor.y < 0 || cursor.x >= w || cursor.y >= h) {
        hide();
        return;
    }
    cursorUpdatedNs_.store(nowNs(*route), std::memory_order_relaxed);
    out.setShareCursorX(float(cursor.x) / float(w));
    out.setShareCursorY(float(cursor.y) / float(h));
    out.setShareCursorVisible(true);
}

} // namespace mivo
