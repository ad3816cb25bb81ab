// A hand-off through the main-thread post helper must be visible to the
// thread sanitizer as an ordering edge: Qt's event queue is not.

#include "core/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

using namespace mivo;

TEST(MainThreadHandOff, WorkPreparedOnAWorkerIsSeenWholeOnTheMainThread)
{
    constexpr int kWorkers = 3;
    constexpr int kPosts = 200;
    // Plain (non-atomic) data, written by each worker before it posts and
    // read by the main thread in the posted task.
    struct Slot {
        std::array<int, 16> values{};
    };
    std::vector<Slot> cells(kWorkers * kPosts);
    int seen = 0;
    bool wrong = false;

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int p = 0; p < kPosts; ++p) {
                Slot* slot = cells.data() + (w * kPosts + p);
                slot->values.fill(w * 1000 + p);
                auto* local = new std::vector<int>(8, p); // made here, freed on the main thread
                runOnMainThread([&, slot, local, w, p] {
                    for (int v : slot->values)
                        wrong = wrong || v != w * 1000 + p;
                    wrong = wrong || (*local)[7] != p;
                    delete local;
                    ++seen;
                });
            }
        });
    // The main thread keeps serving events while the workers post, so tasks
    // are taken as soon as they are queued, not only after a wake-up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < kWorkers * kPosts && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(seen, kWorkers * kPosts);
    EXPECT_FALSE(wrong);
}

TEST(MainThreadHandOff, FromTheMainThreadItselfTheTaskRunsLaterNotInline)
{
    int ran = 0;
    runOnMainThread([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    runOnMainThreadOrNow([&] { ran += 10; });
    EXPECT_EQ(ran, 10);
    test::drainMainThread();
    EXPECT_EQ(ran, 11);
}
