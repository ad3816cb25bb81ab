#pragma once
// Preallocated I420 picture buffers for one output.
//
// The main thread sizes the pool (`resize`) when the output's resolution
// changes; the frame thread takes a buffer with `acquire()`, copies a picture
// into it and passes the `FrameRef` on (through rings, to a lane, to a sink).
// A holder that keeps the picture past its turn (an encoder's queue) takes a
// handle of its own with `share()`; the picture is only read from then on.
// Whoever drops the last handle returns the buffer, from any thread, without
// a lock and without allocating. When every buffer is out, `acquire()`
// returns an empty handle and counts the miss: the frame is dropped, never
// waited for.
//
// Buffers of one size form a generation that the handles share. Resizing
// installs a new generation; the old one is retired and freed by the main
// thread (`reclaim`, or the next `resize`) once its last handle is back, so a
// frame in flight keeps its buffer and no buffer of the old size is ever
// handed out again. Only if the pool itself is destroyed with frames still
// out does the last of those handles free the old generation.

#include "CacheLine.h"
#include "MediaMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace mivo::rt {

// Size of an I420 picture. Chroma planes are half size, rounded up, so odd
// widths and heights keep their last column and row.
struct FrameGeometry {
    int width = 0;
    int height = 0;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

// Largest edge a pool accepts: well past any output, small enough that a
// buffer's size cannot overflow.
inline constexpr int kMaxFrameEdge = 16384;

namespace detail {

// One allocation holding `count` pictures of one size, plus the free list.
class FrameGeneration {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kUnused = kNone; // a buffer's handles before its first acquire
    static constexpr std::size_t kAlign = kCacheLine;

    static std::size_t roundUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

    // Main thread. The first `touched` buffers are made black (their pages
    // taken now, not on the frame thread) and counted; the rest take no room
    // in the machine's memory until first written, and count from their
    // first acquire. Null when the memory cannot be had.
    static FrameGeneration* create(FrameGeometry g, std::uint32_t count, std::uint32_t touched, MemoryUse use)
    {
        auto* gen = new (std::nothrow) FrameGeneration(g, count, touched, use);
        if (!gen)
            return nullptr;
        if (!gen->base_ || !gen->next_ || !gen->holds_) {
            delete gen;
            return nullptr;
        }
        return gen;
    }

    FrameGeneration(const FrameGeneration&) = delete;
    FrameGeneration& operator=(const FrameGeneration&) = delete;

    ~FrameGeneration()
    {
        MediaMemory::add(use_, -std::int64_t(frameBytes_) * firstUses_.load(std::memory_order_relaxed));
        if (base_)
            ::operator delete(base_, std::align_val_t(kAlign));
    }

    // Lock-free stack of free slot indices. The head carries a tag that
    // changes on every push and pop, so a slot that left and came back while
    // another thread was between its load and its exchange fails that
    // exchange instead of corrupting the list.
    bool pop(std::uint32_t& index)
    {
        std::uint64_t head = free_.load(std::memory_order_acquire);
        for (;;) {
            const auto top = std::uint32_t(head);
            if (top == kNone)
                return false;
            const std::uint32_t below = next_[top].load(std::memory_order_relaxed);
            const std::uint64_t replaced = (((head >> 32) + 1) << 32) | below;
            if (free_.compare_exchange_weak(head, replaced, std::memory_order_acq_rel, std::memory_order_acquire)) {
                index = top;
                return true;
            }
        }
    }

    void push(std::uint32_t index)
    {
        std::uint64_t head = free_.load(std::memory_order_relaxed);
        std::uint64_t replaced;
        do {
            next_[index].store(std::uint32_t(head), std::memory_order_relaxed);
            replaced = (((head >> 32) + 1) << 32) | index;
        } while (!free_.compare_exchange_weak(head, replaced, std::memory_order_release, std::memory_order_relaxed));
    }

