#include "core/rt/FramePool.h"
#include "core/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace mivo::rt;

namespace {

// Writes `value` into every visible byte of each plane (and nothing past it:
// AddressSanitizer catches a plane smaller than the picture needs).
void fill(const FrameRef& f, std::uint8_t value)
{
    for (int y = 0; y < f.height(); ++y)
        std::memset(f.dataY() + std::ptrdiff_t(y) * f.strideY(), value, std::size_t(f.width()));
    for (int y = 0; y < f.chromaHeight(); ++y) {
        std::memset(f.dataU() + std::ptrdiff_t(y) * f.strideU(), value + 1, std::size_t(f.chromaWidth()));
        std::memset(f.dataV() + std::ptrdiff_t(y) * f.strideV(), value + 2, std::size_t(f.chromaWidth()));
    }
}

bool holds(const FrameRef& f, std::uint8_t value)
{
    auto plane = [](const std::uint8_t* p, int stride, int w, int h, std::uint8_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (p[std::ptrdiff_t(y) * stride + x] != v)
                    return false;
        return true;
    };
    return plane(f.dataY(), f.strideY(), f.width(), f.height(), value) &&
           plane(f.dataU(), f.strideU(), f.chromaWidth(), f.chromaHeight(), std::uint8_t(value + 1)) &&
           plane(f.dataV(), f.strideV(), f.chromaWidth(), f.chromaHeight(), std::uint8_t(value + 2));
}

} // namespace

TEST(FramePool, PlanesFitOddAndEvenSizesWithoutOverlap)
{
    struct Case {
        int w, h, cw, ch;
    };
    const Case cases[] = {{1, 1, 1, 1}, {2, 2, 1, 1}, {3, 5, 2, 3}, {7, 1, 4, 1}, {1919, 1079, 960, 540}, {1920, 1080, 960, 540}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        FramePool pool(2);
        ASSERT_TRUE(pool.resize(c.w, c.h));
        EXPECT_EQ(pool.geometry(), (FrameGeometry{c.w, c.h}));
        FrameRef a = pool.acquire();
        FrameRef b = pool.acquire();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.width(), c.w);
        EXPECT_EQ(a.height(), c.h);
        EXPECT_EQ(a.chromaWidth(), c.cw);
        EXPECT_EQ(a.chromaHeight(), c.ch);
        EXPECT_GE(a.strideY(), c.w);
        EXPECT_GE(a.strideU(), c.cw);
        // Fresh buffers are black.
        EXPECT_EQ(a.dataY()[0], 16);
        EXPECT_EQ(a.dataU()[0], 128);
        fill(a, 10);
        fill(b, 50);
        EXPECT_TRUE(holds(a, 10)) << "writing one plane or buffer overwrote another";
        EXPECT_TRUE(holds(b, 50));
    }
}

TEST(FramePool, ExhaustedPoolHandsOutNothingUntilAFrameIsDropped)
{
    FramePool pool(3);
    ASSERT_TRUE(pool.resize(64, 48));
    std::vector<FrameRef> out;
    for (int i = 0; i < 3; ++i) {
        out.push_back(pool.acquire());
        ASSERT_TRUE(out.back());
    }
    EXPECT_FALSE(pool.acquire());
    EXPECT_FALSE(pool.acquire());
    EXPECT_EQ(pool.exhausted(), 2u);

    const std::uint8_t* returned = out[1].dataY();
    out[1].reset();
    EXPECT_FALSE(out[1]);
    FrameRef again = pool.acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.dataY(), returned);
    EXPECT_EQ(pool.exhausted(), 2u);
}

