// The local user's meeting summary: status lines, roles, the local
// participant, the failure alert and the operator's microphone and video actions.

#include "SessionFixture.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"

#include "participants/Participant.h"

#include "mivosdk/sim/SimMeeting.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::SimConfig;
using mivosdk::sim::SimMeeting;

namespace {

// Drives the shared meeting UI manager through a simulated SDK in virtual time and checks the
// values it publishes. SetUp makes the simulator the shared SDK and hands its meeting service the
// meeting manager as delegate; enter() then joins through MeetingService and lets time pass until
// the simulator is in the meeting. Some tests instead push raw status numbers straight into
// updateMeetingStatus. The neighbour hooks count joins and record camera log occasions, so side
// effects can be checked beside the published values.
class MeetingUIManagerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        SimConfig config;
        config.requireAuthorization = false;
        config.authOnWorkerThread = false;
        sim = std::make_shared<SimMeeting>(config);
        installSdk(sim);
        sim->initSDKWithParams(MivoSDKInitParams{});
        sim->setMeetingInfo(QStringLiteral("98765432101"), QString(), QString());
        sim->setLocalUser(QStringLiteral("Op"), UserRole_Attendee);
        sim->getMeetingService()->setDelegate(&MOSCMeetingManager::shared());
        MeetingNeighbours hooks;
        hooks.captureOnMeetingJoin = [this] { ++meetingJoins; };
        hooks.diagLogCameraSelection = [this](const QString& occasion) { cameraLogs << occasion; };
        setMeetingNeighbours(hooks);
    }

    // The background requests finish in real time, so they are waited for first; only then is
    // virtual time moved. The zero step runs what is already due, the two seconds carry the
    // simulator to in-meeting.
    void enter()
    {
        JoinRequest r;
        r.meetingNumber = QStringLiteral("98765432101");
        MeetingService::joinMeeting(r);
        waitForRequests();
        advance(0ms);
        advance(2s);
    }

    MOSCMeetingUIManager& ui() { return MOSCMeetingUIManager::shared(); }
    std::shared_ptr<SimMeeting> sim;
    int meetingJoins = 0;
    QStringList cameraLogs;
};

} // namespace

TEST_F(MeetingUIManagerTest, StatusLinesAndPresenceFollowEachStatus)
{
    enter();
    ASSERT_TRUE(ui().inMeeting.get());
    EXPECT_EQ(ui().meetingStatusText.get(), QStringLiteral("Connected to: 987 6543 2101"));
    EXPECT_EQ(cameraLogs, QStringList{QStringLiteral("InMeeting")});
    EXPECT_FALSE(ui().isHost.get()); // joined as attendee
    // Joins counted during enter() are left out, so the total at the end covers the loop alone.
    const int joinsBefore = meetingJoins;

    struct Case {
        int status;
        bool inMeeting;
        QString text;
        bool hasMe;
    };
    // Row order matters: 14 sets the breakout flag checked after the loop, and 12 follows statuses
    // that cleared the local participant, so it must be built anew. Status 5 shows that presence
    // and text are separate: in the meeting, yet "Not in Meeting".
    const Case cases[] = {
        {5, true, QStringLiteral("Not in Meeting"), true},
        {8, true, QStringLiteral("Connected to: 987 6543 2101"), true},
        {14, true, QStringLiteral("Connected to: 987 6543 2101"), true},
        {2, false, QStringLiteral("Waiting for Host"), false},
        {10, false, QStringLiteral("In Waiting Room"), false},
        {11, false, QStringLiteral("Not in Meeting"), false},
        {12, true, QStringLiteral("Connected to: 987 6543 2101"), true},
        {9, false, QStringLiteral("Not in Meeting"), false},
    };
    int inMeetingUpdates = 0;
    for (const auto& c : cases) {
        const auto previousMe = ui().me.get();
        MOSCMeetingUIManager::shared().updateMeetingStatus(c.status);
        EXPECT_EQ(ui().inMeeting.get(), c.inMeeting) << c.status;
        EXPECT_EQ(ui().meetingStatusText.get(), c.text) << c.status;
        EXPECT_EQ(bool(ui().me.get()), c.hasMe) << c.status;
        if (c.hasMe) {
            ++inMeetingUpdates;
            EXPECT_NE(ui().me.get(), previousMe) << "a new local participant on every in-meeting status";
            EXPECT_EQ(ui().me.get()->mivoID.get(), std::int64_t(sim->myUserID()));
        }
    }
    // Statuses 5, 8, 14 and 12 are in-meeting, so the join hook must have run four times, not only
    // on the first entry.
    EXPECT_EQ(meetingJoins - joinsBefore, inMeetingUpdates);
    EXPECT_TRUE(ui().inBreakoutRoom.get()); // set by 14, kept by later statuses until 15
    ui().updateMeetingStatus(15);
    EXPECT_FALSE(ui().inBreakoutRoom.get());
    // Outside a meeting the microphone mirror is cleared.
    defaultNeighbourState().meetingMicMuted = true;
    ui().updateMeetingStatus(0);
    EXPECT_FALSE(defaultNeighbourState().meetingMicMuted);
    EXPECT_TRUE(logContains(QStringLiteral("[4] [CaptureEngine] updateMeetingStatus status=0 inMeeting=false isHost=false "
                                           "isHostOrCohost=false willCallOnMeetingJoin=false willAutoStart=false")));
}

