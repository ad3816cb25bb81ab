#pragma once
// Where an output lane's ticks fall against its source's arrivals.
//
// A source that sends at the lane's own rate on a clock of its own lands
// its frames at a steady phase of the lane's cadence. When that phase is
// close to the tick, the scheduling jitter of either thread puts one frame
// just after the tick it was meant for and the next one before the
// following tick: one tick shows its frame again and one frame is lost. So
// the lane measures how long before each tick's due time its frame came
// and, once the frames of a window come more than an eighth of a frame
// off the middle between two ticks, moves its ticks to half a frame after
// the arrivals, as a frame synchroniser does. A frame then waits about
// half a frame, which is what a frame waits on average at a random phase,
// and either thread may be held off its processor for three eighths of a
// frame or more (a busy or virtual machine does that now and then)
// without the frame missing its tick or the lane missing the frame.
//
// The move is the shorter way round (at most half a frame: nothing is
// shown twice and nothing lost by it) while the ticks stay within half a
// frame of the lane's own cadence; past that they go the long way back,
// which shows a frame twice (a slower source) or drops one (a faster one),
// so that the lane keeps its own rate.
//
// Only a source at the lane's rate is followed: a window with more or
// fewer frames than ticks (60 into 30, 25 into 30) or with arrivals spread
// over more than half a frame moves nothing. A frame lost because the
// arrivals straddle the ticks moves them at once, without the window.

#include "core/rt/MediaClock.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace mivo {

class MISOLibLanePhase {
public:
    static constexpr int kWindowTicks = 8;

    explicit MISOLibLanePhase(rt::MediaDuration period = std::chrono::nanoseconds(33'333'333)) : period_(period) {}

    void setPeriod(rt::MediaDuration period)
    {
        period_ = std::max(period, rt::MediaDuration(1));
        reset();
    }
    void reset()
    {
        offset_ = {};
        moves_ = 0;
        lastArrivals_ = arrivalsBefore_ = 0;
        restartWindow();
    }

    rt::MediaDuration period() const { return period_; }
    // How far the ticks are from the lane's own cadence, within half a frame.
    rt::MediaDuration offset() const { return offset_; }
    // Moves made since the reset.
    std::uint64_t moves() const { return moves_; }

    // One tick. `arrivals`: frames that came since the last tick (the newest
    // was taken, the others were superseded); `waited`: how long before the
    // tick's due time the taken one came (negative: after it), read only
    // when `arrivals` > 0. Returns how far to move the next ticks (later
    // when positive); the offset has taken it already.
    rt::MediaDuration tick(std::uint64_t arrivals, rt::MediaDuration waited)
    {
        const std::int64_t t = period_.count();
        // A tick with frames, one without and then one with two: a frame
        // came just after its tick and the next before the following one
        // (a source only starting or pausing does not count). When the taken
        // frame also came close to its tick, the arrivals straddle the
        // ticks: each such crossing loses a frame, and the crossings keep
        // the windows below from ever counting as steady. So the first one
        // moves the ticks at once. (A late frame at a good phase also
        // leaves a tick empty, but the next one comes well before its tick:
        // nothing moves then.)
        const bool crossed = arrivalsBefore_ > 0 && lastArrivals_ == 0 && arrivals == 2;
        arrivalsBefore_ = std::exchange(lastArrivals_, arrivals);
        if (crossed) {
            const std::int64_t w = wrap(waited.count());
            if (w < t * 3 / 8 || w > t - t * 3 / 8) {
                restartWindow();
                return moveTo(w);
            }
        }
        ++ticks_;
        arrivals_ += arrivals;
        if (arrivals > 0) {
            const std::int64_t w = wrap(waited.count());
            if (samples_ == 0) {
                reference_ = w;
            } else {
                const std::int64_t d = wrapHalf(w - reference_);
                sum_ += d;
                low_ = std::min(low_, d);
                high_ = std::max(high_, d);
            }
            ++samples_;
        }
        if (ticks_ < kWindowTicks)
            return {};
        const bool steady = arrivals_ >= std::uint64_t(kWindowTicks - 1) && arrivals_ <= std::uint64_t(kWindowTicks + 1) &&
                            samples_ >= kWindowTicks - 1 && high_ - low_ < period_.count() / 2;
        const std::int64_t mean = wrap(reference_ + sum_ / std::max(samples_, 1));
        restartWindow();
        if (!steady || (mean >= t * 3 / 8 && mean <= t - t * 3 / 8))
            return {};
        return moveTo(mean);
    }

private:
    // Half a frame after arrivals that come `waited` before the ticks, the
    // offset kept within half a frame.
    rt::MediaDuration moveTo(std::int64_t waited)
    {
        const std::int64_t was = offset_.count();
        const std::int64_t now = wrapHalf(was + period_.count() / 2 - waited);
        offset_ = rt::MediaDuration(now);
        ++moves_;
        return rt::MediaDuration(now - was);
    }
    void restartWindow()
    {
        ticks_ = 0;
        samples_ = 0;
        arrivals_ = 0;
        reference_ = sum_ = low_ = high_ = 0;
    }
    // Into [0, period).
    std::int64_t wrap(std::int64_t v) const
    {
        const std::int64_t t = period_.count();
        return ((v % t) + t) % t;
    }
    // Into [-period/2, period/2).
    std::int64_t wrapHalf(std::int64_t v) const
    {
        const std::int64_t t = period_.count();
        return wrap(v + t / 2) - t / 2;
    }

    rt::MediaDuration period_;
    rt::MediaDuration offset_{};
    std::uint64_t moves_ = 0;
    std::uint64_t lastArrivals_ = 0, arrivalsBefore_ = 0;
    int ticks_ = 0;
    int samples_ = 0;
    std::uint64_t arrivals_ = 0;
    std::int64_t reference_ = 0, sum_ = 0, low_ = 0, high_ = 0;
};

} // namespace mivo