TEST(FramePool, HandleIsMoveOnlyAndReturnsItsBufferOnceWhereverItEnds)
{
    static_assert(!std::is_copy_constructible_v<FrameRef> && !std::is_copy_assignable_v<FrameRef>);
    FramePool pool(2);
    ASSERT_TRUE(pool.resize(8, 8));
    FrameRef a = pool.acquire();
    a.setTimestamp(FrameRef::TimePoint{} + std::chrono::seconds(5));
    FrameRef b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.dataY(), nullptr);
    EXPECT_EQ(b.timestamp(), FrameRef::TimePoint{} + std::chrono::seconds(5));

    FrameRef c = pool.acquire();
    ASSERT_TRUE(c);
    EXPECT_FALSE(pool.acquire());
    // Assigning over a handle returns the buffer it held.
    c = std::move(b);
    FrameRef d = pool.acquire();
    EXPECT_TRUE(d);
    // Self-move keeps the buffer.
    auto& alias = c;
    c = std::move(alias);
    EXPECT_TRUE(c);
    // Dropped on another thread.
    std::thread([frame = std::move(c)]() mutable { frame.reset(); }).join();
    EXPECT_TRUE(pool.acquire());
}

// A picture kept past its turn (an encoder's queue) goes back to the pool
// only when the last of its handles drops, on whichever thread that is; a
// pool given more buffers for such holders hands them out at once and keeps
// the frames that are out.
TEST(FramePool, ASharedPictureReturnsWithItsLastHandleAndMoreBuffersLeaveFramesOutAlone)
{
    FramePool pool(2);
    ASSERT_TRUE(pool.resize(16, 8));
    FrameRef a = pool.acquire();
    fill(a, 40);
    a.setTimestamp(FrameRef::TimePoint{} + std::chrono::seconds(3));
    FrameRef kept = a.share();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.dataY(), a.dataY());
    EXPECT_EQ(kept.timestamp(), a.timestamp());
    EXPECT_FALSE(FrameRef().share());
    FrameRef b = pool.acquire();
    ASSERT_TRUE(b);
    a.reset();
    EXPECT_FALSE(pool.acquire()) << "the picture is still held: its buffer is not handed out";
    EXPECT_TRUE(holds(kept, 40));

    // Four more buffers while `kept` and `b` are out: they keep theirs.
    ASSERT_TRUE(pool.setBufferCount(6));
    EXPECT_EQ(pool.bufferCount(), 6u);
    std::vector<FrameRef> fresh;
    for (FrameRef f = pool.acquire(); f; f = pool.acquire())
        fresh.push_back(std::move(f));
    EXPECT_EQ(fresh.size(), 6u);
    for (const FrameRef& f : fresh)
        EXPECT_TRUE(f.dataY() != kept.dataY() && f.dataY() != b.dataY());
    EXPECT_EQ(pool.reclaim(), 1u) << "the old buffers wait for their frames";
    fresh.clear();

    // The last handle dropped on another thread returns the buffer.
    std::thread([frame = std::move(kept)]() mutable { frame.reset(); }).join();
    b.reset();
    EXPECT_EQ(pool.reclaim(), 0u);
    EXPECT_TRUE(pool.setBufferCount(6)) << "the same count changes nothing";
}

// The media figures count each buffer once: those made ready at once from
// the start, the room added for holders (left unwritten) only from its
// first acquire, and a shared picture not again. Whatever was counted goes
// when the buffers go, the old size's once its last frame is back.
TEST(FramePool, HeldRoomCountsInTheMediaFiguresFromItsFirstUseOnly)
{
    const std::int64_t before = MediaMemory::bytes(MemoryUse::FramePools);
    const auto buffersCounted = [before](std::int64_t frame) {
        return double(MediaMemory::bytes(MemoryUse::FramePools) - before) / double(frame);
    };
    {
        FramePool pool(2);
        ASSERT_TRUE(pool.resize(64, 32));
        const std::int64_t frame = (MediaMemory::bytes(MemoryUse::FramePools) - before) / 2;
        ASSERT_GE(frame, 64 * 32 * 3 / 2);
        ASSERT_TRUE(pool.setBufferCount(5));
        EXPECT_EQ(buffersCounted(frame), 2.0) << "the room for holders is not counted before it is used";

        std::vector<FrameRef> out;
        const double expected[] = {2, 2, 3, 4, 5}; // after each acquire
        for (const double counted : expected) {
            out.push_back(pool.acquire());
            ASSERT_TRUE(out.back());
            fill(out.back(), 50);
            out.push_back(out.back().share());
            EXPECT_EQ(buffersCounted(frame), counted) << out.size() / 2 << " out";
        }
        out.clear();
        for (int i = 0; i < 5; ++i)
            out.push_back(pool.acquire());
        EXPECT_EQ(buffersCounted(frame), 5.0) << "a buffer used before counts once";

        // A new size: the old buffers count until their frames are back.
        ASSERT_TRUE(pool.resize(32, 16));
        const std::int64_t small = (MediaMemory::bytes(MemoryUse::FramePools) - before - 5 * frame) / 2;
        EXPECT_LT(small, frame);
        out.clear();
        EXPECT_EQ(pool.reclaim(), 0u);
        EXPECT_EQ(buffersCounted(small), 2.0);
        const FrameRef one = pool.acquire(), two = pool.acquire(), three = pool.acquire();
        EXPECT_EQ(buffersCounted(small), 3.0);
    }
    EXPECT_EQ(MediaMemory::bytes(MemoryUse::FramePools), before);
}

