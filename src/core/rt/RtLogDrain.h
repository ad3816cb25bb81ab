#pragma once
// Moves media threads' log records into the program's log, on the main thread.

#include "core/Clock.h"
#include "core/rt/RtLog.h"

#include <cstdint>
#include <optional>

namespace mivo::rt {

// Drains `log` into MOSCLogging every `interval` on the clock's timer, and
// writes one line for records lost to a full ring (at most one such line a
// second). Create and destroy it on the main thread; `log` must outlive it.
class RtLogDrain {
public:
    static constexpr Duration kDefaultInterval = std::chrono::milliseconds(250);
    static constexpr Duration kDroppedLineGap = std::chrono::seconds(1);

    explicit RtLogDrain(RtLog& log, Duration interval = kDefaultInterval);
    // Stops the timer and drains what is left, lost records included.
    ~RtLogDrain();
    RtLogDrain(const RtLogDrain&) = delete;
    RtLogDrain& operator=(const RtLogDrain&) = delete;

    // Drains now (main thread).
    void drainNow() { drain(false); }

private:
    void drain(bool final);

    RtLog& log_;
    Timer timer_;
    std::uint64_t droppedReported_ = 0;
    std::optional<TimePoint> lastDroppedLine_;
};

} // namespace mivo::rt
