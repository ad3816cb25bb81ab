// A worker uses the log facade, the clock and snapshots while the main
// thread keeps replacing all three: nothing crashes, and every replaced
// object is destroyed on the main thread, after the worker has let go of it.
//
// The worker side stays free of hand-offs through Qt's event queue, so that
// a thread-sanitizer build sees every synchronisation it relies on: each
// facade gets its first line from the main thread, which schedules the
// model's drain from there; the worker's lines then only queue under the
// model's own lock until the main thread drains them.

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/rt/Snapshot.h"
#include "support/TestSupport.h"

#include <atomic>
#include <future>
#include <thread>

using namespace mivo;

namespace {

struct Counts {
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyedOffMain{0};
    std::thread::id main = std::this_thread::get_id();

    void onMade() { made.fetch_add(1); }
    void onDestroyed()
    {
        if (std::this_thread::get_id() != main)
            destroyedOffMain.fetch_add(1);
        destroyed.fetch_add(1);
    }
    int alive() const { return made.load() - destroyed.load(); }
};

class CountedLogging : public MOSCLogging {
public:
    explicit CountedLogging(Counts& c) : counts(c) { counts.onMade(); }
    ~CountedLogging() { counts.onDestroyed(); }
    Counts& counts;
};

// A clock whose time says which instance answered.
class CountedClock final : public Clock {
public:
    CountedClock(Counts& c, int generation) : counts(c), generation(generation) { counts.onMade(); }
    ~CountedClock() override { counts.onDestroyed(); }
    TimePoint now() const override { return TimePoint{} + std::chrono::seconds(generation); }
    QDateTime currentDateTime() const override { return {}; }
    TimerId schedule(Duration, Duration, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
    void processEventsFor(Duration) override {}
    Counts& counts;
    int generation;
};

struct Value {
    Value(Counts& c, int g) : counts(c), generation(g) { counts.onMade(); }
    ~Value() { counts.onDestroyed(); }
    Counts& counts;
    int generation;
};

} // namespace

class RuntimeStressTest : public test::CoreFixture {};

TEST_F(RuntimeStressTest, WorkerKeepsUsingServicesAndSnapshotsWhileTheMainThreadReplacesThem)
{
    constexpr int kReplacements = 1000;
    Counts logs, clocks, values;
    Snapshot<Value> published(std::make_shared<const Value>(values, 0));
    Clock::setShared(std::make_shared<CountedClock>(clocks, 0));

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::atomic<int> wentBack{0};
    std::thread worker([&] {
        Snapshot<Value> own; // published by the worker, retired from the worker
        int lastClock = -1;
        int lastValue = -1;
        while (!stop.load(std::memory_order_acquire)) {
            logMessage(MISOLibLogLevelVerbose, QStringLiteral("worker line"));
            logOSCMessage(MISOLibLogLevelVerbose, QStringLiteral("worker OSC line"));
            const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(Clock::currentTime().time_since_epoch()).count());
            if (seconds < lastClock)
                wentBack.fetch_add(1);
            lastClock = seconds;
            auto v = published.load();
            if (v->generation < lastValue)
                wentBack.fetch_add(1);
            lastValue = v->generation;
            own.publish(std::make_shared<const Value>(values, -v->generation));
            rounds.fetch_add(1, std::memory_order_release);
            rounds.notify_one();
        }
    });

    for (int i = 1; i <= kReplacements; ++i) {
        auto facade = std::make_shared<CountedLogging>(logs);
        facade->logMessageWithLevel(MISOLibLogLevelVerbose, QStringLiteral("installed")); // schedules the drain here
        MOSCLogging::setSharedManager(std::move(facade));
        Clock::setShared(std::make_shared<CountedClock>(clocks, i));
        published.publish(std::make_shared<const Value>(values, i));
        // Let the worker use this generation before the next replacement,
        // asleep meanwhile: the worker needs the core more than the wait does.
        const int before = rounds.load(std::memory_order_acquire);
        for (int now = before; now < before + 2; now = rounds.load(std::memory_order_acquire))
            rounds.wait(now, std::memory_order_acquire);
    }
    stop.store(true, std::memory_order_release);
    worker.join();
    ReleasePool::shared().collect();

    EXPECT_EQ(wentBack.load(), 0);
    EXPECT_EQ(logs.destroyedOffMain.load(), 0);
    EXPECT_EQ(clocks.destroyedOffMain.load(), 0);
    EXPECT_EQ(values.destroyedOffMain.load(), 0);
    // Only what is installed now is left: one facade, one clock, one published value.
    EXPECT_EQ(logs.alive(), 1);
    EXPECT_EQ(clocks.alive(), 1);
    EXPECT_EQ(values.alive(), 1);
    EXPECT_GT(rounds.load(), 2 * kReplacements);

    // The current facade serves the worker's queued lines to the main thread.
    MOSCLogging::sharedManager().model().drainPending();
    EXPECT_FALSE(MOSCLogging::sharedManager().model().messages().empty());

    // The counted instances go before their counters do.
    MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
    clock_ = std::make_shared<VirtualClock>();
    Clock::setShared(clock_);
    ReleasePool::shared().collect();
    EXPECT_EQ(logs.alive(), 0);
    EXPECT_EQ(clocks.alive(), 0);
    EXPECT_EQ(ReleasePool::shared().pending(), 0u);
}
