#pragma once
// Counters and timings that media threads update on every frame or block and
// the main thread reads about once a second (status texts, OSC, performance
// monitoring). Relaxed atomics: each value is exact on its own, and a reader
// may see one counter a frame ahead of another.

#include "CacheLine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mivo::rt {

class RtCounter {
public:
    void add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    // For a counter only one thread writes at a time (the holder of an
    // exclusive flag): no locked instruction, readers still see whole values.
    void addExclusive(std::uint64_t n = 1)
    {
        value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    std::uint64_t load() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> value_{0};
};

// The last and the longest duration of a piece of work, and the running
// total and count of all of them (a reader's mean over an interval is the
// difference of two readings' totals over that of their counts).
class RtDurationStat {
public:
    void record(std::chrono::nanoseconds d)
    {
        const std::int64_t ns = d.count();
        last_.store(ns, std::memory_order_relaxed);
        total_.fetch_add(ns, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        std::int64_t seen = max_.load(std::memory_order_relaxed);
        while (ns > seen && !max_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
        }
    }
    std::chrono::nanoseconds last() const { return std::chrono::nanoseconds(last_.load(std::memory_order_relaxed)); }
    std::chrono::nanoseconds max() const { return std::chrono::nanoseconds(max_.load(std::memory_order_relaxed)); }
    std::chrono::nanoseconds total() const { return std::chrono::nanoseconds(total_.load(std::memory_order_relaxed)); }
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    // The longest since the previous call (a reader's per-interval peak).
    std::chrono::nanoseconds takeMax() { return std::chrono::nanoseconds(max_.exchange(0, std::memory_order_relaxed)); }

private:
    std::atomic<std::int64_t> last_{0};
    std::atomic<std::int64_t> max_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::uint64_t> count_{0};
};

// A value a media thread sets and the main thread reads (a size, a rate, a
// level): the last one written wins.
class RtGauge {
public:
    void set(std::int64_t v) { value_.store(v, std::memory_order_relaxed); }
    std::int64_t load() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> value_{0};
};

// Why a frame or an audio block was dropped.
enum class DropCause : std::size_t {
    QueueFull,     // a bounded ring or queue was full
    PoolExhausted, // no free pooled buffer
    Superseded,    // a newer one arrived before this one was used
    Late,          // its time had passed
    SinkBacklog,   // the sink (encoder, network, file) fell behind
    Count,
};

// Why a frame or a block was turned away before it was taken at all.
enum class RefuseCause : std::size_t {
    Malformed,  // a zero size, missing planes, a short buffer, a bad turn
    NotRunning, // the stage was stopped
    Busy,       // another thread was handing one over at that moment
    Oversize,   // larger than the buffers ready for it (made for the next ones)
    Count,
};

// Values of the moment, for status texts and meters. Rates and levels are
// kept in thousandths (frames per second × 1000, level 0..20 × 1000).
enum class Gauge : std::size_t {
    Width,
    Height,
    RateMilli,    // frames (or blocks) per second × 1000, as the stage measures it
    LatencyMicros,
    LevelLeftMilli,  // RMS level on the meters' 0..20 scale × 1000
    LevelRightMilli,
    InLoss,       // 1 while a video stage shows its loss picture
    PeakLeftMilli,   // peak level on the meters' 0..20 scale × 1000
    PeakRightMilli,
    SentRateMilli,   // what the stage handed on per second × 1000
    LastAudioMicros, // when audio last came through (media clock, microseconds; 0 never)
    Count,
};

// The usual set for one media stage: written by its threads, read by the main thread.
struct alignas(kCacheLine) MediaStats {
    RtCounter in;
    RtCounter out;
    std::array<RtCounter, std::size_t(DropCause::Count)> drops;
    RtDurationStat processing;
    std::array<RtCounter, std::size_t(RefuseCause::Count)> refusals;
    std::array<RtGauge, std::size_t(Gauge::Count)> gauges;

    void drop(DropCause cause, std::uint64_t n = 1) { drops[std::size_t(cause)].add(n); }
    std::uint64_t dropped(DropCause cause) const { return drops[std::size_t(cause)].load(); }
    void refuse(RefuseCause cause, std::uint64_t n = 1) { refusals[std::size_t(cause)].add(n); }
    std::uint64_t refused(RefuseCause cause) const { return refusals[std::size_t(cause)].load(); }
    void setGauge(Gauge g, std::int64_t v) { gauges[std::size_t(g)].set(v); }
    std::int64_t gauge(Gauge g) const { return gauges[std::size_t(g)].load(); }
    std::uint64_t droppedTotal() const
    {
        std::uint64_t total = 0;
        for (const auto& c : drops)
            total += c.load();
        return total;
    }
};

} // namespace mivo::rt
