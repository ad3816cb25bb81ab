#pragma once
// Time for media threads: absolute deadlines on a monotonic clock, slept on
// the worker thread itself (no event loop involved).
//
// A lane or device thread keeps its start time t0 and asks `MediaCadence`
// when item n is due, then sleeps until that moment. Each deadline is
// computed from n alone, so no rounding error accumulates over hours.
// Tests use `ManualMediaClock`, whose time moves only when the test says so.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace mivo::rt {

using MediaDuration = std::chrono::nanoseconds;
using MediaTimePoint = std::chrono::steady_clock::time_point;

class MediaClock {
public:
    virtual ~MediaClock() = default;

    // Monotonic time. Any thread.
    virtual MediaTimePoint now() const = 0;

    // Blocks the calling thread until now() >= `due`. Returns true then, or
    // false as soon as `stop` is requested (the thread is being stopped).
    // A due time already past returns true at once.
    virtual bool sleepUntil(MediaTimePoint due, std::stop_token stop = {}) = 0;
};

// The real monotonic clock; sleeps the calling thread.
class SystemMediaClock final : public MediaClock {
public:
    MediaTimePoint now() const override { return std::chrono::steady_clock::now(); }

    bool sleepUntil(MediaTimePoint due, std::stop_token stop = {}) override
    {
        if (!stop.stop_possible()) {
            while (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
            return true;
        }
        // The callback takes the lock, so a stop requested between the check
        // below and the wait cannot be missed.
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mutex_);
            wake_.notify_all();
        });
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (std::chrono::steady_clock::now() >= due)
                return true;
            wake_.wait_until(lock, due);
        }
        return false;
    }

private:
    // Shared by every thread sleeping on this clock; a stop wakes them all
    // and each one checks its own token.
    std::mutex mutex_;
    std::condition_variable wake_;
};

// Test time: starts at `start` and moves only through `advance`/`setNow`,
// which wake every sleeper whose deadline has come.
class ManualMediaClock final : public MediaClock {
public:
    explicit ManualMediaClock(MediaTimePoint start = MediaTimePoint{} + std::chrono::hours(1)) : now_(start) {}

    MediaTimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleepUntil(MediaTimePoint due, std::stop_token stop = {}) override
    {
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        if (now_ >= due)
            return true;
        sleeping_.push_back(due);
        changed_.notify_all();
        changed_.wait(lock, [&] { return (now_ >= due && !held_) || stop.stop_requested(); });
        sleeping_.erase(std::find(sleeping_.begin(), sleeping_.end(), due));
        changed_.notify_all();
        return now_ >= due;
    }

    // Moves time forward (never back) and wakes the sleepers now due.
    void advance(MediaDuration d) { setNow(now() + std::max(d, MediaDuration::zero())); }
    void setNow(MediaTimePoint t)
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, t);
        changed_.notify_all();
    }

    // Keeps every sleeper asleep past its deadline, as a system that holds
    // threads off their processors does, until `release`.
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    // Threads blocked in sleepUntil on a deadline still ahead. A sleeper that
    // `advance` has released no longer counts, even before it runs again.
    std::size_t sleepers() const
    {
        std::lock_guard lock(mutex_);
        return waitingLocked();
    }

    // Blocks the test until `count` threads sleep on a deadline still ahead,
    // that is until the workers have done everything up to their next sleep.
    // `limit` (real time) only guards against a worker that never comes back.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return waitingLocked() >= count; });
    }

    // The earliest deadline a thread sleeps on, if any.
    bool nextDeadline(MediaTimePoint& out) const
    {
        std::lock_guard lock(mutex_);
        bool found = false;
        for (auto due : sleeping_) {
            if (due > now_ && (!found || due < out)) {
                out = due;
                found = true;
            }
        }
        return found;
    }

private:
    std::size_t waitingLocked() const
    {
        return std::size_t(std::count_if(sleeping_.begin(), sleeping_.end(), [&](MediaTimePoint due) { return due > now_; }));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    MediaTimePoint now_;
    bool held_ = false;
    std::vector<MediaTimePoint> sleeping_;
};

// Due times of a regular sequence: item n at t0 + n x period, the period an
// exact fraction of a second (1001/30000 s for 29.97 frames per second,
// 480/48000 s for 10 ms audio blocks). Computed in integers from n each time,
// so item n lands within a nanosecond of its true time however large n is.
class MediaCadence {
public:
    // `rateNum`/`rateDen` items per second: frames(30) or frames(30000, 1001).
    static MediaCadence frames(std::int64_t rateNum, std::int64_t rateDen = 1) { return MediaCadence(rateDen, rateNum); }
    // Blocks of `blockSamples` samples at `sampleRate` samples per second.
    static MediaCadence audioBlocks(std::int64_t blockSamples, std::int64_t sampleRate)
    {
        return MediaCadence(blockSamples, sampleRate);
    }

    // False when a rate or block size was zero or negative; such a cadence
    // answers 0 for every offset and -1 for every index.
    bool valid() const { return num_ > 0 && den_ > 0; }

    // Time from t0 to item n (n >= 0), rounded down to the nanosecond.
    MediaDuration offset(std::int64_t n) const
    {
        if (!valid() || n <= 0)
            return MediaDuration::zero();
        return MediaDuration(std::int64_t(Wide(n) * num_ * kNsPerSecond / den_));
    }

    MediaTimePoint due(MediaTimePoint t0, std::int64_t n) const { return t0 + offset(n); }

    // The last item due at or before `elapsed` after t0 (-1 before t0):
    // the item a late thread should be working on.
    std::int64_t indexAt(MediaDuration elapsed) const
    {
        if (!valid() || elapsed < MediaDuration::zero())
            return -1;
        // Largest n with floor(n * num * 1e9 / den) <= elapsed.
        const Wide step = Wide(num_) * kNsPerSecond;
        return std::int64_t(((Wide(elapsed.count()) + 1) * den_ - 1) / step);
    }

    std::int64_t periodNum() const { return num_; }
    std::int64_t periodDen() const { return den_; }

private:
    using Wide = __int128;
    static constexpr std::int64_t kNsPerSecond = 1'000'000'000;

    // Period = num / den seconds.
    MediaCadence(std::int64_t num, std::int64_t den) : num_(num), den_(den) {}

    std::int64_t num_;
    std::int64_t den_;
};

} // namespace mivo::rt
