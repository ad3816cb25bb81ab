// Owners hand the core their whole set of routes as a plan: what the core
// puts in force, what it touches and publishes, and what it refuses. All on
// one thread: the synthetic sources deliver from the test itself.

#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mivo;
using namespace mivo::media;

namespace {

// Counts its hooks; refuses routes louder than unity gain.
class PickyAudioSink final : public AudioSink {
public:
    int routed = 0, unrouted = 0, blocks = 0;
    Delivery consumeAudio(const AudioBlock&, const AudioRouteSettings&) noexcept override
    {
        ++blocks;
        return Delivery::Taken;
    }
    bool acceptsRoute(EndpointId, const AudioRouteSettings& s) const override { return s.gain <= 1.0f; }
    void onRouted() override { ++routed; }
    void onUnrouted() override { ++unrouted; }
};

struct PlanRig {
    MediaCore core;
    SyntheticVideoSource cam1{core, "cam1", 64, 36};
    SyntheticVideoSource cam2{core, "cam2", 64, 36};
    SyntheticAudioSource mic{core, "mic"};
    std::shared_ptr<CountingVideoSink> laneSink = std::make_shared<CountingVideoSink>();
    std::shared_ptr<CountingVideoSink> tapSink = std::make_shared<CountingVideoSink>();
    std::shared_ptr<PickyAudioSink> deviceSink = std::make_shared<PickyAudioSink>();
    EndpointId lane = core.addSink({"lane", Medium::Video, Role::Sink, "lane"}, laneSink);
    EndpointId tap = core.addSink({"tap", Medium::Video, Role::Sink, "tap"}, tapSink);
    EndpointId device = core.addSink({"device", Medium::Audio, Role::Sink, "device"}, deviceSink);

    RoutePlan outputPlan(float scale = 1.0f, float gain = 1.0f) const
    {
        RoutePlan p;
        VideoRouteSettings crop;
        crop.crop.scale = scale;
        p.video.push_back({cam1.id(), lane, crop});
        p.video.push_back({cam2.id(), tap, {}});
        p.audio.push_back({mic.id(), device, {gain}, 2});
        return p;
    }
};

} // namespace

TEST(RoutePlan, APlanIsPutInForceOnceAndTheSamePlanAgainPublishesNothing)
{
    PlanRig rig;
    const RouteOwner owner = rig.core.newOwner();
    const std::uint64_t before = rig.core.generation();

    const ApplyReport first = rig.core.apply(owner, rig.outputPlan());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.publication.changed);
    EXPECT_EQ(rig.core.generation(), before + 1) << "one publication for the whole plan";
    EXPECT_EQ(first.touched.size(), 3u);
    EXPECT_EQ(rig.deviceSink->routed, 1);
    EXPECT_EQ(rig.cam1.deliverNext(), 1);
    EXPECT_EQ(rig.mic.deliverNext({}, 2), 1);
    EXPECT_EQ(rig.laneSink->frames(), 1u);

    const ApplyReport again = rig.core.apply(owner, rig.outputPlan());
    EXPECT_TRUE(again.ok());
    EXPECT_FALSE(again.publication.changed);
    EXPECT_TRUE(again.touched.empty());
    EXPECT_EQ(rig.core.generation(), before + 1);
    EXPECT_EQ(rig.deviceSink->routed, 1);

    const RoutePlan inForce = rig.core.plan(owner);
    EXPECT_EQ(inForce.video.size(), 2u);
    ASSERT_EQ(inForce.audio.size(), 1u);
    EXPECT_EQ(inForce.audio[0].key, 2);
    EXPECT_EQ(inForce.audio[0].owner, owner);
}