    // Handles of one buffer: the first set by the acquire, one more per share;
    // `drop` is true for the last, which returns the buffer. A buffer left
    // untouched when the generation was made counts from its first acquire
    // (the frame thread writes it at once).
    void holdFirst(std::uint32_t index)
    {
        if (holds_[index].exchange(1, std::memory_order_relaxed) == kUnused) {
            firstUses_.fetch_add(1, std::memory_order_relaxed);
            MediaMemory::add(use_, std::int64_t(frameBytes_));
        }
    }
    void holdAgain(std::uint32_t index) { holds_[index].fetch_add(1, std::memory_order_relaxed); }
    bool drop(std::uint32_t index) { return holds_[index].fetch_sub(1, std::memory_order_acq_rel) == 1; }

    void ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Frees the generation when this was the last reference.
    void unref()
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Only the caller's reference is left. Read after every acquire that
    // could still be taking a buffer from this generation has finished.
    bool soleOwner() const { return refs_.load(std::memory_order_acquire) == 1; }

    const FrameGeometry& geometry() const { return geometry_; }
    int strideY() const { return strideY_; }
    int strideUV() const { return strideUV_; }
    std::uint32_t count() const { return count_; }
    std::uint8_t* plane(std::uint32_t index, int p) const
    {
        std::uint8_t* frame = base_ + std::size_t(index) * frameBytes_;
        return p == 0 ? frame : frame + (p == 1 ? offsetU_ : offsetV_);
    }

private:
    FrameGeneration(FrameGeometry g, std::uint32_t count, std::uint32_t touched, MemoryUse use)
        : geometry_(g), count_(count), use_(use), counted_(use)
    {
        strideY_ = int(roundUp(std::size_t(g.width)));
        strideUV_ = int(roundUp(std::size_t(g.chromaWidth())));
        const std::size_t ySize = roundUp(std::size_t(strideY_) * std::size_t(g.height));
        const std::size_t uvSize = roundUp(std::size_t(strideUV_) * std::size_t(g.chromaHeight()));
        offsetU_ = ySize;
        offsetV_ = ySize + uvSize;
        frameBytes_ = ySize + 2 * uvSize;
        base_ = static_cast<std::uint8_t*>(
            ::operator new(frameBytes_ * count, std::align_val_t(kAlign), std::nothrow));
        next_.reset(new (std::nothrow) std::atomic<std::uint32_t>[count]);
        holds_.reset(new (std::nothrow) std::atomic<std::uint32_t>[count]);
        if (!base_ || !next_ || !holds_)
            return;
        touched = std::min(count, touched);
        counted_.set(std::int64_t(frameBytes_ * touched));
        // Black, and every page touched now rather than on the frame thread.
        for (std::uint32_t i = 0; i < count; ++i) {
            holds_[i].store(i < touched ? 0 : kUnused, std::memory_order_relaxed);
            if (i < touched) {
                std::memset(plane(i, 0), 16, ySize);
                std::memset(plane(i, 1), 128, 2 * uvSize);
            }
        }
        // Slot 0 on top: the list hands out buffers in index order at first,
        // and as a stack afterwards, so that the untouched ones at the
        // bottom are written only when that many are out at once.
        std::uint32_t below = kNone;
        for (std::uint32_t i = count; i-- > 0;) {
            next_[i].store(below, std::memory_order_relaxed);
            below = i;
        }
        free_.store(below, std::memory_order_release);
    }

    FrameGeometry geometry_;
    std::uint32_t count_;
    int strideY_ = 0;
    int strideUV_ = 0;
    std::size_t offsetU_ = 0;
    std::size_t offsetV_ = 0;
    std::size_t frameBytes_ = 0;
    std::uint8_t* base_ = nullptr;
    std::unique_ptr<std::atomic<std::uint32_t>[]> next_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> holds_;
    const MemoryUse use_;
    CountedBytes counted_; // the buffers touched when made
    std::atomic<std::uint32_t> firstUses_{0}; // untouched buffers acquired since, each counted then
    // The pool's reference (while it keeps the generation) plus one per
    // buffer out.
    alignas(kCacheLine) std::atomic<int> refs_{1};
    alignas(kCacheLine) std::atomic<std::uint64_t> free_{kNone};
};

} // namespace detail

// A handle of a pooled picture. Dropping the last handle of a buffer (or
// `reset`) returns the buffer to its pool, from any thread.
class FrameRef {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    FrameRef() = default;
    FrameRef(FrameRef&& other) noexcept
        : gen_(std::exchange(other.gen_, nullptr)), index_(other.index_), timestamp_(other.timestamp_)
    {
    }
    FrameRef& operator=(FrameRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            gen_ = std::exchange(other.gen_, nullptr);
            index_ = other.index_;
            timestamp_ = other.timestamp_;
        }
        return *this;
    }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    ~FrameRef() { reset(); }

