// Talkback as one owner of routes in the media core, on one thread: its plan
// from the routing table and the open outputs, what a talk press on one of
// sixteen routed outputs touches, and the voice gating applying that plan.

#include "talkback/gate/AdvancedTalkbackManager.h"
#include "talkback/gate/TalkbackRoutePlan.h"

#include "audio/inputs/AudioInputPort.h"

#include "core/media/MediaCore.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <vector>

using namespace mivo;
using namespace mivo::talkback;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

constexpr int kOutputs = 16;

class TalkbackTestSink final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock&, const media::AudioRouteSettings&) noexcept override
    {
        return media::Delivery::Taken;
    }
    // A channel whose sink cannot be fed from that gate (to see a refusal handled).
    bool acceptsRoute(media::EndpointId, const media::AudioRouteSettings&) const override { return !refuse; }
    bool refuse = false;
};

// Sixteen outputs with a talkback sink each, and an input of sixteen
// channels in a core of its own.
class TalkbackPlanRig : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        input = core.addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
        for (int i = 0; i < kOutputs; ++i) {
            outputs.push_back(QUuid::createUuid());
            sinks.push_back(std::make_shared<TalkbackTestSink>());
            sinkIDs[outputs.back()] = core.addSink(
                {"talkback-channel", media::Medium::Audio, media::Role::Sink, "Out " + std::to_string(i + 1)}, sinks.back());
        }
    }
    media::EndpointId sinkOf(const QUuid& output) const
    {
        const auto it = sinkIDs.find(output);
        return it == sinkIDs.end() ? media::EndpointId{} : it->second;
    }
    std::size_t audioRoutesInForce() const { return core.routes()->audio->size(); }

    media::MediaCore core;
    std::shared_ptr<media::AudioSourcePort> input;
    std::vector<QUuid> outputs;
    std::vector<std::shared_ptr<TalkbackTestSink>> sinks;
    std::map<QUuid, media::EndpointId> sinkIDs;
};

// The plan alone: channel n's gate (a stage's two ends) feeds output n.
class TalkbackRoutePlanTest : public TalkbackPlanRig {
protected:
    void SetUp() override
    {
        TalkbackPlanRig::SetUp();
        for (int c = 0; c < kOutputs; ++c) {
            auto gateIn = core.addSink({"talkback-gate", media::Medium::Audio, media::Role::Sink, "gate"},
                                       std::make_shared<TalkbackTestSink>());
            gateOuts.push_back(core.addAudioSource({"talkback-gate", media::Medium::Audio, media::Role::Source, "gate"}));
            gates.push_back({input->id(), audioin::AudioInputPort::channelKey(c), gateIn, gateOuts.back()->id(),
                             {outputs[std::size_t(c)]}});
        }
    }
    media::RoutePlan planFor(const QSet<QUuid>& open) const
    {
        return talkbackRoutePlan(gates, open, [this](const QUuid& o) { return sinkOf(o); });
    }

    std::vector<std::shared_ptr<media::AudioSourcePort>> gateOuts;
    std::vector<TalkbackGateRoutes> gates;
};

// The gating's own plan: one input of sixteen channels, channel n routed to
// output n, every output's sink known.
class TalkbackGatingPlanTest : public TalkbackPlanRig {
protected:
    void SetUp() override
    {
        TalkbackPlanRig::SetUp();
        routing.setNeighbours({.streamIDs = [this] { return outputs; }, .usable = {}, .name = {}});
        routing.configureDevice(desk, kOutputs);
        for (int c = 0; c < kOutputs; ++c)
            routing.setRouting(true, desk, c, outputs[std::size_t(c)]);
        AdvancedTalkbackManager::Neighbours n;
        n.core = &core;
        n.eligibleDevices = [] { return std::vector<std::pair<DeviceID, int>>{{desk, kOutputs}}; };
        n.inputEndpoint = [this](const DeviceID& d) { return d == desk ? input->id() : media::EndpointId{}; };
        n.talkbackSink = [this](const QUuid& s) { return sinkOf(s); };
        gating = std::make_unique<AdvancedTalkbackManager>(routing, nullptr, n);
        gating->activate();
    }
    void TearDown() override
    {
        gating.reset();
        CoreFixture::TearDown();
    }
    media::RoutePlan inForce() const { return core.plan(gating->owner()); }

    inline static const DeviceID desk = DeviceID::coreAudio(1, QStringLiteral("desk"));
    AudioInputRoutingManager routing;
    std::unique_ptr<AdvancedTalkbackManager> gating;
};

bool routesTo(const media::RoutePlan& plan, media::EndpointId sink)
{
    return std::any_of(plan.audio.begin(), plan.audio.end(), [&](const media::AudioRoute& r) { return r.sink == sink; });
}

} // namespace

