// The core's bookkeeping: endpoints and their handles, routes put in force by
// an owner's plan, what a delivery counts, and the figures a reader gets.

#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"

#include "support/AllocationCounter.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::media;
using mivo::test::RouteListOwner;

namespace {

// Leaves everything but the crop scale at its default, so a sink's lastCropScale() tells a test
// which route's settings were in force.
VideoRouteSettings scaled(float scale)
{
    VideoRouteSettings s;
    s.crop.scale = scale;
    return s;
}

// The medium is fixed to video, so the tests spell out the descriptors of audio sinks where they
// add them.
EndpointDescriptor sinkNamed(const std::string& name, std::uint32_t caps = 0)
{
    return {"test-sink", Medium::Video, Role::Sink, name, caps};
}

// A sink that answers what it is told to.
class ScriptedVideoSink final : public VideoSink {
public:
    // A plain field, not an atomic: the test that changes it does so between deliveries made on
    // its own thread.
    Delivery answer = Delivery::Taken;
    Delivery consumeVideo(const VideoFrame&, const VideoRouteSettings&) noexcept override { return answer; }
};

// Takes every block it is given and keeps the count and the last key, which shows a test what a
// route let through.
class ScriptedAudioSink final : public AudioSink {
public:
    std::atomic<int> blocks{0};
    // Starts at -1, which none of the tests uses as a key, so a sink that got nothing can be told
    // apart.
    std::atomic<std::int64_t> lastKey{-1};
    Delivery consumeAudio(const AudioBlock& b, const AudioRouteSettings&) noexcept override
    {
        lastKey = b.key;
        ++blocks;
        return Delivery::Taken;
    }
};

} // namespace

// Removes a sink, lets another take its slot, and then tries the old handle in a lookup, a route
// and a rename. Each of these must fail rather than reach the new sink.
TEST(MediaCore, HandlesAreUniqueAndAStaleHandleNeverNamesALaterEndpoint)
{
    MediaCore core;
    auto a = core.addVideoSource({"cam", Medium::Video, Role::Source, "A"});
    const EndpointId s1 = core.addSink(sinkNamed("S1", HardwareCard | PersistentDevice),
                                       std::make_shared<ScriptedVideoSink>());
    ASSERT_TRUE(a && s1);
    EXPECT_NE(a->id(), s1);
    EXPECT_EQ(core.endpointCount(), 2u);

    const auto d = core.descriptor(s1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "S1");
    EXPECT_EQ(d->role, Role::Sink);
    EXPECT_EQ(d->medium, Medium::Video);
    // Capabilities are bits joined with |, so one that was set must be reported and one that was
    // left out must not.
    EXPECT_TRUE(d->has(HardwareCard));
    EXPECT_FALSE(d->has(CanStall));

    ASSERT_TRUE(core.remove(s1));
    // A second removal of the same handle reports false and does no harm, so a caller can tell
    // whether it was the one that removed the endpoint.
    EXPECT_FALSE(core.remove(s1));
    EXPECT_FALSE(core.contains(s1));
    // The slot is used again, under a new generation.
    const EndpointId s2 = core.addSink(sinkNamed("S2"), std::make_shared<ScriptedVideoSink>());
    // The index belongs to the slot and comes back, while the whole id differs. Code that keeps
    // handles must therefore compare whole ids, not indices.
    EXPECT_EQ(s2.index(), s1.index());
    EXPECT_NE(s2, s1);
    EXPECT_FALSE(core.descriptor(s1));
    // The route's source is valid, so the stale sink alone causes the refusal. It is listed in the
    // report instead of being bound to the sink now in that slot.
    const ApplyReport stale = core.apply(core.newOwner(), {{{a->id(), s1, {}}}, {}});
    ASSERT_EQ(stale.refused.size(), 1u);
    EXPECT_EQ(stale.refused[0].why, RouteRefusal::UnknownEndpoint);
    EXPECT_FALSE(core.rename(s1, "x"));
    EXPECT_TRUE(core.rename(s2, "Renamed"));
    EXPECT_EQ(core.descriptor(s2)->name, "Renamed");
}

