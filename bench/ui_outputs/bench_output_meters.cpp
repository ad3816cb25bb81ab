// The 0.1 s audio tick with 16 output cards on screen (the Grid): 16 NDI
// stand-ins carrying "Mix" embedded audio, fed 10 ms tone packets from an
// audio thread whose level swells and fades, so that every one of the 32
// bars moves on every tick. Each tick is timed on the main thread from its
// first subscriber to the repainted window: the meters' steps, the bars'
// value changes and the paint of what changed. Reported per tick, and as a
// share of the 100 ms period (the target is under 1 %).
//
//   bench_ui_outputs --benchmark_filter=MeterTick

#include "ui/outputs/OutputCard.h"
#include "ui/outputs/OutputViews.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Theme.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"
#include "misolib/StandardKinds.h"
#include "recording/RecordingManager.h"
#include "recording/RecordingSettings.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <deque>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double wallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// 10 ms of a 1 kHz stereo tone at `amplitude` (0 to 1 of full scale).
std::vector<std::int16_t> tone(double amplitude)
{
    std::vector<std::int16_t> s(960);
    for (int i = 0; i < 480; ++i) {
        const double v = std::sin(2 * M_PI * 1000.0 * i / 48000.0) * amplitude * 32000.0;
        s[std::size_t(2 * i)] = s[std::size_t(2 * i + 1)] = std::int16_t(std::lround(v));
    }
    return s;
}

void BM_MeterTickSixteenCards(benchmark::State& state)
{
    const int ticks = int(state.range(0));
    ui::Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    QTemporaryDir dir;
    auto kinds = registerStandardOutputKinds(MISOLib::sharedManager());
    auto settings = std::make_shared<RecordingSettings>();
    RecordingSettings::setShared(settings);
    settings->outputDirectory.set(dir.path());
    auto model = StreamManagerModel::create();
    StreamManagerModel::setShared(model);
    settings->setStreamModel(model);
    RecordingManager::setShared(std::make_shared<RecordingManager>());

    std::vector<std::shared_ptr<MISOLibStreamOutput>> outputs;
    for (int i = 0; i < 16; ++i) {
        auto st = MISOStream::create(model->nextDefaultStreamName());
        model->append(st);
        auto ndi = MISOLibNDIOutput::make(st->name.get());
        ndi->restartStream();
        st->setOutputStream(ndi);
        st->audioMode.set(MISOAudioMode::Mix);
        outputs.push_back(ndi);
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    // The Grid: four columns of cards, all on screen.
    auto gridOwner = std::make_unique<QWidget>();
    QWidget& grid = *gridOwner;
    auto* layout = new QGridLayout(&grid);
    std::deque<Observable<bool>> renaming;
    ui::OutputCardViews factory;
    for (int i = 0; i < 16; ++i) {
        renaming.emplace_back(false);
        ui::OutputViewContext context{model->streams.get()[std::size_t(i)], *model, ui::OutputPlacement::card,
                                      renaming.back()};
        layout->addWidget(factory.makeCard(context, &grid), i / 4, i % 4);
    }
    grid.resize(1600, 2400);
    grid.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    // Audio arrives on its own thread, 10 ms at a time; its level swells and fades every 2 s.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::vector<std::vector<std::int16_t>> packets;
        for (int k = 0; k < 40; ++k)
            packets.push_back(tone(0.5 + 0.45 * std::sin(2 * M_PI * k / 40.0)));
        for (std::size_t n = 0; feeding.load(); ++n) {
            const auto& samples = packets[(n / 5) % packets.size()];
            MISOLibAudioDataStruct p;
            p.data = reinterpret_cast<const std::uint8_t*>(samples.data());
            p.size = samples.size() * 2;
            p.channels = 2;
            p.sampleRate = 48000;
            for (auto& out : outputs)
                out->embeddedAudio().audioLoop(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The first subscriber opens the measurement, the last paints what the
    // meters changed and closes it.
    auto& tick = ui::VideoOutputsController::shared().audioStatusTimer;
    double cpuStart = 0, wallStart = 0, cpuTotal = 0, wallTotal = 0, cpuMax = 0;
    int measured = 0;
    QEventLoop loop;
    for (auto _ : state) {
        cpuTotal = wallTotal = cpuMax = 0;
        measured = 0;
        // The cards subscribed when shown; these go around them.
        auto begin = tick.subscribe([&] {
            // Paints other views asked for before the tick (status texts) are not the meters'.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            cpuStart = threadCpuSeconds();
            wallStart = wallSeconds();
        });
        std::vector<Subscription> keep;
        keep.push_back(std::move(begin));
        // Re-subscribe the cards after `begin` by hiding and showing them (their tick follows shown meters).
        grid.hide();
        grid.show();
        auto end = tick.subscribe([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            const double cpu = threadCpuSeconds() - cpuStart;
            cpuTotal += cpu;
            cpuMax = std::max(cpuMax, cpu);
            wallTotal += wallSeconds() - wallStart;
            if (++measured == ticks)
                loop.quit();
        });
        loop.exec();
        state.SetIterationTime(cpuTotal / measured);
    }
    feeding = false;
    feeder.join();
    const double period = std::chrono::duration<double>(ui::VideoOutputsController::kAudioStatusInterval).count();
    state.counters["cpu_per_tick_us"] = cpuTotal / measured * 1e6;
    state.counters["cpu_max_tick_us"] = cpuMax * 1e6;
    state.counters["wall_per_tick_us"] = wallTotal / measured * 1e6;
    state.counters["share_of_period_pct"] = cpuTotal / measured / period * 100.0;
    state.counters["bars"] = 32;

    gridOwner.reset();
    for (auto& s : model->streams.get())
        s->destroy();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    RecordingManager::resetShared();
    RecordingSettings::resetShared();
    StreamManagerModel::setShared(nullptr);
    model.reset();
    MISOLib::sharedManager().teardown();
    kinds = {};
    MISOLib::resetShared();
}
BENCHMARK(BM_MeterTickSixteenCards)->Arg(50)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
