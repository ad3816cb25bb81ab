/*
 * Checks that counts and longest durations recorded by three threads at once come out exact, and
 * that taking a peak starts a new one.
 */
#include "core/rt/RtStats.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mivo::rt;
using namespace std::chrono_literals;

TEST(RtStats, CountsAndPeaksFromSeveralThreadsAddUp)
{
    MediaStats stats;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                stats.in.add();
                // Every fourth item is dropped, with i / 4 modulo the number of causes as its
                // cause. Each thread thus drops 5000, spread evenly: 15000 in all, 3000 for each
                // of five causes.
                if (i % 4 == 0)
                    stats.drop(DropCause(i / 4 % int(DropCause::Count)));
                else
                    stats.out.add();
                // The longest comes from thread 2 when i % 1000 is 999: 2000 + 999 ns.
                stats.processing.record(std::chrono::nanoseconds(1000 * t + i % 1000));
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(stats.in.load(), 60000u);
    EXPECT_EQ(stats.out.load() + stats.droppedTotal(), 60000u);
    for (std::size_t c = 0; c < std::size_t(DropCause::Count); ++c)
        EXPECT_EQ(stats.dropped(DropCause(c)), 3000u) << "cause " << c;
    // The longest single duration wins whatever the interleaving.
    EXPECT_EQ(stats.processing.max(), 2999ns);

    // A reader's per-second peak starts over after it is taken.
    EXPECT_EQ(stats.processing.takeMax(), 2999ns);
    stats.processing.record(5ns);
    EXPECT_EQ(stats.processing.takeMax(), 5ns);
    EXPECT_EQ(stats.processing.last(), 5ns);
}
