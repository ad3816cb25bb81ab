// Capture sessions, their states and what they accept, the running
// statistics, bounded series and the toolbar's status line.

#include "support/ProcSysFixture.h"

#include "perf/PerformanceCaptureController.h"
#include "perf/PerformanceTimeline.h"
#include "perf/SystemResourceMonitor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Joins a capture controller to a resource monitor that reads from a fixture tree instead of the
// real system. Tests either hand samples to the controller directly or advance the clock and let
// the monitor take them.
class CaptureControllerTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        monitor = std::make_unique<SystemResourceMonitor>(tree.roots(), 1.0, [](const QString&) {});
        // The controller gets a way to reach the monitor, not ownership of it, so the monitor has
        // to exist whenever this is called.
        capture = std::make_unique<PerformanceCaptureController>([this]() -> SystemResourceMonitor& { return *monitor; });
        capture->setPhysicalMemoryProvider([this] { return physicalGB; });
    }
    void TearDown() override
    {
        // The controller goes first because its callback dereferences `monitor`.
        capture.reset();
        monitor.reset();
        CoreFixture::TearDown();
    }
    // Milliseconds since the epoch on the test clock, so `start - 500` in the tests means half a
    // second earlier.
    PerfTime now() { return clock().currentDateTime().toMSecsSinceEpoch(); }
    // The fourth value is RAM in GB and the fifth is disk writing in bytes per second: 1250000 * 8
    // is 10 Mbps.
    ResourceSample sample(PerfTime date, double cpu = 10) { return {date, cpu, 5, 8, 1250000, 100, 200}; }
    OutputPerformanceSample outSample(PerfTime date, QString name = "Cam 1")
    {
        OutputPerformanceSample s;
        s.date = date;
        s.outputName = name;
        s.incomingResolution = "1280 x 720";
        s.incomingHeight = 720;
        s.outgoingResolution = "1920 x 1080";
        s.outgoingHeight = 1080;
        s.outgoingFrameRate = 30;
        return s;
    }

    // Declared before the monitor and so destroyed after it, since the monitor is built on this
    // tree's roots.
    FixtureTree tree;
    double physicalGB = 32;
    std::unique_ptr<SystemResourceMonitor> monitor;
    std::unique_ptr<PerformanceCaptureController> capture;
};

TEST_F(CaptureControllerTest, SessionStatesAndWhatEachAccepts)
{
    const QUuid cam = QUuid::createUuid();
    // No session: system samples count only in the statistics; output samples are dropped.
    capture->recordSystemSample(sample(now()));
    capture->recordOutputSamples({{cam, outSample(now())}});
    EXPECT_TRUE(capture->systemSamples().empty());
    EXPECT_TRUE(capture->outputSeries().empty());
    EXPECT_EQ(capture->systemRunningStats().statsByMetric.at(SystemMetric::cpu).count, 1);
    EXPECT_EQ(captureStatusText(*capture), "Performance log capture is stopped");
    EXPECT_EQ(capture->timelineEndDate(), now());

    const QUuid before = capture->sessionID();
    // Puts the start a full second after the first sample, so the sample at `start - 500` has a
    // date of its own and is counted.
    advance(1s);
    capture->startCapture();
    const PerfTime start = now();
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(capture->sessionStartDate(), start);
    EXPECT_NE(capture->sessionID(), before);
    EXPECT_EQ(monitor->observerCount(), 1);
    EXPECT_EQ(captureStatusText(*capture), "Capturing since " + PerformanceTimeline::clockText(start));

    // Dated before the start: statistics only. Same date twice: once.
    capture->recordSystemSample(sample(start - 500));
    capture->recordSystemSample(sample(start));
    capture->recordSystemSample(sample(start));
    ASSERT_EQ(capture->systemSamples().size(), 1u);
    // Three are counted: the one before the session, the one at `start - 500` and the one at
    // `start`. The repeat at `start` is left out of both the series and the statistics.
    EXPECT_EQ(capture->systemRunningStats().statsByMetric.at(SystemMetric::cpu).count, 3);
    // Output samples: repeated dates are kept; earlier ones skipped.
    capture->recordOutputSamples({{cam, outSample(start)}, {cam, outSample(start)}, {cam, outSample(start - 1)}});
    EXPECT_EQ(capture->outputSamples(cam).size(), 2u);
    advance(5s);
    // While capturing, the end of the timeline follows the clock; after the stop it stays at the
    // session's end date.
    EXPECT_EQ(capture->timelineEndDate(), now());

    capture->stopCapture();
    const PerfTime end = now();
    EXPECT_EQ(capture->sessionEndDate(), end);
    EXPECT_EQ(monitor->observerCount(), 0);
    EXPECT_EQ(captureStatusText(*capture),
              "Captured " + PerformanceTimeline::clockText(start) + " - " + PerformanceTimeline::clockText(end));
    advance(5s);
    capture->stopCapture(); // not capturing: not even the end date moves
    EXPECT_EQ(capture->sessionEndDate(), end);
    EXPECT_EQ(capture->timelineEndDate(), end);
    // Not stored, as the session is over, but still counted in the statistics. It is the fourth
    // sample in the count checked after the next start.
    capture->recordSystemSample(sample(now()));
    EXPECT_EQ(capture->systemSamples().size(), 1u);

    // A new start empties both stores; the statistics go on.
    capture->startCapture();
    EXPECT_TRUE(capture->systemSamples().empty());
    EXPECT_TRUE(capture->outputSeries().empty());
    EXPECT_EQ(capture->systemRunningStats().statsByMetric.at(SystemMetric::cpu).count, 4);

    // Clearing a running capture balances its registration.
    capture->clearCapture();
    EXPECT_FALSE(capture->sessionStartDate());
    EXPECT_EQ(monitor->observerCount(), 0);
    EXPECT_EQ(capture->timelineEndDate(), now());
}

