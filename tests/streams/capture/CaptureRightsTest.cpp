// How the capture right is obtained: the local user's role, the capture
// mode and the meeting's answers decide where the engine ends.

#include "CaptureTestSupport.h"

#include "mivosdk/sim/SimTypes.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::SimCaptureRules;
using mivosdk::sim::SimUserSpec;
using S = MISOStreamManagerState;
using Answer = SimCaptureRules::Answer;

namespace {

// Adds nothing to CaptureFixture; the simulated meeting, join, settle and log helpers used below
// come from there.
class CaptureRightsTest : public CaptureFixture {};

// One scenario of the table. The rows fill it by position, so a new field belongs at the end or
// every row has to be checked. Fields from answer on have defaults, and a row needs to spell out
// values only up to the last one that differs.
struct Row {
    const char* name;
    UserRole role;
    MISOCaptureMode mode;
    // Used for recording requests and live stream requests alike, so a row need not say which kind
    // its mode leads to.
    Answer answer = Answer::Grant;
    // Has an effect in attendee rows only: the test adds no moderator for a host or co-host, even
    // though the default is true.
    bool answererPresent = true;     // a co-host who can answer requests
    bool localRecordingAllowed = true;
    bool cloudRecording = false;     // a cloud recording runs when capture is asked for
    bool alwaysRequest = true;       // ask the host at once, without the prompt
    S expected = S::RUNNING;
    const char* stateString = "";    // the engine's status text afterwards
    // Compared with the whole log text, not a part of it; nullptr skips the log check for the row.
    const char* line = nullptr;      // a line the log must hold (level, text)
    int lineLevel = 0;
};

// "host records" gives just name, role and mode, so it runs with a granting answer, local
// recording allowed and no cloud recording, and expects RUNNING with an empty status text.
// "attendee, nobody answers" keeps Answer::Grant but sets answererPresent to false, so nobody is
// there to give that answer and the request fails.
const Row rows[] = {
    {"host records", UserRole_Host, MISOCaptureMode::record},
    {"co-host records", UserRole_CoHost, MISOCaptureMode::record},
    {"attendee records once granted", UserRole_Attendee, MISOCaptureMode::record, Answer::Grant, true, true, false, true,
     S::RUNNING, "", "requesting streaming permission without prompt", 3},
    {"attendee denied", UserRole_Attendee, MISOCaptureMode::record, Answer::Deny, true, true, false, true, S::OFF,
     "Record Permission Request Failed", "Record permission request failed", 2},
    {"attendee, nobody answers", UserRole_Attendee, MISOCaptureMode::record, Answer::Grant, false, true, false, true,
     S::OFF, "Record Permission Request Failed", "Record permission request failed", 2},
    {"attendee, local recording restricted", UserRole_Attendee, MISOCaptureMode::record, Answer::Grant, true, false,
     false, true, S::OFF, "", "[CaptureEngine] skipping host request, local recording restricted supportRequest=No permission(6)", 4},
    {"attendee waits at the prompt", UserRole_Attendee, MISOCaptureMode::record, Answer::Grant, true, true, false, false,
     S::REQUESTING_PERMISSION, "", "[CaptureEngine] wouldPresentPrompt=true alwaysRequest=false autoStart=false isHost=false", 4},
    {"host refused during a cloud recording", UserRole_Host, MISOCaptureMode::record, Answer::Grant, true, true, true,
     true, S::OFF, "",
     "[CaptureEngine] Enabling Capture in Recording Mode while a Cloud Recording is in-progress is not supported if you "
     "are a host or co-host.", 1},
    {"attendee records during a cloud recording", UserRole_Attendee, MISOCaptureMode::record, Answer::Grant, true, true,
     true, true, S::RUNNING},
    {"host live streams", UserRole_Host, MISOCaptureMode::liveStream},
    {"host live streams during a cloud recording", UserRole_Host, MISOCaptureMode::liveStream, Answer::Grant, true, true,
     true, true, S::RUNNING},
    {"attendee live streams once granted", UserRole_Attendee, MISOCaptureMode::liveStream, Answer::Grant, true, true,
     false, true, S::RUNNING, "", "[CaptureEngine] live stream status changed for self, triggering captureStatusChanged", 4},
    {"attendee live stream denied", UserRole_Attendee, MISOCaptureMode::liveStream, Answer::Deny, true, true, false, true,
     S::OFF, "Live stream permission request denied", "Live stream permission request denied", 2},
    {"attendee live stream times out", UserRole_Attendee, MISOCaptureMode::liveStream, Answer::Grant, false, true, false,
     true, S::OFF, "Live stream permission request timed out", "Live stream permission request timed out", 2},
};

} // namespace

