/*
 * Tests a fixed-capacity ring that passes values from one thread to another. The first three tests
 * run on a single thread, with move-only values to show who owns a refused one, and with shared
 * pointers whose use count shows when a slot lets go. The last runs a producer against the main
 * thread as consumer and compares what arrived with what the ring accepted.
 */
#include "core/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using mivo::rt::SpscRing;

TEST(SpscRing, FullRingRefusesCountsAndLeavesTheValueWithTheCaller)
{
    SpscRing<std::unique_ptr<int>, 4> ring;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ring.tryPush(std::make_unique<int>(i)));
    EXPECT_EQ(ring.sizeApprox(), 4u);

    auto extra = std::make_unique<int>(99);
    EXPECT_FALSE(ring.tryPush(std::move(extra)));
    ASSERT_TRUE(extra) << "a refused value must stay with the caller";
    EXPECT_EQ(*extra, 99);
    // The refused push counted one drop and this refused emplace counts another, hence 2 below.
    EXPECT_FALSE(ring.tryEmplace());
    EXPECT_EQ(ring.dropped(), 2u);

    // Oldest first; one pop makes room for exactly one more.
    auto first = ring.tryPop();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, 0);
    EXPECT_TRUE(ring.tryPush(std::move(extra)));
    // The freed slot went to extra, so the ring is full again and this third refusal brings
    // dropped to 3.
    EXPECT_FALSE(ring.tryPush(std::make_unique<int>(5)));
    std::vector<int> rest;
    std::unique_ptr<int> v;
    while (ring.tryPop(v))
        rest.push_back(*v);
    EXPECT_EQ(rest, (std::vector<int>{1, 2, 3, 99}));
    EXPECT_FALSE(ring.tryPop());
    EXPECT_EQ(ring.dropped(), 3u);
}

TEST(SpscRing, ValuesAreDestroyedWhenPoppedAndWhenTheRingGoes)
{
    auto token = std::make_shared<int>(0);
    {
        SpscRing<std::shared_ptr<int>, 8> ring;
        // Many laps round the ring: every slot is reused.
        for (int lap = 0; lap < 50; ++lap) {
            // Five in and five out per lap: 50 laps pass 250 values through 8 slots, each lap
            // starting 5 slots further on.
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(ring.tryPush(token));
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(ring.tryPop());
            std::shared_ptr<int> out;
            ASSERT_TRUE(ring.tryPop(out));
            ASSERT_TRUE(ring.tryPop(out));
            // out still owns the last popped value, so it has to let go before the count can be 1.
            out.reset();
            ASSERT_EQ(token.use_count(), 1) << "lap " << lap << ": a popped slot still holds its value";
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(ring.tryPush(token));
        // Six queued copies and token itself: 6 + 1 = 7.
        EXPECT_EQ(token.use_count(), 7);
    }
    EXPECT_EQ(token.use_count(), 1) << "values left in the ring must die with it";
}

TEST(SpscRing, PopNewestTakesTheLatestAndDiscardsTheRest)
{
    auto token = std::make_shared<int>(0);
    SpscRing<std::shared_ptr<int>, 4> ring;
    std::shared_ptr<int> out;
    // -1 means the ring was empty; otherwise the result is the number of older values discarded.
    EXPECT_EQ(ring.popNewest(out), -1);
    EXPECT_FALSE(out);

    auto newest = std::make_shared<int>(3);
    ASSERT_TRUE(ring.tryPush(token));
    ASSERT_TRUE(ring.tryPush(token));
    ASSERT_TRUE(ring.tryPush(newest));
    EXPECT_EQ(ring.popNewest(out), 2);
    EXPECT_EQ(out, newest);
    EXPECT_EQ(token.use_count(), 1) << "discarded values are destroyed";
    EXPECT_TRUE(ring.emptyApprox());

    ASSERT_TRUE(ring.tryPush(token));
    // A single queued value is the newest, so nothing is discarded and the result is 0, not -1.
    EXPECT_EQ(ring.popNewest(out), 0);
    EXPECT_EQ(out, token);
}

namespace {
// Several words that only agree when written and read as a whole.
struct Record {
    std::uint64_t seq = 0;
    std::array<std::uint64_t, 5> copies{};
    std::uint64_t inverted = ~std::uint64_t(0);

    static Record make(std::uint64_t s)
    {
        Record r;
        r.seq = s;
        // For s = 2 each copy is 5308871522; whole() repeats the product and compares.
        r.copies.fill(s * 2654435761u);
        r.inverted = ~s;
        return r;
    }
    bool whole() const
    {
        for (auto c : copies)
            if (c != seq * 2654435761u)
                return false;
        return inverted == ~seq;
    }
};
} // namespace

TEST(SpscRing, TwoThreadsPassEveryAcceptedRecordWholeAndInOrder)
{
    constexpr std::uint64_t kCount = 400000;
    SpscRing<Record, 64> ring;
    std::vector<bool> accepted(kCount, false); // written by the producer only
    std::uint64_t droppedBeforeEnd = 0;

    std::thread producer([&] {
        for (std::uint64_t s = 0; s < kCount; ++s) {
            accepted[s] = ring.tryPush(Record::make(s));
            if (s % 1024 == 0)
                std::this_thread::yield(); // let the ring fill and drain
        }
        // Read before the end marker is tried, since each refused try of the marker adds to the
        // counter and would spoil the sum checked below.
        droppedBeforeEnd = ring.dropped();
        // The end marker must arrive: retried until there is room.
        while (!ring.tryPush(Record::make(kCount)))
            std::this_thread::yield();
    });

    std::vector<std::uint64_t> received;
    received.reserve(kCount);
    bool torn = false;
    for (;;) {
        Record r;
        if (!ring.tryPop(r)) {
            std::this_thread::yield();
            continue;
        }
        // Comes before the end test, so the marker itself is checked for tearing too.
        torn = torn || !r.whole();
        if (r.seq == kCount)
            break;
        received.push_back(r.seq);
    }
    producer.join();
    EXPECT_FALSE(torn);

    // Refused records leave gaps in the sequence, so the expected list is built from the accepted
    // flags, read only after the producer was joined.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t s = 0; s < kCount; ++s)
        if (accepted[s])
            expected.push_back(s);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(received.size() + droppedBeforeEnd, kCount);
    EXPECT_GT(received.size(), 0u);
}
