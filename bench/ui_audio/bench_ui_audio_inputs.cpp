// The Audio tab's inputs pane with live meters on the main thread: eight
// inputs of eight channels, every table unfolded, sixteen output columns, for
// one second: ten 0.1 s ticks, each reading every channel's level (as the
// engine's relaxed atomic loads), moving the bars (up at once, down by 12 %
// of the gap) and letting the window repaint what moved (offscreen). Its
// floor is 64 bare bars at the same frames (BM_FloorBareBars), timed by turns
// with the pane in the same benchmark.

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "core/rt/ReleasePool.h"
#include "misolib/MISOLib.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "streams/StreamManagerModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "ui/audio/AudioTableStyles.h"
#include "ui/audio/inputs/AudioInputsPaneModel.h"
#include "ui/audio/inputs/AudioInputsView.h"
#include "ui/shell/Navigation.h"

#include "../BenchStats.h"
#include "BareBars.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

using namespace mivo;
using namespace mivo::ui;

namespace {

constexpr int kInputs = 8;
constexpr int kInputChannels = 8;
constexpr int kOutputs = 16;
constexpr int kInputTicksPerSecond = 10;

// The levels as the capture threads leave them: one relaxed atomic per channel.
std::array<std::atomic<float>, kInputs * kInputChannels> gLevels;

struct InputsPane {
    std::shared_ptr<meetingmic::MeetingMicrophoneRoutingManager> mic =
        std::make_shared<meetingmic::MeetingMicrophoneRoutingManager>();
    std::shared_ptr<meetingmic::AudioInputsViewModel> inputs;
    std::shared_ptr<talkback::AudioInputRoutingManager> routing = std::make_shared<talkback::AudioInputRoutingManager>();
    std::shared_ptr<StreamManagerModel> streams = StreamManagerModel::create();
    std::unique_ptr<AudioInputsView> view;

    InputsPane()
    {
        meetingmic::MeetingMicrophoneRoutingManager::setShared(mic);
        inputs = std::make_shared<meetingmic::AudioInputsViewModel>(*mic);
        meetingmic::AudioInputsViewModel::setShared(inputs);
        talkback::AudioInputRoutingManager::setShared(routing);
        StreamManagerModel::setShared(streams);
        std::vector<MISOStreamPtr> outs;
        for (int i = 1; i <= kOutputs; ++i)
            outs.push_back(MISOStream::create(QStringLiteral("Out %1").arg(i)));
        streams->streams = outs;
        AudioInputsPaneModel model;
        model.level = [](const audioin::AudioDeviceIdentifier& id, int channel) {
            const auto* c = id.as<audioin::AudioDeviceIdentifier::CoreAudio>();
            const std::size_t i = std::size_t(c ? c->audioDeviceID : 0) * kInputChannels + std::size_t(channel);
            return i < gLevels.size() ? gLevels[i].load(std::memory_order_relaxed) : 0.0f;
        };
        AudioInputsPaneModel::setShared(model);
        GlobalNavigationController::shared().selectedTab = AppScreen::audio;
        AudioTableCollapse::animationMilliseconds() = 0;
        for (std::uint32_t d = 0; d < kInputs; ++d)
            inputs->addAndConfigureInputDevice(audioin::AudioInputDevice::fromDevice(
                MISOLibAudioDevice::input(d, QStringLiteral("in%1").arg(d), QStringLiteral("Input %1").arg(d), kInputChannels)));
        view = std::make_unique<AudioInputsView>();
        view->resize(1350, 4000); // every table on screen, none scrolled away
        view->show();
        QApplication::processEvents();
    }
    ~InputsPane()
    {
        view.reset();
        // The outputs' lanes stop before the process ends.
        for (auto& s : streams->streams.get())
            s->destroy();
        StreamManagerModel::setShared(nullptr);
        streams.reset();
        MISOLib::sharedManager().teardown();
        MISOLib::resetShared();
        ReleasePool::shared().collect();
    }
};

// One second of the pane's meters and one second of the floor's bare bars
// by turns: `x_floor` is the median of each pair's ratio, so a busy machine
// slows both sides of a pair alike.
void BM_LiveInputMeters(benchmark::State& state)
{
    InputsPane pane;
    bench::BareBars floor;
    std::vector<double> meters, bare, ratio;
    int frame = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < kInputTicksPerSecond; ++tick, ++frame) {
            // Speech-like levels: a new value on every channel.
            for (std::size_t i = 0; i < gLevels.size(); ++i)
                gLevels[i].store(float(10.0 + 8.0 * std::sin(0.7 * frame + double(i % kInputChannels))), std::memory_order_relaxed);
            for (auto* t : pane.view->tables())
                t->meterTick();
            QApplication::processEvents();
        }
        const double m = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const double b = floor.timeOneSecond();
        state.ResumeTiming();
        meters.push_back(m);
        bare.push_back(b);
        ratio.push_back(m / b);
    }
    state.counters["main_thread_share_of_one_core"] = bench::median(meters);
    state.counters["floor_share_of_one_core"] = bench::median(bare);
    state.counters["x_floor"] = bench::median(ratio);
    state.counters["meters"] = double(pane.view->tables().size() * kInputChannels);
    state.counters["scrolled_away_px"] = double(pane.view->scrollArea()->verticalScrollBar()->maximum());
}
BENCHMARK(BM_LiveInputMeters)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
