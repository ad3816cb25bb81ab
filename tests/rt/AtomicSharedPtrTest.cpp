// A real-time thread that loads a shared pointer while a thread at normal
// priority replaces it on the same core.

#include "core/rt/AtomicSharedPtr.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace mivo;

namespace {

bool pinToCore(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

} // namespace

// Each time the reader wakes it preempts the writer, often inside its swap;
// waiting for the writer by yielding alone would hold the core (and the
// writer off it) until the kernel's real-time budget ran out, about a second
// each time. Skipped where this process may not run real-time threads.
TEST(AtomicSharedPtrRealtime, AReaderPreemptingTheWriterOnItsCoreDoesNotHoldTheCore)
{
    cpu_set_t allowed;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);

    AtomicSharedPtr<int> value(std::make_shared<int>(0));
    std::atomic<bool> stop{false};
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        ASSERT_TRUE(pinToCore(cpu));
        auto mine = std::make_shared<int>(1);
        writing = true;
        while (!stop.load(std::memory_order_relaxed))
            mine = value.exchange(std::move(mine));
    });
    while (!writing)
        std::this_thread::yield();

    bool realtime = false;
    int seen = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        ASSERT_TRUE(pinToCore(cpu));
        sched_param sp{};
        sp.sched_priority = 8;
        realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
        if (!realtime)
            return;
        for (int i = 0; i < 300; ++i) {
            seen += value.load() != nullptr;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    reader.join();
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    writer.join();
    if (!realtime)
        GTEST_SKIP() << "no real-time scheduling for this process";
    EXPECT_EQ(seen, 300);
    // Not a speed figure: 300 naps take a fraction of a second, and a reader
    // that held the core would have taken minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
}
