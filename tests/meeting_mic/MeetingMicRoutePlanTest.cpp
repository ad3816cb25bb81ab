// The meeting microphone's route as its owner's plan, on a core of its own
// (no thread, no meeting): what each change puts in force and what it
// touches.

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include "audio/meetingmic/MeetingMicRoute.h"
#include "audio/meetingmic/VirtualMicSink.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mivo;
using meetingmic::MeetingMicRoute;

constexpr std::uint64_t kMic = meetingmic::MISOAudioInputSourceHardwareMic;
constexpr std::uint64_t kNDI = meetingmic::MISOAudioInputSourceNDI;

namespace {

class MeetingMicRoutePlanTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        core = std::make_shared<media::MediaCore>();
        microphone = core->addSink({"meeting-mic", media::Medium::Audio, media::Role::Sink, "Meeting microphone"},
                                   std::make_shared<meetingmic::VirtualMicSink>(nullptr));
        desk = core->addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "Desk"});
        usb = core->addAudioSource({"audio-input", media::Medium::Audio, media::Role::Source, "USB"});
        route = std::make_unique<MeetingMicRoute>(core, microphone);
        log.take();
    }
    void TearDown() override
    {
        route.reset();
        desk.reset();
        usb.reset();
        core.reset();
        CoreFixture::TearDown();
    }
    // The routes in force into the microphone.
    std::vector<media::AudioRoute> inForce() const
    {
        std::vector<media::AudioRoute> out;
        core->routes()->audio->forEach([&](const media::AudioRoute& r) {
            if (r.sink == microphone)
                out.push_back(r);
        });
        return out;
    }

    std::shared_ptr<media::MediaCore> core;
    media::EndpointId microphone;
    std::shared_ptr<media::AudioSourcePort> desk, usb;
    std::unique_ptr<MeetingMicRoute> route;
    test::LogTap log;
};

} // namespace

TEST_F(MeetingMicRoutePlanTest, TheSamePlanTwicePublishesNothing)
{
    route->setFeed(desk->id(), 3, kMic);
    ASSERT_TRUE(route->lastReport().ok());
    EXPECT_EQ(route->lastReport().touched, std::vector<media::EndpointId>{desk->id()});
    const auto generation = core->generation();

    route->setFeed(desk->id(), 3, kMic);
    EXPECT_TRUE(route->lastReport().ok());
    EXPECT_FALSE(route->lastReport().publication.changed);
    EXPECT_TRUE(route->lastReport().touched.empty());
    EXPECT_EQ(core->generation(), generation);
    ASSERT_EQ(inForce().size(), 1u);
    EXPECT_EQ(inForce()[0].source, desk->id());
    EXPECT_EQ(inForce()[0].key, 3);
}

// Moving the microphone to another input touches both inputs and leaves one
// route; no input takes every route away.
TEST_F(MeetingMicRoutePlanTest, TheRouteFollowsTheFeed)
{
    route->setFeed(desk->id(), 3, kMic);
    route->setFeed(usb->id(), 1, kMic);
    EXPECT_EQ(route->lastReport().touched.size(), 2u);
    ASSERT_EQ(inForce().size(), 1u);
    EXPECT_EQ(inForce()[0].source, usb->id());
    EXPECT_EQ(inForce()[0].key, 1);
    route->setFeed({}, 7, kMic);
    EXPECT_TRUE(inForce().empty());
    EXPECT_EQ(route->state().key, 0) << "no input, no channel";
}

// An input the core no longer knows: the route is named in the log, nothing
// of it goes in force, and the input fed before is taken off the microphone
// rather than left on air against the routing. The same state again is not
// told twice.
TEST_F(MeetingMicRoutePlanTest, ARefusedRouteIsNamedAndNothingOfItIsInForce)
{
    route->setFeed(desk->id(), 3, kMic);
    const media::EndpointId gone = usb->id();
    core->remove(gone);
    log.take();

    route->setFeed(gone, 2, kMic);
    ASSERT_EQ(route->lastReport().refused.size(), 1u);
    EXPECT_EQ(route->lastReport().refused[0].source, gone);
    EXPECT_EQ(route->lastReport().refused[0].why, media::RouteRefusal::UnknownEndpoint);
    EXPECT_TRUE(route->lastReport().touched.empty()) << "the refused plan changed nothing";
    EXPECT_EQ(test::LogTap::count(log.take(), MISOLibLogLevelWarning,
                                  QStringLiteral("[MeetingMicRouting] route to the meeting microphone refused (unknown "
                                                 "endpoint): {E}unknown source{/E} key 2")),
              1);
    EXPECT_TRUE(inForce().empty()) << "the desk no longer feeds the meeting";

    route->setFeed(gone, 2, kMic);
    EXPECT_TRUE(log.take().empty());
}