TEST(MediaCore, RoutesAreRefusedAcrossMediaAndRoles)
{
    MediaCore core;
    auto video = core.addVideoSource({"v", Medium::Video, Role::Source, "v"});
    auto audio = core.addAudioSource({"a", Medium::Audio, Role::Source, "a"});
    const EndpointId vsink = core.addSink(sinkNamed("vs"), std::make_shared<ScriptedVideoSink>());
    const EndpointId asink =
        core.addSink({"as", Medium::Audio, Role::Sink, "as"}, std::make_shared<ScriptedAudioSink>());

    const RouteOwner owner = core.newOwner();
    // A plan lists video routes first and audio routes second. Each plan here holds a single bad
    // route, so exactly one refusal is expected and its cause is unambiguous.
    const struct {
        const char* what;
        RoutePlan plan;
    } refused[] = {
        {"an audio source on a video route", {{{audio->id(), vsink, {}}}, {}}},
        {"an audio sink on a video route", {{{video->id(), asink, {}}}, {}}},
        {"a sink as the source", {{{vsink, vsink, {}}}, {}}},
        {"a video source on an audio route", {{}, {{video->id(), asink, {}}}}},
        {"a video sink on an audio route", {{}, {{audio->id(), vsink, {}}}}},
    };
    for (const auto& c : refused) {
        const ApplyReport r = core.apply(owner, c.plan);
        ASSERT_EQ(r.refused.size(), 1u) << c.what;
        EXPECT_EQ(r.refused[0].why, RouteRefusal::WrongKind) << c.what;
        EXPECT_FALSE(r.publication.changed) << c.what;
    }
    // A move across media or roles moves nothing.
    const RouteHandOver acrossKinds{{{vsink, asink}, {video->id(), vsink}}, {}};
    // A hand-over lists pairs of old and new endpoint. The first pair crosses media and the second
    // crosses roles; the plan itself is empty and the owner has no routes in force, so nothing is
    // left to publish.
    EXPECT_FALSE(core.apply(owner, {}, acrossKinds).publication.changed);
    // Still 0: neither the refused plans nor the hand-over made a publication.
    EXPECT_EQ(core.routes()->generation, 0u);

    // The same endpoints and owner now form a valid plan, one route per medium, which shows that
    // the earlier refusals left nothing behind.
    const ApplyReport r = core.apply(owner, {{{video->id(), vsink, {}}}, {{audio->id(), asink, {}}}});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(core.routes()->video->size(), 1u);
    EXPECT_EQ(core.routes()->audio->size(), 1u);
}

// Follows one route through being listed, applied, applied unchanged, given new settings and
// removed. Edits to the owner's list have no effect on deliveries until apply() is called.
TEST(MediaCore, APlanTakesEffectInOnePublication)
{
    MediaCore core;
    SyntheticVideoSource src(core, "src", 64, 36);
    auto sink = std::make_shared<CountingVideoSink>();
    const EndpointId s = core.addSink(sinkNamed("count"), sink);
    RouteListOwner routes(core);

    routes.video(src.id(), s, scaled(2.0f));
    EXPECT_EQ(src.deliverNext(), 0) << "listed, not applied";
    const auto before = core.routes()->generation;
    const PublishReport r = routes.apply().publication;
    EXPECT_TRUE(r.changed);
    // Exactly one step up: the generation counts publications, not routes or calls.
    EXPECT_EQ(r.generation, before + 1);
    EXPECT_TRUE(core.routes()->video->connects(src.id(), s));
    EXPECT_EQ(src.deliverNext(), 1);
    EXPECT_EQ(sink->frames(), 1u);
    // The frame produced before the plan was applied reached no sink but used up number 1, so the
    // first frame the sink sees is number 2.
    EXPECT_EQ(sink->lastFrameNumber(), 2u);
    EXPECT_FLOAT_EQ(sink->lastCropScale(), 2.0f);

    // The same plan again publishes nothing.
    EXPECT_FALSE(routes.apply().publication.changed);
    // New settings for the same route replace the old ones.
    ASSERT_TRUE(routes.video(src.id(), s, scaled(3.0f)).apply().ok());
    // A route is identified by its source and sink, so listing the pair again with scale 3 must
    // not add a second route that would deliver each frame twice.
    EXPECT_EQ(core.routes()->video->size(), 1u);
    src.deliverNext();
    EXPECT_FLOAT_EQ(sink->lastCropScale(), 3.0f);

    routes.remove(src.id(), s);
    EXPECT_TRUE(routes.apply().publication.changed) << "an empty plan takes the owner's routes away";
    EXPECT_EQ(src.deliverNext(), 0);
    // One frame at scale 2 and one at scale 3; those produced before the first apply and after the
    // removal did not arrive.
    EXPECT_EQ(sink->frames(), 2u);
}

