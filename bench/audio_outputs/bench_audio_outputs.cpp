// The audio path of the ISO audio outputs, per 10 ms of meeting audio: the
// intake of 16 participants' packets and the mix into the render nodes of 4
// devices with 16 channels each, and the rendering of those 4 device blocks
// (what the sound server's thread asks for). Counts the allocations made on
// the way once warm; "core share" is the time per block over 10 ms.

#include "../BenchAllocations.h"
#include "audio/outputs/AudioManager.h"

#include "../audio_inputs/OpenInputs.h"

#include "misolib/VirtualAudioBackend.h"

#include "core/Clock.h"
#include "core/MainThread.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

using namespace mivo;

namespace {

constexpr int kDevices = 4;
constexpr int kChannels = 16;
constexpr int kSources = 16;
constexpr int kFrames = 480; // 10 ms at 48 kHz

struct Rig {
    std::shared_ptr<MISOLibVirtualAudioBackend> backend;
    std::shared_ptr<MISOAudioManager> manager;
    std::vector<std::vector<std::int16_t>> voices;
    std::vector<std::int16_t> mix;
    std::vector<float> out = std::vector<float>(static_cast<std::size_t>(kFrames * kChannels));
    QStringList uids;

    Rig()
    {
        std::vector<MISOLibVirtualAudioBackend::DeviceSpec> specs;
        for (int d = 0; d < kDevices; ++d)
            specs.push_back({QStringLiteral("dev%1").arg(d), QStringLiteral("Device %1").arg(d), kChannels});
        for (const auto& spec : specs)
            uids << spec.uid;
        backend = std::make_shared<MISOLibVirtualAudioBackend>(specs, false);
        manager = std::make_shared<MISOAudioManager>(backend);
        MISOAudioManager::setShared(manager);
        manager->addDevices(backend->outputDevices());
        while (manager->audioDeviceLister().devices.get().size() < std::size_t(kDevices) ||
               manager->appliedRescanGeneration() != manager->rescanGeneration())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Every channel plays one participant; channels of a device share nothing.
        for (const auto& device : manager->audioDeviceLister().devices.get()) {
            const auto items = device->ingestor().outputItems();
            for (int c = 0; c < kChannels; ++c) {
                device->setRenderItemForMode(MISOAudioChannelMode::participant, 101 + (c % kSources),
                                             items[std::size_t(c)]);
                items[std::size_t(c)]->setDelay(0.001f * float(c));
                items[std::size_t(c)]->setGainReduction(unsigned(c % 5 + 1));
            }
        }
        for (int s = 0; s < kSources; ++s) {
            std::vector<std::int16_t> v(kFrames);
            for (int f = 0; f < kFrames; ++f)
                v[std::size_t(f)] = std::int16_t(3000 * std::sin(0.01 * (s + 1) * f));
            voices.push_back(std::move(v));
        }
        mix.assign(std::size_t(kFrames * 2), 1000);
    }
    ~Rig()
    {
        manager->appWillTerminate();
        MISOAudioManager::resetShared();
    }

    // One 10 ms block: the meeting's packets in, then every device renders.
    void block(std::uint64_t stamp)
    {
        MivoSDKAudioRawData mixed(mix.data(), kFrames * 4, 48000, 2, stamp);
        manager->onMixedAudioRawDataReceived(&mixed);
        for (int s = 0; s < kSources; ++s) {
            MivoSDKAudioRawData packet(voices[std::size_t(s)].data(), kFrames * 2, 48000, 1, stamp);
            manager->onOneWayAudioRawDataReceived(&packet, MivoSDKUserID(101 + s));
        }
        for (int d = 0; d < kDevices; ++d)
            backend->pull(uids.at(d), out.data(), kFrames);
    }
};

void BM_AudioBlock_4Devices16Channels16Sources(benchmark::State& state)
{
    Rig rig;
    std::uint64_t stamp = 0;
    for (int i = 0; i < 50; ++i) // warm-up: rings, levels, first blocks
        rig.block(stamp += 10);
    bench::allocationsCounted = 0;
    for (auto _ : state) {
        bench::countingAllocations = true;
        rig.block(stamp += 10);
        bench::countingAllocations = false;
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = benchmark::Counter(double(bench::allocationsCounted.load()));
    // Seconds per block over the block's 10 ms, in percent: (seconds / iterations) * 100 / 0.01.
    state.counters["core share %"] = benchmark::Counter(double(state.iterations()) / 10000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioBlock_4Devices16Channels16Sources)->Unit(benchmark::kMicrosecond);

// The same block while 8 audio inputs of 8 channels are open in the same
// core (each channel routed to two sinks). Argument 0: the inputs are idle
// during the timed blocks (what their endpoints and routes cost the block);
// 1: they deliver their 10 ms between blocks, as their capture threads do,
// untimed (the block then also starts with caches the inputs used).
void BM_AudioBlock_4Devices16Channels16Sources_8InputsOpen(benchmark::State& state)
{
    Rig rig;
    mivo::bench::OpenInputs inputs(media::MediaCore::sharedPtr());
    const bool delivering = state.range(0) != 0;
    std::uint64_t stamp = 0;
    for (int i = 0; i < 50; ++i) {
        inputs.deliver();
        rig.block(stamp += 10);
    }
    for (auto _ : state) {
        if (delivering) {
            state.PauseTiming();
            inputs.deliver();
            state.ResumeTiming();
        }
        rig.block(stamp += 10);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AudioBlock_4Devices16Channels16Sources_8InputsOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One participant's packet into every node that wants it, and the four device blocks.
void BM_OneWayPacketIntake(benchmark::State& state)
{
    Rig rig;
    std::uint64_t stamp = 0;
    for (int i = 0; i < 50; ++i)
        rig.block(stamp += 10);
    for (auto _ : state) {
        MivoSDKAudioRawData packet(rig.voices[0].data(), kFrames * 2, 48000, 1, stamp += 10);
        rig.manager->onOneWayAudioRawDataReceived(&packet, 101);
        for (int d = 0; d < kDevices; ++d) // keep the rings from filling
            rig.backend->pull(rig.uids.at(d), rig.out.data(), kFrames);
    }
}
BENCHMARK(BM_OneWayPacketIntake)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Clock::setShared(std::make_shared<SystemClock>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