// Talkback's suppression is the route's gain: one route changes, one source
// is touched, and the choice outlasts a time without input.
TEST_F(MeetingMicRoutePlanTest, SuppressionChangesOneRoutesGainAndTouchesOneSource)
{
    route->setFeed(desk->id(), 3, kMic);
    const auto generation = core->generation();
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<media::EndpointId> touched;
        std::vector<float> gains; // of the routes in force into the microphone
    };
    const std::vector<Step> steps = {
        {"suppressed", [&] { route->setSuppressed(true); }, {desk->id()}, {0.0f}},
        {"again: nothing", [&] { route->setSuppressed(true); }, {}, {0.0f}},
        {"no input", [&] { route->setFeed({}, 0, kMic); }, {desk->id()}, {}},
        {"an input comes back still silent", [&] { route->setFeed(usb->id(), 1, kMic); }, {usb->id()}, {0.0f}},
        {"released", [&] { route->setSuppressed(false); }, {usb->id()}, {1.0f}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_TRUE(route->lastReport().ok());
        EXPECT_EQ(route->lastReport().touched, s.touched);
        std::vector<float> gains;
        for (const auto& r : inForce())
            gains.push_back(r.settings.gain);
        EXPECT_EQ(gains, s.gains);
    }
    EXPECT_EQ(core->generation(), generation + 4) << "one publication per change, none for the repeat";
}

// The meeting microphone plays a route at its full level or silent, nothing
// between, and never panned, delayed or mixed: such a route is refused by
// name and nothing changes.
TEST_F(MeetingMicRoutePlanTest, TheMicrophoneRefusesSettingsItCannotPlay)
{
    route->setFeed(desk->id(), 3, kMic);
    const auto owner = core->newOwner();
    struct Case {
        const char* name;
        media::AudioRouteSettings settings;
        bool refused;
    };
    media::AudioRouteSettings half, panned, delayed, mixed, silent;
    half.gain = 0.5f;
    panned.pan = -1.0f;
    delayed.delay = std::chrono::milliseconds(20);
    mixed.mix = true;
    silent.gain = 0.0f;
    const std::vector<Case> cases = {
        {"half level", half, true},   {"panned", panned, true}, {"delayed", delayed, true},
        {"mixed", mixed, true},       {"silent", silent, false}, {"as it comes", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::RoutePlan plan;
        plan.audio.push_back({usb->id(), microphone, c.settings, 1});
        const auto generation = core->generation();
        const auto report = core->apply(owner, plan);
        if (c.refused) {
            ASSERT_EQ(report.refused.size(), 1u);
            EXPECT_EQ(report.refused[0].why, media::RouteRefusal::SinkRefused);
            EXPECT_EQ(report.refused[0].source, usb->id());
            EXPECT_EQ(core->generation(), generation);
        } else {
            EXPECT_TRUE(report.ok());
        }
        core->apply(owner, {});
        ASSERT_EQ(inForce().size(), 1u) << "the microphone's own route stays";
        EXPECT_EQ(inForce()[0].source, desk->id());
    }
}

// Which kind of input the route carries and which is active are the route's
// too: the inputs model's choice changes the one route, and it waits for the
// next input while none feeds the microphone.
TEST_F(MeetingMicRoutePlanTest, TheActiveKindIsOnTheRoute)
{
    route->setActive(kMic);
    route->setFeed(desk->id(), 3, kMic);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<media::EndpointId> touched;
        std::vector<media::SourceChoice> choices; // of the routes in force into the microphone
    };
    const std::vector<Step> steps = {
        {"another kind is made active", [&] { route->setActive(kNDI); }, {desk->id()}, {{kMic, kNDI}}},
        {"no input", [&] { route->setFeed({}, 0, kMic); }, {desk->id()}, {}},
        {"an input of the active kind", [&] { route->setFeed(usb->id(), 1, kNDI); }, {usb->id()}, {{kNDI, kNDI}}},
        {"the same again", [&] { route->setFeed(usb->id(), 1, kNDI); }, {}, {{kNDI, kNDI}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_TRUE(route->lastReport().ok());
        EXPECT_EQ(route->lastReport().touched, s.touched);
        std::vector<media::SourceChoice> choices;
        for (const auto& r : inForce())
            choices.push_back(r.settings.choice);
        EXPECT_EQ(choices, s.choices);
    }
    EXPECT_EQ(route->state().feed, kNDI);
}