TEST(RoutePlan, ChangingOneRouteOfOneOwnerTouchesOnlyItsSource)
{
    PlanRig rig;
    const RouteOwner owner = rig.core.newOwner();
    const RouteOwner other = rig.core.newOwner();
    ASSERT_TRUE(rig.core.apply(owner, rig.outputPlan()).ok());
    RoutePlan otherPlan;
    otherPlan.video.push_back({rig.cam1.id(), rig.tap, {}});
    ASSERT_TRUE(rig.core.apply(other, otherPlan).ok());
    const std::uint64_t before = rig.core.generation();

    struct Case {
        const char* what;
        RoutePlan plan;
        EndpointId source;
    };
    const Case cases[] = {
        {"a crop changes", rig.outputPlan(2.0f), rig.cam1.id()},
        {"a gain changes", rig.outputPlan(2.0f, 0.5f), rig.mic.id()},
    };
    std::uint64_t generation = before;
    for (const Case& c : cases) {
        const ApplyReport r = rig.core.apply(owner, c.plan);
        ASSERT_TRUE(r.ok()) << c.what;
        ASSERT_EQ(r.touched.size(), 1u) << c.what;
        EXPECT_EQ(r.touched[0], c.source) << c.what;
        EXPECT_EQ(rig.core.generation(), ++generation) << c.what;
    }
    EXPECT_EQ(rig.cam1.deliverNext(), 2) << "the other owner's route from the same source stays";
    EXPECT_FLOAT_EQ(rig.laneSink->lastCropScale(), 2.0f);

    // A route left out of the plan goes; the other owner's stay.
    RoutePlan smaller = rig.outputPlan(2.0f, 0.5f);
    smaller.video.erase(smaller.video.begin() + 1);
    const ApplyReport r = rig.core.apply(owner, smaller);
    ASSERT_EQ(r.touched.size(), 1u);
    EXPECT_EQ(r.touched[0], rig.cam2.id());
    EXPECT_EQ(rig.cam2.deliverNext(), 0);
    EXPECT_EQ(rig.core.plan(other).video.size(), 1u);

    // A source's routes are met in the plan's order (a face tracker's tap
    // before the lane it steers).
    RoutePlan tapFirst = smaller;
    tapFirst.video.insert(tapFirst.video.begin(), {rig.cam1.id(), rig.tap, {}});
    rig.core.apply(other, {});
    ASSERT_EQ(rig.core.apply(owner, tapFirst).touched.size(), 1u);
    const RoutePlan ordered = rig.core.plan(owner);
    ASSERT_EQ(ordered.video.size(), 2u);
    EXPECT_EQ(ordered.video[0].sink, rig.tap);
    EXPECT_EQ(ordered.video[1].sink, rig.lane);
    EXPECT_FALSE(rig.core.apply(owner, tapFirst).publication.changed);

    // An empty plan takes all of the owner's routes away.
    rig.core.apply(owner, {});
    EXPECT_TRUE(rig.core.plan(owner).empty());
    EXPECT_EQ(rig.deviceSink->unrouted, 1);
    EXPECT_EQ(rig.cam1.deliverNext(), 0);
}

