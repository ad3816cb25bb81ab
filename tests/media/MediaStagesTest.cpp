// What the core offers beyond routing: audio stages (meter, gain) handing
// blocks on through ports of their own, the hooks that tell a sink it was
// routed or unrouted, and a share's pointer travelling like a frame.

#include "core/media/AudioStage.h"
#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"

#include "support/AllocationCounter.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::media;

namespace {

// Keeps the samples of the last block it took.
class RecordingAudioSink final : public AudioSink {
public:
    Delivery consumeAudio(const AudioBlock& b, const AudioRouteSettings&) noexcept override
    {
        last.assign(b.samples, b.samples + std::size_t(b.frames) * b.channels);
        key = b.key;
        ++blocks;
        return Delivery::Taken;
    }
    std::vector<std::int16_t> last;
    std::int64_t key = -1;
    std::atomic<int> blocks{0};
};

// Notes its hooks: in which order, on which thread, and whether the
// publication that caused each was in force when it ran.
class HookedAudioSink final : public AudioSink {
public:
    explicit HookedAudioSink(MediaCore& core) : core_(core) {}
    Delivery consumeAudio(const AudioBlock&, const AudioRouteSettings&) noexcept override
    {
        ++blocks;
        return Delivery::Taken;
    }
    void onRouted() override { note(true); }
    void onUnrouted() override { note(false); }

    EndpointId id;
    std::vector<bool> calls; // true: routed
    std::vector<bool> inForce;
    int offThread = 0;
    std::atomic<int> blocks{0};

private:
    void note(bool routed)
    {
        calls.push_back(routed);
        inForce.push_back(core_.routes()->audio->feeds(id) == routed);
        offThread += std::this_thread::get_id() != main_;
    }
    MediaCore& core_;
    std::thread::id main_ = std::this_thread::get_id();
};

EndpointDescriptor stageAudioSink(const std::string& name) { return {"test", Medium::Audio, Role::Sink, name}; }

AudioBlock blockOf(const std::vector<std::int16_t>& samples, std::uint16_t channels, std::int64_t key = 0)
{
    AudioBlock b;
    b.samples = samples.data();
    b.channels = channels;
    b.frames = std::uint32_t(samples.size() / channels);
    b.sampleRate = 48000;
    b.key = key;
    return b;
}

} // namespace

// A source's keyed blocks through a meter and a gain stage into a sink: the
// meter measures and hands the samples on as they are, the gain stage
// halves them, each stage counts in its own block, and the key survives.
TEST(MediaStages, AMeterAndAGainStageHandBlocksOnThroughTheirOwnPorts)
{
    MediaCore core;
    auto source = core.addAudioSource({"input", Medium::Audio, Role::Source, "Mic"});
    auto meter = std::make_shared<MeterStage>();
    auto gain = std::make_shared<GainStage>();
    auto sink = std::make_shared<RecordingAudioSink>();
    const EndpointId meterIn = core.addAudioStage({"meter", Medium::Audio, Role::Sink, "Mic meter"}, meter);
    const EndpointId gainIn = core.addAudioStage({"gain", Medium::Audio, Role::Sink, "Mic gain"}, gain);
    const EndpointId out = core.addSink(stageAudioSink("out"), sink);
    ASSERT_TRUE(meterIn && gainIn && meter->source() && gain->source());
    EXPECT_TRUE(core.descriptor(meter->source())->has(Stage));
    mivo::test::RouteListOwner routes(core);
    routes.audio(source->id(), meterIn, {}, 3) // channel 3 only
        .audio(meter->source(), gainIn)
        .audio(gain->source(), out);
    ASSERT_TRUE(routes.apply().ok());
    ASSERT_TRUE(gain->setGain(0.5f));
    EXPECT_FALSE(gain->setGain(std::nanf(""))) << "refused; the gain stays";
    EXPECT_FALSE(gain->setGain(-1.0f));

    // Left 16000 (the scale's top), right 1600: RMS and peak of a square wave.
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 480; ++i)
        samples.insert(samples.end(), {std::int16_t(i % 2 ? 16000 : -16000), std::int16_t(i % 2 ? 1600 : -1600)});
    EXPECT_EQ(source->deliver(blockOf(samples, 2, 2)), 0) << "another key: nothing";
    AudioBlock b = blockOf(samples, 2, 3);
    b.at = rt::MediaTimePoint(std::chrono::milliseconds(1500));
    EXPECT_EQ(source->deliver(b), 1);

    ASSERT_EQ(sink->blocks.load(), 1);
    EXPECT_EQ(sink->key, 3);
    ASSERT_EQ(sink->last.size(), samples.size());
    EXPECT_EQ(sink->last[0], -8000);
    EXPECT_EQ(sink->last[1], -800);
    const auto m = core.read(meterIn);
    EXPECT_EQ(m->gauge(rt::Gauge::LevelLeftMilli), 20000);
    EXPECT_NEAR(m->gauge(rt::Gauge::LevelRightMilli), 15556, 1) << "-20 dB of 90 on a 0..20 scale";
    EXPECT_EQ(m->gauge(rt::Gauge::PeakLeftMilli), 20000);
    EXPECT_EQ(m->gauge(rt::Gauge::LastAudioMicros), 1'500'000);
    EXPECT_EQ(m->in, 1u);
    EXPECT_EQ(m->out, 1u);
    EXPECT_EQ(m->processingCount, 1u);
    EXPECT_EQ(core.read(meter->source())->out, 1u) << "what the meter handed on";
    EXPECT_EQ(core.read(gainIn)->in, 1u);

    // A block larger than the gain stage's memory is refused there, counted.
    std::vector<std::int16_t> huge(48000 * 2, 100);
    EXPECT_EQ(source->deliver(blockOf(huge, 2, 3)), 1) << "the meter takes it";
    EXPECT_EQ(core.read(gainIn)->refused(rt::RefuseCause::Oversize), 1u);
    EXPECT_EQ(sink->blocks.load(), 1);

    // Removing a stage removes its port and every route through it.
    const std::size_t before = core.endpointCount();
    EXPECT_TRUE(core.remove(meterIn));
    EXPECT_EQ(core.endpointCount(), before - 2);
    EXPECT_TRUE(core.routes()->audio->from(source->id()).empty());
}