TEST_F(CaptureControllerTest, StartingWhileCapturingDoesNothingSoOneStopEndsTheSampling)
{
    capture->startCapture();
    const auto start = capture->sessionStartDate();
    const QUuid session = capture->sessionID();
    capture->recordSystemSample(sample(now()));
    advance(3s);
    // If this registered a second observer, the single stop below would leave one behind and the
    // monitor would keep sampling.
    capture->startCapture();
    EXPECT_EQ(capture->sessionStartDate(), start);
    EXPECT_EQ(capture->sessionID(), session);
    EXPECT_EQ(capture->systemSamples().size(), 1u);
    EXPECT_EQ(monitor->observerCount(), 1);
    capture->stopCapture();
    EXPECT_EQ(monitor->observerCount(), 0);
    EXPECT_FALSE(monitor->isSampling());
}

TEST_F(CaptureControllerTest, ACaptureTakesTheSamplersSamplesItselfAndAForwardedOneCountsOnce)
{
    capture->startCapture();
    for (int i = 0; i < 3; ++i) {
        advance(1s);
        // Each reading is awaited before the clock moves again, so that three steps of one second
        // give three stored samples.
        ASSERT_TRUE(waitUntil([&] { return monitor->readingsInFlight() == 0; }));
    }
    ASSERT_EQ(capture->systemSamples().size(), 3u); // no window open
    // It carries the date of the sample stored last, so both the series and the statistics ignore
    // it.
    capture->recordSystemSample(*monitor->newest()); // the window forwards it again
    EXPECT_EQ(capture->systemSamples().size(), 3u);
    EXPECT_EQ(capture->systemRunningStats().statsByMetric.at(SystemMetric::cpu).count, 3);
}

