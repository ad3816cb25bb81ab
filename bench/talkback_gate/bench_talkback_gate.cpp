// The talkback voice gate per 10 ms block of the simulated talker at 48 kHz:
// the voice detector alone (the floor), and detector + gate + delivery
// through the media core to 16 talkback-channel sinks (at most 1.5x the
// floor), with the allocations it makes after warm-up (none).

#include "BenchAllocations.h"

#include "talkback/TalkbackChannelSink.h"
#include "talkback/gate/TalkbackAudioGate.h"

#include "core/media/MediaCore.h"
#include "mivosdk/sim/media/SimVoice.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace mivo;

namespace {

std::vector<std::int16_t> talker()
{
    // Ten seconds of the simulated talker: syllables and the pauses between them.
    std::vector<std::int16_t> s(48000 * 10);
    mivosdk::sim::SimVoice(7).render(s.data(), int(s.size()), true);
    return s;
}

void BM_VoiceDetectorAlone(benchmark::State& state)
{
    const auto speech = talker();
    talkback::MISOLibVAD vad;
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vad.processAudio(speech.data() + at, 480, 48000));
        at = (at + 480) % (speech.size() - 480);
    }
}
BENCHMARK(BM_VoiceDetectorAlone)->Unit(benchmark::kMicrosecond);

void BM_GateAndDeliveryTo16TalkbackSinks(benchmark::State& state)
{
    const auto speech = talker();
    media::MediaCore core;
    auto input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
    auto events = std::make_shared<media::MediaEventQueue>();
    auto gate = std::make_shared<talkback::TalkbackAudioGate>(events, 1);
    const auto gateIn = core.addAudioStage({"talkback-gate", media::Medium::Audio, media::Role::Sink, "Desk 1", media::Stage}, gate);
    mivo::test::RouteListOwner routes(core);
    routes.audio(input->id(), gateIn, {}, 1);
    // The sinks mix down and hand to the meeting's send (no controller here: the send is refused).
    auto link = std::make_shared<TalkbackSdkLink>();
    for (int i = 0; i < 16; ++i) {
        auto sink = std::make_shared<TalkbackChannelSink>(link, QStringLiteral("talkback-%1").arg(i + 1));
        routes.audio(gate->source(), core.addSink({"talkback-channel", media::Medium::Audio, media::Role::Sink, "out"}, sink));
    }
    routes.apply();

    std::size_t at = 0;
    rt::MediaTimePoint t{};
    auto deliver = [&] {
        t += std::chrono::milliseconds(10);
        input->deliver(media::AudioBlock{speech.data() + at, 480, 1, 48000, 0, t, 1});
        at = (at + 480) % (speech.size() - 480);
        events->drain([](const media::MediaEvent&) {});
    };
    for (int i = 0; i < 500; ++i) // warm-up: the gate has opened
        deliver();
    bench::allocationsCounted = 0;
    bench::countingAllocations = true;
    for (auto _ : state)
        deliver();
    bench::countingAllocations = false;
    state.counters["allocs"] = double(bench::allocationsCounted.load());
    state.counters["open"] = gate->isGateOpen() ? 1 : 0;
}
BENCHMARK(BM_GateAndDeliveryTo16TalkbackSinks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