// A port readies its way between deliveries: every sink routed from it is
// asked to prepare, whatever the route's key, and nothing is handed on or
// counted. While a delivery holds the port it does nothing, and is not
// counted as turned away.
TEST(MediaStages, APortReadiesEveryRoutedSinkAndHandsNothingOn)
{
    struct ReadiedSink final : AudioSink {
        Delivery consumeAudio(const AudioBlock&, const AudioRouteSettings&) noexcept override
        {
            ++blocks;
            if (port)
                port->prepare(); // the port is held by this very delivery
            return Delivery::Taken;
        }
        void prepareDelivery() noexcept override { ++prepared; }
        int blocks = 0, prepared = 0;
        AudioSourcePort* port = nullptr;
    };
    MediaCore core;
    auto source = core.addAudioSource({"input", Medium::Audio, Role::Source, "Mic"});
    auto keyed = std::make_shared<ReadiedSink>(), any = std::make_shared<ReadiedSink>(), unrouted = std::make_shared<ReadiedSink>();
    mivo::test::RouteListOwner(core)
        .audio(source->id(), core.addSink(stageAudioSink("keyed"), keyed), {}, 3)
        .audio(source->id(), core.addSink(stageAudioSink("any"), any))
        .apply();
    core.addSink(stageAudioSink("unrouted"), unrouted);

    source->prepare();
    source->prepare();
    for (const auto* s : {keyed.get(), any.get()}) {
        EXPECT_EQ(s->prepared, 2);
        EXPECT_EQ(s->blocks, 0);
    }
    EXPECT_EQ(unrouted->prepared, 0);
    EXPECT_EQ(core.read(source->id())->in, 0u);
    EXPECT_EQ(core.read(source->id())->out, 0u);

    any->port = source.get();
    const std::vector<std::int16_t> samples(480, 100);
    EXPECT_EQ(source->deliver(blockOf(samples, 1, 3)), 2);
    EXPECT_EQ(any->prepared, 2) << "readied from inside a delivery of the same port";
    EXPECT_EQ(core.read(source->id())->refused(rt::RefuseCause::Busy), 0u);
}

