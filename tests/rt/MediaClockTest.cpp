/*
 * Checks the arithmetic that turns an item number into a due time, and the clocks that sleep until
 * such a time. The cadence tests are pure calculation with exact expected values. The manual-clock
 * tests run real threads against a time that moves only when the test advances it. There the order
 * matters: wait until the threads are asleep, advance, wait again, and only then read what they
 * did. The last test uses the system clock, with short or interrupted sleeps.
 */
#include "core/rt/MediaClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mivo::rt;
using namespace std::chrono_literals;

TEST(MediaCadence, DueTimesAreExactFractionsOfASecond)
{
    struct Case {
        const char* name;
        MediaCadence cadence;
        std::int64_t n;
        MediaDuration expected;
    };
    // Fractions of a nanosecond are dropped: frame 1 at 30 fps is 33,333,333.33 ns and gives
    // 33,333,333, while 33,366,666.67 gives 33,366,666. In the ten-year row, frame number times
    // 1001 times a billion is about 1.9e22, too large for 64 bits, so a plain product would
    // overflow.
    const Case cases[] = {
        {"30 fps, frame 1", MediaCadence::frames(30), 1, 33'333'333ns},
        {"30 fps, frame 30", MediaCadence::frames(30), 30, 1s},
        {"30 fps, one day", MediaCadence::frames(30), 30LL * 86400, 86400s},
        {"29.97 fps, frame 1", MediaCadence::frames(30000, 1001), 1, 33'366'666ns},
        {"29.97 fps, frame 30000", MediaCadence::frames(30000, 1001), 30000, 1001s},
        // Ten years of 59.94 fps frames: no drift at all.
        {"59.94 fps, ten years", MediaCadence::frames(60000, 1001), 60000LL * 365 * 24 * 36, 1001s * 365 * 24 * 36},
        {"25 fps, frame 0", MediaCadence::frames(25), 0, 0ns},
        {"10 ms at 48 kHz, block 1", MediaCadence::audioBlocks(480, 48000), 1, 10ms},
        {"10 ms at 48 kHz, block 100", MediaCadence::audioBlocks(480, 48000), 100, 1s},
        {"10 ms at 44.1 kHz, block 7", MediaCadence::audioBlocks(441, 44100), 7, 70ms},
        {"1024 at 48 kHz, block 3", MediaCadence::audioBlocks(1024, 48000), 3, 64ms},
        {"1024 at 48 kHz, block 1", MediaCadence::audioBlocks(1024, 48000), 1, 21'333'333ns},
    };
    // A start other than zero shows that due() adds the offset to it.
    const MediaTimePoint t0 = MediaTimePoint{} + 5s;
    for (const auto& c : cases) {
        EXPECT_TRUE(c.cadence.valid()) << c.name;
        EXPECT_EQ(c.cadence.offset(c.n), c.expected) << c.name;
        EXPECT_EQ(c.cadence.due(t0, c.n), t0 + c.expected) << c.name;
    }
}

