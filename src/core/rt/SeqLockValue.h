#pragma once
// A small record written by one thread and read by any others, where the
// writer must never wait (a lane's current status, an output's levels).
//
// Sequence lock: the writer makes the sequence odd, stores the record and
// makes it even again; a reader copies the record between two reads of the
// sequence and tries again when they differ or were odd. Reads never block
// the writer; a reader only retries while a write is under way.
//
// The record is kept as relaxed/acquire atomic words rather than plain bytes,
// so a reader that overlaps a write is well defined (it just discards what it
// read) and race detectors see no conflict.

#include "CacheLine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mivo::rt {

template <class T>
class SeqLockValue {
    static_assert(std::is_trivially_copyable_v<T>, "SeqLockValue copies the record word by word");
    static_assert(std::is_default_constructible_v<T>);

public:
    SeqLockValue() { store(T{}); }
    explicit SeqLockValue(const T& initial) { store(initial); }
    SeqLockValue(const SeqLockValue&) = delete;
    SeqLockValue& operator=(const SeqLockValue&) = delete;

    // The one writer thread.
    void store(const T& value)
    {
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        // Release on each word: a reader that sees any new word also sees
        // the odd sequence stored before it, and so retries.
        for (std::size_t i = 0; i < kWords; ++i)
            data_[i].store(words[i], std::memory_order_release);
        seq_.store(seq + 2, std::memory_order_release);
    }

    // Any thread. One attempt: false when a write was under way.
    bool tryLoad(T& out) const
    {
        const std::uint64_t before = seq_.load(std::memory_order_acquire);
        if (before & 1)
            return false;
        Words words;
        for (std::size_t i = 0; i < kWords; ++i)
            words[i] = data_[i].load(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
        return true;
    }

    // Any thread. Retries until it gets a record no write overlapped.
    T load() const
    {
        T out;
        while (!tryLoad(out)) {
        }
        return out;
    }

    // Completed writes so far (a reader can tell whether anything changed).
    std::uint64_t version() const { return seq_.load(std::memory_order_acquire) / 2; }

private:
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    using Words = std::array<std::uint64_t, kWords>;

    alignas(kCacheLine) std::atomic<std::uint64_t> seq_{0};
    std::array<std::atomic<std::uint64_t>, kWords> data_{};
};

} // namespace mivo::rt