// Hooks pair up and follow the publications, not the plans: one
// onRouted for the first route, none for more, one onUnrouted when the
// last goes, again for a removal while routed; always on the publishing
// thread, with the new tables already in force. Media flows meanwhile.
TEST(MediaStages, ASinksHooksFireOnceEachInOrderOnThePublishingThread)
{
    MediaCore core;
    SyntheticAudioSource tone(core, "tone");
    SyntheticAudioSource other(core, "other");
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop.load()) {
            tone.deliverNext();
            std::this_thread::yield();
        }
    });
    auto sink = std::make_shared<HookedAudioSink>(core);
    sink->id = core.addSink(stageAudioSink("hooked"), sink);
    auto spare = std::make_shared<HookedAudioSink>(core);
    spare->id = core.addSink(stageAudioSink("spare"), spare);

    mivo::test::RouteListOwner routes(core), others(core);
    routes.audio(tone.id(), sink->id);
    EXPECT_TRUE(sink->calls.empty()) << "listed only";
    routes.apply();
    // The tone flows into it while the routes change below.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink->blocks.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    others.audio(other.id(), sink->id).apply();
    routes.audio(tone.id(), sink->id, {.gain = 0.5f}).apply();
    routes.remove(tone.id(), sink->id);
    routes.apply();
    EXPECT_EQ(sink->calls, std::vector<bool>{true}) << "still fed by the other source";
    // Its last route moves with a replaced object (another owner's hand-over): one publication, two hooks.
    core.apply(core.newOwner(), {}, {{{sink->id, spare->id}}, {}});
    EXPECT_EQ(sink->calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(spare->calls, std::vector<bool>{true});
    routes.audio(tone.id(), sink->id).apply();
    EXPECT_TRUE(core.remove(sink->id)) << "removed while routed";
    stop = true;
    pump.join();

    EXPECT_EQ(sink->calls, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(sink->inForce, std::vector<bool>(4, true));
    EXPECT_EQ(sink->offThread, 0);
    EXPECT_GT(sink->blocks.load(), 0);
}

// A hook may route and publish itself (a sink that brings a companion
// along when it is first routed): the nested publication runs its own hooks.
TEST(MediaStages, AHookMayPublishRoutesOfItsOwn)
{
    MediaCore core;
    SyntheticAudioSource tone(core, "tone");
    auto companion = std::make_shared<HookedAudioSink>(core);
    companion->id = core.addSink(stageAudioSink("companion"), companion);
    struct Leader final : AudioSink {
        Delivery consumeAudio(const AudioBlock&, const AudioRouteSettings&) noexcept override
        {
            return Delivery::Taken;
        }
        void onRouted() override
        {
            mivo::test::RouteListOwner(*core).audio(source, follower).apply();
        }
        MediaCore* core = nullptr;
        EndpointId source, follower;
    };
    auto leader = std::make_shared<Leader>();
    leader->core = &core;
    leader->source = tone.id();
    leader->follower = companion->id;
    mivo::test::RouteListOwner(core).audio(tone.id(), core.addSink(stageAudioSink("leader"), leader)).apply();
    EXPECT_EQ(companion->calls, std::vector<bool>{true});
    EXPECT_EQ(tone.deliverNext(), 2);
}

// The pointer of a share reaches every sink routed from the source, between
// frames; a frame carries it too.
TEST(MediaStages, AShareCursorTravelsTheRoutesOfItsSource)
{
    struct CursorSink final : VideoSink {
        Delivery consumeVideo(const VideoFrame& f, const VideoRouteSettings&) noexcept override
        {
            seen.push_back(f.cursor);
            return Delivery::Taken;
        }
        void consumeShareCursor(const ShareCursor& c, const VideoRouteSettings&) noexcept override
        {
            seen.push_back(c);
        }
        std::vector<ShareCursor> seen;
    };
    MediaCore core;
    auto port = core.addVideoSource({"share", Medium::Video, Role::Source, "Share"});
    auto a = std::make_shared<CursorSink>(), b = std::make_shared<CursorSink>();
    mivo::test::RouteListOwner(core)
        .video(port->id(), core.addSink({"a", Medium::Video, Role::Sink, "a"}, a))
        .video(port->id(), core.addSink({"b", Medium::Video, Role::Sink, "b"}, b))
        .apply();
    port->deliverCursor({0.25f, 0.5f, true});
    std::vector<std::uint8_t> planes(64 * 36 * 3 / 2, 16);
    VideoFrame f;
    f.picture = I420View::packed(planes.data(), planes.data() + 64 * 36, planes.data() + 64 * 36 + 32 * 18, 64, 36);
    f.cursor = {0.3f, 0.6f, true};
    port->deliver(f);
    port->deliverCursor({}, true);
    const std::vector<ShareCursor> expected{{0.25f, 0.5f, true}, {0.3f, 0.6f, true}, {}};
    EXPECT_EQ(a->seen, expected);
    EXPECT_EQ(b->seen, expected);
}

#if MIVO_COUNTS_ALLOCATIONS
TEST(MediaStages, StagesAllocateNothingAfterWarmUp)
{
    MediaCore core;
    SyntheticAudioSource tone(core, "tone");
    auto meter = std::make_shared<MeterStage>();
    auto gain = std::make_shared<GainStage>();
    auto device = std::make_shared<SyntheticAudioDevice>();
    const EndpointId meterIn = core.addAudioStage({"meter", Medium::Audio, Role::Sink, "m"}, meter);
    const EndpointId gainIn = core.addAudioStage({"gain", Medium::Audio, Role::Sink, "g"}, gain);
    mivo::test::RouteListOwner(core)
        .audio(tone.id(), meterIn)
        .audio(meter->source(), gainIn)
        .audio(gain->source(), core.addSink(stageAudioSink("dev"), device))
        .apply();
    gain->setGain(0.25f);
    tone.deliverNext();
    const int allocations = test::allocationsDuring([&] {
        for (int i = 0; i < 100; ++i)
            tone.deliverNext();
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(device->blocks(), 101u);
}
#endif
