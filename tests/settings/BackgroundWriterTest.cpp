// The settings writer's worker: jobs run off the calling thread, one at a
// time; a newer job replaces one still waiting; drain waits for both.

#include "core/settings/BackgroundWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using mivo::BackgroundWriter;

TEST(BackgroundWriterTest, JobsRunOffThisThreadAndOnlyTheNewestWaitingOneRuns)
{
    std::vector<int> ran; // touched by the worker only until drain returns
    std::thread::id worker;
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    {
        BackgroundWriter writer;
        writer.submit([&, releaseFuture] {
            worker = std::this_thread::get_id();
            ran.push_back(1);
            started.set_value();
            releaseFuture.wait(); // a slow disk
        });
        started.get_future().wait();
        // While the first runs, two more arrive: the second is replaced by the third.
        writer.submit([&] { ran.push_back(2); });
        writer.submit([&] { ran.push_back(3); });
        release.set_value();
        writer.drain();
        EXPECT_EQ(ran, (std::vector<int>{1, 3}));
        EXPECT_NE(worker, std::this_thread::get_id());

        // The destructor finishes what was handed over.
        writer.submit([&] { ran.push_back(4); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}