TEST(MediaCadence, GapsStayWithinOneNanosecondOfThePeriod)
{
    // 29.97 fps: the period is 33,366,666.67 ns, so every gap is one of the two
    // neighbouring whole values, and they average out exactly.
    const auto cadence = MediaCadence::frames(30000, 1001);
    // These 3000 frames last exactly 100.1 s, which takes 2000 long gaps and 1000 short ones.
    for (std::int64_t n = 1'000'000; n < 1'003'000; ++n) {
        const auto gap = cadence.offset(n + 1) - cadence.offset(n);
        ASSERT_TRUE(gap == 33'366'666ns || gap == 33'366'667ns) << "frame " << n << " gap " << gap.count();
    }
    EXPECT_EQ(cadence.offset(1'003'000) - cadence.offset(1'000'000), 100'100'000'000ns);
}

// indexAt has to undo the rounding in offset. At 30 fps frame 1 is due at 33,333,333 ns, yet that
// time multiplied by 30 falls just short of one second, so a plain division would answer 0. One
// nanosecond earlier the answer must still be the item before, and a time before the start gives
// -1.
TEST(MediaCadence, IndexAtIsTheLastItemAlreadyDue)
{
    const MediaCadence cadences[] = {MediaCadence::frames(30), MediaCadence::frames(30000, 1001),
                                     MediaCadence::audioBlocks(480, 48000), MediaCadence::audioBlocks(1024, 44100)};
    for (const auto& c : cadences) {
        EXPECT_EQ(c.indexAt(-1ns), -1);
        EXPECT_EQ(c.indexAt(0ns), 0);
        for (std::int64_t n : {1LL, 2LL, 29LL, 30LL, 1001LL, 123457LL, 9'000'000'000LL}) {
            EXPECT_EQ(c.indexAt(c.offset(n)), n);
            EXPECT_EQ(c.indexAt(c.offset(n) - 1ns), n - 1);
        }
    }
}

// With an invalid cadence every offset is zero and no item is ever due, so a zero rate must not
// reach a division.
TEST(MediaCadence, NonPositiveRatesAreInvalidAndHarmless)
{
    const MediaCadence bad[] = {MediaCadence::frames(0), MediaCadence::frames(30, 0), MediaCadence::frames(-30),
                                MediaCadence::audioBlocks(0, 48000), MediaCadence::audioBlocks(480, -48000)};
    for (const auto& c : bad) {
        EXPECT_FALSE(c.valid());
        EXPECT_EQ(c.offset(10), 0ns);
        EXPECT_EQ(c.indexAt(1s), -1);
    }
}

namespace {
// A worker shaped like a lane: handles item n, then sleeps until item n + 1.
struct Worker {
    MediaClock& clock;
    MediaCadence cadence;
    MediaTimePoint t0;
    // Stays -1 until item 0 has been handled, so 0 means that the first item is done.
    std::atomic<std::int64_t> done{-1};
    std::atomic<bool> stoppedEarly{false};
    // Declared last so that it is destroyed first: a jthread asks for a stop and joins in its
    // destructor, while the fields its loop uses still exist.
    std::jthread thread;

    Worker(MediaClock& c, MediaCadence cad) : clock(c), cadence(cad), t0(c.now())
    {
        thread = std::jthread([this](std::stop_token stop) {
            for (std::int64_t n = 0;; ++n) {
                // Each due time is counted from t0 and not from the last wake-up, so a late wake
                // does not push later items back. False means that the stop came first, and item n
                // is then not recorded.
                if (!clock.sleepUntil(cadence.due(t0, n), stop)) {
                    stoppedEarly = true;
                    return;
                }
                done = n;
            }
        });
    }
};
} // namespace

TEST(ManualMediaClock, TestStepsAWorkerThreadFrameByFrame)
{
    ManualMediaClock clock;
    Worker worker(clock, MediaCadence::frames(30));
    // Frame 0 is due at once; then the worker sleeps until frame 1.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(worker.done, 0);

    // 33 ms is not yet frame 1 (33.33 ms).
    clock.advance(33ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(worker.done, 0);

    // Time now stands at 34 ms, past frame 1 at 33.33 ms.
    clock.advance(1ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(worker.done, 1);

    // A long step lets the worker run through every frame now due.
    clock.advance(1s);
    // At 1.034 s frame 31 (1.0333 s) is due and frame 32 (1.0667 s) is not, so the worker settles
    // asleep on 32.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(worker.done, 31);
    MediaTimePoint next;
    ASSERT_TRUE(clock.nextDeadline(next));
    EXPECT_EQ(next, worker.t0 + MediaCadence::frames(30).offset(32));

    // Stopping wakes the sleeper without moving time.
    worker.thread.request_stop();
    worker.thread.join();
    EXPECT_TRUE(worker.stoppedEarly);
    EXPECT_EQ(worker.done, 31);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualMediaClock, SeveralSleepersWakeOnlyWhenTheirDeadlineComes)
{
    ManualMediaClock clock;
    const MediaTimePoint t0 = clock.now();
    std::atomic<int> woke[3] = {0, 0, 0};
    std::vector<std::jthread> threads;
    const MediaDuration at[3] = {10ms, 20ms, 30ms};
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            if (clock.sleepUntil(t0 + at[i]))
                woke[i] = 1;
        });
    // All three must be asleep first, or the wait for one sleeper below could be met by a thread
    // that had not yet been woken by the step.
    ASSERT_TRUE(clock.waitForSleepers(3));
    // Lands exactly on the second deadline, which counts as reached.
    clock.advance(20ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(woke[0] + woke[1], 2);
    EXPECT_EQ(woke[2], 0);
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(10ms);
    threads[2].join();
    EXPECT_EQ(woke[2], 1);
}

TEST(SystemMediaClock, PastDeadlineReturnsAtOnceAndAStopCutsASleepShort)
{
    SystemMediaClock clock;
    EXPECT_TRUE(clock.sleepUntil(clock.now() - 1s));
    // The source is a temporary, so no stop can ever come through this token; it only takes the
    // path that has one.
    EXPECT_TRUE(clock.sleepUntil(clock.now() - 1s, std::stop_source().get_token()));

    const MediaTimePoint due = clock.now() + 2ms;
    EXPECT_TRUE(clock.sleepUntil(due));
    EXPECT_GE(clock.now(), due);

    // A worker asleep for an hour, stopped from here: the stop ends the
    // sleep, the hour is never waited.
    std::atomic<int> result{-1};
    std::atomic<bool> entered{false};
    std::jthread worker([&](std::stop_token stop) {
        entered = true;
        result = clock.sleepUntil(clock.now() + 1h, stop) ? 1 : 0;
    });
    // The stop may arrive just before the sleep begins or during it; the result must be 0 in both
    // cases.
    while (!entered)
        std::this_thread::yield();
    worker.request_stop();
    worker.join();
    EXPECT_EQ(result, 0);

    // A stop requested before the call must end the sleep as well, not only one that arrives
    // during it.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock.sleepUntil(clock.now() + 1h, stopped.get_token()));
}