// Runs every row against the same simulator, controller and engine. Each pass therefore sets all
// its inputs first, joins, asks for capture, compares the outcome, and then undoes everything so
// that the next row starts from OFF outside a meeting.
TEST_F(CaptureRightsTest, RoleModeAndTheMeetingsAnswersDecideTheEngineState)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimCaptureRules rules;
        rules.recordingRequestAnswer = row.answer;
        rules.liveStreamRequestAnswer = row.answer;
        rules.localRecordingAllowed = row.localRecordingAllowed;
        sim->setCaptureRules(rules);
        rights().model().setCaptureMode(row.mode);
        controller().alwaysRequestStreamPermissionFromHost.set(row.alwaysRequest);
        // A refused row leaves its message here, such as "Record Permission Request Failed".
        // Clearing it, and the prompt flag below, keeps one row's result from being read as the
        // next one's.
        engine().model().stateString.set(QString());
        controller().isPresentingCloudRecordingConflictPrompt.set(false);

        join(row.role);
        // Cleared after joining, so a matching line must come from this row's request and not from
        // the join or an earlier row.
        clearLog();
        MivoSDKUserID moderatorID = 0;
        // The moderator is a co-host who can answer the attendee's request. The id is kept so that
        // the cleanup can remove this user; 0 means none was added.
        if (row.answererPresent && row.role == UserRole_Attendee) {
            SimUserSpec moderator;
            moderator.name = QStringLiteral("Moderator");
            moderator.role = UserRole_CoHost;
            moderatorID = sim->addUser(moderator);
        }
        if (row.cloudRecording)
            sim->setCloudRecordingStatus(MivoSDKRecordingStatus_Start);
        // Lets the new participant and the cloud recording status reach the managers before
        // capture is asked for, as both are conditions the request is judged by.
        settle(100ms);

        controller().setCaptureRequested(true);
        settle(12s); // past the host's answer and the request time-out

        EXPECT_EQ(state(), row.expected);
        EXPECT_EQ(engine().model().stateString.get(), QString::fromLatin1(row.stateString));
        if (row.line) {
            EXPECT_TRUE(logged(row.lineLevel, QString::fromUtf8(row.line))) << row.line;
        }
        // The conflict prompt is expected for a host in record mode only. An attendee recording,
        // or a host live streaming, during a cloud recording must leave it down.
        EXPECT_EQ(controller().isPresentingCloudRecordingConflictPrompt.get(), row.cloudRecording && row.role == UserRole_Host &&
                                                                                  row.mode == MISOCaptureMode::record);
        // Asks the simulator rather than the engine, so a RUNNING state without a real capture
        // fails. Either kind counts because the mode decides which one runs; waiting at the prompt
        // counts as not capturing.
        const bool capturing = sim->isRawRecording() || sim->liveStreamStatus() == MivoSDKLiveStreamStatus_InProgress;
        EXPECT_EQ(capturing, row.expected == S::RUNNING);

        // Withdraws the request while still in the meeting, then removes the moderator and leaves.
        // The cloud recording is reset last, after the leave has settled.
        controller().setCaptureRequested(false);
        if (moderatorID)
            sim->removeUser(moderatorID);
        sim->getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
        settle(1s);
        sim->setCloudRecordingStatus(MivoSDKRecordingStatus_None);
        // An assertion rather than an expectation: a row that does not get back to OFF ends the
        // test, since later rows would start from a wrong state.
        ASSERT_EQ(state(), S::OFF);
    }
}

// Switches a running host from record to live stream. The ability notification and its log line
// are checked right after the switch, before any time passes, while the engine's stop is checked
// only after settling.
TEST_F(CaptureRightsTest, ChangingTheModeWhileCapturingStopsTheRawCaptureAndTheEngine)
{
    join(UserRole_Host);
    controller().setCaptureRequested(true);
    settle(100ms);
    ASSERT_EQ(state(), S::RUNNING);
    ASSERT_TRUE(rights().amCapturing());
    // Joining and starting may already have raised notifications, so only the increase from here
    // on is compared.
    const int abilityBefore = abilityNotifications;

    rights().model().setCaptureMode(MISOCaptureMode::liveStream);
    EXPECT_EQ(abilityNotifications, abilityBefore + 1);
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] canCapture changed: true -> false")));
    settle(100ms);
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] captureModeChanged - new mode: live_stream, wasCapturing: YES")));
    EXPECT_FALSE(rights().model().canCapture.get());
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(sim->isRawRecording());
    // The recording started, not the mode's own live stream, was stopped.
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] stopRawRecording (mode: record)")));
    EXPECT_FALSE(logged(1, QStringLiteral("could not stop raw live stream with mivo error 4")));
}

// Calls the callbacks on the rights object directly, without asking for capture through the
// controller, to show which reports it acts on.
TEST_F(CaptureRightsTest, AnotherUsersRecordingStatusOnlyLogs)
{
    join(UserRole_Host);
    // Adding 1000 to the local user's id makes an id that is not the local user's, which the log
    // line reports as isMyself=NO.
    rights().onLocalRecordStatus(MivoSDKRecordingStatus_Stop, sim->myUserID() + 1000);
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] onLocalRecordStatus: status=2, isMyself=NO")));
    EXPECT_FALSE(rights().amCapturing());
    // A granted request in live-stream mode still starts the engine; another answer there changes nothing.
    rights().model().setCaptureMode(MISOCaptureMode::liveStream);
    // In live-stream mode a denied recording privilege leaves both state and status text alone,
    // unlike the "attendee denied" row above, which ends with a failure text.
    rights().onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus_Denied);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_EQ(engine().model().stateString.get(), QString());
    // The state is read straight after the call with no settling, so the grant has to start the
    // engine within the callback.
    rights().onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus_Granted);
    EXPECT_EQ(state(), S::RUNNING);
}