// Gives a route a crop scale of 2 and a live pose with a scale of 4, then checks which of them the
// sink was handed.
TEST(MediaCore, ALiveCropPoseWinsOverTheRoutesOwn)
{
    struct Pose final : LivePose {
        CropPose pose() const noexcept override { return {4.0f, 0, 0, 0}; }
        void set(const CropPose&) noexcept override {}
    };
    MediaCore core;
    SyntheticVideoSource src(core, "src", 64, 36);
    auto sink = std::make_shared<CountingVideoSink>();
    const EndpointId s = core.addSink(sinkNamed("count"), sink);
    auto live = std::make_shared<Pose>();
    VideoRouteSettings settings;
    settings.crop.scale = 2.0f;
    // The plain pointer does not keep the pose alive. The shared owner set next to it does, so the
    // two must be set together and refer to the same object.
    settings.live = live.get();
    settings.liveOwner = live;
    core.apply(core.newOwner(), {{{src.id(), s, settings}}, {}});
    live.reset(); // the route keeps it
    src.deliverNext();
    EXPECT_FLOAT_EQ(sink->lastCropScale(), 4.0f);
}

// Moves all routes from one sink to another when one source already feeds both. The route already
// at the target wins over the one moved onto it.
TEST(MediaCore, MovingRoutesKeepsTheSettingsOfARouteTheTargetAlreadyHad)
{
    MediaCore core;
    SyntheticVideoSource a(core, "a", 64, 36), b(core, "b", 64, 36);
    auto oldSink = std::make_shared<CountingVideoSink>();
    auto newSink = std::make_shared<CountingVideoSink>();
    const EndpointId o = core.addSink(sinkNamed("old"), oldSink);
    const EndpointId n = core.addSink(sinkNamed("new"), newSink);
    RouteListOwner first(core), second(core);
    // Before the move there are three routes: a to old at scale 2, b to old at scale 5, and b to
    // new at scale 7.
    first.video(a.id(), o, scaled(2.0f)).video(b.id(), o, scaled(5.0f)).apply();
    second.video(b.id(), n, scaled(7.0f)).apply();
    // The second owner asks for the move, yet the routes to the old sink belong to the first: a
    // hand-over follows the endpoint, whoever listed the route.
    const ApplyReport moved = second.apply({{{o, n}}, {}});
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.touched.size(), 2u) << "both sources' routes moved";
    const auto routes = core.routes()->video;
    // Three routes became two. The moved route of b would repeat its route at scale 7, so the one
    // at scale 5 is gone, while a keeps its scale of 2.
    ASSERT_EQ(routes->size(), 2u);
    for (const auto* source : {&a, &b}) {
        const auto from = routes->from(source->id());
        ASSERT_EQ(from.size(), 1u);
        EXPECT_EQ(from[0].route.sink, n);
        EXPECT_FLOAT_EQ(from[0].route.settings.crop.scale, source == &a ? 2.0f : 7.0f);
    }
    a.deliverNext();
    b.deliverNext();
    EXPECT_EQ(oldSink->frames(), 0u);
    // One frame from each source: b is delivered once, although it had a route to each sink before
    // the move.
    EXPECT_EQ(newSink->frames(), 2u);
}