    void reset() noexcept
    {
        if (auto* gen = std::exchange(gen_, nullptr)) {
            if (gen->drop(index_))
                gen->push(index_);
            gen->unref();
        }
    }

    // Another handle of the same picture (empty for an empty handle): the
    // buffer goes back once both are dropped. Any thread; no allocation.
    // Nobody writes a picture that has been shared.
    FrameRef share() const noexcept
    {
        if (!gen_)
            return {};
        gen_->holdAgain(index_);
        gen_->ref();
        FrameRef other(gen_, index_);
        other.timestamp_ = timestamp_;
        return other;
    }

    explicit operator bool() const { return gen_ != nullptr; }

    // Picture layout; all zero on an empty handle.
    FrameGeometry geometry() const { return gen_ ? gen_->geometry() : FrameGeometry{}; }
    int width() const { return geometry().width; }
    int height() const { return geometry().height; }
    int chromaWidth() const { return geometry().chromaWidth(); }
    int chromaHeight() const { return geometry().chromaHeight(); }
    int strideY() const { return gen_ ? gen_->strideY() : 0; }
    int strideU() const { return gen_ ? gen_->strideUV() : 0; }
    int strideV() const { return strideU(); }

    std::uint8_t* dataY() const { return gen_ ? gen_->plane(index_, 0) : nullptr; }
    std::uint8_t* dataU() const { return gen_ ? gen_->plane(index_, 1) : nullptr; }
    std::uint8_t* dataV() const { return gen_ ? gen_->plane(index_, 2) : nullptr; }

    // Which buffer of which allocation the picture lies in: while a handle
    // lives, no other live handle has the same pair unless it was shared.
    const void* allocation() const { return gen_; }
    std::uint32_t slot() const { return index_; }

    // When the picture was taken (the producer's clock); travels with the handle.
    TimePoint timestamp() const { return timestamp_; }
    void setTimestamp(TimePoint t) { timestamp_ = t; }

private:
    friend class FramePool;
    FrameRef(detail::FrameGeneration* gen, std::uint32_t index) : gen_(gen), index_(index) {}

    detail::FrameGeneration* gen_ = nullptr;
    std::uint32_t index_ = 0;
    TimePoint timestamp_{};
};

class FramePool {
public:
    static constexpr std::uint32_t kDefaultBuffers = 6;

    // No buffers until the first `resize`. Only the first `touched` buffers
    // (all `buffers` by default) are written when a size is given; the rest,
    // and those beyond `buffers` (`setBufferCount`: room for frames that
    // holders keep), are neither touched nor counted in the media figures
    // before they are first needed. `use`: what the media figures count the
    // buffers as.
    explicit FramePool(std::uint32_t buffers = kDefaultBuffers, MemoryUse use = MemoryUse::FramePools,
                       std::uint32_t touched = ~std::uint32_t(0))
        : buffers_(std::max<std::uint32_t>(1, buffers)), touched_(std::min(buffers_, touched)), use_(use)
    {
    }
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Main thread, after the last `acquire` on any thread has returned.
    ~FramePool()
    {
        if (auto* gen = current_.exchange(nullptr, std::memory_order_seq_cst))
            gen->unref();
        for (auto* gen : retired_)
            gen->unref();
    }

    // ---- main thread ----