TEST_F(TalkbackRoutePlanTest, OnePressOnOneOfSixteenOutputsTouchesOneSourceAndAddsOneRoute)
{
    const media::RouteOwner owner = core.newOwner();
    ASSERT_TRUE(core.apply(owner, planFor({})).ok());
    EXPECT_EQ(audioRoutesInForce(), std::size_t(kOutputs)) << "every routed channel reaches its gate, no gate a channel";

    const QUuid pressed = outputs[5];
    const auto press = core.apply(owner, planFor({pressed}));
    ASSERT_TRUE(press.ok());
    EXPECT_EQ(press.touched, std::vector<media::EndpointId>{gateOuts[5]->id()});
    EXPECT_EQ(audioRoutesInForce(), std::size_t(kOutputs) + 1);
    EXPECT_TRUE(routesTo(core.plan(owner), sinkOf(pressed)));

    const std::uint64_t generation = core.generation();
    const auto again = core.apply(owner, planFor({pressed}));
    EXPECT_FALSE(again.publication.changed) << "the same plan twice publishes nothing";
    EXPECT_TRUE(again.touched.empty());
    EXPECT_EQ(core.generation(), generation);

    const auto release = core.apply(owner, planFor({}));
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release.touched, std::vector<media::EndpointId>{gateOuts[5]->id()});
    EXPECT_EQ(audioRoutesInForce(), std::size_t(kOutputs));
    EXPECT_FALSE(routesTo(core.plan(owner), sinkOf(pressed)));
}

// What the plan leaves out: a channel whose input does not run has no route
// to its gate, an output without a sink (its channel not bound yet) and an
// output the table does not give the channel get nothing.
TEST_F(TalkbackRoutePlanTest, OnlyRunningInputsAndBoundOpenOutputsAreRouted)
{
    gates[0].input = {};
    gates[1].outputs = {outputs[1], outputs[2]};
    sinkIDs.erase(outputs[2]);
    const media::RoutePlan plan = planFor({outputs[0], outputs[1], outputs[2], QUuid::createUuid()});
    std::vector<std::pair<media::EndpointId, media::EndpointId>> routes;
    for (const auto& r : plan.audio)
        routes.emplace_back(r.source, r.sink);
    EXPECT_EQ(std::count(routes.begin(), routes.end(), std::pair{input->id(), gates[0].gateIn}), 0);
    EXPECT_EQ(std::count(routes.begin(), routes.end(), std::pair{gateOuts[0]->id(), sinkOf(outputs[0])}), 1)
        << "its gate still feeds the open output";
    EXPECT_EQ(std::count(routes.begin(), routes.end(), std::pair{gateOuts[1]->id(), sinkOf(outputs[1])}), 1);
    EXPECT_EQ(plan.audio.size(), std::size_t(kOutputs - 1) + 2);
}

TEST_F(TalkbackGatingPlanTest, ATalkPressThroughTheRoutingIsOnePublicationOfOneMoreRoute)
{
    const media::RoutePlan idle = inForce();
    ASSERT_EQ(idle.audio.size(), std::size_t(kOutputs));
    const std::uint64_t generation = core.generation();

    routing.enableTalkbackChannel(outputs[5]);
    EXPECT_EQ(core.generation(), generation + 1);
    const media::RoutePlan open = inForce();
    EXPECT_EQ(open.audio.size(), idle.audio.size() + 1);
    EXPECT_TRUE(routesTo(open, sinkOf(outputs[5])));
    EXPECT_EQ(open.audio.size(), gating->plan().audio.size());

    routing.setEnabledTalkbackChannels({outputs[5]});
    EXPECT_EQ(core.generation(), generation + 1) << "the same open set publishes nothing";

    routing.disableTalkbackChannel(outputs[5]);
    EXPECT_EQ(core.generation(), generation + 2);
    EXPECT_EQ(inForce().audio.size(), idle.audio.size());
    EXPECT_FALSE(routesTo(inForce(), sinkOf(outputs[5])));
}

// A sink that turns its route away is named in the log; the other open
// outputs are routed all the same.
TEST_F(TalkbackGatingPlanTest, ARefusedRouteIsNamedAndTheOthersGoAhead)
{
    sinks[3]->refuse = true;
    test::LogTap log;
    log.take();
    routing.setEnabledTalkbackChannels({outputs[3], outputs[4]});
    EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("AdvancedTB: talkback route to Out 4 refused: refused by the sink")), 1);
    EXPECT_FALSE(routesTo(inForce(), sinkOf(outputs[3])));
    EXPECT_TRUE(routesTo(inForce(), sinkOf(outputs[4])));
}