// A pool that writes only some of its buffers when sized: the others count
// from the first time that many frames are out at once, and a buffer that
// came back is handed out again before an unwritten one.
TEST(FramePool, BuffersNotMadeReadyCountFromTheirFirstUse)
{
    const std::int64_t before = MediaMemory::bytes(MemoryUse::FramePools);
    {
        FramePool pool(5, MemoryUse::FramePools, 3);
        ASSERT_TRUE(pool.resize(64, 32));
        const std::int64_t frame = (MediaMemory::bytes(MemoryUse::FramePools) - before) / 3;
        ASSERT_GE(frame, 64 * 32 * 3 / 2);
        const auto counted = [&] { return (MediaMemory::bytes(MemoryUse::FramePools) - before) / frame; };
        // Frames taken and let go in turn, as a lane takes them: two out at most.
        for (int i = 0; i < 10; ++i) {
            FrameRef a = pool.acquire();
            FrameRef b = pool.acquire();
            ASSERT_TRUE(a && b);
        }
        EXPECT_EQ(counted(), 3);
        std::vector<FrameRef> out;
        const std::int64_t expected[] = {3, 3, 3, 4, 5}; // after each acquire
        for (const std::int64_t n : expected) {
            out.push_back(pool.acquire());
            ASSERT_TRUE(out.back());
            EXPECT_EQ(counted(), n) << out.size() << " out";
        }
        EXPECT_FALSE(pool.acquire()) << "five buffers in all";
    }
    EXPECT_EQ(MediaMemory::bytes(MemoryUse::FramePools), before);
}

TEST(FramePool, ResizeWhileFramesAreOutKeepsThemAndNeverReusesTheirBuffers)
{
    FramePool pool(2);
    ASSERT_TRUE(pool.resize(64, 48));
    FrameRef old = pool.acquire();
    ASSERT_TRUE(old);
    fill(old, 30);
    const std::uint8_t* oldY = old.dataY();

    ASSERT_TRUE(pool.resize(33, 17));
    EXPECT_EQ(pool.geometry(), (FrameGeometry{33, 17}));
    EXPECT_EQ(pool.reclaim(), 1u) << "the old buffers must wait for the frame in flight";
    // The frame in flight keeps its size and its contents.
    EXPECT_EQ(old.width(), 64);
    EXPECT_EQ(old.chromaHeight(), 24);
    EXPECT_TRUE(holds(old, 30));

    // The new size gets a full set of its own buffers.
    FrameRef n1 = pool.acquire(), n2 = pool.acquire();
    ASSERT_TRUE(n1 && n2);
    EXPECT_FALSE(pool.acquire());
    EXPECT_EQ(n1.width(), 33);
    EXPECT_NE(n1.dataY(), oldY);
    EXPECT_NE(n2.dataY(), oldY);
    fill(n1, 70);
    EXPECT_TRUE(holds(old, 30));

    // The old frame comes back after the resize: its buffer is not handed out.
    old.reset();
    n1.reset();
    FrameRef n3 = pool.acquire();
    ASSERT_TRUE(n3);
    EXPECT_EQ(n3.width(), 33);
    EXPECT_EQ(pool.reclaim(), 0u);

    // The same size again changes nothing.
    const std::uint8_t* current = n3.dataY();
    ASSERT_TRUE(pool.resize(33, 17));
    n3.reset();
    EXPECT_EQ(pool.acquire().dataY(), current);
}

