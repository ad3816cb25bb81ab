// Noise suppression and echo cancellation of captured channels: each stage
// against the library's own calls on the same 10 ms block, and the capture
// side of 8 open inputs of 8 channels with 4 channels cleaned by both, as a
// share of one core, with the allocations counted after warm-up.

#include "BenchAllocations.h"
#include "BenchCpu.h"
#include "audio_inputs/OpenInputs.h"

#include "audio/processing/CaptureCleaning.h"
#include "audio/processing/CleaningLibrary.h"
#include "audio/processing/EchoCancellationStage.h"
#include "audio/processing/NoiseSuppressionStage.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>

#include <array>

using namespace mivo;
using namespace mivo::audioproc;

namespace {

constexpr std::uint32_t kRate = 48000, kFrame = kRate / 100;
constexpr int kBlocks = 64; // distinct blocks cycled through

// Speech-loud noise: the suppressor has work to do.
std::vector<std::int16_t> noiseBlocks(std::uint32_t seed)
{
    std::vector<std::int16_t> s(std::size_t(kFrame) * kBlocks);
    for (auto& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = std::int16_t(int(seed >> 20) - 2048);
    }
    return s;
}

struct StageRig {
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<media::AudioSourcePort> in =
        core->addAudioSource({"bench-source", media::Medium::Audio, media::Role::Source, "in"});
    explicit StageRig(const std::shared_ptr<media::AudioStage>& stage)
    {
        const auto id = core->addAudioStage({"bench-stage", media::Medium::Audio, media::Role::Sink, "stage"}, stage);
        const auto out = core->addSink({"counting", media::Medium::Audio, media::Role::Sink, "out"},
                                       std::make_shared<bench::CountingAudioSink>());
        mivo::test::RouteListOwner(*core).audio(in->id(), id).audio(stage->source(), out).apply();
    }
    void deliver(const std::int16_t* s)
    {
        media::AudioBlock b;
        b.samples = s;
        b.frames = kFrame;
        b.channels = 1;
        b.sampleRate = kRate;
        b.key = 1;
        in->deliver(b);
    }
};

// Runs `work(i)` for a warm-up, then counts allocations while timing it.
template <class Work>
void timed(benchmark::State& state, Work&& work)
{
    int i = 0;
    for (int w = 0; w < 200; ++w)
        work(i++);
    bench::allocationsCounted = 0;
    bench::countingAllocations = true;
    for (auto _ : state)
        work(i++);
    bench::countingAllocations = false;
    state.counters["allocations"] = double(bench::allocationsCounted.load());
}

void BM_LibraryNoiseSuppression(benchmark::State& state)
{
    auto apm = makeNoiseSuppressor(kRate, NoiseSuppressionStrength::High);
    webrtc::AudioFrame frame;
    const auto s = noiseBlocks(1);
    timed(state, [&](int i) {
        fill(frame, s.data() + std::size_t(i % kBlocks) * kFrame, kRate);
        apm->ProcessStream(&frame);
        benchmark::DoNotOptimize(frame.data_[0]);
    });
}
BENCHMARK(BM_LibraryNoiseSuppression)->Unit(benchmark::kMicrosecond);

void BM_NoiseSuppressionStage(benchmark::State& state)
{
    StageRig rig(std::make_shared<NoiseSuppressionStage>(NoiseSuppressionStrength::High));
    const auto s = noiseBlocks(1);
    timed(state, [&](int i) { rig.deliver(s.data() + std::size_t(i % kBlocks) * kFrame); });
}
BENCHMARK(BM_NoiseSuppressionStage)->Unit(benchmark::kMicrosecond);

// The library's canceller on one 10 ms far-end and near-end block, with its
// noise suppression too when `noise`. `fourChannelsCoreShare%`: four such
// channels as a share of one core.
void libraryEcho(benchmark::State& state, bool noise)
{
    auto apm = makeEchoCanceller();
    if (noise) {
        setStrength(*apm, NoiseSuppressionStrength::High);
        apm->noise_suppression()->Enable(true);
    }
    webrtc::AudioFrame near, far;
    const auto n = noiseBlocks(1), f = noiseBlocks(2);
    const double cpu0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t iterations = 0;
    timed(state, [&](int i) {
        fill(far, f.data() + std::size_t(i % kBlocks) * kFrame, kRate);
        apm->AnalyzeReverseStream(&far);
        fill(near, n.data() + std::size_t(i % kBlocks) * kFrame, kRate);
        apm->set_stream_delay_ms(0);
        apm->ProcessStream(&near);
        benchmark::DoNotOptimize(near.data_[0]);
        ++iterations;
    });
    const double cpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    state.counters["fourChannelsCoreShare%"] = 4 * 100.0 * cpu / (double(iterations + 200) * 0.010);
}

// The same blocks through the stage in a core (the far end through its ring).
void stageEcho(benchmark::State& state, bool noise)
{
    auto ring = std::make_shared<FarEndRing>();
    auto stage = std::make_shared<EchoCancellationStage>(ring);
    if (noise)
        stage->setStrength(NoiseSuppressionStrength::High);
    StageRig rig(stage);
    const auto n = noiseBlocks(1), f = noiseBlocks(2);
    timed(state, [&](int i) {
        ring->write(f.data() + std::size_t(i % kBlocks) * kFrame);
        rig.deliver(n.data() + std::size_t(i % kBlocks) * kFrame);
    });
}

void BM_LibraryEchoCancellation(benchmark::State& state) { libraryEcho(state, false); }
BENCHMARK(BM_LibraryEchoCancellation)->Unit(benchmark::kMicrosecond);
void BM_EchoCancellationStage(benchmark::State& state) { stageEcho(state, false); }
BENCHMARK(BM_EchoCancellationStage)->Unit(benchmark::kMicrosecond);
// Both on: the canceller's processor suppresses the noise too (one band split).
void BM_LibraryEchoAndNoise(benchmark::State& state) { libraryEcho(state, true); }
BENCHMARK(BM_LibraryEchoAndNoise)->Unit(benchmark::kMicrosecond);
void BM_EchoCancellationStageWithNoise(benchmark::State& state) { stageEcho(state, true); }
BENCHMARK(BM_EchoCancellationStageWithNoise)->Unit(benchmark::kMicrosecond);

// 8 inputs x 8 channels open, 4 channels routed (to the meeting microphone
// or talkback) and cleaned by both stages, the meeting's mix as far end;
// one iteration is 10 ms of every input and of the mix. `coreShare` is the
// thread's CPU time over the audio's duration.
void BM_CaptureSide_8Inputs8Channels_4Cleaned(benchmark::State& state)
{
    auto core = std::make_shared<media::MediaCore>();
    std::vector<std::unique_ptr<audioin::AudioInputPort>> ports;
    std::vector<std::vector<std::int16_t>> buffers;
    CaptureCleaning cleaning(core);
    auto mix = core->addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "Mix"});
    cleaning.setFarEndSource(mix->id());
    cleaning.setReferenceAvailable(true);
    for (int i = 0; i < bench::OpenInputs::kInputs; ++i) {
        ports.push_back(std::make_unique<audioin::AudioInputPort>(
            core, audioin::AudioDeviceIdentifier::coreAudio(std::uint32_t(i)), "input", media::PersistentDevice));
        buffers.push_back(bench::OpenInputs::signal(i));
        cleaning.attach(*ports.back());
    }
    const std::array<std::pair<int, int>, 4> routed{{{0, 0}, {0, 1}, {3, 2}, {7, 7}}};
    mivo::test::RouteListOwner routes(*core);
    for (const auto& [input, channel] : routed) {
        const auto sink = core->addSink({"counting", media::Medium::Audio, media::Role::Sink, "listener"},
                                        std::make_shared<bench::CountingAudioSink>());
        routes.audio(ports[std::size_t(input)]->endpoint(), sink, {}, audioin::AudioInputPort::channelKey(channel));
    }
    routes.apply();
    cleaning.setNoiseSuppression(true, 50);
    cleaning.setEchoCancellation(true);
    if (cleaning.cleanedChannels() != routed.size() || !cleaning.farEndRouted())
        state.SkipWithError("the four routed channels are not cleaned");
    const auto far = noiseBlocks(3);
    const std::uint32_t bytes = std::uint32_t(buffers[0].size() * sizeof(std::int16_t));
    auto tenMs = [&](int i) {
        media::AudioBlock b;
        b.samples = far.data() + std::size_t(i % kBlocks) * kFrame;
        b.frames = kFrame;
        b.channels = 1;
        b.sampleRate = kRate;
        mix->deliver(b);
        for (std::size_t p = 0; p < ports.size(); ++p)
            ports[p]->captured(buffers[p].data(), bytes, int(kRate), bench::OpenInputs::kChannels);
    };
    const double cpu0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t iterations = 0;
    timed(state, [&](int i) {
        tenMs(i);
        ++iterations;
    });
    const double cpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    state.counters["coreShare%"] = 100.0 * cpu / (double(iterations + 200) * 0.010);
}
BENCHMARK(BM_CaptureSide_8Inputs8Channels_4Cleaned)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
