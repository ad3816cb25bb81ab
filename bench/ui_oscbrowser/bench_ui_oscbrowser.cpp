// The command browser per keystroke: the view model's filter over the
// shipped catalogue and over four copies of it, and from a keystroke in the
// shown browser (offscreen) to the list painted again, with its p50 and p99
// against one 60 Hz frame (16.7 ms).

#include "../BenchGuiMain.h"
#include "ui/oscbrowser/CommandBrowserView.h"
#include "ui/oscbrowser/CommandListView.h"
#include "ui/oscbrowser/WorkspaceHeader.h"

#include "core/ServiceRegistry.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace mivo;
using namespace mivo::oscbrowser;

namespace {

// Every command linked and switched on; saving costs nothing here.
class BenchEngine : public CommandEngine {
public:
    std::vector<EngineCommandRecord> records;
    std::vector<std::shared_ptr<std::vector<bool>>> flags;
    std::vector<EngineCommandRecord> allMessages() const override { return records; }
    std::optional<bool> enabledFlag(const EngineCommandRecord& r, int index) const override
    {
        return bool((*static_cast<std::vector<bool>*>(r.handle.get()))[std::size_t(index)]);
    }
    bool setEnabledFlag(const EngineCommandRecord& r, int index, bool on) override
    {
        (*static_cast<std::vector<bool>*>(r.handle.get()))[std::size_t(index)] = on;
        return true;
    }
    void saveSettings() override {}
    QString oscPrepend() const override { return {}; }
    Subscription observeEnables(std::function<void()>) override { return {}; }
    Subscription observePrepend(std::function<void()>) override { return {}; }
};

// The shipped catalogue, its data rows written `copies` times.
std::shared_ptr<CommandBrowserViewModel> catalogueModel(int copies)
{
    QFile f(CommandCSVLoader::kBundledPath);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    const qsizetype headerEnd = text.indexOf('\n') + 1;
    QByteArray bytes = text.left(headerEnd);
    for (int k = 0; k < copies; ++k)
        bytes += text.mid(headerEnd);
    const CommandCatalogueLoad load = CommandCSVLoader::loadBytes(bytes, "bench.csv");
    auto engine = std::make_shared<BenchEngine>();
    static const std::map<CommandDirection, EngineCommandType> types = {
        {CommandDirection::incomingUser, EngineCommandType::incomingUserCommand},
        {CommandDirection::incoming, EngineCommandType::incomingCommand},
        {CommandDirection::outgoingUser, EngineCommandType::outgoingUserCommand},
        {CommandDirection::outgoing, EngineCommandType::outgoingCommand},
        {CommandDirection::response, EngineCommandType::messageResponse}};
    for (const OSCCommand& c : load.commands) {
        auto flag = std::make_shared<std::vector<bool>>(1, true);
        engine->records.push_back({types.at(c.direction), {c.message}, flag});
    }
    return std::make_shared<CommandBrowserViewModel>(engine, load);
}

// A typing session: a word typed letter by letter, then erased.
const QStringList& keystrokes()
{
    static const QStringList k = [] {
        QStringList out;
        for (const QString& word : {QStringLiteral("mute"), QStringLiteral("/mivo/username/"), QStringLiteral("breakout"),
                                    QStringLiteral("output"), QStringLiteral("ping")}) {
            for (qsizetype n = 1; n <= word.size(); ++n)
                out << word.left(n);
            for (qsizetype n = word.size() - 1; n >= 0; --n)
                out << word.left(n);
        }
        return out;
    }();
    return k;
}

// The calling thread's CPU time.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

// One keystroke's filter: the new search text, the display groups rebuilt.
static void BM_FilterPerKeystroke(benchmark::State& state)
{
    auto vm = catalogueModel(int(state.range(0)));
    std::size_t k = 0;
    for (auto _ : state) {
        vm->searchText = keystrokes()[qsizetype(k++ % std::size_t(keystrokes().size()))];
        benchmark::DoNotOptimize(vm->displayGroups.get().size());
    }
    state.counters["commands"] = double(vm->commands().size());
    state.counters["frame_ms"] = 1000.0 / 60.0;
}

// From a keystroke in the shown browser to the list painted again.
static void BM_KeystrokeToPaintedList(benchmark::State& state)
{
    auto vm = catalogueModel(int(state.range(0)));
    CommandBrowserView view(*vm);
    view.resize(1200, 760);
    view.show();
    QApplication::processEvents();
    QLineEdit* field = view.header()->searchField()->field();
    QImage frame(view.list()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms, cpuMs;
    double phaseA = 0, phaseB = 0, phaseC = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuMs();
        QElapsedTimer t;
        t.start();
        field->setText(keystrokes()[qsizetype(k++ % std::size_t(keystrokes().size()))]);
        const double a = double(t.nsecsElapsed()) / 1e6;
        QApplication::processEvents(); // queued relayouts, the list's and outline's reactions
        const double b = double(t.nsecsElapsed()) / 1e6;
        // The list paints itself into an image of the window's format (the
        // offscreen platform's own copy of it to the "screen" is left out).
        QPainter painter(&frame);
        view.list()->render(&painter);
        painter.end();
        phaseA += a; phaseB += b - a; phaseC += double(t.nsecsElapsed()) / 1e6 - b;
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        ms.push_back(elapsed);
        cpuMs.push_back(threadCpuMs() - cpuStart);
        state.SetIterationTime(elapsed / 1000.0);
    }
    state.counters["setText_ms"] = phaseA / double(ms.size());
    state.counters["events_ms"] = phaseB / double(ms.size());
    state.counters["paint_ms"] = phaseC / double(ms.size());
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["p99_of_frame"] = percentile(ms, 0.99) / (1000.0 / 60.0);
    // The main thread's own CPU time per keystroke: on a loaded machine the
    // difference to the times above is time spent waiting for a core.
    state.counters["cpu_p50_ms"] = percentile(cpuMs, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpuMs, 0.99);
    state.counters["commands"] = double(vm->commands().size());
}

// Painting the shown browser once with nothing changed: the floor under the figures above.
static void BM_RepaintShownBrowser(benchmark::State& state)
{
    auto vm = catalogueModel(1);
    CommandBrowserView view(*vm);
    view.resize(1200, 760);
    view.show();
    QApplication::processEvents();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&frame);
        view.render(&painter);
    }
}

BENCHMARK(BM_RepaintShownBrowser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPerKeystroke)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeToPaintedList)->Arg(1)->Arg(4)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp<QApplication>(argc, argv, [] { ServiceRegistry::resetAll(); });
}
