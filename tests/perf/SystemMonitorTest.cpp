// The sampler on a fixture tree and the virtual clock: its timer, its
// observers and its history. Readings run on the sampler's own thread; the
// test waits for each to come back to the main thread.

#include "support/ProcSysFixture.h"

#include "perf/SystemResourceMonitor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class SystemMonitorTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        monitor = std::make_unique<SystemResourceMonitor>(tree.roots(), 1.0, [](const QString&) {});
    }
    void TearDown() override
    {
        monitor.reset();
        CoreFixture::TearDown();
    }
    // One second of virtual time, and the reading it asked for.
    void tick(Duration d = 1s)
    {
        advance(d);
        ASSERT_TRUE(waitUntil([&] { return monitor->readingsInFlight() == 0; }));
    }
    PerfTime wallNow() { return clock().currentDateTime().toMSecsSinceEpoch(); }

    FixtureTree tree;
    std::unique_ptr<SystemResourceMonitor> monitor;
};

TEST_F(SystemMonitorTest, NothingIsSampledWithoutObserversAndTheFirstSampleComesOneIntervalLater)
{
    tick(5s);
    EXPECT_TRUE(monitor->samples().empty());
    EXPECT_FALSE(monitor->isSampling());
    monitor->addObserver();
    drainMainThread();
    EXPECT_TRUE(monitor->samples().empty()); // none at registration
    tick(999ms);
    EXPECT_TRUE(monitor->samples().empty());
    tick(1ms);
    ASSERT_EQ(monitor->samples().size(), 1u);
    EXPECT_EQ(monitor->samples().back().date, wallNow());
    EXPECT_DOUBLE_EQ(monitor->samples().back().ram, 16.0);
    EXPECT_DOUBLE_EQ(monitor->physicalMemoryGB(), 32.0);
    EXPECT_EQ(monitor->currentDiskMbps(), 0);
}

TEST_F(SystemMonitorTest, SixtyOneSamplesKeepTheSecondToTheSixtyFirst)
{
    monitor->addObserver();
    std::vector<PerfTime> dates;
    for (int i = 0; i < 61; ++i) {
        tick();
        dates.push_back(wallNow());
    }
    ASSERT_EQ(monitor->samples().size(), 60u);
    EXPECT_EQ(monitor->samples().front().date, dates[1]);
    EXPECT_EQ(monitor->samples().back().date, dates[60]);
}

TEST_F(SystemMonitorTest, ObserversAreCountedAndTheLastToLeaveStopsTheTimerAndDropsThePreviousCounters)
{
    monitor->removeObserver();
    EXPECT_EQ(monitor->observerCount(), 0);
    monitor->addObserver();
    monitor->addObserver();
    EXPECT_EQ(clock().pendingTimers(), 1u); // one timer for both
    monitor->removeObserver();
    EXPECT_TRUE(monitor->isSampling());
    tick();
    tree.cpu(200, 200, 1000);
    tick();
    EXPECT_GT(monitor->samples().back().cpu, 0);
    monitor->removeObserver();
    EXPECT_FALSE(monitor->isSampling());
    EXPECT_EQ(clock().pendingTimers(), 0u);
    const std::size_t held = monitor->samples().size();
    tick(10s);
    EXPECT_EQ(monitor->samples().size(), held); // the history stays, nothing more comes

    // After the pause the first sample starts afresh, as the first of the process.
    tree.cpu(900, 900, 1100);
    monitor->addObserver();
    tick();
    EXPECT_EQ(monitor->samples().back().cpu, 0);
    tree.cpu(1000, 1000, 1200);
    tick();
    EXPECT_NEAR(monitor->samples().back().cpu, 100.0 * 200 / 300, 1e-9);
}

TEST_F(SystemMonitorTest, EachAppendedSampleIsToldInFiringOrder)
{
    std::vector<PerfTime> told;
    Subscription s = monitor->observeSamples([&](const ResourceSample& x) { told.push_back(x.date); });
    monitor->addObserver();
    std::vector<PerfTime> fired;
    for (int i = 0; i < 3; ++i) {
        tick();
        fired.push_back(wallNow());
    }
    EXPECT_EQ(told, fired);
}

} // namespace
