// Background tasks that a quit waits for: each on a tracked thread, joined,
// and waited for within a bound.

#include "core/TrackedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace mivo;

TEST(TrackedWorkers, TasksAreWaitedForWithinABoundAndEveryThreadIsJoined)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> done{0};
    {
        TrackedWorkers workers(std::chrono::seconds(10));
        for (int i = 0; i < 3; ++i)
            workers.start([&] {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return release; });
                ++done;
            });
        EXPECT_EQ(workers.running(), 3u);
        // A bound that passes first: the tasks are still running.
        EXPECT_EQ(workers.waitAll(std::chrono::milliseconds(20)), 3u);
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        EXPECT_EQ(workers.waitAll(std::chrono::seconds(10)), 0u);
        EXPECT_EQ(done.load(), 3);
        workers.start([&] { ++done; });
    } // the destructor waits for the last one
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(TrackedWorkers::abandoned(), 0u);
}
