// The media routing core: what the main thread pays to read every
// endpoint's figures, to apply one owner's plan and to replace an output's
// routes while sources deliver, and what a media thread pays per delivery.
//
//   bench_media                                     all of them
//   bench_media --benchmark_filter=Registry         the figures read only

#include "core/media/AudioStage.h"
#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::media;

namespace {

// A sink that takes a copy of each picture into memory made beforehand, as
// an output's intake does (the hand-over).
class CopyingVideoSink final : public VideoSink {
public:
    CopyingVideoSink(int w, int h) : copy_(packedI420Size(w, h)) {}
    Delivery consumeVideo(const VideoFrame& f, const VideoRouteSettings&) noexcept override
    {
        if (busy_.test_and_set(std::memory_order_acquire))
            return Delivery::Busy;
        const std::size_t y = std::size_t(f.picture.width) * f.picture.height;
        const std::size_t c = std::size_t(chromaSize(f.picture.width)) * chromaSize(f.picture.height);
        if (y + 2 * c <= copy_.size()) {
            std::memcpy(copy_.data(), f.picture.y, y);
            std::memcpy(copy_.data() + y, f.picture.u, c);
            std::memcpy(copy_.data() + y + c, f.picture.v, c);
        }
        busy_.clear(std::memory_order_release);
        stats().out.add();
        return Delivery::Taken;
    }

private:
    std::vector<std::uint8_t> copy_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

// A small well-formed picture (the core refuses any other before a sink sees it).
struct SmallPicture {
    std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(std::size_t(packedI420Size(64, 36)), 16);
    VideoFrame frame() const
    {
        VideoFrame f;
        f.picture = I420View::packed(planes.data(), planes.data() + 64 * 36, planes.data() + 64 * 36 + 32 * 18, 64, 36);
        return f;
    }
};

class NullVideoSink final : public VideoSink {
public:
    Delivery consumeVideo(const VideoFrame&, const VideoRouteSettings&) noexcept override { return Delivery::Taken; }
};

// Takes a block by reading its first and last sample (so nothing is optimised away).
class TouchingAudioSink final : public AudioSink {
public:
    Delivery consumeAudio(const AudioBlock& b, const AudioRouteSettings&) noexcept override
    {
        sum_ += b.samples[0] + b.samples[std::size_t(b.frames) * b.channels - 1];
        return Delivery::Taken;
    }
    int sum() const { return sum_; }

private:
    int sum_ = 0;
};

// 10 ms of stereo at 48 kHz, a tone at about -12 dB.
std::vector<std::int16_t> stereoBlock()
{
    std::vector<std::int16_t> s(960);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(4000 * ((i / 2) % 48 < 24 ? 1 : -1) + int(i % 7) * 100);
    return s;
}

AudioBlock blockOf(const std::vector<std::int16_t>& samples)
{
    AudioBlock b;
    b.samples = samples.data();
    b.frames = std::uint32_t(samples.size() / 2);
    b.channels = 2;
    b.sampleRate = 48000;
    return b;
}

// 64 endpoints (32 sources, 32 sinks), each with moving figures: the read
// the status texts, OSC, the outputs tab and the performance monitor make
// once a second.
void BM_RegistryRead64Endpoints(benchmark::State& state)
{
    MediaCore core;
    std::vector<std::shared_ptr<VideoSourcePort>> sources;
    std::vector<std::shared_ptr<NullVideoSink>> sinks;
    mivo::test::RouteListOwner routes(core);
    for (int i = 0; i < 32; ++i) {
        sources.push_back(core.addVideoSource({"participant-video", Medium::Video, Role::Source,
                                               "Participant " + std::to_string(i)}));
        sinks.push_back(std::make_shared<NullVideoSink>());
        const EndpointId s = core.addSink({"output-lane", Medium::Video, Role::Sink, "Output " + std::to_string(i),
                                           CanStall},
                                          sinks.back());
        routes.video(sources.back()->id(), s);
    }
    routes.apply();
    const SmallPicture picture;
    const VideoFrame f = picture.frame();
    for (auto& p : sources)
        p->deliver(f);
    std::vector<EndpointReading> readings;
    core.read(readings);
    for (auto _ : state) {
        core.read(readings);
        benchmark::DoNotOptimize(readings.data());
    }
    state.counters["endpoints"] = double(readings.size());
}
BENCHMARK(BM_RegistryRead64Endpoints)->Unit(benchmark::kMicrosecond);

// One delivery through a port to one sink that does nothing: the core's
// own cost per frame or block.
void BM_PortDeliverOneRoute(benchmark::State& state)
{
    MediaCore core;
    auto port = core.addVideoSource({"v", Medium::Video, Role::Source, "v"});
    mivo::test::RouteListOwner(core)
        .video(port->id(), core.addSink({"null", Medium::Video, Role::Sink, "null"}, std::make_shared<NullVideoSink>()))
        .apply();
    const SmallPicture picture;
    const VideoFrame f = picture.frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(port->deliver(f));
}
BENCHMARK(BM_PortDeliverOneRoute);

// A stage's own work on 10 ms of stereo: the gain loop alone, and the meter's
// measurement through the stage with nothing routed after it. Against these,
// the same blocks delivered through the core: source port, stage (its figures
// included), the stage's port and a sink that takes the block.
void BM_BareGainBlock(benchmark::State& state)
{
    const auto in = stereoBlock();
    std::vector<std::int16_t> out(in.size());
    for (auto _ : state) {
        applyGain(in.data(), out.data(), in.size(), 0.5f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareGainBlock);

template <class Stage>
void deliverThroughStage(benchmark::State& state, Stage& stage, MediaCore& core)
{
    auto port = core.addAudioSource({"a", Medium::Audio, Role::Source, "a"});
    auto sink = std::make_shared<TouchingAudioSink>();
    const EndpointId in = core.addAudioStage({"stage", Medium::Audio, Role::Sink, "stage"}, std::shared_ptr<Stage>(&stage, [](Stage*) {}));
    mivo::test::RouteListOwner(core)
        .audio(port->id(), in)
        .audio(stage.source(), core.addSink({"t", Medium::Audio, Role::Sink, "t"}, sink))
        .apply();
    const auto samples = stereoBlock();
    const AudioBlock b = blockOf(samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(port->deliver(b));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sink->sum());
    core.remove(in);
}

void BM_GainStageDelivery(benchmark::State& state)
{
    MediaCore core;
    GainStage gain;
    gain.setGain(0.5f);
    deliverThroughStage(state, gain, core);
}
BENCHMARK(BM_GainStageDelivery);

// The meter's measurement alone (the stage called directly, nothing after it).
void BM_BareMeterBlock(benchmark::State& state)
{
    rt::MediaStats figures;
    const auto samples = stereoBlock();
    const AudioBlock b = blockOf(samples);
    for (auto _ : state) {
        MeterStage::measure(b, figures);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareMeterBlock);

void BM_MeterStageDelivery(benchmark::State& state)
{
    MediaCore core;
    MeterStage meter;
    deliverThroughStage(state, meter, core);
}
BENCHMARK(BM_MeterStageDelivery);

// 16 outputs, each fed by its own 1080p30 video source (a copying sink, as
// the hand-over) and its own 10 ms audio source, every source on a thread of
// its own. The main thread replaces one output's video and audio sinks per
// iteration (two moves, one publication) and times what that blocks it for.
void BM_ReplaceOutputWhileSixteenSourcesDeliver(benchmark::State& state)
{
    constexpr int kOutputs = 16;
    MediaCore core;
    std::vector<std::unique_ptr<SyntheticVideoSource>> videos;
    std::vector<std::unique_ptr<SyntheticAudioSource>> audios;
    std::vector<EndpointId> lanes, embedded;
    mivo::test::RouteListOwner feeds(core);
    for (int i = 0; i < kOutputs; ++i) {
        videos.push_back(std::make_unique<SyntheticVideoSource>(core, "participant", 1920, 1080));
        audios.push_back(std::make_unique<SyntheticAudioSource>(core, "voice"));
        lanes.push_back(core.addSink({"output-lane", Medium::Video, Role::Sink, "lane"},
                                     std::make_shared<CopyingVideoSink>(1920, 1080)));
        embedded.push_back(core.addSink({"embedded-audio", Medium::Audio, Role::Sink, "audio"},
                                        std::make_shared<SyntheticAudioDevice>()));
        feeds.video(videos[i]->id(), lanes[i]).audio(audios[i]->id(), embedded[i]);
    }
    feeds.apply();
    // The output's own owner swaps its objects: the feeds' routes follow.
    const RouteOwner output = core.newOwner();
    rt::SystemMediaClock clock;
    std::vector<std::jthread> audioThreads;
    for (int i = 0; i < kOutputs; ++i) {
        videos[i]->start(clock, 30.0);
        audioThreads.emplace_back([&, i](std::stop_token st) {
            const auto cadence = rt::MediaCadence::audioBlocks(480, 48000);
            const auto t0 = clock.now();
            for (std::int64_t n = 0; clock.sleepUntil(cadence.due(t0, n), st); ++n)
                audios[i]->deliverNext(clock.now());
        });
    }
    std::vector<double> blockedUs;
    int k = 0;
    for (auto _ : state) {
        const int i = k++ % kOutputs;
        // Made beforehand, as the output library makes the new object first.
        const EndpointId lane = core.addSink({"output-lane", Medium::Video, Role::Sink, "lane"},
                                             std::make_shared<CopyingVideoSink>(1920, 1080));
        const EndpointId audio = core.addSink({"embedded-audio", Medium::Audio, Role::Sink, "audio"},
                                              std::make_shared<SyntheticAudioDevice>());
        const auto t0 = std::chrono::steady_clock::now();
        core.apply(output, {}, {{{lanes[i], lane}, {embedded[i], audio}}, {}});
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(us / 1e6);
        blockedUs.push_back(us);
        core.remove(lanes[i]);
        core.remove(embedded[i]);
        lanes[i] = lane;
        embedded[i] = audio;
        // About one replacement per frame time, so the sources are mid-delivery now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    for (auto& v : videos)
        v->stop();
    audioThreads.clear();
    std::sort(blockedUs.begin(), blockedUs.end());
    const auto at = [&](double q) { return blockedUs[std::min(blockedUs.size() - 1, std::size_t(q * blockedUs.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = blockedUs.back();
}
BENCHMARK(BM_ReplaceOutputWhileSixteenSourcesDeliver)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

// What one owner's plan costs the main thread when it adds or takes away
// one route (a talk press: the gate's route into one output's talkback
// channel) while 16 outputs' routes are in force: each output's lane, its
// auto-crop tap, its program into its destination and a voice into its
// embedded audio, each output an owner of its own. An iteration is one
// `apply`: the route goes in, the next iteration takes it away again.
void BM_ApplyOneRouteAmongSixteenOutputs(benchmark::State& state)
{
    constexpr int kOutputs = 16;
    MediaCore core;
    const auto videoSink = [&](const char* kind) {
        return core.addSink({kind, Medium::Video, Role::Sink, kind}, std::make_shared<NullVideoSink>());
    };
    const auto audioSink = [&](const char* kind) {
        return core.addSink({kind, Medium::Audio, Role::Sink, kind}, std::make_shared<TouchingAudioSink>());
    };
    std::vector<std::shared_ptr<VideoSourcePort>> videoPorts;
    auto voices = core.addAudioSource({"meeting-audio", Medium::Audio, Role::Source, "voices"});
    for (int i = 0; i < kOutputs; ++i) {
        auto participant = core.addVideoSource({"participant-video", Medium::Video, Role::Source, "participant"});
        auto program = core.addVideoSource({"output-program", Medium::Video, Role::Source, "program"});
        RoutePlan output;
        output.video.push_back({participant->id(), videoSink("output-lane"), {}});
        output.video.push_back({participant->id(), videoSink("auto-crop-tap"), {}});
        output.video.push_back({program->id(), videoSink("output-destination"), {}});
        output.audio.push_back({voices->id(), audioSink("embedded-audio"), {}, i + 1});
        if (!core.apply(core.newOwner(), output).ok())
            state.SkipWithError("an output's plan was refused");
        videoPorts.push_back(std::move(participant));
        videoPorts.push_back(std::move(program));
    }
    auto input = core.addAudioSource({"audio-input", Medium::Audio, Role::Source, "desk"});
    auto gate = core.addAudioSource({"talkback-gate", Medium::Audio, Role::Source, "gate"});
    const EndpointId gateIn = audioSink("talkback-gate");
    std::vector<EndpointId> channels;
    for (int i = 0; i < kOutputs; ++i)
        channels.push_back(audioSink("talkback-channel"));

    const RouteOwner talkback = core.newOwner();
    RoutePlan released;
    released.audio.push_back({input->id(), gateIn, {}, 1});
    core.apply(talkback, released);
    RoutePlan pressed = released;
    pressed.audio.push_back({gate->id(), channels[7], {}});
    bool on = false;
    for (auto _ : state) {
        on = !on;
        const ApplyReport r = core.apply(talkback, on ? pressed : released);
        benchmark::DoNotOptimize(r.publication.generation);
    }
    if (core.routes()->audio->size() != std::size_t(kOutputs + 1 + (on ? 1 : 0)))
        state.SkipWithError("the routes in force are not what the plans said");
}
BENCHMARK(BM_ApplyOneRouteAmongSixteenOutputs);

BENCHMARK_MAIN();
