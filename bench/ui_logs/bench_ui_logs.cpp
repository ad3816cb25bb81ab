// The log viewer under load: what a filter change costs on a full log, what
// one batch of new lines costs the rows (model alone and with a shown view),
// building the saved text, and how late the main thread's events run while a
// window shows a full log and another thread logs 10,000 lines a second.

#include "ui/logs/LogFilterModel.h"
#include "ui/logs/LogText.h"
#include "ui/logs/LogsView.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

MOSCLoggingModel& freshFullLog()
{
    // Serve what earlier benchmarks left queued (their drain requests), so
    // that no figure pays for another benchmark's backlog.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
    auto& model = MOSCLogging::sharedManager().model();
    std::deque<MOSCLoggingMessagePtr> lines;
    for (int i = 0; i <= kLogLinesKeptBeforeAppend; ++i)
        lines.push_back(std::make_shared<MOSCLoggingMessage>(
            QStringLiteral("[Bench] line %1 of the filled log, with some ordinary text").arg(i), 1 + i % 4,
            i % 3 ? MOSCLogGroup::General : MOSCLogGroup::OSC));
    model.setMessages(std::move(lines));
    model.setLevel(3);
    return model;
}

} // namespace

// A change of group filter on a full log (100,001 lines): one whole pass.
static void BM_RefilterFullLog(benchmark::State& state)
{
    auto& log = freshFullLog();
    LogFilterModel rows(log, MOSCLogGroup::General);
    bool osc = false;
    for (auto _ : state) {
        osc = !osc;
        rows.setGroup(osc ? MOSCLogGroup::OSC : MOSCLogGroup::General);
        benchmark::DoNotOptimize(rows.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(log.messages().size()));
}

// One batch of `n` new lines into a full log: the log trims n lines at the
// front, the rows drop those that were shown and add the new ones.
static void runAppendBatch(benchmark::State& state, bool withView)
{
    auto& log = freshFullLog();
    std::unique_ptr<LogsView> view;
    LogFilterModel* rows = nullptr;
    std::unique_ptr<LogFilterModel> own;
    if (withView) {
        view = std::make_unique<LogsView>(log, std::nullopt, true);
        view->resize(1200, 600);
        view->show();
        QApplication::processEvents();
        rows = &view->filterModel();
    } else {
        own = std::make_unique<LogFilterModel>(log, std::nullopt);
        rows = own.get();
    }
    rows->setBatchInterval(std::chrono::hours(1)); // applied by hand below
    const int n = int(state.range(0));
    const QString text = QStringLiteral("[Bench] appended line");
    double flushNs = 0, paintNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            log.addMessage(text, 1 + i % 4);
        QApplication::processEvents(); // the log's own drain task appends the batch
        state.ResumeTiming();
        t.start();
        rows->flushPending();
        flushNs += double(t.nsecsElapsed());
        if (withView) {
            t.start();
            QApplication::processEvents(); // the view lays out and paints the batch
            paintNs += double(t.nsecsElapsed());
        }
    }
    state.counters["flush_us"] = flushNs / 1000.0 / double(state.iterations());
    state.counters["paint_us"] = paintNs / 1000.0 / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["rows"] = rows->rowCount();
}
static void BM_AppendBatchModel(benchmark::State& state) { runAppendBatch(state, false); }
static void BM_AppendBatchShownView(benchmark::State& state) { runAppendBatch(state, true); }

// The saved file's text for a full log.
static void BM_BuildLogFileContents(benchmark::State& state)
{
    auto& log = freshFullLog();
    for (auto _ : state) {
        QString text = logFileContents(log.messages());
        benchmark::DoNotOptimize(text.size());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(log.messages().size()));
}

// A shown log window on a full log while a worker logs 10,000 lines a
// second for two seconds. A 5 ms probe timer measures how late the main
// thread serves its events (lateness percentiles, against the same probe on
// an idle loop first), and the main thread's CPU time gives its busy share.
namespace {
struct ProbeFigures {
    double p50 = 0, p99 = 0, max = 0;
    double busyShare = 0; // main-thread CPU time / wall time
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the event loop until `finished` is posted, probing every 5 ms.
ProbeFigures probeLoop(const std::function<void(QEventLoop&)>& start)
{
    QEventLoop loop;
    std::vector<double> lateness;
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 expected = 5;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = since.elapsed();
        lateness.push_back(double(std::max<qint64>(0, now - expected)));
        expected = now + 5;
    });
    since.start();
    const double cpu0 = threadCpuMs();
    probe.start(5);
    start(loop);
    loop.exec();
    probe.stop();
    ProbeFigures f;
    f.busyShare = (threadCpuMs() - cpu0) / double(std::max<qint64>(1, since.elapsed()));
    std::sort(lateness.begin(), lateness.end());
    auto pct = [&](double p) {
        return lateness.empty() ? 0.0 : lateness[std::min(lateness.size() - 1, std::size_t(p * double(lateness.size())))];
    };
    f.p50 = pct(0.5);
    f.p99 = pct(0.99);
    f.max = lateness.empty() ? 0.0 : lateness.back();
    return f;
}
} // namespace

static void BM_ResponsivenessWhileLogging(benchmark::State& state)
{
    auto& log = freshFullLog();
    log.setLevel(4);
    LogsView view(log, std::nullopt, true);
    view.resize(1200, 600);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        // Idle baseline: the same window, nobody logging.
        const ProbeFigures idle = probeLoop([](QEventLoop& loop) { QTimer::singleShot(2000, &loop, &QEventLoop::quit); });

        std::atomic<long> logged{0};
        std::thread worker;
        const ProbeFigures busy = probeLoop([&](QEventLoop& loop) {
            worker = std::thread([&] {
                using clock = std::chrono::steady_clock;
                auto next = clock::now();
                const auto end = next + std::chrono::seconds(2);
                while (clock::now() < end) {
                    for (int i = 0; i < 10; ++i)
                        logMessage(4, QStringLiteral("[Worker] line %1").arg(logged.fetch_add(1)));
                    next += std::chrono::milliseconds(1);
                    std::this_thread::sleep_until(next);
                }
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        });
        worker.join();
        // Let the last lines through.
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        state.counters["lines_per_s"] = double(logged.load()) / 2.0;
        state.counters["idle_late_p50_ms"] = idle.p50;
        state.counters["idle_late_p99_ms"] = idle.p99;
        state.counters["late_p50_ms"] = busy.p50;
        state.counters["late_p99_ms"] = busy.p99;
        state.counters["late_max_ms"] = busy.max;
        state.counters["main_busy_pct"] = busy.busyShare * 100.0;
        state.counters["idle_busy_pct"] = idle.busyShare * 100.0;
        state.counters["log_lines"] = double(log.messages().size());
        state.counters["rows"] = view.filterModel().rowCount();
    }
}

// Painting the shown window once, with no change of rows (the floor under
// the shown-view figures above).
static void BM_RepaintShownView(benchmark::State& state)
{
    auto& log = freshFullLog();
    LogsView view(log, std::nullopt, true);
    view.resize(1200, 600);
    view.show();
    QApplication::processEvents();
    for (auto _ : state)
        view.table()->viewport()->repaint();
}

// Registered in this order: the figures of a shown window first, on a fresh
// process heap; the model-only runs churn through millions of lines after.
BENCHMARK(BM_ResponsivenessWhileLogging)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintShownView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendBatchShownView)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefilterFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendBatchModel)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLogFileContents)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    UserDefaults::setShared(std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini"))));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MOSCLogging::setSharedManager(nullptr);
    UserDefaults::resetShared();
    return 0;
}
