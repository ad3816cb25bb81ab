// The meeting microphone's route as its owner's plan, on a core of its own
// (no thread, no meeting): what each change puts in force and what it
// touches.

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include "audio/meetingmic/MeetingMicRoute.h"
#include "audio/meetingmic/VirtualMicSink.h"

#include <gtest/gtest.h>

using namespace mivo;
using meetingmic::MeetingMicRoute;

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
        for (const auto& r : core->audioRoutes())
            if (r.sink == microphone)
                out.push_back(r);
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
    route->setFeed(desk->id(), 3);
    ASSERT_TRUE(route->lastReport().ok());
    EXPECT_EQ(route->lastReport().touched, std::vector<media::EndpointId>{desk->id()});
    const auto generation = core->generation();

    route->setFeed(desk->id(), 3);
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
    route->setFeed(desk->id(), 3);
    route->setFeed(usb->id(), 1);
    EXPECT_EQ(route->lastReport().touched.size(), 2u);
    ASSERT_EQ(inForce().size(), 1u);
    EXPECT_EQ(inForce()[0].source, usb->id());
    EXPECT_EQ(inForce()[0].key, 1);
    route->setFeed({}, 7);
    EXPECT_TRUE(inForce().empty());
    EXPECT_EQ(route->state().key, 0) << "no input, no channel";
}

// An input the core no longer knows: the route is named in the log, nothing
// of it goes in force, and the input fed before is taken off the microphone
// rather than left on air against the routing. The same state again is not
// told twice.
TEST_F(MeetingMicRoutePlanTest, ARefusedRouteIsNamedAndNothingOfItIsInForce)
{
    route->setFeed(desk->id(), 3);
    const media::EndpointId gone = usb->id();
    core->remove(gone);
    log.take();

    route->setFeed(gone, 2);
    ASSERT_EQ(route->lastReport().refused.size(), 1u);
    EXPECT_EQ(route->lastReport().refused[0].source, gone);
    EXPECT_EQ(route->lastReport().refused[0].why, media::RouteRefusal::UnknownEndpoint);
    EXPECT_TRUE(route->lastReport().touched.empty()) << "the refused plan changed nothing";
    EXPECT_EQ(test::LogTap::count(log.take(), MISOLibLogLevelWarning,
                                  QStringLiteral("[MeetingMicRouting] route to the meeting microphone refused (unknown "
                                                 "endpoint): {E}unknown source{/E} key 2")),
              1);
    EXPECT_TRUE(inForce().empty()) << "the desk no longer feeds the meeting";

    route->setFeed(gone, 2);
    EXPECT_TRUE(log.take().empty());
}