TEST(FramePool, BadSizesLeaveThePoolAsItWas)
{
    FramePool pool(1);
    ASSERT_TRUE(pool.resize(16, 16));
    const FrameGeometry bad[] = {{-1, 10}, {10, -1}, {0, 10}, {10, 0}, {kMaxFrameEdge + 1, 10}, {10, kMaxFrameEdge + 1}};
    for (const auto& g : bad) {
        EXPECT_FALSE(pool.resize(g)) << g.width << "x" << g.height;
        EXPECT_EQ(pool.geometry(), (FrameGeometry{16, 16}));
    }
    EXPECT_EQ(pool.acquire().width(), 16);

    // 0 x 0 is a request for no buffers at all, not an exhausted pool.
    ASSERT_TRUE(pool.resize(0, 0));
    EXPECT_FALSE(pool.acquire());
    EXPECT_EQ(pool.exhausted(), 0u);
    ASSERT_TRUE(pool.resize(4, 4));
    EXPECT_TRUE(pool.acquire());
}

TEST(FramePool, FramesOutliveTheirPool)
{
    auto pool = std::make_unique<FramePool>(2);
    ASSERT_TRUE(pool->resize(32, 32));
    FrameRef a = pool->acquire();
    ASSERT_TRUE(pool->resize(16, 16));
    FrameRef b = pool->acquire();
    pool.reset();
    // Both generations are still there for their frames.
    fill(a, 1);
    fill(b, 2);
    EXPECT_TRUE(holds(a, 1));
    EXPECT_TRUE(holds(b, 2));
    std::thread([&] { a.reset(); }).join();
    b.reset();
}

TEST(FramePool, FrameThreadAndMainThreadShareBuffersWhileTheSizeChanges)
{
    // The frame thread acquires, paints and queues frames; the main thread
    // takes them, checks them, drops them and keeps resizing the pool.
    FramePool pool(4);
    ASSERT_TRUE(pool.resize(48, 32));
    SpscRing<FrameRef, 4> ring;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> produced{0};

    std::thread producer([&] {
        std::uint8_t paint = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            FrameRef f = pool.acquire();
            if (!f) {
                std::this_thread::yield();
                continue;
            }
            fill(f, ++paint);
            f.setTimestamp(FrameRef::TimePoint{} + std::chrono::nanoseconds(paint));
            if (ring.tryPush(std::move(f)))
                produced.fetch_add(1, std::memory_order_relaxed);
        }
    });

    const FrameGeometry sizes[] = {{48, 32}, {33, 17}, {64, 64}, {1, 1}};
    std::uint64_t checked = 0;
    bool bad = false;
    std::set<int> widthsSeen;
    for (int i = 0; i < 20000 || widthsSeen.size() < 4; ++i) {
        if (i % 500 == 0) {
            ASSERT_TRUE(pool.resize(sizes[(i / 500) % 4]));
        }
        FrameRef f;
        if (!ring.tryPop(f)) {
            std::this_thread::yield();
            continue;
        }
        const auto paint = std::uint8_t(f.timestamp().time_since_epoch().count());
        bad = bad || !holds(f, paint);
        widthsSeen.insert(f.width());
        ++checked;
    }
    stop = true;
    producer.join();
    while (ring.tryPop()) {
    }
    EXPECT_FALSE(bad) << "a frame changed while its holder had it";
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(pool.reclaim(), 0u) << "every retired size is freed once its frames are back";
}