TEST_F(CaptureControllerTest, RunningStatisticsPerMetric)
{
    struct Case {
        double physical;
        double ramGB;
        double expectedPercent;
    };
    // With no known physical memory the share is 0 instead of a division by zero. 40 GB of 32
    // would be 125 percent and is held at 100, and 8 of 32 gives 25.
    for (const Case& k : {Case{0, 8, 0}, Case{32, 40, 100}, Case{32, 8, 25}}) {
        physicalGB = k.physical;
        RunningPerformanceStats stats;
        stats.record({1000, 0, 0, k.ramGB, 0, 0, 0}, physicalGB);
        EXPECT_EQ(*stats.statsByMetric.at(SystemMetric::ram).maximum, k.expectedPercent);
    }
    RunningPerformanceStats stats;
    stats.record({1000, 20, 0, 0, 12500000, 0, 0}, 32);
    // Had this counted, the maximum would be 90 and the average (20 + 90 + 40) / 3 = 50, not the
    // 40 and 30 expected below.
    stats.record({1000, 90, 0, 0, 0, 0, 0}, 32); // same date: ignored
    stats.record({2000, 40, 0, 0, 0, 0, 0}, 32);
    const RunningMetricStats& cpu = stats.statsByMetric.at(SystemMetric::cpu);
    EXPECT_EQ(*cpu.minimum, 20);
    EXPECT_EQ(*cpu.maximum, 40);
    EXPECT_EQ(*cpu.average(), 30);
    // 12500000 bytes per second times 8 bits is 100 million bits per second.
    EXPECT_EQ(*stats.statsByMetric.at(SystemMetric::diskWrite).maximum, 100); // Mbps
    EXPECT_EQ(systemMetricFormatted(SystemMetric::cpu, 42.4), "42%");
    EXPECT_EQ(systemMetricFormatted(SystemMetric::networkIn, 12.6), "13 Mbps");
    EXPECT_EQ(systemMetricFromRawValue("diskWrite"), SystemMetric::diskWrite);
    EXPECT_FALSE(systemMetricFromRawValue("disk"));

    // A reset starts afresh even with the last date.
    capture->recordSystemSample(sample(5000));
    // The date of the last sample lives in the statistics, so replacing them forgets it and the
    // same date is accepted again. The count is 1 because the first sample went with the old
    // statistics.
    capture->setSystemRunningStats({});
    capture->recordSystemSample(sample(5000));
    EXPECT_EQ(capture->systemRunningStats().statsByMetric.at(SystemMetric::cpu).count, 1);
}

TEST_F(CaptureControllerTest, AFullSeriesThinsItsOlderHalfAndTheStatusSaysSo)
{
    std::vector<int> v;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(appendBounded(v, i, 10));
    // Ten values fit. The eleventh first thins the older half, 0 to 4, down to 0, 2 and 4, leaves
    // 5 to 9 alone and is then added, which makes nine in all. The true result reports that
    // thinning took place.
    EXPECT_TRUE(appendBounded(v, 10, 10));
    EXPECT_EQ(v, (std::vector<int>{0, 2, 4, 5, 6, 7, 8, 9, 10}));

    capture->startCapture();
    const PerfTime start = now();
    const QUuid cam = QUuid::createUuid();
    // Runs one time more than the limit, so exactly the last append of each series overflows.
    for (std::size_t i = 0; i <= kMaxSamplesPerSeries; ++i) {
        capture->recordSystemSample(sample(start + PerfTime(i) * 1000));
        capture->recordOutputSamples({{cam, outSample(start + PerfTime(i) * 1000)}});
    }
    // Half of the older half, the whole newer half and the new sample. This holds only while the
    // older half is even: for a limit of 10 it would give 2 + 5 + 1 = 8, though nine values remain
    // above.
    EXPECT_EQ(capture->systemSamples().size(), kMaxSamplesPerSeries / 2 / 2 + kMaxSamplesPerSeries / 2 + 1);
    EXPECT_EQ(capture->outputSeries(cam)->records.size(), capture->systemSamples().size());
    EXPECT_EQ(capture->systemSamples().front().date, start);
    // The sample at one second was thinned out, so the second entry is now the one at two seconds.
    EXPECT_EQ(capture->systemSamples()[1].date, start + 2000);
    EXPECT_EQ(capture->systemSamples().back().date, start + PerfTime(kMaxSamplesPerSeries) * 1000);
    EXPECT_TRUE(captureStatusText(*capture).endsWith(" (over 12 h: older samples thinned)"));
    // Every output sample here carries the same three strings, so the number of texts does not
    // grow with the number of samples.
    EXPECT_EQ(capture->texts().size(), 3u); // name and two resolutions, kept once
}

} // namespace
