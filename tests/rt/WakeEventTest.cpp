// The lock-free wake between a media thread and its consumer: a notify that
// lands between "nothing to do" and "sleep" is never slept through, and the
// items handed over through a ring alongside it arrive whole and in order.

#include "core/rt/SpscRing.h"
#include "core/rt/WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using mivo::rt::SpscRing;
using mivo::rt::WakeEvent;
using namespace std::chrono_literals;

TEST(WakeEvent, ANotifyAfterTheTicketEndsTheWaitAtOnceAndOnlyThatTicket)
{
    WakeEvent wake;
    // Nothing notified and no time to wait: not woken.
    EXPECT_FALSE(wake.waitFor(wake.ticket(), 0ns));

    // Notified between the ticket and the wait (the push that lands after the
    // consumer found its queue empty): the wait returns at once, however long
    // it was allowed to be. A lost wake would hang here until the test's limit.
    const WakeEvent::Ticket before = wake.ticket();
    wake.notify();
    EXPECT_TRUE(wake.waitFor(before, 1h));
    // A fresh ticket is not woken by that old notify.
    EXPECT_FALSE(wake.waitFor(wake.ticket(), 0ns));
}

TEST(WakeEvent, ASleeperIsWokenByAnotherThread)
{
    WakeEvent wake;
    std::atomic<bool> asleep{false};
    bool woken = false;
    std::thread sleeper([&] {
        const auto t = wake.ticket();
        asleep.store(true);
        woken = wake.waitFor(t, 1h);
    });
    while (!asleep.load())
        std::this_thread::yield();
    wake.notify();
    sleeper.join();
    EXPECT_TRUE(woken);
}

// The hand-over as an encoder uses it: the producer pushes a slot and
// notifies, the consumer sleeps whenever the ring is empty. Every value
// arrives in order and no sleep ever runs out (each one is ended by a notify,
// or by a late wake that sends the consumer back to its ring).
TEST(WakeEvent, HandOverThroughARingLosesNoWake)
{
    constexpr std::uint32_t kItems = 20000;
    SpscRing<std::uint32_t, 8> ring;
    WakeEvent wake;
    std::vector<std::uint32_t> received;
    received.reserve(kItems);
    int sleepsThatRanOut = 0;
    std::thread consumer([&] {
        while (received.size() < kItems) {
            const auto t = wake.ticket();
            std::uint32_t v;
            if (ring.tryPop(v)) {
                received.push_back(v);
                continue;
            }
            if (!wake.waitFor(t, 5s))
                ++sleepsThatRanOut;
        }
    });
    for (std::uint32_t i = 0; i < kItems; ++i) {
        while (!ring.tryPush(i))
            std::this_thread::yield();
        wake.notify();
    }
    consumer.join();
    EXPECT_EQ(sleepsThatRanOut, 0);
    ASSERT_EQ(received.size(), kItems);
    for (std::uint32_t i = 0; i < kItems; ++i)
        ASSERT_EQ(received[i], i);
}
