/*
 * Each drain empties the queue into the handler, then compares the queue's running drop total with
 * the total last told. A difference is logged at once, or held back by a timer until a second has
 * passed since the last line. The destructor takes the same path, but without the wait.
 */
#include "core/MediaEventDrain.h"

#include "core/Logging.h"

namespace mivo {

MediaEventDrain::MediaEventDrain(Handler handler, QString name)
    : handler_(std::move(handler)), name_(std::move(name)), wake_([this] { drainNow(); }),
      queue_(std::make_shared<media::MediaEventQueue>(static_cast<media::MediaEventWake*>(this)))
{
}

MediaEventDrain::~MediaEventDrain()
{
    dropsLater_.stop();
    drainNow();
    reportDrops(true);
}

std::size_t MediaEventDrain::drainNow()
{
    const std::size_t n = queue_->drain([this](const media::MediaEvent& e) {
        ++delivered_;
        if (handler_)
            handler_(e);
    });
    // More came than one turn takes: the rest in the next turn.
    if (n == media::MediaEventQueue::kCapacity)
        wake_.poke();
    reportDrops(false);
    return n;
}

void MediaEventDrain::reportDrops(bool final)
{
    const std::uint64_t dropped = queue_->dropped();
    if (dropped == droppedReported_)
        return;
    const TimePoint now = Clock::shared().now();
    if (!final && lastDroppedLine_ && now - *lastDroppedLine_ < kDroppedLineGap) {
        // A line told 300 ms ago sets the timer for the 700 ms left; further drops join that same
        // line.
        if (!dropsLater_.isActive())
            dropsLater_.start(kDroppedLineGap - (now - *lastDroppedLine_), false, [this] { reportDrops(false); });
        return;
    }
    logMessage(2, QStringLiteral("%1: media events dropped (queue full): %2").arg(name_, QString::number(dropped - droppedReported_)));
    droppedReported_ = dropped;
    lastDroppedLine_ = now;
}

} // namespace mivo
