// What the simulated meeting's raw media costs: one picture at 1080 and 720
// lines, one audio block, and a whole meeting of sixteen cameras at 1080
// lines and 30 pictures a second with raw audio, as a share of one core.

#include "../BenchGuiMain.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimPicture.h"
#include "mivosdk/sim/media/SimVoice.h"

#include "core/Clock.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

using namespace mivosdk::sim;

namespace {

// Reads a corner of each picture, as a receiver that copies it would touch it.
class Sink final : public MivoSDKRendererDelegate, public MivoSDKAudioRawDataDelegate {
public:
    void onRawDataReceived(MivoSDKYUVRawDataI420* d) override { benchmark::DoNotOptimize(sum += d->getYBuffer()[0]); }
    void onMixedAudioRawDataReceived(MivoSDKAudioRawData* d) override { benchmark::DoNotOptimize(sum += d->getSamples()[0]); }
    unsigned sum = 0;
};

} // namespace

// One camera picture brought up to date (face moved, counter written).
static void BM_VideoFrame(benchmark::State& state)
{
    const int h = int(state.range(0));
    auto pic = SimPicture::makeVideo(h * 16 / 9, h, QStringLiteral("Avery Stone"), qRgb(200, 120, 60), 17);
    std::int64_t n = 0;
    for (auto _ : state) {
        pic->compose(n++);
        benchmark::DoNotOptimize(pic->frame().y()[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoFrame)->Arg(1080)->Arg(720)->Unit(benchmark::kMicrosecond);

// One share picture (pointer moved, counter written).
static void BM_ShareFrame1080p(benchmark::State& state)
{
    auto pic = SimPicture::makeShare(1920, 1080, QStringLiteral("Avery Stone"), qRgb(200, 120, 60));
    std::int64_t n = 0;
    for (auto _ : state) {
        pic->compose(n++);
        benchmark::DoNotOptimize(pic->frame().y()[0]);
    }
}
BENCHMARK(BM_ShareFrame1080p)->Unit(benchmark::kMicrosecond);

// One 10 ms block of one talking voice.
static void BM_AudioBlockOneVoice(benchmark::State& state)
{
    SimVoice voice(1234);
    std::array<std::int16_t, SimMedia::kBlockSamples> out{};
    for (auto _ : state) {
        voice.render(out.data(), int(out.size()), true);
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_AudioBlockOneVoice)->Unit(benchmark::kNanosecond);

// A meeting of `range(0)` participants, each with a 1080-line renderer and
// raw audio (a quarter talking): one second of media per iteration, on the
// stepping thread. The counter gives the share of one core it takes in real time.
static void BM_MeetingSecond1080p30(benchmark::State& state)
{
    const int sources = int(state.range(0));
    auto clock = std::make_shared<mivo::VirtualClock>();
    mivo::Clock::setShared(clock);
    SimConfig config;
    config.requireAuthorization = false;
    config.rateLimitCalls = 0;
    auto sim = std::make_shared<SimMeeting>(config);
    MivoSDK::setSharedSDK(sim);
    sim->initSDKWithParams(MivoSDKInitParams{});
    MivoSDKStartMeetingUseMakElements start;
    start.mak = QStringLiteral("bench");
    start.displayName = QStringLiteral("Operator");
    sim->getMeetingService()->startMeetingWithMAK(start);
    clock->advance(std::chrono::seconds(2));
    auto& media = sim->media();
    media.setManualStepping(true);
    media.setRawDataRightHeld(true);
    Sink sink;
    std::vector<MivoSDKRenderer*> renderers;
    for (int i = 0; i < sources; ++i) {
        SimUserSpec spec;
        spec.name = QStringLiteral("Participant %1").arg(i + 1);
        const auto id = sim->addUser(spec);
        if (i % 4 == 0)
            sim->setTalking(id, true);
        MivoSDKRenderer* r = nullptr;
        sim->getRawDataController()->createRender(&r, &sink);
        r->subscribe(id, MivoSDKRawDataType_Video);
        r->setResolution(MivoSDKResolution_1080P);
        renderers.push_back(r);
    }
    MivoSDKAudioRawDataHelper* helper = nullptr;
    sim->getRawDataController()->getAudioRawDataHelper(&helper);
    helper->setDelegate(&sink);
    helper->subscribe();
    media.stepOnce(30); // warm: every picture's page touched
    double spent = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        media.stepOnce(30);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Time spent per second of media, in percent of one core.
    state.counters["core_percent"] = state.iterations() ? 100.0 * spent / double(state.iterations()) : 0.0;
    state.counters["frames_per_media_second"] = double(30 * sources);
    helper->unSubscribe();
    for (auto* r : renderers)
        sim->getRawDataController()->destroyRender(r);
    MivoSDK::setSharedSDK(nullptr);
    sim.reset();
    mivo::Clock::resetShared();
}
BENCHMARK(BM_MeetingSecond1080p30)->Arg(16)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp(argc, argv);
}