// A press marks only its own output in the plan the gating keeps. Whatever
// the order of presses and releases, even with several outputs on one gate,
// the routes in force are those a plan made afresh wants, in its order: the
// next full publication finds nothing to change.
TEST_F(TalkbackGatingPlanTest, PressesInAnyOrderLeaveThePlanAFreshOneWouldMake)
{
    // Channel 1's gate also feeds outputs 3, 4 and 5.
    for (int o = 2; o < 5; ++o)
        routing.setRouting(true, desk, 0, outputs[std::size_t(o)]);
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> presses; // output, pressed (true) or released
    };
    const std::vector<Case> cases{
        {"one output", {{5, true}, {5, false}}},
        {"two outputs of one gate, pressed in reverse order", {{4, true}, {2, true}, {0, true}, {2, false}}},
        {"held over each other and released in another order", {{0, true}, {3, true}, {9, true}, {0, false}, {9, false}, {3, false}}},
    };
    for (const auto& c : cases) {
        for (const auto& [output, pressed] : c.presses) {
            if (pressed)
                routing.enableTalkbackChannel(outputs[std::size_t(output)]);
            else
                routing.disableTalkbackChannel(outputs[std::size_t(output)]);
            // The core keeps each source's routes in the plan's order (sources may move).
            const auto fresh = gating->plan().audio;
            const auto now = inForce().audio;
            ASSERT_EQ(now.size(), fresh.size()) << c.name;
            const auto sinksFrom = [](const std::vector<media::AudioRoute>& routes, media::EndpointId source) {
                std::vector<media::EndpointId> out;
                for (const auto& r : routes)
                    if (r.source == source)
                        out.push_back(r.sink);
                return out;
            };
            for (const auto& r : fresh)
                EXPECT_EQ(sinksFrom(now, r.source), sinksFrom(fresh, r.source)) << c.name;
        }
        const std::uint64_t generation = core.generation();
        gating->publishRoutes();
        EXPECT_EQ(core.generation(), generation) << c.name << ": a full publication finds nothing to change";
        routing.setEnabledTalkbackChannels({});
    }
}

// The sink of an output can change without the bound channels' notice
// reaching the gating first (a channel bound anew in the same turn): the
// press routes to the sink the output has now.
TEST_F(TalkbackGatingPlanTest, APressRoutesToTheSinkTheOutputHasNow)
{
    const auto replacement = std::make_shared<TalkbackTestSink>();
    sinkIDs[outputs[7]] = core.addSink({"talkback-channel", media::Medium::Audio, media::Role::Sink, "Out 8 again"}, replacement);
    sinkIDs.erase(outputs[8]);
    routing.setEnabledTalkbackChannels({outputs[7], outputs[8]});
    EXPECT_TRUE(routesTo(inForce(), sinkIDs[outputs[7]]));
    EXPECT_EQ(inForce().audio.size(), std::size_t(kOutputs) + 1) << "output 9 has no sink now: no route";
}

// A press finds its output's routes among those the table gives now: after
// the table changed (an output moved, added to a second channel, unrouted),
// the pressed output is fed from exactly the gates of its channels now, and
// its release leaves the routes of the other outputs as they were.
TEST_F(TalkbackGatingPlanTest, APressAfterTheTableChangedFollowsTheTableOfNow)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        int pressed;
        std::vector<int> gates; // the channels whose gates feed the pressed output's sink
    };
    const std::vector<Case> cases{
        {"output moved to another channel", [&] { routing.replaceRouting(desk, 9, outputs[3]); }, 3, {9}},
        {"output added to a second channel", [&] { routing.setRouting(true, desk, 12, outputs[3]); }, 3, {3, 12}},
        {"output's only channel unrouted", [&] { routing.setRouting(false, desk, 3, outputs[3]); }, 3, {}},
        {"a channel gains another output", [&] { routing.setRouting(true, desk, 2, outputs[7]); }, 7, {2, 7}},
        {"moved while open, pressed again",
         [&] {
             routing.enableTalkbackChannel(outputs[5]);
             routing.replaceRouting(desk, 0, outputs[5]);
             routing.disableTalkbackChannel(outputs[5]);
         },
         5, {0}},
    };
    const auto gatesFeeding = [&](media::EndpointId sink) {
        std::vector<int> out;
        for (const auto& r : inForce().audio)
            if (r.sink == sink)
                for (int c = 0; c < kOutputs; ++c)
                    if (const auto g = gating->gate(desk, c); g && r.source == g->source())
                        out.push_back(c);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const auto& c : cases) {
        c.change();
        const auto before = inForce().audio.size();
        routing.enableTalkbackChannel(outputs[std::size_t(c.pressed)]);
        EXPECT_EQ(gatesFeeding(sinkOf(outputs[std::size_t(c.pressed)])), c.gates) << c.name;
        EXPECT_EQ(inForce().audio.size(), before + c.gates.size()) << c.name;
        const std::uint64_t generation = core.generation();
        gating->publishRoutes();
        EXPECT_EQ(core.generation(), generation) << c.name << ": a full publication finds nothing to change";
        routing.disableTalkbackChannel(outputs[std::size_t(c.pressed)]);
        EXPECT_EQ(inForce().audio.size(), before) << c.name;
        // Back to channel n feeding output n.
        for (int o = 0; o < kOutputs; ++o)
            routing.replaceRouting(desk, o, outputs[std::size_t(o)]);
    }
}