// Has the sink give each unsuccessful answer once, then Taken once, and checks the count for each
// cause at the sink and the totals at both ends.
TEST(MediaCore, DeliveriesAreCountedBySourceAndSinkByOutcome)
{
    MediaCore core;
    SyntheticVideoSource src(core, "src", 64, 36);
    auto sink = std::make_shared<ScriptedVideoSink>();
    const EndpointId s = core.addSink(sinkNamed("scripted"), sink);
    // The list owner is a temporary. The routes it applied stay in force after it is gone, and the
    // deliveries below depend on that.
    RouteListOwner(core).video(src.id(), s).apply();

    // An answer counts either as a drop or as a refusal. The flag says which cause column is
    // checked; the other is left at its default and not read.
    const struct {
        Delivery answer;
        rt::DropCause drop;
        rt::RefuseCause refuse;
        bool isDrop;
    } cases[] = {
        {Delivery::QueueFull, rt::DropCause::QueueFull, {}, true},
        {Delivery::PoolExhausted, rt::DropCause::PoolExhausted, {}, true},
        {Delivery::Superseded, rt::DropCause::Superseded, {}, true},
        {Delivery::Late, rt::DropCause::Late, {}, true},
        {Delivery::SinkBacklog, rt::DropCause::SinkBacklog, {}, true},
        {Delivery::Malformed, {}, rt::RefuseCause::Malformed, false},
        {Delivery::NotRunning, {}, rt::RefuseCause::NotRunning, false},
        {Delivery::Busy, {}, rt::RefuseCause::Busy, false},
        {Delivery::Oversize, {}, rt::RefuseCause::Oversize, false},
    };
    for (const auto& c : cases) {
        sink->answer = c.answer;
        // The return value counts the sinks that took the frame, so a drop and a refusal both give
        // 0.
        EXPECT_EQ(src.deliverNext(), 0);
        const auto r = core.read(s);
        ASSERT_TRUE(r);
        if (c.isDrop)
            EXPECT_EQ(r->dropped(c.drop), 1u) << int(c.answer);
        else
            EXPECT_EQ(r->refused(c.refuse), 1u) << int(c.answer);
    }
    sink->answer = Delivery::Taken;
    EXPECT_EQ(src.deliverNext(), 1);
    const auto sinkReading = core.read(s);
    // At the sink, only the taken frame counts as in; the 5 drops and 4 refusals have totals of
    // their own.
    EXPECT_EQ(sinkReading->in, 1u);
    EXPECT_EQ(sinkReading->droppedTotal(), 5u);
    EXPECT_EQ(sinkReading->refusedTotal(), 4u);
    const auto srcReading = core.read(src.id());
    // The source counts each frame it handed over, whatever the answer: 5 dropped + 4 refused + 1
    // taken = 10, of which 1 went out.
    EXPECT_EQ(srcReading->in, 10u);
    EXPECT_EQ(srcReading->out, 1u);
}

// Frames are checked once, where they enter the core: a malformed one is
// refused at its source port, counted there as malformed, and no sink (which
// trusts what it is handed) ever sees it.
TEST(MediaCore, AMalformedFrameIsRefusedAtTheSourceAndNoSinkSeesIt)
{
    MediaCore core;
    auto port = core.addVideoSource({"test-source", Medium::Video, Role::Source, "src"});
    auto sink = std::make_shared<CountingVideoSink>();
    const EndpointId s = core.addSink(sinkNamed("counting"), sink);
    RouteListOwner(core).video(port->id(), s).apply();

    constexpr int w = 33, h = 17; // odd: chroma rows are rounded up
    std::vector<std::uint8_t> planes(packedI420Size(w, h), 100);
    const auto good = [&] {
        VideoFrame f;
        // The Y plane takes 33 x 17 = 561 bytes and each chroma plane 17 x 9 = 153, so U starts at
        // byte 561 and V at byte 714.
        f.picture = I420View::packed(planes.data(), planes.data() + w * h, planes.data() + w * h + 17 * 9, w, h);
        return f;
    };
    // Each case spoils one field of a good frame, so the refusal can be put down to that field.
    // For the U rows, 33 / 2 gives 16, one byte short of the 17 that a rounded-up row needs.
    const struct {
        const char* what;
        void (*spoil)(VideoFrame&);
    } cases[] = {
        {"no Y plane", [](VideoFrame& f) { f.picture.y = nullptr; }},
        {"no U plane", [](VideoFrame& f) { f.picture.u = nullptr; }},
        {"no V plane", [](VideoFrame& f) { f.picture.v = nullptr; }},
        {"zero width", [](VideoFrame& f) { f.picture.width = 0; }},
        {"negative height", [](VideoFrame& f) { f.picture.height = -17; }},
        {"wider than any picture", [](VideoFrame& f) { f.picture.width = kMaxFrameDimension + 1; }},
        {"luma rows shorter than the picture", [](VideoFrame& f) { f.picture.strideY = f.picture.width - 1; }},
        {"chroma rows shorter than half the picture", [](VideoFrame& f) { f.picture.strideU = f.picture.width / 2; }},
        {"V rows shorter than half the picture", [](VideoFrame& f) { f.picture.strideV = 0; }},
        {"turn that is not a right angle", [](VideoFrame& f) { f.rotation = 45; }},
        {"negative turn", [](VideoFrame& f) { f.rotation = -90; }},
    };
    std::uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VideoFrame f = good();
        c.spoil(f);
        EXPECT_FALSE(wellFormed(f));
        // The port answers with a value of its own for a malformed frame, so the caller can tell
        // it from a frame that no sink took.
        EXPECT_EQ(port->deliver(f), VideoSourcePort::kMalformed);
        const auto r = core.read(port->id());
        // The counter runs on over all the cases, so the expected value goes up by one each time.
        EXPECT_EQ(r->refused(rt::RefuseCause::Malformed), ++refused);
        EXPECT_EQ(r->in, 0u) << "a refused frame is not handed over";
        EXPECT_EQ(sink->frames(), 0u);
    }
    // Whole turns beyond a full circle, and rows longer than the picture, are fine.
    VideoFrame turned = good();
    // 450 is 360 + 90, still a right angle, unlike the 45 refused above.
    turned.rotation = 450;
    // With rows 40 bytes apart and the height cut to 16, the last luma row ends at byte 15 x 40 +
    // 33 = 633. That runs past the Y plane but stays inside the buffer.
    turned.picture.strideY = w + 7;
    turned.picture.height = h - 1;
    EXPECT_EQ(port->deliver(turned), 1);
    EXPECT_EQ(port->deliver(good()), 1);
    EXPECT_EQ(sink->frames(), 2u);
    const auto sinkReading = core.read(s);
    EXPECT_EQ(sinkReading->refusedTotal(), 0u) << "the sink never had to refuse anything";
    EXPECT_EQ(core.read(port->id())->in, 2u);
}

