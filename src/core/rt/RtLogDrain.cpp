/*
 * Each timer turn moves waiting records into the program's log, then compares the ring's running
 * drop count with the count already reported and logs the difference.
 */
#include "RtLogDrain.h"

#include "core/Logging.h"

namespace mivo::rt {

RtLogDrain::RtLogDrain(RtLog& log, Duration interval) : log_(log)
{
    timer_.start(interval, true, [this]() { drain(false); });
}

RtLogDrain::~RtLogDrain()
{
    timer_.stop();
    // Passing true skips the gap between loss lines, because no later turn could report these
    // losses.
    drain(true);
}

void RtLogDrain::drain(bool final)
{
    auto& logging = MOSCLogging::sharedManager();
    // One ring's worth at most per turn, so a flood cannot hold the main thread.
    log_.drain([&](const RtLogRecord& r) { logging.logMessageWithLevel(r.level, QString::fromUtf8(r.text)); },
               log_.capacity());

    const std::uint64_t dropped = log_.dropped();
    if (dropped == droppedReported_)
        return;
    const TimePoint now = Clock::shared().now();
    // Returning here leaves droppedReported_ unchanged, so held-back losses add up: with 5
    // reported and 12 dropped, a later turn logs 7.
    if (!final && lastDroppedLine_ && now - *lastDroppedLine_ < kDroppedLineGap)
        return;
    logging.logMessageWithLevel(MISOLibLogLevelWarning,
                                QStringLiteral("Real-time log: lines dropped (ring full): %1").arg(dropped - droppedReported_));
    droppedReported_ = dropped;
    lastDroppedLine_ = now;
}

} // namespace mivo::rt
