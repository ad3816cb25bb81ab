// Performance monitoring's own cost. One second of sampling with 16 outputs
// (a reading of this machine's /proc and /sys, a pass of the output monitor,
// and the capture's appends) against a budget of 0.5 % of one core (5 ms a
// second): the counter `ratio_to_5ms` is to stay below 1. Also a refresh of
// the System page and of one unfolded output over a one-hour capture, and
// the CSV export of that hour.

#include "perf/OutputPerformanceMonitor.h"
#include "perf/PerformanceCSV.h"
#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include "ui/perf/OutputsPage.h"
#include "ui/perf/PerformanceWindow.h"
#include "ui/perf/SystemPage.h"

#include "core/Clock.h"
#include "core/UserDefaults.h"

#include "system/SystemCounters.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>

using namespace mivo;
using namespace mivo::perf;

namespace {

// Feeds made-up output figures and system samples into the shared capture controller and times the
// stages that work on it: sampling, page and chart refreshes, snapshot and CSV export. The
// sampling benchmarks start an empty capture and append to it in the timed loop, while the others
// first fill an hour of samples and time only what reads them. Simulated time moves by adding 1000
// to a PerfTime for each second, so nothing waits for real seconds. The capture is shared state,
// so each benchmark that uses it replaces the controller before taking a reference to it.
constexpr PerfTime kStart = 1767268800000;

// The figures and ids are made once, and each read returns a copy of them, so every monitor pass
// sees the same sixteen outputs under unchanged ids.
struct SixteenOutputs final : OutputFiguresSource {
    std::vector<OutputFigures> outputs;
    SixteenOutputs()
    {
        for (int i = 0; i < 16; ++i) {
            OutputFigures f;
            f.id = QUuid::createUuid();
            f.name = QStringLiteral("Output %1").arg(i + 1);
            f.receiveStatus = QStringLiteral("1280 x 720 - 29.9 fps in");
            f.outgoingWidth = 1920;
            f.outgoingHeight = 1080;
            f.outgoingDisplayName = QStringLiteral("1080p30");
            f.targetFramerate = 30;
            f.engineCycleTime = 1.7;
            f.engineLatency = 24;
            outputs.push_back(f);
        }
    }
    std::vector<OutputFigures> read() override { return outputs; }
};

// A new controller keeps one benchmark's samples out of the next. The memory provider is set after
// the swap because it belongs to the new instance, and its fixed 32.0 keeps the machine's real
// memory out of the results.
void freshCapture()
{
    PerformanceCaptureController::setShared(std::make_shared<PerformanceCaptureController>());
    PerformanceCaptureController::shared().setPhysicalMemoryProvider([] { return 32.0; });
}

// An hour of one sample a second from the system and 16 outputs.
void fillOneHour(const std::shared_ptr<SixteenOutputs>& source)
{
    freshCapture();
    auto& capture = PerformanceCaptureController::shared();
    capture.startCapture();
    OutputPerformanceMonitor monitor(source);
    // Samples are dated from the session's own start, so the capture must be started first. The
    // last one, s = 3599, falls 3,599,000 after it.
    const PerfTime start = *capture.sessionStartDate();
    for (int s = 0; s < 3600; ++s) {
        const PerfTime t = start + PerfTime(s) * 1000;
        // The first figure cycles from 20 to 49 every 30 samples, so the series is not a flat
        // line.
        capture.recordSystemSample({t, 20.0 + s % 30, 10, 12.5, 2.5e6, 1.2e6, 3.4e6});
        monitor.refreshRows(t);
    }
}

void BM_OneSecondOfSampling16Outputs(benchmark::State& state)
{
    freshCapture();
    auto& capture = PerformanceCaptureController::shared();
    capture.startCapture();
    OutputPerformanceMonitor monitor(std::make_shared<SixteenOutputs>());
    SystemCounters counters({}, [](const QString&) {});
    auto mono = std::chrono::steady_clock::now();
    PerfTime date = kStart;
    for (auto _ : state) {
        // The clock value handed to the counters steps a full second per iteration without
        // sleeping, so each reading is told that a second has passed.
        mono += std::chrono::seconds(1);
        date += 1000;
        const SystemReading r = counters.read(mono); // the sampler thread's reading
        capture.recordSystemSample({date, r.cpu, r.gpu, r.ramGB, r.diskBytesPerSecond, r.netTxBytesPerSecond,
                                    r.netRxBytesPerSecond});
        monitor.refreshRows(date); // rows and 16 samples into the capture
    }
    // A rate divides the value by the measured seconds and the invert flag flips it, giving
    // seconds / (iterations × 0.005). For example, 1000 iterations in 2 s give 2 / 5 = 0.4, which
    // is 2 ms per simulated second.
    state.counters["ratio_to_5ms"] =
        benchmark::Counter(double(state.iterations()) * 0.005, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    capture.stopCapture();
}
BENCHMARK(BM_OneSecondOfSampling16Outputs)->Unit(benchmark::kMicrosecond);

// The reading alone (on the sampler's thread, never the main thread's cost).
void BM_SystemReading(benchmark::State& state)
{
    SystemCounters counters({}, [](const QString&) {});
    auto mono = std::chrono::steady_clock::now();
    for (auto _ : state) {
        mono += std::chrono::seconds(1);
        benchmark::DoNotOptimize(counters.read(mono));
    }
}
BENCHMARK(BM_SystemReading)->Unit(benchmark::kMicrosecond);

// The main thread's part: the monitor pass and the appends.
void BM_MonitorPassAndAppend16Outputs(benchmark::State& state)
{
    freshCapture();
    auto& capture = PerformanceCaptureController::shared();
    capture.startCapture();
    OutputPerformanceMonitor monitor(std::make_shared<SixteenOutputs>());
    PerfTime date = kStart;
    for (auto _ : state) {
        date += 1000;
        // Constants take the place of the system reading, which leaves its cost out of this
        // figure.
        capture.recordSystemSample({date, 20, 10, 12.5, 2.5e6, 1.2e6, 3.4e6});
        monitor.refreshRows(date);
    }
    capture.stopCapture();
}
BENCHMARK(BM_MonitorPassAndAppend16Outputs)->Unit(benchmark::kMicrosecond);

void BM_SystemPageRefreshOverOneHour(benchmark::State& state)
{
    fillOneHour(std::make_shared<SixteenOutputs>());
    ui::perf::PerformanceDetailsState window;
    ui::perf::SystemPerformanceDetailsView page(window);
    page.resize(1300, 800);
    page.show();
    // Nothing here pumps events between refreshes, so repaints posted to the event loop are not in
    // the figure.
    for (auto _ : state)
        page.refresh();
}
BENCHMARK(BM_SystemPageRefreshOverOneHour)->Unit(benchmark::kMillisecond);

void BM_OutputChartsRefreshOverOneHour(benchmark::State& state)
{
    auto source = std::make_shared<SixteenOutputs>();
    fillOneHour(source);
    ui::perf::PerformanceDetailsState window;
    // The id goes into the expanded set before the row is built for that same output, so the row
    // starts unfolded.
    window.expandedOutputIDs.insert(source->outputs[0].id);
    ui::perf::OutputPerformanceRow row(source->outputs[0].id, window);
    row.resize(1300, 600);
    row.show();
    for (auto _ : state)
        row.refreshCharts();
}
BENCHMARK(BM_OutputChartsRefreshOverOneHour)->Unit(benchmark::kMillisecond);

void BM_ExportOneHour16Outputs(benchmark::State& state)
{
    fillOneHour(std::make_shared<SixteenOutputs>());
    // Taken once outside the loop, so that only building the CSV is timed; the snapshot has its
    // own benchmark below.
    const CaptureSnapshot snapshot = PerformanceCaptureController::shared().snapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray csv = PerformanceCSV::build(snapshot);
        bytes = std::size_t(csv.size());
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ExportOneHour16Outputs)->Unit(benchmark::kMillisecond);

void BM_SnapshotOneHour16Outputs(benchmark::State& state)
{
    fillOneHour(std::make_shared<SixteenOutputs>());
    for (auto _ : state)
        benchmark::DoNotOptimize(PerformanceCaptureController::shared().snapshot());
}
BENCHMARK(BM_SnapshotOneHour16Outputs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application is constructed, so this has to come first.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Settings go to a file in the temporary directory, so a run neither reads nor changes the
    // user's own. The directory is declared before the application and so outlives it.
    UserDefaults::setShared(std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini"))));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared objects are released while the application and the temporary directory still
    // exist, with the defaults last.
    PerformanceCaptureController::resetShared();
    OutputPerformanceMonitor::resetShared();
    SystemResourceMonitor::resetShared();
    UserDefaults::resetShared();
    return 0;
}