TEST(MediaCore, AudioRoutesWithAKeyTakeOnlyTheirOwnBlocks)
{
    MediaCore core;
    SyntheticAudioSource voices(core, "participants");
    auto ada = std::make_shared<ScriptedAudioSink>();
    auto all = std::make_shared<ScriptedAudioSink>();
    const EndpointId adaId = core.addSink({"node", Medium::Audio, Role::Sink, "Ada"}, ada);
    const EndpointId allId = core.addSink({"node", Medium::Audio, Role::Sink, "All"}, all);
    // The last argument of the first route is its key. The second route names none and so takes
    // blocks of every key.
    RouteListOwner(core).audio(voices.id(), adaId, {}, 16778240).audio(voices.id(), allId, {.mix = true}).apply();
    // The first block matches Ada's key and reaches both sinks; the one with key 42 reaches only
    // the sink without a key.
    EXPECT_EQ(voices.deliverNext({}, 16778240), 2);
    EXPECT_EQ(voices.deliverNext({}, 42), 1);
    EXPECT_EQ(ada->blocks, 1);
    EXPECT_EQ(ada->lastKey, 16778240);
    EXPECT_EQ(all->blocks, 2);
    EXPECT_EQ(all->lastKey, 42);
}

// Reads all endpoints twice into the same vector, with a source removed before the first reading
// and more processing times recorded between the two.
TEST(MediaCore, ReadingsListEveryEndpointInOrderWithItsGauges)
{
    MediaCore core;
    std::vector<std::shared_ptr<VideoSourcePort>> ports;
    for (int i = 0; i < 5; ++i)
        ports.push_back(core.addVideoSource({"v", Medium::Video, Role::Source, "src" + std::to_string(i)}));
    auto sink = std::make_shared<ScriptedVideoSink>();
    const EndpointId s = core.addSink(sinkNamed("sink"), sink);
    // Gauges and processing times are written straight to the sink's own statistics; no frame is
    // delivered in this test.
    sink->stats().setGauge(rt::Gauge::Width, 1920);
    sink->stats().setGauge(rt::Gauge::RateMilli, 29970);
    sink->stats().processing.record(std::chrono::microseconds(1500));
    core.remove(ports[2]->id());

    std::vector<EndpointReading> readings;
    core.read(readings);
    // Five sources less the removed one, plus the sink. The later entries close up, so src3 stands
    // at position 2 and the sink at position 4.
    ASSERT_EQ(readings.size(), 5u);
    EXPECT_EQ(readings[0].descriptor->name, "src0");
    EXPECT_EQ(readings[2].descriptor->name, "src3");
    EXPECT_EQ(readings[4].id, s);
    EXPECT_EQ(readings[4].gauge(rt::Gauge::Width), 1920);
    EXPECT_EQ(readings[4].gauge(rt::Gauge::RateMilli), 29970);
    EXPECT_EQ(readings[4].processingMax, std::chrono::microseconds(1500));
    // The running total gives the mean of the steps between two readings.
    const EndpointReading first = readings[4];
    sink->stats().processing.record(std::chrono::microseconds(1000));
    sink->stats().processing.record(std::chrono::microseconds(3000));
    // The reader's memory is used again.
    const auto* data = readings.data();
    core.read(readings);
    // An unchanged address shows that the second read refilled the vector in place. It also
    // overwrote the old figures, which is why the earlier reading was copied first.
    EXPECT_EQ(readings.data(), data);
    EXPECT_EQ(readings[4].processingCount, 3u);
    EXPECT_EQ(readings[4].processingTotal, std::chrono::microseconds(5500));
    // The mean covers only what came after the first reading: (5500 - 1500) / (3 - 1) = 2000
    // microseconds.
    EXPECT_EQ(readings[4].processingMeanSince(first), std::chrono::microseconds(2000));
    // With no step between the readings the count differs by 0, and the mean must come out as zero
    // rather than be divided by it.
    EXPECT_EQ(readings[4].processingMeanSince(readings[4]), std::chrono::nanoseconds(0)) << "no step between";
}

