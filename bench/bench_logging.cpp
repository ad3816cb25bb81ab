// The log path: what a log call costs the calling (real-time) thread, and how
// fast the main thread drains queued lines into the bounded list.

#include "core/Logging.h"
#include "core/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace mivo;

namespace {
void freshLog()
{
    MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
}
} // namespace

// One log call on a worker thread (several threads at once with ->Threads).
static void BM_LogCallOnWorker(benchmark::State& state)
{
    if (state.thread_index() == 0)
        freshLog();
    auto& log = MOSCLogging::sharedManager();
    const QString text = QStringLiteral("[ISO] frame delivered to output 3");
    for (auto _ : state)
        log.logMessageWithLevel(4, text);
    state.SetItemsProcessed(state.iterations());
}
// Lines pile up undrained while measuring: a fixed count keeps memory bounded.
BENCHMARK(BM_LogCallOnWorker)->Threads(1)->Threads(4)->Iterations(200000)->UseRealTime();

// A formatted call, the common form in the program.
static void BM_LogFormatCall(benchmark::State& state)
{
    freshLog();
    auto& log = MOSCLogging::sharedManager();
    long n = 0;
    for (auto _ : state)
        log.logMessageWithLevelFormat(4, "received: /mivo/%s %ld", "ping", ++n);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogFormatCall)->Iterations(200000);

// Draining a batch of queued lines into a full (100,000-line) list.
static void BM_DrainBatchIntoFullLog(benchmark::State& state)
{
    freshLog();
    auto& model = MOSCLogging::sharedManager().model();
    for (int i = 0; i < 100001; ++i)
        model.addMessage(QStringLiteral("fill"), 3);
    model.drainPending();
    const int batch = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < batch; ++i)
            model.addMessage(QStringLiteral("line"), 3);
        state.ResumeTiming();
        model.drainPending();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_DrainBatchIntoFullLog)->Arg(1)->Arg(100)->Arg(10000);

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    UserDefaults::setShared(std::make_shared<UserDefaults>(dir.path() + QStringLiteral("/bench.ini")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MOSCLogging::setSharedManager(nullptr);
    return 0;
}