TEST(RoutePlan, APlanWithARefusedRouteChangesNothingAndNamesTheRoute)
{
    PlanRig rig;
    const RouteOwner owner = rig.core.newOwner();
    const RouteOwner other = rig.core.newOwner();
    ASSERT_TRUE(rig.core.apply(owner, rig.outputPlan()).ok());
    RoutePlan held;
    held.audio.push_back({rig.mic.id(), rig.device, {}, 7});
    ASSERT_TRUE(rig.core.apply(other, held).ok());
    const EndpointId gone = rig.core.addSink({"gone", Medium::Video, Role::Sink, "gone"},
                                             std::make_shared<CountingVideoSink>());
    rig.core.remove(gone);
    const std::uint64_t before = rig.core.generation();

    struct Case {
        const char* what;
        RoutePlan extra;
        RouteOwner by;
        RefusedRoute named;
        float scale = 3.0f; // of the good change beside the bad route; 1: none, the routes in force
    };
    RoutePlan unknown, wrongKind, tooLoud, twice, claimed, lone, twiceKept, unknownKept, tooLoudKept;
    unknown.video.push_back({rig.cam1.id(), gone, {}});
    wrongKind.video.push_back({rig.cam1.id(), rig.device, {}});
    tooLoud.audio.push_back({rig.mic.id(), rig.device, {4.0f}, 3});
    twice.video.push_back({rig.cam1.id(), rig.lane, {}});
    claimed.audio.push_back({rig.mic.id(), rig.device, {}, 7});
    lone.video.push_back({rig.cam1.id(), rig.lane, {}});
    // Beside routes of the same source that stay as they are in force.
    twiceKept.video.push_back({rig.cam2.id(), rig.tap, {}});
    unknownKept.video.push_back({rig.cam2.id(), gone, {}});
    tooLoudKept.audio.push_back({rig.mic.id(), rig.device, {4.0f}, 5});
    const Case cases[] = {
        {"a removed sink", unknown, owner, {Medium::Video, rig.cam1.id(), gone, 0, RouteRefusal::UnknownEndpoint}},
        {"an audio sink for video", wrongKind, owner,
         {Medium::Video, rig.cam1.id(), rig.device, 0, RouteRefusal::WrongKind}},
        {"settings the sink refuses", tooLoud, owner,
         {Medium::Audio, rig.mic.id(), rig.device, 3, RouteRefusal::SinkRefused}},
        {"the same route twice", twice, owner, {Medium::Video, rig.cam1.id(), rig.lane, 0, RouteRefusal::Duplicate}},
        {"another owner's route", claimed, owner,
         {Medium::Audio, rig.mic.id(), rig.device, 7, RouteRefusal::HeldByOther}},
        {"no owner", lone, RouteOwner{}, {Medium::Video, rig.cam1.id(), rig.lane, 0, RouteRefusal::NoOwner}},
        {"the same route twice beside kept routes", twiceKept, owner,
         {Medium::Video, rig.cam2.id(), rig.tap, 0, RouteRefusal::Duplicate}, 1.0f},
        {"a removed sink beside kept routes", unknownKept, owner,
         {Medium::Video, rig.cam2.id(), gone, 0, RouteRefusal::UnknownEndpoint}, 1.0f},
        {"settings the sink refuses beside kept routes", tooLoudKept, owner,
         {Medium::Audio, rig.mic.id(), rig.device, 5, RouteRefusal::SinkRefused}, 1.0f},
    };
    for (const Case& c : cases) {
        // The owner's plan with one bad route added, and a real change beside
        // it (or none: a source whose other routes stay is checked all the same).
        RoutePlan p = rig.outputPlan(c.scale);
        p.video.insert(p.video.end(), c.extra.video.begin(), c.extra.video.end());
        p.audio.insert(p.audio.end(), c.extra.audio.begin(), c.extra.audio.end());
        if (!c.by.valid())
            p = c.extra;
        const ApplyReport r = rig.core.apply(c.by, p);
        ASSERT_EQ(r.refused.size(), 1u) << c.what;
        const RefusedRoute& named = r.refused[0];
        EXPECT_EQ(named.medium, c.named.medium) << c.what;
        EXPECT_EQ(named.source, c.named.source) << c.what;
        EXPECT_EQ(named.sink, c.named.sink) << c.what;
        EXPECT_EQ(named.key, c.named.key) << c.what;
        EXPECT_EQ(named.why, c.named.why) << c.what << ": " << routeRefusalText(named.why);
        EXPECT_TRUE(r.touched.empty()) << c.what;
        EXPECT_FALSE(r.publication.changed) << c.what;
        EXPECT_EQ(rig.core.generation(), before) << c.what;
        const RoutePlan inForce = rig.core.plan(owner);
        ASSERT_EQ(inForce.video.size(), 2u) << c.what;
        EXPECT_FLOAT_EQ(inForce.video[0].settings.crop.scale, 1.0f) << c.what << ": the good change stays out too";
        EXPECT_EQ(inForce.audio.size(), 1u) << c.what;
    }
}

TEST(RoutePlan, TwoOwnersPlansLiveSideBySide)
{
    PlanRig rig;
    const RouteOwner owner = rig.core.newOwner();
    ASSERT_TRUE(rig.core.apply(rig.core.newOwner(), {{{rig.cam2.id(), rig.lane, {}}}, {}}).ok());
    ASSERT_TRUE(rig.core.apply(owner, rig.outputPlan()).ok());
    EXPECT_EQ(rig.core.routes()->video->size(), 3u);

    // A route the plan does not own is not the plan's to take away ...
    rig.core.apply(owner, {});
    EXPECT_EQ(rig.core.routes()->video->size(), 1u);
    EXPECT_EQ(rig.cam2.deliverNext(), 1);
    // ... and a removed endpoint takes the owner's routes with it.
    ASSERT_TRUE(rig.core.apply(owner, rig.outputPlan()).ok());
    rig.core.remove(rig.tap);
    EXPECT_EQ(rig.core.plan(owner).video.size(), 1u);
}

