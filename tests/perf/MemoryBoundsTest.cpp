// A capture's memory over 1 and 48 hours of virtual time with 16 outputs:
// a pass of output samples and a system sample every second.
// Each series stops growing at its bound; the whole stays under a limit set
// by it, whatever the length of the capture.

#include "perf/OutputPerformanceMonitor.h"
#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

struct SixteenOutputs final : OutputFiguresSource {
    std::vector<OutputFigures> outputs;
    int pass = 0;
    SixteenOutputs()
    {
        for (int i = 0; i < 16; ++i) {
            OutputFigures f;
            f.id = QUuid::createUuid();
            f.name = QStringLiteral("Output %1").arg(i + 1);
            f.outgoingWidth = 1920;
            f.outgoingHeight = 1080;
            f.targetFramerate = 30;
            outputs.push_back(f);
        }
    }
    const QString statuses[6] = {"ENGINE PAUSED OR STOPPED", "1280 x 720 - 25.0 fps in", "1280 x 720 - 29.9 fps in",
                                 "1920 x 1080 - 30.0 fps in", "640 x 360 - 15.0 fps in", "1280 x 720 - 24.9 fps in"};
    std::vector<OutputFigures> read() override
    {
        ++pass;
        for (OutputFigures& f : outputs) {
            // The incoming picture comes and goes; figures move every second.
            f.receiveStatus = statuses[pass % 7 ? 1 + pass % 5 : 0];
            f.engineCycleTime = 1.0 + (pass % 13) * 0.1;
            f.engineLatency = 10 + pass % 9;
        }
        return outputs;
    }
};

// Virtual hours with a monitor pass and a system sample each second.
std::size_t captureFor(int hours, PerformanceCaptureController& capture, VirtualClock& clock)
{
    auto source = std::make_shared<SixteenOutputs>();
    OutputPerformanceMonitor monitor(source);
    capture.startCapture();
    monitor.start();
    for (int s = 0; s < hours * 3600; ++s) {
        clock.advance(1s);
        capture.recordSystemSample({clock.currentDateTime().toMSecsSinceEpoch(), 10, 5, 8, 1e6, 1e6, 1e6});
    }
    monitor.stop();
    capture.stopCapture();
    return capture.memoryBytes();
}

// The same samples handed straight to the capture (the monitor's own cost is
// left out, so that two days pass quickly under the sanitizers).
std::size_t captureDirectlyFor(int hours, PerformanceCaptureController& capture, VirtualClock& clock)
{
    SixteenOutputs source;
    std::vector<std::vector<std::pair<QUuid, OutputPerformanceSample>>> passes(7);
    for (auto& pass : passes) {
        for (const OutputFigures& f : source.read()) {
            const IncomingDetails in = OutputPerformanceMonitor::incomingDetails(f.receiveStatus);
            OutputPerformanceSample s{0, f.name, in.resolution, in.width, in.height, in.frameRateValue,
                                      f.engineCycleTime, f.engineLatency, "1920 x 1080", 1920, 1080, 30};
            pass.emplace_back(f.id, s);
        }
    }
    capture.startCapture();
    for (int s = 0; s < hours * 3600; ++s) {
        clock.advance(1s);
        const PerfTime now = clock.currentDateTime().toMSecsSinceEpoch();
        auto& pass = passes[std::size_t(s) % passes.size()];
        for (auto& [id, sample] : pass)
            sample.date = now;
        capture.recordOutputSamples(pass);
        capture.recordSystemSample({now, 10, 5, 8, 1e6, 1e6, 1e6});
    }
    capture.stopCapture();
    return capture.memoryBytes();
}

// Every series full: 17 series of kMaxSamplesPerSeries records (about 41 MB), plus the texts.
constexpr std::size_t kBound = kMaxSamplesPerSeries * (sizeof(ResourceSample) + 16 * sizeof(OutputRecord)) + (64u << 10);

class MemoryBoundsTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // The tests hand the capture its system samples; a monitor polling the
        // machine would read /proc once per virtual second, two days of it, for
        // readings that never land (the event loop does not turn meanwhile).
        SystemResourceMonitor::setShared(std::make_shared<SystemResourceMonitor>(SystemCounterRoots{}, 365 * 24 * 3600.0));
    }
};

TEST_F(MemoryBoundsTest, OneHourKeepsEverySample)
{
    auto& capture = PerformanceCaptureController::shared();
    capture.setPhysicalMemoryProvider([] { return 32.0; });
    const std::size_t bytes = captureFor(1, capture, clock());
    EXPECT_EQ(capture.systemSamples().size(), 3600u);
    ASSERT_EQ(capture.outputSeries().size(), 16u);
    for (const OutputSeries& s : capture.outputSeries())
        EXPECT_EQ(s.records.size(), 3601u); // the pass at the start, then one a second
    EXPECT_FALSE(capture.thinned());
    EXPECT_LT(bytes, 5u << 20) << bytes;
    std::cout << "[ memory ] 1 h, 16 outputs: " << bytes / 1024 << " KiB\n";
}

TEST_F(MemoryBoundsTest, FortyEightHoursStayUnderTheBound)
{
    auto& capture = PerformanceCaptureController::shared();
    capture.setPhysicalMemoryProvider([] { return 32.0; });
    const std::size_t bytes = captureDirectlyFor(48, capture, clock());
    EXPECT_TRUE(capture.thinned());
    EXPECT_LE(capture.systemSamples().size(), kMaxSamplesPerSeries);
    for (const OutputSeries& s : capture.outputSeries())
        EXPECT_LE(s.records.size(), kMaxSamplesPerSeries);
    EXPECT_LT(bytes, kBound) << bytes;
    EXPECT_LT(capture.texts().size(), 64u); // repeating texts are kept once
    // The newest hour is still whole, one sample a second.
    const auto& sys = capture.systemSamples();
    EXPECT_EQ(sys[sys.size() - 1].date - sys[sys.size() - 3601].date, 3600 * 1000);
    std::cout << "[ memory ] 48 h, 16 outputs: " << bytes / 1024 << " KiB (bound " << kBound / 1024 << " KiB)\n";
}

} // namespace
