#pragma once
// Log lines from media threads.
//
// A frame or audio thread must not call the logging facade (it builds
// strings, allocates and takes locks). It writes a fixed-size record into
// this bounded ring instead; the main thread drains the ring into the log a
// few times a second (RtLogDrain). A full ring drops the record and counts it.
//
// One ring takes records from any number of threads (each slot carries a
// sequence number, and a writer claims a slot with one compare-and-swap).
// Per-thread rings were the alternative, but media threads come and go with
// outputs and some belong to the SDK: a shared ring needs no registration,
// and the drain reads records in the order the writers claimed their slots.

#include "CacheLine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace mivo::rt {

struct RtLogRecord {
    static constexpr std::size_t kTextSize = 104;

    std::chrono::system_clock::time_point time; // the moment of the write
    std::int32_t level = 0;
    char text[kTextSize] = {}; // UTF-8, nul-terminated, cut at kTextSize - 1 bytes
};

class RtLog {
public:
    // `capacity` is rounded up to a power of two (at least 2). Allocates
    // here, never afterwards.
    explicit RtLog(std::size_t capacity = 1024)
        : capacity_(roundUpPow2(capacity)), mask_(capacity_ - 1), cells_(new Cell[capacity_])
    {
        for (std::size_t i = 0; i < capacity_; ++i)
            cells_[i].seq.store(i, std::memory_order_relaxed);
    }
    RtLog(const RtLog&) = delete;
    RtLog& operator=(const RtLog&) = delete;

    // ---- any thread: never blocks, never allocates ----

    // False when the ring was full (the record is dropped and counted).
    bool write(int level, std::string_view text)
    {
        Cell* cell = claim();
        if (!cell)
            return false;
        const std::size_t n = utf8Prefix(text.data(), std::min(text.size(), RtLogRecord::kTextSize - 1));
        std::memcpy(cell->record.text, text.data(), n);
        cell->record.text[n] = '\0';
        publish(cell, level);
        return true;
    }

    // printf-style, formatted straight into the slot.
    bool writef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        Cell* cell = claim();
        if (!cell)
            return false;
        va_list args;
        va_start(args, format);
        const int full = std::vsnprintf(cell->record.text, RtLogRecord::kTextSize, format, args);
        va_end(args);
        if (full < 0)
            cell->record.text[0] = '\0';
        else if (std::size_t(full) >= RtLogRecord::kTextSize)
            cell->record.text[utf8Prefix(cell->record.text, RtLogRecord::kTextSize - 1)] = '\0';
        publish(cell, level);
        return true;
    }

    // Records lost to a full ring since construction.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return capacity_; }

    // ---- the one draining thread (the main thread) ----

    // Hands each complete record, oldest first, to `sink(const RtLogRecord&)`,
    // at most `max` of them. A record whose writer is still filling it stops
    // the drain there; it is taken next time.
    template <class Sink>
    std::size_t drain(Sink&& sink, std::size_t max = static_cast<std::size_t>(-1))
    {
        std::size_t taken = 0;
        while (taken < max) {
            Cell& cell = cells_[readPos_ & mask_];
            if (cell.seq.load(std::memory_order_acquire) != readPos_ + 1)
                break;
            sink(static_cast<const RtLogRecord&>(cell.record));
            cell.seq.store(readPos_ + capacity_, std::memory_order_release);
            ++readPos_;
            ++taken;
        }
        return taken;
    }

private:
    struct alignas(kCacheLine) Cell {
        std::atomic<std::size_t> seq{0};
        RtLogRecord record;
    };

    static std::size_t roundUpPow2(std::size_t n)
    {
        std::size_t p = 2;
        while (p < n)
            p <<= 1;
        return p;
    }

    // Length of the longest prefix of s[0..n) that does not end inside a
    // UTF-8 sequence (a cut line stays valid text).
    static std::size_t utf8Prefix(const char* s, std::size_t n)
    {
        std::size_t start = n;
        // Step back over continuation bytes to the lead byte of the last sequence.
        while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start == 0)
            return n; // no lead byte at all: not UTF-8 to begin with, keep it as it is
        const auto lead = static_cast<unsigned char>(s[start - 1]);
        std::size_t need = 1;
        if ((lead & 0xE0) == 0xC0)
            need = 2;
        else if ((lead & 0xF0) == 0xE0)
            need = 3;
        else if ((lead & 0xF8) == 0xF0)
            need = 4;
        return (n - (start - 1) >= need) ? n : start - 1;
    }

    Cell* claim()
    {
        std::size_t pos = writePos_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            const std::size_t seq = cell.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq - pos);
            if (diff == 0) {
                if (writePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    return &cell;
            } else if (diff < 0) {
                // The slot still holds a record from the previous lap: full.
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return nullptr;
            } else {
                pos = writePos_.load(std::memory_order_relaxed);
            }
        }
    }

    void publish(Cell* cell, int level)
    {
        cell->record.time = std::chrono::system_clock::now();
        cell->record.level = level;
        const std::size_t pos = cell->seq.load(std::memory_order_relaxed);
        cell->seq.store(pos + 1, std::memory_order_release);
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(kCacheLine) std::atomic<std::size_t> writePos_{0};
    std::atomic<std::uint64_t> dropped_{0};
    alignas(kCacheLine) std::size_t readPos_ = 0;
};

} // namespace mivo::rt
