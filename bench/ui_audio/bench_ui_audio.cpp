// The Audio tab's live meters on the main thread: four output devices of 16
// channels each, every table expanded and every channel metered, in one
// window, for one second: ten 0.1 s meter ticks, each reading the devices'
// levels, storing the new ones and letting the window repaint the bars that
// moved (offscreen, into its backing-store image), against a floor in the
// same run: 64 bare 5-point bars painted into an image at the same ten
// frames. The levels change on every tick, as under speech. Each table's
// meters are drawn by its one meter strip: the counters say how many paint
// events that took and that no meter cell painted itself.

#include "../BenchGuiMain.h"
#include "BareBars.h"
#include "ui/audio/AudioMeterStrip.h"
#include "ui/audio/AudioOutputsTable.h"
#include "ui/audio/AudioTableStyles.h"

#include "audio/outputs/AudioDeviceLister.h"

#include "misolib/VirtualAudioBackend.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Counts the paint events of the watched widgets (that the window really draws the bars).
struct PaintCounter : QObject {
    long long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

constexpr int kDevices = 4;
constexpr int kChannels = 16;
constexpr int kTicksPerSecond = 10;

struct Pane {
    QWidget window;
    std::shared_ptr<MISOLibVirtualAudioBackend> backend;
    MISOAudioDeviceLister lister;
    std::vector<std::unique_ptr<AudioOutputsTable>> tables;
    std::vector<AudioTableMeterCell*> cells;

    Pane()
    {
        std::vector<MISOLibVirtualAudioBackend::DeviceSpec> specs;
        for (int d = 0; d < kDevices; ++d)
            specs.push_back({QStringLiteral("dev%1").arg(d), QStringLiteral("Device %1").arg(d), kChannels});
        backend = std::make_shared<MISOLibVirtualAudioBackend>(specs, false);
        lister.setBackend(backend);
        std::vector<MISOAudioDevicePtr> chosen;
        for (const auto& sys : backend->outputDevices()) {
            auto d = MISOAudioDevice::create(backend);
            d->setDevice(sys);
            for (const auto& n : d->outputNodes())
                n->setMode(MISOAudioChannelMode::mix); // every channel metered
            chosen.push_back(d);
        }
        lister.devices = chosen;
        AudioTableCollapse::animationMilliseconds() = 0;
        int y = 0;
        for (const auto& d : chosen) {
            auto t = std::make_unique<AudioOutputsTable>(lister, d, &window);
            t->setGeometry(0, y, 1300, t->sizeHint().height());
            y += t->sizeHint().height();
            for (auto* row : t->rows())
                cells.push_back(row->meter());
            tables.push_back(std::move(t));
        }
        window.resize(1300, y);
        window.show();
        QApplication::processEvents();
    }
};

void BM_LiveMeters(benchmark::State& state)
{
    Pane pane;
    PaintCounter cellPaints, stripPaints;
    for (auto* cell : pane.cells)
        cell->installEventFilter(&cellPaints);
    for (auto& t : pane.tables)
        t->meterProvider().strip->installEventFilter(&stripPaints);
    int frame = 0;
    for (auto _ : state) {
        for (int tick = 0; tick < kTicksPerSecond; ++tick, ++frame) {
            for (auto& t : pane.tables) {
                t->meterTick(); // reads every level: relaxed loads
                // The levels under speech: a new value on every channel.
                std::vector<double> levels(kChannels);
                for (int c = 0; c < kChannels; ++c)
                    levels[std::size_t(c)] = 10.0 + 8.0 * std::sin(0.7 * frame + c);
                t->meterProvider().levels = std::move(levels);
            }
            // The window paints what moved, as the event loop does after a tick.
            QApplication::processEvents();
        }
    }
    state.counters["main_thread_share_of_one_core"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["strip_paints_per_second"] = double(stripPaints.paints) / double(state.iterations());
    state.counters["cell_paints_per_second"] = double(cellPaints.paints) / double(state.iterations());
}
BENCHMARK(BM_LiveMeters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorBareBars(benchmark::State& state)
{
    bench::BareBars bars;
    for (auto _ : state)
        bars.paintOneSecond();
    state.counters["main_thread_share_of_one_core"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorBareBars)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp<QApplication>(argc, argv);
}
