#include "misolib/OutputSink.h"

#include <cmath>

namespace mivo {

media::Delivery MISOLibDestinationSink::consumeVideo(const media::VideoFrame& frame,
                                                     const media::VideoRouteSettings&) noexcept
{
    const bool loss = frame.flags & media::FrameInLoss;
    const SinkFrame f{frame.picture, frame.buffer, frame.at, frame.index, loss,
                      bool(frame.flags & media::FrameTransparent)};
    switch (sink_->deliver(f)) {
    case SinkResult::Taken:
        if (loss)
            lossTaken_.fetch_add(1, std::memory_order_relaxed);
        stats().out.add();
        return media::Delivery::Taken;
    case SinkResult::Backlog:
        return media::Delivery::SinkBacklog;
    case SinkResult::NotReady:
        break;
    }
    return media::Delivery::NotRunning;
}

bool StandInSink::start(const SinkFormat& format, QString* error)
{
    if (!format.clock || !(format.framerate > 0) || !std::isfinite(format.framerate)) {
        if (error)
            *error = QStringLiteral("no frame rate to play out at");
        return false;
    }
    clock_ = format.clock;
    period_ = std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(1.0 / format.framerate));
    started_ = false;
    running_.store(true, std::memory_order_release);
    return true;
}

void StandInSink::stop() { running_.store(false, std::memory_order_release); }

SinkResult StandInSink::deliver(const SinkFrame&)
{
    if (!running())
        return SinkResult::NotReady;
    const rt::MediaTimePoint now = clock_->now();
    if (!started_) {
        started_ = true;
        nextSlot_ = now;
    }
    // Slots that passed without a picture were filled with the last one.
    if (now >= nextSlot_ + period_) {
        const auto missed = (now - nextSlot_) / period_;
        repeated_.fetch_add(std::uint64_t(missed), std::memory_order_relaxed);
        late_.fetch_add(1, std::memory_order_relaxed);
        nextSlot_ += missed * period_;
    }
    nextSlot_ += period_;
    shown_.fetch_add(1, std::memory_order_relaxed);
    return SinkResult::Taken;
}

} // namespace mivo