// A replaced lane: the other owners' routes into it move to the new one,
// the routes out of the old object's stages go, and the replacing owner's
// plan names the new lane, all in one publication; refused, none of it.
TEST(RoutePlan, AHandOverGoesInForceWithThePlanOrNotAtAll)
{
    PlanRig rig;
    const RouteOwner owner = rig.core.newOwner();
    const RouteOwner other = rig.core.newOwner();
    const EndpointId newLane = rig.core.addSink({"lane", Medium::Video, Role::Sink, "new lane"},
                                                std::make_shared<CountingVideoSink>());
    SyntheticVideoSource oldStage{rig.core, "old stage", 64, 36};
    RoutePlan onOld, othersOnOld;
    onOld.video.push_back({rig.cam1.id(), rig.lane, {}});
    othersOnOld.video.push_back({rig.cam2.id(), rig.lane, {}});
    othersOnOld.video.push_back({oldStage.id(), rig.tap, {}});
    ASSERT_TRUE(rig.core.apply(owner, onOld).ok());
    ASSERT_TRUE(rig.core.apply(other, othersOnOld).ok());
    const std::uint64_t before = rig.core.generation();

    RoutePlan onNew;
    onNew.video.push_back({rig.cam1.id(), newLane, {}});
    const RouteHandOver handOver{{{rig.lane, newLane}}, {oldStage.id()}};
    RoutePlan refused = onNew;
    refused.video.push_back({rig.cam1.id(), rig.device, {}});
    EXPECT_FALSE(rig.core.apply(owner, refused, handOver).ok());
    EXPECT_EQ(rig.core.generation(), before);
    EXPECT_EQ(rig.core.routes()->video->size(), 3u) << "nothing of the hand-over either";
    EXPECT_EQ(oldStage.deliverNext(), 1);

    const ApplyReport r = rig.core.apply(owner, onNew, handOver);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rig.core.generation(), before + 1) << "one publication";
    EXPECT_EQ(r.touched.size(), 3u);
    EXPECT_EQ(oldStage.deliverNext(), 0);
    const auto routes = rig.core.routes()->video;
    EXPECT_TRUE(routes->connects(rig.cam1.id(), newLane));
    EXPECT_TRUE(routes->connects(rig.cam2.id(), newLane)) << "the other owner's route followed the lane";
    EXPECT_FALSE(routes->feeds(rig.lane));
    ASSERT_EQ(rig.core.plan(other).video.size(), 1u);
    EXPECT_EQ(rig.core.plan(other).video[0].sink, newLane) << "and is still that owner's";
    EXPECT_FALSE(rig.core.apply(owner, onNew).publication.changed);
}

// A talk press among 16 outputs: the talkback owner's plan gains the gate's
// route into one output's channel. Only the gate's routes are made anew;
// every other source's routes (both media) are the very lists in force
// before, and a delivery from the gate reaches the new channel at once.
TEST(RoutePlan, APlanThatChangesOneSourceMakesOnlyThatSourcesRoutesAnew)
{
    constexpr int kOutputs = 16;
    MediaCore core;
    std::vector<std::unique_ptr<SyntheticVideoSource>> participants;
    SyntheticAudioSource voices{core, "voices"};
    SyntheticAudioSource gate{core, "talkback gate"};
    std::vector<std::shared_ptr<PickyAudioSink>> channels;
    for (int i = 0; i < kOutputs; ++i) {
        participants.push_back(std::make_unique<SyntheticVideoSource>(core, "participant", 64, 36));
        RoutePlan output;
        output.video.push_back({participants.back()->id(),
                                core.addSink({"lane", Medium::Video, Role::Sink, "lane"},
                                             std::make_shared<CountingVideoSink>()),
                                {}});
        output.audio.push_back({voices.id(),
                                core.addSink({"embedded", Medium::Audio, Role::Sink, "embedded"},
                                             std::make_shared<PickyAudioSink>()),
                                {},
                                i + 1});
        ASSERT_TRUE(core.apply(core.newOwner(), output).ok());
        channels.push_back(std::make_shared<PickyAudioSink>());
    }
    std::vector<EndpointId> channelIds;
    for (const auto& c : channels)
        channelIds.push_back(core.addSink({"talkback-channel", Medium::Audio, Role::Sink, "channel"}, c));
    const auto before = core.routes();

    const RouteOwner talkback = core.newOwner();
    RoutePlan pressed;
    pressed.audio.push_back({gate.id(), channelIds[7], {}});
    const ApplyReport press = core.apply(talkback, pressed);
    ASSERT_TRUE(press.ok());
    EXPECT_EQ(press.touched, std::vector<EndpointId>{gate.id()});
    EXPECT_EQ(press.publication.generation, before->generation + 1);

    const auto after = core.routes();
    EXPECT_EQ(after->audio->size(), before->audio->size() + 1);
    EXPECT_EQ(after->audio->from(voices.id()).data(), before->audio->from(voices.id()).data())
        << "the voices' routes were not made again";
    for (const auto& p : participants)
        EXPECT_EQ(after->video->from(p->id()).data(), before->video->from(p->id()).data());
    EXPECT_EQ(gate.deliverNext(), 1);
    EXPECT_EQ(channels[7]->blocks, 1);
    EXPECT_EQ(channels[7]->routed, 1);

    EXPECT_FALSE(core.apply(talkback, pressed).publication.changed) << "the same plan again";
    const ApplyReport release = core.apply(talkback, {});
    EXPECT_EQ(release.touched, std::vector<EndpointId>{gate.id()});
    EXPECT_EQ(channels[7]->unrouted, 1);
    EXPECT_EQ(gate.deliverNext(), 0);
    EXPECT_EQ(core.routes()->audio->from(voices.id()).data(), before->audio->from(voices.id()).data());
}