// Holds one delivery inside the sink on a second thread and tries another at the same port from
// the test's thread.
TEST(MediaCore, ASecondThreadAtTheSamePortIsTurnedAwayNotQueued)
{
    MediaCore core;
    auto port = core.addVideoSource({"v", Medium::Video, Role::Source, "v"});
    // A sink that holds the first delivery until the second has been tried.
    struct Gate final : VideoSink {
        // Both flags cross threads: the sink sets the first to say that a delivery is in progress,
        // and the test sets the second to let it finish.
        std::atomic<bool> inside{false}, release{false};
        Delivery consumeVideo(const VideoFrame&, const VideoRouteSettings&) noexcept override
        {
            inside = true;
            while (!release)
                std::this_thread::yield();
            return Delivery::Taken;
        }
    };
    auto gate = std::make_shared<Gate>();
    const EndpointId s = core.addSink(sinkNamed("gate"), gate);
    RouteListOwner(core).video(port->id(), s).apply();
    std::vector<std::uint8_t> planes(packedI420Size(2, 2), 16);
    VideoFrame f;
    // For a 2 x 2 picture, Y takes 4 bytes and U and V one byte each, hence the offsets 4 and 5.
    f.picture = I420View::packed(planes.data(), planes.data() + 4, planes.data() + 5, 2, 2);
    std::thread first([&] { port->deliver(f); });
    while (!gate->inside)
        std::this_thread::yield();
    // This must return while the first delivery is still held. If the port waited here, the
    // release below would not be reached and the test would hang.
    EXPECT_EQ(port->deliver(f), 0);
    gate->release = true;
    // Joining before the figures are read makes sure that the first delivery has been counted.
    first.join();
    // The refusal is counted at the source port, and the sink, which saw just the first frame,
    // shows one in.
    EXPECT_EQ(core.read(port->id())->refused(rt::RefuseCause::Busy), 1u);
    EXPECT_EQ(core.read(s)->in, 1u);
}

#if MIVO_COUNTS_ALLOCATIONS
// Runs one video and one audio route, with a gain on the audio, and counts the allocations made
// while 100 frames and 100 blocks are delivered.
TEST(MediaCore, DeliveringAllocatesNothingAfterWarmUp)
{
    MediaCore core;
    SyntheticVideoSource video(core, "v", 320, 180);
    SyntheticAudioSource audio(core, "a");
    auto vs = std::make_shared<CountingVideoSink>();
    auto as = std::make_shared<SyntheticAudioDevice>();
    RouteListOwner(core)
        .video(video.id(), core.addSink(sinkNamed("v"), vs))
        .audio(audio.id(), core.addSink({"dev", Medium::Audio, Role::Sink, "dev"}, as), {.gain = 0.5f})
        .apply();
    // One delivery of each medium goes ahead of the measured part, so that whatever is set up on
    // first use does not count.
    video.deliverNext();
    audio.deliverNext();
    const int allocations = test::allocationsDuring([&] {
        for (int i = 0; i < 100; ++i) {
            video.deliverNext();
            audio.deliverNext();
        }
    });
    EXPECT_EQ(allocations, 0);
    // The warm-up delivery and the 100 measured ones. Without this check, a run that delivered
    // nothing would pass as free of allocations.
    EXPECT_EQ(vs->frames(), 101u);
    EXPECT_EQ(as->blocks(), 101u);
}
#endif