TEST_F(MeetingUIManagerTest, RolesCountOnlyWhileTheMeetingIsReallyInMeeting)
{
    // Set before enter(), so the join itself already sees a host instead of SetUp's attendee.
    sim->setLocalUser(QStringLiteral("Op"), UserRole_Host);
    enter();
    EXPECT_TRUE(ui().isHost.get());
    EXPECT_TRUE(ui().isHostOrCohost.get());
    EXPECT_FALSE(ui().isBreakoutRoomModerator.get());
    // The SDK's own status is no longer 3: every role flag drops though the user is still host.
    sim->dropConnection(true, 5s);
    // Delivers the drop without using up any of the five-second outage.
    advance(0ms);
    EXPECT_FALSE(ui().isHost.get());
    EXPECT_FALSE(ui().isHostOrCohost.get());
    advance(5s);
    EXPECT_TRUE(ui().isHost.get());
}

TEST_F(MeetingUIManagerTest, OperatorActionsToggleMicrophoneAndCamera)
{
    // Without a meeting: the microphone is taken as off, so "on" is asked, and nothing is sent.
    ui().muteUnmute();
    enter();
    auto me = sim->user(sim->myUserID());
    ASSERT_TRUE(me);
    // Pins the starting state, so that a single toggle must ask for on.
    ASSERT_FALSE(ui().me.get()->audioIsOn.get());
    ui().muteUnmute();
    advance(100ms);
    EXPECT_EQ(sim->user(sim->myUserID())->audioStatus, MivoSDKAudioStatus_Audio_UnMuted);
    ASSERT_TRUE(ui().me.get()->videoIsOn.get());
    int cancels = 0;
    MeetingNeighbours hooks;
    hooks.cancelPendingCameraRestore = [&] { ++cancels; };
    // Installed just before the action, so the count covers showHideVideo alone; this object
    // carries none of SetUp's hooks.
    setMeetingNeighbours(hooks);
    ui().showHideVideo();
    advance(100ms);
    EXPECT_FALSE(sim->user(sim->myUserID())->videoOn);
    EXPECT_EQ(cancels, 1);
}

TEST_F(MeetingUIManagerTest, TheAlertShowsTheLatestFailure)
{
    ui().presentMeetingFailure(QStringLiteral("Failed to join meeting"), MeetingFailure::sdkMeetingError(9),
                               JoinFailureSource::meetingNumber);
    // Both failures are queued before the main thread runs, so they are applied in order and the
    // second overwrites the first's title and message.
    ui().presentMeetingFailure(QStringLiteral("Failed to start meeting"), MeetingFailure::sdkError(8),
                               JoinFailureSource::start);
    EXPECT_FALSE(ui().showMeetingError.get()); // applied in a later main-thread turn
    drainMainThread();
    EXPECT_TRUE(ui().showMeetingError.get());
    EXPECT_EQ(ui().meetingErrorTitle.get(), QStringLiteral("Failed to start meeting"));
    EXPECT_EQ(ui().meetingErrorMessage.get(),
              QStringLiteral("Wait a few seconds, then try joining or starting again. (MivoSDKError: 8)"));
    // The replaced failure still reaches the log, with its title, explanation and its own error
    // kind and code.
    EXPECT_TRUE(logContains(QStringLiteral("[3] [Meeting] Failed to join meeting: The meeting is full. Wait for a spot "
                                           "or ask the host to raise the capacity. (MivoSDKMeetingError: 9)")));
}
