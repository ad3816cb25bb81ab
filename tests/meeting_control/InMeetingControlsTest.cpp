// The operator's own buttons in the simulated meeting: the microphone and
// camera images follow what the meeting reports after each click, the exit
// button leaves at once as a participant and offers "End meeting for all" to
// the host, and the gallery switch of the In-meeting page is what the
// meeting session follows after a spotlight change.

#include "MeetingSimFixture.h"

#include "meeting/control/InMeetingControls.h"
#include "meeting/control/InMeetingSettings.h"
#include "meeting/session/MeetingService.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {
class InMeetingControlsTest : public MeetingSimFixture {};
} // namespace

TEST_F(InMeetingControlsTest, TheButtonsShowWhatTheMeetingReportsAndLeaveAtOnce)
{
    InMeetingControlsModel controls;
    EXPECT_FALSE(controls.inMeeting.get());
    EXPECT_EQ(controls.microphoneImage.get(), QStringLiteral("mic.slash.outline")) << "no local user yet";
    joinMeeting();
    ASSERT_TRUE(controls.inMeeting.get());
    EXPECT_EQ(controls.exitRole.get().caption, QStringLiteral("Leave"));
    // The meeting lets the operator in muted, with video.
    EXPECT_EQ(controls.microphoneImage.get(), QStringLiteral("mic.slash.outline"));
    EXPECT_EQ(controls.cameraImage.get(), QStringLiteral("camera.outline"));

    controls.muteUnmute();
    EXPECT_EQ(controls.microphoneImage.get(), QStringLiteral("mic.slash.outline")) << "changes when the meeting says so";
    settle(1s);
    EXPECT_EQ(controls.microphoneImage.get(), QStringLiteral("mic.outline"));
    controls.showHideVideo();
    settle(1s);
    EXPECT_EQ(controls.cameraImage.get(), QStringLiteral("camera.slash.outline"));
    controls.muteUnmute();
    settle(1s);
    EXPECT_EQ(controls.microphoneImage.get(), QStringLiteral("mic.slash.outline"));

    // A participant leaves at once.
    statuses.clear();
    ASSERT_FALSE(controls.exitRole.get().showsChoices);
    controls.choose(ExitChoice::leaveMeeting);
    settle(1s);
    EXPECT_EQ(statuses, std::vector<int>({4, 7}));
    EXPECT_FALSE(controls.inMeeting.get());
    EXPECT_EQ(sim->participants().size(), 0u);
}

TEST_F(InMeetingControlsTest, TheHostEndsTheMeetingForAll)
{
    sim->addUser([] {
        mivosdk::sim::SimUserSpec guest;
        guest.name = QStringLiteral("Guest");
        return guest;
    }());
    sim->setLocalUser(QStringLiteral("Op"), UserRole_Host);
    InMeetingControlsModel controls;
    joinMeeting();
    ASSERT_TRUE(controls.isHost.get());
    EXPECT_EQ(controls.exitRole.get(), exitButtonRole(false, true));
    EXPECT_EQ(controls.currentExitChoices(), std::vector<ExitChoice>({ExitChoice::endForAll, ExitChoice::leaveMeeting}));
    controls.choose(ExitChoice::endForAll);
    settle(1s);
    EXPECT_FALSE(controls.inMeeting.get());
    EXPECT_TRUE(sim->participants().empty()) << "the meeting ended for everybody";
}

TEST_F(InMeetingControlsTest, TheGallerySwitchIsWhatTheMeetingFollowsAfterASpotlight)
{
    installInMeetingSettings();
    sim->setLocalUser(QStringLiteral("Op"), UserRole_Host);
    joinMeeting();
    mivosdk::sim::SimUserSpec guest;
    guest.name = QStringLiteral("Guest");
    guest.videoOn = true;
    const MivoSDKUserID id = sim->addUser(guest);
    settle(1s);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        MOSCInMeetingSettings::shared().forceGalleryView = on;
        sim->setVideoWallView(false);
        sim->spotlightVideo(id);
        settle(2s);
        EXPECT_EQ(sim->isVideoWallView(), on);
        EXPECT_EQ(logContains(QStringLiteral("[3] Force gallery view enabled - returning to gallery")), on);
        sim->unSpotlightAllVideos();
        settle(2s);
    }
    EXPECT_FALSE(MOSCInMeetingSettings::shared().automaticallyAcceptMicCamera);
}
