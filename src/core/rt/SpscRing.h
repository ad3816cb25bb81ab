#pragma once
// A bounded queue between exactly one producer thread and one consumer
// thread. Neither side ever blocks or allocates: a push into a full ring is
// refused and counted (the caller keeps its value and drops it), a pop from
// an empty ring returns nothing.
//
// Storage is a fixed array of N slots (N a power of two) inside the object.
// The read and write positions live on cache lines of their own, and each
// side keeps a private copy of the other side's position so that the common
// case touches no shared line at all.

#include "CacheLine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace mivo::rt {

template <class T, std::size_t N>
class SpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "SpscRing capacity must be a power of two");
    static_assert(std::is_nothrow_move_constructible_v<T>, "SpscRing moves values without a way to fail");
    static_assert(std::is_nothrow_destructible_v<T>);

public:
    using value_type = T;
    static constexpr std::size_t capacity() { return N; }

    SpscRing() = default;
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    ~SpscRing()
    {
        // Nobody else uses the ring now: whatever is left is destroyed here.
        std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (; head != tail; ++head)
            std::destroy_at(slot(head));
    }

    // ---- producer thread ----

    // Moves `value` in. When the ring is full `value` is left as it was, the
    // drop is counted and false is returned.
    bool tryPush(T&& value) { return tryEmplace(std::move(value)); }
    bool tryPush(const T& value) { return tryEmplace(value); }

    template <class... Args>
    bool tryEmplace(Args&&... args)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - headCache_ == N) {
            headCache_ = head_.load(std::memory_order_acquire);
            if (tail - headCache_ == N) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
        }
        ::new (static_cast<void*>(slot(tail))) T(std::forward<Args>(args)...);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // ---- consumer thread ----

    // Moves the oldest value into `out`; false when the ring is empty.
    bool tryPop(T& out)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tailCache_) {
            tailCache_ = tail_.load(std::memory_order_acquire);
            if (head == tailCache_)
                return false;
        }
        T* p = slot(head);
        out = std::move(*p);
        std::destroy_at(p);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    std::optional<T> tryPop()
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tailCache_) {
            tailCache_ = tail_.load(std::memory_order_acquire);
            if (head == tailCache_)
                return std::nullopt;
        }
        T* p = slot(head);
        std::optional<T> out(std::move(*p));
        std::destroy_at(p);
        head_.store(head + 1, std::memory_order_release);
        return out;
    }

    // Takes the newest value and discards every older one (a consumer that
    // only wants the latest frame). Returns how many older values were
    // discarded, or -1 when the ring was empty; `out` is untouched then.
    std::ptrdiff_t popNewest(T& out)
    {
        std::size_t head = head_.load(std::memory_order_relaxed);
        tailCache_ = tail_.load(std::memory_order_acquire);
        const std::size_t tail = tailCache_;
        if (head == tail)
            return -1;
        std::ptrdiff_t skipped = 0;
        for (; head + 1 != tail; ++head, ++skipped)
            std::destroy_at(slot(head));
        T* p = slot(head);
        out = std::move(*p);
        std::destroy_at(p);
        head_.store(tail, std::memory_order_release);
        return skipped;
    }

    // ---- any thread ----

    // Values waiting; exact only when both sides are idle.
    std::size_t sizeApprox() const
    {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return tail >= head ? tail - head : 0;
    }
    bool emptyApprox() const { return sizeApprox() == 0; }

    // Pushes refused because the ring was full, since construction.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    T* slot(std::size_t index) { return std::launder(reinterpret_cast<T*>(&storage_[(index & (N - 1)) * sizeof(T)])); }

    // Consumer's line: its position and its copy of the producer's.
    alignas(kCacheLine) std::atomic<std::size_t> head_{0};
    std::size_t tailCache_ = 0;
    // Producer's line.
    alignas(kCacheLine) std::atomic<std::size_t> tail_{0};
    std::size_t headCache_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    alignas(kCacheLine) alignas(T) unsigned char storage_[N * sizeof(T)];
};

} // namespace mivo::rt
