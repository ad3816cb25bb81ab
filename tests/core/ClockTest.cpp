/*
 * Drives timers, the wall clock, periodic services and rate limiters on a virtual clock, so hours
 * pass without waiting; one test uses real time to see which thread a timer fires on. Fixture
 * tests move time with advance(), and the periodic service tests also drain the main thread before
 * they count runs. Two tests replace the shared clock while a timer is armed and check that the
 * timer stays tied to the clock it started on. The last test plays a table of signal times into a
 * throttle or a debounce and compares the delivery times.
 */
#include "core/Clock.h"
#include "core/MainThread.h"
#include "core/Throttle.h"
#include "core/TimerService.h"
#include "support/TestSupport.h"

#include <QThread>

#include <thread>

using namespace mivo;

class ClockTest : public test::CoreFixture {};

TEST_F(ClockTest, VirtualTimersFireInTimeOrderOnlyWhenAdvanced)
{
    QStringList order;
    singleShot(300ms, [&]() { order << "c"; });
    singleShot(100ms, [&]() { order << "a"; });
    Timer repeating;
    repeating.start(150ms, true, [&]() { order << "r"; });
    advance(99ms);
    EXPECT_TRUE(order.isEmpty());
    advance(251ms); // now at 350 ms
    // Due times are a at 100, r at 150, then c and the second r both at 300. The expected list
    // also fixes that tie: c comes before r.
    EXPECT_EQ(order, (QStringList{"a", "r", "c", "r"}));
    // A repeating timer stays pending until it is stopped; without this the next second would add
    // more entries and the pending count would not reach 0.
    repeating.stop();
    advance(1s);
    EXPECT_EQ(order.size(), 4);
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(ClockTest, OneShotTimerIsInactiveAfterFiringAndStopsWhenDestroyed)
{
    int fired = 0;
    {
        Timer t;
        t.start(10ms, false, [&]() { ++fired; });
        EXPECT_TRUE(t.isActive());
        advance(10ms);
        EXPECT_FALSE(t.isActive());
        // Armed again but destroyed before its 10 ms are over. If the destructor left it armed,
        // the advance below would raise the count to 2.
        t.start(10ms, false, [&]() { ++fired; });
    }
    advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST_F(ClockTest, TimerMayRestartItselfFromItsAction)
{
    Timer t;
    int fired = 0;
    // The action passes itself to start(), so it is a named std::function captured by reference.
    // It runs at 5, 10 and 15 ms; the third run does not re-arm, so the count stays at 3.
    std::function<void()> again = [&]() {
        if (++fired < 3)
            t.start(5ms, false, again);
    };
    t.start(5ms, false, again);
    advance(100ms);
    EXPECT_EQ(fired, 3);
}

TEST_F(ClockTest, WallClockFollowsVirtualTime)
{
    const QDateTime start = clock().currentDateTime();
    advance(90s);
    EXPECT_EQ(start.secsTo(clock().currentDateTime()), 90);
}

TEST(SystemClockTest, TimerActionsRunOnTheMainThread)
{
    // Real time here on purpose: the point is the thread the real timer fires on.
    Clock::resetShared();
    std::atomic<bool> ranOnMain{false}, done{false};
    std::thread worker([&]() {
        singleShot(1ms, [&]() {
            ranOnMain = isMainThread();
            done = true;
        });
    });
    // The thread that armed the timer has ended before the wait begins, so the action cannot
    // depend on that thread living on. ranOnMain is stored before done, so it is final once done
    // is seen.
    worker.join();
    ASSERT_TRUE(test::waitUntil([&]() { return done.load(); }));
    EXPECT_TRUE(ranOnMain.load());
}

class TimerServiceTest : public test::CoreFixture {};

TEST_F(TimerServiceTest, RunsEveryIntervalOnTheMainThreadAndStartsOnce)
{
    int runs = 0;
    bool onMain = true;
    // The interval is in seconds: nothing has run at 2699 s, the first run comes at 2700 s, and
    // the next two at 5400 s and 8100 s.
    auto svc = TimerService::withSyncAction(2700, QStringLiteral("MAK Updater"), false, [&]() {
        ++runs;
        onMain = onMain && isMainThread();
    });
    svc->start();
    svc->start(); // the second start makes no second timer
    EXPECT_EQ(clock().pendingTimers(), 1u);
    advance(2699s);
    // Drained even though no run is expected, so that one queued too early would be counted.
    test::drainMainThread();
    EXPECT_EQ(runs, 0);
    advance(1s);
    test::drainMainThread();
    EXPECT_EQ(runs, 1);
    advance(2700s * 2);
    test::drainMainThread();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(onMain);
}

TEST_F(TimerServiceTest, StopThenStartWaitsOneFullInterval)
{
    int runs = 0;
    auto svc = TimerService::withSyncAction(10, QStringLiteral("t"), false, [&]() { ++runs; });
    svc->start();
    advance(7s);
    // The 7 s already waited are discarded. Had they counted, the restarted service would run
    // after 3 s instead of 10.
    svc->stop();
    EXPECT_FALSE(svc->isRunning());
    svc->start();
    advance(9s);
    test::drainMainThread();
    EXPECT_EQ(runs, 0);
    advance(1s);
    test::drainMainThread();
    EXPECT_EQ(runs, 1);
}

TEST_F(TimerServiceTest, ReleasedServiceStopsRunning)
{
    int runs = 0;
    auto svc = TimerService::withSyncAction(1, QStringLiteral("t"), false, [&]() { ++runs; });
    svc->start();
    // Released without stop(): its timer has to leave the clock with it, or the 5 s below would
    // bring runs of a service that is gone.
    svc.reset();
    advance(5s);
    test::drainMainThread();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(TimerServiceTest, SlowAsyncActionDoesNotHoldBackTheNextTick)
{
    int started = 0;
    std::vector<std::function<void()>> pendingDone;
    // The action keeps each done callback instead of calling it, so no run finishes while time
    // advances; three ticks must still start three runs.
    TimerService svc(1, QStringLiteral("slow"), false, [&](std::function<void()> done) {
        ++started;
        pendingDone.push_back(std::move(done));
    });
    svc.start();
    advance(3s);
    test::drainMainThread();
    EXPECT_EQ(started, 3);
    for (auto& d : pendingDone)
        d();
}

TEST_F(ClockTest, TimerStopsOnTheClockItWasArmedOnAfterTheClockIsReplaced)
{
    // Both clocks number their timers from 1: stopping on the wrong clock
    // would cancel someone else's timer there and leave this one armed.
    auto first = clock_;
    int fromFirst = 0;
    Timer armedOnFirst;
    armedOnFirst.start(10ms, false, [&]() { ++fromFirst; });

    auto second = std::make_shared<VirtualClock>();
    Clock::setShared(second);
    int fromSecond = 0;
    Timer armedOnSecond;
    armedOnSecond.start(10ms, false, [&]() { ++fromSecond; });

    // The shared clock is already the second one here, so the timer has to remember the first to
    // cancel the right entry.
    armedOnFirst.stop();
    EXPECT_EQ(first->pendingTimers(), 0u);
    EXPECT_EQ(second->pendingTimers(), 1u);
    first->advance(1s);
    second->advance(1s);
    EXPECT_EQ(fromFirst, 0);
    EXPECT_EQ(fromSecond, 1);
}

TEST_F(ClockTest, TimerOutlivingItsClockStopsWithoutTouchingTheNewOne)
{
    Timer t;
    t.start(10ms, true, [] {});
    auto replacement = std::make_shared<VirtualClock>();
    int fired = 0;
    // Scheduled straight on the new clock, where it may carry the same number as t's timer on the
    // old one. A stop() that went to the shared clock could cancel it, and fired would stay 0.
    replacement->schedule(10ms, Duration::zero(), [&]() { ++fired; });
    Clock::setShared(replacement);
    clock_.reset();
    ReleasePool::shared().collect(); // the first clock is gone with its timers
    t.stop();
    EXPECT_FALSE(t.isActive());
    replacement->advance(10ms);
    EXPECT_EQ(fired, 1);
    // clock_ has been empty since the reset above; the fixture gets back the clock that is now
    // shared.
    clock_ = replacement;
}

// Rate limits on virtual time: when a burst's delivery comes. (The debounce
// re-arms at most once per interval, not per signal, and must still deliver
// one interval after the last signal.)
TEST_F(ClockTest, ThrottleAndDebounceDeliverOnTimeAndArmOncePerInterval)
{
    struct Case {
        const char* name;
        bool debounce;
        std::vector<int> signalsMs;  // when the burst's signals come
        std::vector<int> deliveryMs; // when `fn` runs
    };
    // With a 100 ms interval, signals at 0, 30, 60 and 99 give a throttle delivery at 100, counted
    // from the first signal, and a debounce delivery at 199, counted from the last.
    const Case cases[] = {
        {"throttle, one signal", false, {0}, {100}},
        {"throttle, a burst is delivered at the end of its interval", false, {0, 30, 60, 99}, {100}},
        {"throttle, a signal after a delivery arms a new interval", false, {0, 150}, {100, 250}},
        {"debounce, one signal", true, {0}, {100}},
        {"debounce, delivered an interval after the last signal", true, {0, 30, 60, 99}, {199}},
        {"debounce, a signal after a delivery starts a new burst", true, {0, 150}, {100, 250}},
        {"debounce, a long burst of close signals", true, {0, 50, 100, 150, 200, 250}, {350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimePoint start = clock().now();
        std::vector<int> delivered;
        // Times are relative to the start of the case, because the fixture's clock runs on from
        // one case to the next.
        auto at = [&] { return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - start).count()); };
        Throttle throttle(100ms, [&] { delivered.push_back(at()); });
        Debounce debounce(100ms, [&] { delivered.push_back(at()); });
        for (int ms : c.signalsMs) {
            // Signal times count from the case start, so the clock moves by the difference. For
            // {0, 150} the second step passes 100, where the first delivery falls.
            advance(std::chrono::milliseconds(ms - at()));
            c.debounce ? debounce.signal() : throttle.signal();
        }
        advance(1s);
        EXPECT_EQ(delivered, c.deliveryMs);
    }
}
