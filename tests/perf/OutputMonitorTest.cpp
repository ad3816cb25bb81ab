// The output monitor on figures of the test's own: status parsing, texts,
// rows kept in first-seen order, one timer, and what reaches the capture.

#include "perf/OutputPerformanceMonitor.h"
#include "perf/PerformanceCaptureController.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Checks how the monitor turns output figures into display texts, rows and capture samples. The
// first test calls its static text functions directly. The others share a FakeFigures with the
// monitor: the test fills outputs, a pass pulls them through read(), and reads counts the passes.
// Passes come from start() and the virtual clock, or from refreshRows() with a date the test
// picks.
struct FakeFigures final : OutputFiguresSource {
    std::vector<OutputFigures> outputs;
    int reads = 0;
    std::vector<OutputFigures> read() override
    {
        ++reads;
        return outputs;
    }
};

// Every call draws a new id, so an output stays the same one only while its struct is kept and
// edited, as b is below.
OutputFigures figures(const QString& name, const QString& status = "1280 x 720 - 29.9 fps in")
{
    OutputFigures f;
    f.id = QUuid::createUuid();
    f.name = name;
    f.receiveStatus = status;
    f.outgoingWidth = 1920;
    f.outgoingHeight = 1080;
    f.targetFramerate = 29.97f;
    f.engineCycleTime = 16.666;
    f.engineLatency = 12;
    return f;
}

TEST(OutputMonitorTexts, ReceiveStatusParsing)
{
    struct Case {
        const char* status;
        const char* resolution;
        std::optional<double> width, height;
        const char* rateText;
        std::optional<double> rate;
    };
    // A status of the wrong shape, such as one with a third part or no closing "in", gives "-" for
    // both texts and no numbers. Where the shape fits but a number does not parse, the text is
    // kept as it stands and only the number is empty: "a x b" has no width, and " 1280 x 720 "
    // keeps its outer spaces.
    const Case cases[] = {
        {"1280 x 720 - 29.9 fps in", "1280 x 720", 1280, 720, "29.9 fps", 29.9},
        {"ENGINE PAUSED OR STOPPED", "-", {}, {}, "-", {}},
        {"No capture permission", "-", {}, {}, "-", {}},
        {"Too many shares", "-", {}, {}, "-", {}},
        {"1280 x 720 - 29.9 fps in - extra", "-", {}, {}, "-", {}},
        {"1280 x 720 - 29.9 fps", "-", {}, {}, "-", {}},
        {"1280x720 - 29.9 fps in", "-", {}, {}, "-", {}},
        {" 1280 x 720  - 0.0 fps in", " 1280 x 720 ", {}, {}, "0.0 fps", 0.0},
        {"a x b - many fps in", "a x b", {}, {}, "many fps", {}},
        {"1 x 2 x 3 - 5.0 fps in", "1 x 2 x 3", {}, {}, "5.0 fps", 5.0},
    };
    for (const Case& k : cases) {
        const IncomingDetails d = OutputPerformanceMonitor::incomingDetails(QString::fromUtf8(k.status));
        EXPECT_EQ(d.resolution, QString::fromUtf8(k.resolution)) << k.status;
        EXPECT_EQ(d.width, k.width) << k.status;
        EXPECT_EQ(d.height, k.height) << k.status;
        EXPECT_EQ(d.frameRateText, QString::fromUtf8(k.rateText)) << k.status;
        EXPECT_EQ(d.frameRateValue, k.rate) << k.status;
    }
    // The size wins over the name when both sides are above zero; otherwise the name is shown, or
    // "-" if that is empty.
    EXPECT_EQ(OutputPerformanceMonitor::resolutionString(1920, 1080, "1080p30"), "1920 x 1080");
    EXPECT_EQ(OutputPerformanceMonitor::resolutionString(0, 1080, "Custom"), "Custom");
    EXPECT_EQ(OutputPerformanceMonitor::resolutionString(1920, 0, ""), "-");
    EXPECT_EQ(OutputPerformanceMonitor::frameRateString(30), "30 fps");
    // 29.97f is not exactly 29.97, so the text has to be rounded to two decimals, while the whole
    // rate above shows none.
    EXPECT_EQ(OutputPerformanceMonitor::frameRateString(29.97f), "29.97 fps");
    EXPECT_EQ(OutputPerformanceMonitor::frameRateString(59.94f), "59.94 fps");
}

class OutputMonitorTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        source = std::make_shared<FakeFigures>();
        monitor = std::make_unique<OutputPerformanceMonitor>(source);
    }
    void TearDown() override
    {
        // A test may end with the monitor still started, so it is destroyed before the base
        // fixture is taken down.
        monitor.reset();
        CoreFixture::TearDown();
    }
    std::shared_ptr<FakeFigures> source;
    std::unique_ptr<OutputPerformanceMonitor> monitor;
};

TEST_F(OutputMonitorTest, RowsInFirstSeenOrderAndRemovedOutputsKeepTheirs)
{
    auto a = figures("Cam A");
    // Each reason becomes one line of dropsText, in this order.
    a.drops = {{"superseded by a newer frame", 3}, {"destination fell behind", 1}};
    auto b = figures("Cam B", "ENGINE PAUSED OR STOPPED");
    source->outputs = {a, b};
    monitor->start();
    monitor->start(); // one pass and one timer
    // The clock has not moved yet, so this one read is the pass that start() makes at once.
    EXPECT_EQ(source->reads, 1);
    EXPECT_EQ(clock().pendingTimers(), 1u);
    ASSERT_EQ(monitor->rows().size(), 2u);
    const PerformanceDetailsRow& row = monitor->rows()[0];
    EXPECT_EQ(row.outputName, "Cam A");
    EXPECT_EQ(row.incomingResolution, "1280 x 720");
    EXPECT_EQ(row.incomingFrameRate, "29.9 fps");
    EXPECT_EQ(row.engineCycleTime, "16.7 ms/cyc");
    EXPECT_EQ(row.engineLatency, "12 ms");
    EXPECT_EQ(row.outgoingResolution, "1920 x 1080");
    EXPECT_EQ(row.outgoingFrameRate, "29.97 fps");
    EXPECT_EQ(row.dropsText, "3 dropped: superseded by a newer frame\n1 dropped: destination fell behind");
    EXPECT_EQ(monitor->rows()[1].incomingResolution, "-");

    // An output added after the others comes last; a removed one keeps its last row.
    auto c = figures("Cam C");
    // b keeps its id under the new name, so its row is updated in place. Listing c first shows
    // that the source's order does not decide the row order.
    b.name = "Cam B renamed";
    source->outputs = {c, b};
    advance(1s);
    EXPECT_EQ(source->reads, 2);
    ASSERT_EQ(monitor->rows().size(), 3u);
    EXPECT_EQ(monitor->rows()[0].outputName, "Cam A");
    EXPECT_EQ(monitor->rows()[1].outputName, "Cam B renamed");
    EXPECT_EQ(monitor->rows()[2].outputName, "Cam C");

    monitor->stop();
    advance(5s);
    EXPECT_EQ(source->reads, 2);
    EXPECT_EQ(monitor->rows().size(), 3u);
    // The restart's own pass now finds no outputs, and the three rows must survive that too.
    source->outputs.clear();
    monitor->start();
    EXPECT_EQ(monitor->rows().size(), 3u);
}

TEST_F(OutputMonitorTest, APassHandsOneSampleDatedAlikePerOutputToTheCapture)
{
    auto& capture = PerformanceCaptureController::shared();
    capture.setPhysicalMemoryProvider([] { return 16.0; });
    auto a = figures("Cam A");
    auto b = figures("Cam B", "No capture permission");
    source->outputs = {a, b};
    monitor->refreshRows(1000); // no capture: dropped
    capture.startCapture();
    // The date is taken once and handed in, so both outputs' samples can be compared with the same
    // value.
    const PerfTime date = clock().currentDateTime().toMSecsSinceEpoch();
    monitor->refreshRows(date);
    const auto sa = capture.outputSamples(a.id);
    const auto sb = capture.outputSamples(b.id);
    // A sample kept from the pass dated 1000 would make this two.
    ASSERT_EQ(sa.size(), 1u);
    ASSERT_EQ(sb.size(), 1u);
    EXPECT_EQ(sa[0].date, date);
    EXPECT_EQ(sb[0].date, date);
    EXPECT_EQ(sa[0].incomingHeight, 720.0);
    // value_or(0) makes a missing rate fail the comparison instead of reading an empty optional.
    EXPECT_NEAR(sa[0].incomingFrameRate.value_or(0), 29.9, 1e-5);
    EXPECT_NEAR(sa[0].engineCycleTime, 16.666, 1e-4);
    EXPECT_NEAR(sa[0].outgoingFrameRate, 29.97, 1e-5);
    // An output without incoming figures still gets its sample, with "-" as text and no width.
    EXPECT_EQ(sb[0].incomingResolution, "-");
    EXPECT_FALSE(sb[0].incomingWidth);
    // The controller is shared by the whole process, so a capture left running would reach into
    // later tests.
    capture.stopCapture();
}

} // namespace