// An owner that names the sources its plan changed is compared there only
// while the core has its last plan as it went in; otherwise (its last plan
// refused, its routes changed by another's hand-over) every source is
// compared, so that what goes in force is the plan, whatever the owner names.
TEST(RoutePlan, APlanNamingItsChangedSourcesEndsInForceAsAWholePlanWould)
{
    struct Case {
        const char* what;
        bool refuseFirst;   // the owner's plan before is refused
        bool othersHandOver; // another owner's hand-over clears the owner's lane
        bool dropTap;       // the new plan also drops cam2's route, unnamed
        std::vector<int> named; // of cam1, cam2, mic (0, 1, 2)
        std::size_t touched;
    };
    const Case cases[] = {
        {"in step: the named source", false, false, false, {0}, 1},
        {"in step: named twice", false, false, false, {0, 0}, 1},
        {"in step: a named source that did not change", false, false, false, {0, 2}, 1},
        {"in step: nothing named, the same plan", false, false, false, {}, 0},
        {"after a refusal: every source", true, false, true, {0}, 2},
        {"after another's hand-over: every source", false, true, true, {0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanRig rig;
        const RouteOwner owner = rig.core.newOwner();
        ASSERT_TRUE(rig.core.apply(owner, rig.outputPlan()).ok());
        if (c.refuseFirst)
            ASSERT_FALSE(rig.core.apply(owner, rig.outputPlan(1.0f, 2.0f)).ok());
        if (c.othersHandOver) {
            ASSERT_TRUE(rig.core.apply(rig.core.newOwner(), {}, {{}, {rig.lane}}).ok());
            ASSERT_FALSE(rig.core.routes()->video->connects(rig.cam1.id(), rig.lane));
        }
        RoutePlan next = c.named.empty() ? rig.outputPlan() : rig.outputPlan(2.0f);
        if (c.dropTap)
            next.video.pop_back();
        const EndpointId ids[] = {rig.cam1.id(), rig.cam2.id(), rig.mic.id()};
        std::vector<EndpointId> named;
        for (const int i : c.named)
            named.push_back(ids[i]);

        const ApplyReport r = rig.core.applyChanged(owner, next, named);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.touched.size(), c.touched);
        const RoutePlan inForce = rig.core.plan(owner);
        ASSERT_EQ(inForce.video.size(), next.video.size());
        for (std::size_t i = 0; i < next.video.size(); ++i) {
            EXPECT_EQ(inForce.video[i].source, next.video[i].source);
            EXPECT_EQ(inForce.video[i].sink, next.video[i].sink);
            EXPECT_TRUE(inForce.video[i].settings == next.video[i].settings);
        }
        ASSERT_EQ(inForce.audio.size(), 1u);
        EXPECT_FALSE(rig.core.apply(owner, next).publication.changed) << "the whole plan is in force";
    }
}
