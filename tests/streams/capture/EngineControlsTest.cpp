// The capture views (toolbar switch, prompts, settings rows) act on the real
// engine through EngineCaptureControls: what they write must reach the
// capture rights, the controller and the engine as the program's own calls do.

#include "CaptureTestSupport.h"

#include "streams/osc/EngineCaptureControls.h"

#include <gtest/gtest.h>

namespace mivo::test {
namespace {

using S = MISOStreamManagerState;
using EngineControlsTest = CaptureFixture;

TEST_F(EngineControlsTest, TheViewsControlsAreTheEnginesOwn)
{
    EngineCaptureControls controls;
    // The mode row writes the property itself: the rights and their store follow it.
    controls.captureMode().set(MISOCaptureMode::liveStream);
    EXPECT_EQ(rights().model().captureMode(), MISOCaptureMode::liveStream);
    EXPECT_EQ(rights().model().encode().value(QStringLiteral("captureMode")).toInteger(), 1);
    controls.captureMode().set(MISOCaptureMode::record);
    controls.autoStartOnMeetingJoin().set(true);
    EXPECT_TRUE(controller().autoStartOnMeetingJoin.get());
    controls.autoStartOnMeetingJoin().set(false);
    EXPECT_EQ(&controls.isPresentingPermissionPrompt(), &controller().isPresentingPermissionPrompt);

    // The switch outside a meeting: the engine refuses and stays off.
    controls.setCaptureRequested(true);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(controls.captureRequested());
    EXPECT_TRUE(logged(1, QStringLiteral("You must be in a meeting to start the ISO Engine")));

    // As host in a meeting it runs, and the switch reads the engine's state.
    join(UserRole_Host);
    controls.setCaptureRequested(true);
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(state(), S::RUNNING);
    EXPECT_TRUE(controls.captureRequested());
    controls.setState(S::OFF);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(controls.captureRequested());
}

} // namespace
} // namespace mivo::test
