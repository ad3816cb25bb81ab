/*
 * Checks that a record stored by one thread is read whole by others. The first test compares bytes
 * and version numbers on a single thread; the second lets two readers load while a writer stores
 * 300000 records. Status derives its other fields from frame, so a reader can tell from one record
 * whether parts of two stores were mixed.
 */
#include "core/rt/SeqLockValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using mivo::rt::SeqLockValue;

namespace {
// 13 bytes: not a whole number of words.
struct Odd {
    std::uint8_t bytes[13];
};

// Fields that only agree when written and read as one record.
struct Status {
    std::uint64_t frame = 0;
    double level = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t check = 0;

    static Status make(std::uint64_t n)
    {
        return Status{n, double(n) * 0.5, std::int32_t(n % 4096), std::int32_t(n % 2160), n * 0x9E3779B97F4A7C15ull};
    }
    bool consistent() const
    {
        return level == double(frame) * 0.5 && width == std::int32_t(frame % 4096) &&
               height == std::int32_t(frame % 2160) && check == frame * 0x9E3779B97F4A7C15ull;
    }
};
} // namespace

TEST(SeqLockValue, StoresAndLoadsTheRecordByteForByte)
{
    SeqLockValue<Odd> value;
    Odd zero = value.load();
    for (auto b : zero.bytes)
        EXPECT_EQ(b, 0);
    // The version is 1 before the first store and rises by one with each, so n stores give n + 1.
    // Loading does not change it.
    EXPECT_EQ(value.version(), 1u);

    Odd in;
    for (int i = 0; i < 13; ++i)
        in.bytes[i] = std::uint8_t(200 + i);
    value.store(in);
    Odd out{};
    // No other thread is storing, so a single attempt must succeed.
    ASSERT_TRUE(value.tryLoad(out));
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(out.bytes[i], in.bytes[i]);
    EXPECT_EQ(value.version(), 2u);

    SeqLockValue<Status> status(Status::make(7));
    EXPECT_EQ(status.load().frame, 7u);
    EXPECT_TRUE(status.load().consistent());
}

TEST(SeqLockValue, ReadersOnOtherThreadsNeverSeeAHalfWrittenRecord)
{
    constexpr std::uint64_t kWrites = 300000;
    SeqLockValue<Status> value;
    std::atomic<bool> done{false};
    std::atomic<bool> torn{false};
    std::atomic<bool> backwards{false};
    std::atomic<std::uint64_t> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            std::uint64_t last = 0;
            while (!done.load(std::memory_order_relaxed)) {
                const Status s = value.load();
                if (s.frame != 0 && !s.consistent())
                    torn = true;
                // Equal frames are fine, as a reader may load the same record twice; only a lower
                // one means an older record came back.
                if (s.frame < last)
                    backwards = true;
                last = s.frame;
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::thread writer([&] {
        for (std::uint64_t n = 1; n <= kWrites; ++n)
            value.store(Status::make(n));
    });
    writer.join();
    // Set after the writer has finished, so the readers go on loading until the last store is
    // done.
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(value.load().frame, kWrites);
    EXPECT_EQ(value.version(), kWrites + 1);
}
