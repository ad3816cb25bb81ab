#pragma once
// What the media buffers of the process hold, by use, in bytes.
//
// Buffers are counted where they are made and freed (the main thread, a
// service step, an encoder's own thread when it remakes its frames): the
// tally is a handful of relaxed atomics, read by the figures once a second
// and by the memory log line. A buffer made ready for use (its pages
// written when it is made) counts at its whole size: the figure says what
// the outputs hold for their formats, which is what decides how many of
// them a machine carries. Room that is made but left unwritten until it is
// needed (a pool's buffers for the pictures holders keep, an encoder's
// frames for pictures it cannot hold) takes none of the machine's memory
// and counts from its first use, once, on whichever thread uses it. Each
// byte counts once: a holder that keeps a pooled picture by its handle adds
// nothing to the pool's figure.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace mivo::rt {

enum class MemoryUse : std::size_t {
    FramePools,    // the lanes' and the core's pooled frames
    Pictures,      // the stages' own pictures, previews, taps, loss pictures
    EncoderQueues, // frames waiting for an encoder (network streams, recordings)
    Count,
};

class MediaMemory {
public:
    // `bytes` may be negative (a buffer freed).
    static void add(MemoryUse use, std::int64_t bytes) noexcept
    {
        tally()[std::size_t(use)].fetch_add(bytes, std::memory_order_relaxed);
    }
    static std::int64_t bytes(MemoryUse use) noexcept
    {
        return tally()[std::size_t(use)].load(std::memory_order_relaxed);
    }
    static std::int64_t total() noexcept
    {
        std::int64_t sum = 0;
        for (const auto& t : tally())
            sum += t.load(std::memory_order_relaxed);
        return sum;
    }

private:
    using Tally = std::array<std::atomic<std::int64_t>, std::size_t(MemoryUse::Count)>;
    static Tally& tally() noexcept
    {
        static Tally t{};
        return t;
    }
};

// One buffer's share of the tally: set to the buffer's size when it is
// made, moved with the buffer that owns it, taken back when it goes.
class CountedBytes {
public:
    explicit CountedBytes(MemoryUse use) noexcept : use_(use) {}
    ~CountedBytes() { set(0); }
    CountedBytes(const CountedBytes&) = delete;
    CountedBytes& operator=(const CountedBytes&) = delete;
    CountedBytes(CountedBytes&& other) noexcept : use_(other.use_), bytes_(std::exchange(other.bytes_, 0)) {}
    CountedBytes& operator=(CountedBytes&& other) noexcept
    {
        if (this != &other) {
            set(0);
            use_ = other.use_;
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }

    // The buffer now holds `bytes`.
    void set(std::int64_t bytes) noexcept
    {
        if (bytes != bytes_)
            MediaMemory::add(use_, bytes - bytes_);
        bytes_ = bytes;
    }
    std::int64_t bytes() const noexcept { return bytes_; }

private:
    MemoryUse use_;
    std::int64_t bytes_ = 0;
};

// The share of a buffer that is made before it is needed and may never be
// written: nothing until it is first written, then its whole size.
// `made` on the thread that makes the buffer; `written` on the one thread
// that writes it (a lane), without a lock, after the buffer reached it.
class CountedOnWrite {
public:
    explicit CountedOnWrite(MemoryUse use) noexcept : use_(use) {}
    ~CountedOnWrite() { made(0); }
    CountedOnWrite(const CountedOnWrite&) = delete;
    CountedOnWrite& operator=(const CountedOnWrite&) = delete;

    // The buffer is (re)made with room for `bytes`, none of it written yet.
    void made(std::int64_t bytes) noexcept
    {
        MediaMemory::add(use_, -counted_.exchange(0, std::memory_order_relaxed));
        size_.store(bytes, std::memory_order_relaxed);
    }
    // The buffer was written: it counts from the first time.
    void written() noexcept
    {
        if (counted_.load(std::memory_order_relaxed) != 0)
            return;
        const std::int64_t bytes = size_.load(std::memory_order_relaxed);
        counted_.store(bytes, std::memory_order_relaxed);
        MediaMemory::add(use_, bytes);
    }
    std::int64_t bytes() const noexcept { return counted_.load(std::memory_order_relaxed); }

private:
    const MemoryUse use_;
    std::atomic<std::int64_t> size_{0};
    std::atomic<std::int64_t> counted_{0};
};

} // namespace mivo::rt