    // Gives the pool buffers of `g` (0 x 0 takes every buffer away).
    // False, with the pool unchanged, for a size outside 1..kMaxFrameEdge or
    // when the memory cannot be had. The same size again changes nothing.
    bool resize(FrameGeometry g)
    {
        const bool none = g.width == 0 && g.height == 0;
        if (!none && (g.width < 1 || g.height < 1 || g.width > kMaxFrameEdge || g.height > kMaxFrameEdge))
            return false;
        detail::FrameGeneration* old = current_.load(std::memory_order_relaxed);
        if (old ? old->geometry() == g : none)
            return true;
        return install(g);
    }
    bool resize(int width, int height) { return resize(FrameGeometry{width, height}); }

    // Frees retired generations whose buffers are all back. Returns how many
    // are still waiting for frames in flight.
    std::size_t reclaim()
    {
        // No acquire in flight means none can still be taking from a retired
        // generation: later ones already see the current one.
        if (acquiring_.load(std::memory_order_seq_cst) != 0)
            return retired_.size();
        std::erase_if(retired_, [](detail::FrameGeneration* gen) {
            if (!gen->soleOwner())
                return false;
            gen->unref();
            return true;
        });
        return retired_.size();
    }

    std::uint32_t bufferCount() const { return buffers_; }
    // The allocation `acquire` hands buffers out of now (see `FrameRef::allocation`).
    const void* allocation() const { return current_.load(std::memory_order_relaxed); }

    // Gives the pool `buffers` buffers of its size from now on (a new
    // generation, as `resize` makes; frames out keep theirs). False, with
    // the pool unchanged, when the memory cannot be had.
    bool setBufferCount(std::uint32_t buffers)
    {
        buffers = std::max<std::uint32_t>(1, buffers);
        if (buffers == buffers_)
            return true;
        const std::uint32_t was = std::exchange(buffers_, buffers);
        const FrameGeometry g = geometry();
        if (g.empty() || install(g))
            return true;
        buffers_ = was;
        return false;
    }

    // ---- any thread ----

    // A free buffer of the current size, or an empty handle when every buffer
    // is out (counted in `exhausted`) or the pool has no size.
    FrameRef acquire()
    {
        acquiring_.fetch_add(1, std::memory_order_seq_cst);
        detail::FrameGeneration* gen = current_.load(std::memory_order_seq_cst);
        FrameRef frame;
        if (gen) {
            std::uint32_t index;
            if (gen->pop(index)) {
                gen->holdFirst(index);
                gen->ref();
                frame = FrameRef(gen, index);
            } else {
                exhausted_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        acquiring_.fetch_sub(1, std::memory_order_seq_cst);
        return frame;
    }

    // The size `acquire` hands out now.
    FrameGeometry geometry() const { return unpack(geometry_.load(std::memory_order_relaxed)); }

    // Acquires refused because every buffer was out.
    std::uint64_t exhausted() const { return exhausted_.load(std::memory_order_relaxed); }

private:
    // A new generation of `g` (none for 0 x 0) in place of the current one.
    bool install(FrameGeometry g)
    {
        detail::FrameGeneration* gen = nullptr;
        if (!g.empty()) {
            gen = detail::FrameGeneration::create(g, buffers_, touched_, use_);
            if (!gen)
                return false;
        }
        detail::FrameGeneration* old = current_.load(std::memory_order_relaxed);
        current_.store(gen, std::memory_order_seq_cst);
        geometry_.store(pack(g), std::memory_order_relaxed);
        if (old)
            retired_.push_back(old);
        reclaim();
        return true;
    }

    static std::uint64_t pack(FrameGeometry g) { return (std::uint64_t(std::uint32_t(g.width)) << 32) | std::uint32_t(g.height); }
    static FrameGeometry unpack(std::uint64_t v) { return {int(std::uint32_t(v >> 32)), int(std::uint32_t(v))}; }

    std::uint32_t buffers_; // main thread only
    const std::uint32_t touched_;
    const MemoryUse use_;
    std::vector<detail::FrameGeneration*> retired_; // main thread only
    std::atomic<detail::FrameGeneration*> current_{nullptr};
    std::atomic<std::uint64_t> geometry_{0};
    // Written by the frame thread on every acquire.
    alignas(kCacheLine) std::atomic<int> acquiring_{0};
    std::atomic<std::uint64_t> exhausted_{0};
};

} // namespace mivo::rt
