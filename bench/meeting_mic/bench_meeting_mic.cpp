// The meeting microphone's path per 10 ms block of 48 kHz mono: the input's
// port delivers through the route table to the meeting-mic sink, which
// passes its gates, cuts the packet and hands it to the simulated meeting's
// sender; with and without suppression. Against it: a bare copy of the same
// 960 bytes plus the same sender's call. The floor: the first at
// most 2 times the second, and no allocation after warm-up (the counter
// "allocs" must read 0). The sink alone, without the core's delivery, is
// measured too.

#include "../BenchAllocations.h"
#include "../BenchGuiMain.h"

#include "audio/meetingmic/VirtualMicSink.h"
#include "core/Clock.h"
#include "core/media/MediaCore.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimMicSource.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace mivo;
using namespace mivosdk::sim;

namespace {

class QuietMic final : public MivoSDKVirtualAudioMicDelegate {
public:
    void onMicInitialize(MivoSDKAudioRawDataSender*) override {}
    void onMicStartSend() override {}
    void onMicStopSend() override {}
    void onMicUninitialized() override {}
};

// A simulated meeting whose client holds an external microphone and asks
// for audio; its sender only counts packets, so the sender's own cost stays small.
struct Rig {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<SimMeeting> sim;
    QuietMic delegate;
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<meetingmic::VirtualMicSink> sink = std::make_shared<meetingmic::VirtualMicSink>(nullptr);
    std::shared_ptr<media::AudioSourcePort> port;
    std::array<std::int16_t, 480> block{};

    explicit Rig(bool suppressed = false)
    {
        Clock::setShared(clock);
        sim = std::make_shared<SimMeeting>();
        MivoSDK::setSharedSDK(sim);
        sim->initSDKWithParams(MivoSDKInitParams{});
        SimMicSource& mic = sim->media().micSource();
        mic.setCountOnly(true);
        mic.setExternalAudioSource(&delegate);
        clock->advance(std::chrono::milliseconds(0)); // the sender is handed over
        mic.startSend();
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::int16_t((i * 37) % 2000 - 1000);
        const auto id = core->addSink({"meeting-mic", media::Medium::Audio, media::Role::Sink, "Meeting microphone",
                                       media::AcceptsAudio | media::Network},
                                      sink);
        sink->setEndpoint(id);
        port = core->addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk",
                                     media::PersistentDevice});
        media::AudioRouteSettings settings;
        settings.gain = suppressed ? 0.0f : 1.0f; // suppressed: the route plays silence
        settings.choice = {meetingmic::MISOAudioInputSourceHardwareMic, meetingmic::MISOAudioInputSourceHardwareMic};
        mivo::test::RouteListOwner(*core).audio(port->id(), id, settings, 3).apply();
        sink->publishSender(&mic);
        sink->setSendActive(true);
    }
    ~Rig()
    {
        sink->publishSender(nullptr);
        core->remove(port->id());
        port.reset();
        sim->media().micSource().setExternalAudioSource(nullptr);
        MivoSDK::setSharedSDK(nullptr);
        sim.reset();
        Clock::resetShared();
    }
    MivoSDKAudioRawDataSender& sender() { return sim->media().micSource(); }
};

void BM_MeetingMicBlock(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    const media::AudioBlock b{rig.block.data(), 480, 1, 48000, 0, {}, 3};
    for (int i = 0; i < 100; ++i) // warm-up
        rig.port->deliver(b);
    bench::allocationsCounted = 0;
    bench::countingAllocations = true;
    for (auto _ : state) {
        rig.port->deliver(b);
        benchmark::ClobberMemory();
    }
    bench::countingAllocations = false;
    state.counters["allocs"] = double(bench::allocationsCounted.load());
    state.counters["packets"] = double(rig.sink->packetsSent());
}
BENCHMARK(BM_MeetingMicBlock)->Arg(0)->Arg(1)->ArgName("suppressed")->Unit(benchmark::kNanosecond);

// The least the path must do: copy the block once and call the sender.
void BM_BareCopyAndSend(benchmark::State& state)
{
    Rig rig;
    std::array<std::int16_t, 480> copy{};
    auto& sender = rig.sender();
    for (auto _ : state) {
        std::memcpy(copy.data(), rig.block.data(), sizeof copy);
        benchmark::DoNotOptimize(copy.data());
        sender.send(reinterpret_cast<const char*>(copy.data()), 960, 48000, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareCopyAndSend)->Unit(benchmark::kNanosecond);

// The sink alone, called as the core calls it: gates, packet, sender; the
// difference to BM_MeetingMicBlock is the media core's own bookkeeping per
// delivery (counters, the route set's visit).
void BM_MeetingMicSinkAlone(benchmark::State& state)
{
    Rig rig;
    const media::AudioBlock b{rig.block.data(), 480, 1, 48000, 0, {}, 3};
    for (auto _ : state) {
        rig.sink->consumeAudio(b, {});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MeetingMicSinkAlone)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp(argc, argv);
}
