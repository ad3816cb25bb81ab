// The capture engine against the simulated meeting: starting on join and on
// request, the host's permission, too-frequent refusals on virtual time, and
// the teardown order when the engine leaves RUNNING.

#include "CaptureTestSupport.h"

#include "meeting/session/MeetingUIManager.h"

#include "mivosdk/sim/SimTypes.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using mivosdk::sim::SimCaptureRules;
using mivosdk::sim::SimUserSpec;
using S = MISOStreamManagerState;

namespace {

// Uses CaptureFixture unchanged. The tests drive the controller or the simulated meeting and then
// read the recorded states, the ordered calls and the log. Time moves only through settle() and
// advance(), so exact delays can be checked.
class CaptureEngineTest : public CaptureFixture {};

// Describes a second user for the simulator who can answer a permission request, which the
// attendee under test cannot do alone.
SimUserSpec cohost(const QString& name)
{
    SimUserSpec spec;
    spec.name = name;
    spec.role = UserRole_CoHost;
    return spec;
}

} // namespace

// The full start: auto-start has to be set before the join, because the join is what acts on it.
TEST_F(CaptureEngineTest, HostJoinWithAutoStartRunsTheEngineAndSubscribesEveryStream)
{
    controller().autoStartOnMeetingJoin.set(true);
    engine().addStreamWithStreamItem();
    engine().addStreamWithStreamItem();
    join(UserRole_Host);

    EXPECT_EQ(state(), S::RUNNING);
    // Exactly one transition; a second start attempt that went through OFF would show here.
    EXPECT_EQ(states, (std::vector<S>{S::RUNNING}));
    // Asks the simulator itself, so that an engine which merely believes it is running would fail.
    EXPECT_TRUE(sim->isRawRecording());
    EXPECT_TRUE(rights().model().canCapture.get());
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] onMeetingJoin: auto-starting capture engine")));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING")));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] startRawRecording succeeded (mode: record)")));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] startRawRecording succeeded, transitioning to RUNNING")));
    // Each stream subscribes after the transition, once.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("userUpdated MivoISO 1"), QStringLiteral("userUpdated MivoISO 2")}));
    EXPECT_GE(stateNotifications, 1);

    // Later status updates while running change nothing.
    controller().onMeetingJoin();
    settle(100ms);
    // The second onMeetingJoin neither restarts the engine nor adds a state.
    EXPECT_EQ(states, (std::vector<S>{S::RUNNING}));
}

TEST_F(CaptureEngineTest, AReconnectionStopsTheEngineAndAutoStartRunsItAgain)
{
    controller().autoStartOnMeetingJoin.set(true);
    engine().addStreamWithStreamItem();
    join(UserRole_Host);
    ASSERT_EQ(state(), S::RUNNING);
    // The first start also left a state and a subscription; they are cleared so that what follows
    // belongs to the reconnection alone.
    calls.clear();
    states.clear();

    sim->dropConnection(true, 1s);
    // Three seconds leave room for the one-second drop and for the restart after it.
    settle(3s);
    // The raw recording of the old connection is gone: the new meeting start
    // stops the engine, and the auto-start that follows runs it again.
    EXPECT_EQ(states, (std::vector<S>{S::OFF, S::RUNNING}));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] recordingStopped - current state: RUNNING")));
    EXPECT_TRUE(calls.contains(QStringLiteral("destroyRenderer MivoISO 1")));
    // Last in the list, so the stream was subscribed after its old renderer was destroyed. The
    // reverse order would leave it without a picture.
    EXPECT_EQ(calls.last(), QStringLiteral("userUpdated MivoISO 1"));
    EXPECT_TRUE(sim->isRawRecording());
}

TEST_F(CaptureEngineTest, WithoutAutoStartTheEngineStaysOffOnJoin)
{
    join(UserRole_Host);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(sim->isRawRecording());
    // The prefix stops before the value of isHost because that part is not what this test is
    // about.
    const QStringList lines = linesWith(4, QStringLiteral("[CaptureEngine] onMeetingJoin autoStart=false alwaysRequest=false isHost="));
    // Ends the test if no line was found; last() on an empty list is not allowed.
    ASSERT_FALSE(lines.isEmpty());
    // The line ends with the raw state number; 0 is OFF, as the state check above confirms.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" state=0"))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logged(4, QStringLiteral("[CaptureEngine] onMeetingJoin: auto-starting capture engine")));
}

TEST_F(CaptureEngineTest, AnAttendeeWaitsForTheHostAndRunsWhenGranted)
{
    join(UserRole_Attendee);
    sim->addUser(cohost(QStringLiteral("Moderator")));
    settle(100ms);

    // Neither auto-start nor always-request: the toggle's prompt comes first.
    controller().setCaptureRequested(true);
    settle(10ms);
    EXPECT_EQ(state(), S::REQUESTING_PERMISSION);
    EXPECT_TRUE(controller().isPresentingPermissionPrompt.get());
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] wouldPresentPrompt=true alwaysRequest=false autoStart=false isHost=false")));
    // This line comes from the start attempt that was refused. The engine does not remain in OFF,
    // though: the state checked above is already REQUESTING_PERMISSION.
    EXPECT_TRUE(logged(1, QStringLiteral("[CaptureEngine] startRawRecording failed, staying in OFF")));

    // The operator asks; the co-host answers after two seconds.
    controller().requestPermission();
    // Asking closes the prompt at once, while the state goes on waiting for the answer.
    EXPECT_FALSE(controller().isPresentingPermissionPrompt.get());
    // With the 200 ms below this makes 2.1 seconds, so the two checks lie on either side of the
    // two-second answer.
    settle(1900ms);
    EXPECT_EQ(state(), S::REQUESTING_PERMISSION);
    settle(200ms);
    EXPECT_EQ(state(), S::RUNNING);
    // The grant leads straight to RUNNING, with no step back through OFF and no second request by
    // the operator.
    EXPECT_EQ(states, (std::vector<S>{S::REQUESTING_PERMISSION, S::RUNNING}));
    EXPECT_TRUE(sim->isRawRecording());
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] requestStreamPermission (mode: record)")));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] setState: REQUESTING_PERMISSION -> RUNNING")));
}

TEST_F(CaptureEngineTest, TooFrequentStartsAreRetriedAfterHalfOneAndTwoSecondsThenGiveUp)
{
    struct Case {
        int refusals;
        S finalState;
    };
    // One start and three retries make four attempts. With three refusals the last retry succeeds;
    // with four none is left and the engine gives up.
    for (const Case c : {Case{3, S::RUNNING}, Case{4, S::OFF}}) {
        SCOPED_TRACE(c.refusals);
        join(UserRole_Host);
        // The second pass writes the same lines as the first, so old ones would satisfy its checks
        // too early.
        clearLog();
        sim->injectResult(MivoSDKError_TooFrequentCall, c.refusals, QStringLiteral("startRawRecording"));
        controller().setCaptureRequested(true);
        EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] TooFrequentCall, retrying start in 500ms (2 left)")));
        // The toggle stays blocked for the whole chain of retries and is released only at its end.
        EXPECT_TRUE(engine().model().isDebouncing.get());

        // Each retry falls due exactly after its delay on virtual time.
        const std::pair<Duration, const char*> retries[] = {
            {500ms, "[CaptureEngine] TooFrequentCall, retrying start in 1000ms (1 left)"},
            {1000ms, "[CaptureEngine] TooFrequentCall, retrying start in 2000ms (0 left)"},
        };
        // Steps to one millisecond before the retry, checks for silence, then takes the last
        // millisecond. The refused retry must announce the next, doubled delay: 500, 1000, then
        // 2000 ms.
        for (const auto& [delay, next] : retries) {
            advance(delay - 1ms);
            EXPECT_FALSE(logged(4, QString::fromLatin1(next)));
            advance(1ms);
            EXPECT_TRUE(logged(4, QString::fromLatin1(next)));
        }
        // The third retry is planned but has not run yet; the counter includes it.
        EXPECT_EQ(rights().tooFrequentRetryAttempt(), 3);
        advance(1999ms);
        // While retries wait, the engine is OFF and not in some starting state.
        EXPECT_EQ(state(), S::OFF);
        advance(1ms);
        settle(10ms);

        EXPECT_EQ(state(), c.finalState);
        // Success and giving up both clear the counter; otherwise the next start would begin with
        // fewer retries left.
        EXPECT_EQ(rights().tooFrequentRetryAttempt(), 0);
        EXPECT_FALSE(rights().tooFrequentRetryPending());
        EXPECT_FALSE(engine().model().isDebouncing.get());
        const QString failure = MOSCCaptureStartFailLog(QStringLiteral("raw recording"), 8);
        // A refusal that is followed by a retry is no failure yet. The error line is written once,
        // after the fourth refusal, and not at all when the last retry succeeds.
        EXPECT_EQ(loggedCount(1, failure), c.refusals == 4 ? 1 : 0) << failure.toStdString();
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Could not start raw recording with MivoSDKError 8 (")));

        // Stops the engine and leaves the meeting, with a second to finish, so that the next pass
        // joins from a clean state.
        controller().setCaptureRequested(false);
        sim->getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
        settle(1s);
    }
}

TEST_F(CaptureEngineTest, AStopRequestCancelsAPendingRetryAndNoRetryRunsOutsideAMeeting)
{
    join(UserRole_Host);
    sim->injectResult(MivoSDKError_TooFrequentCall, 1, QStringLiteral("startRawRecording"));
    controller().setCaptureRequested(true);
    ASSERT_TRUE(rights().tooFrequentRetryPending());
    controller().setCaptureRequested(false); // the engine is OFF: setState does nothing, the retry goes
    EXPECT_FALSE(rights().tooFrequentRetryPending());
    // Twice the first delay of 500 ms, so a retry that had survived the stop would have run by
    // now.
    settle(1s);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(sim->isRawRecording());

    // The single refusal above is used up, so the second half needs one of its own.
    sim->injectResult(MivoSDKError_TooFrequentCall, 1, QStringLiteral("startRawRecording"));
    controller().setCaptureRequested(true);
    ASSERT_TRUE(rights().tooFrequentRetryPending());
    // Only the flag is changed; the simulator is still in the meeting and would accept a start.
    // What stops the retry must therefore be the engine's own check when the delay runs out.
    MOSCMeetingUIManager::shared().inMeeting.set(false);
    advance(500ms);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_FALSE(rights().tooFrequentRetryWanted());
}

// Leaving RUNNING, whatever asks for it: the brackets open, every stream
// loses its renderer and shows its loss picture, the raw audio stops, the
// raw capture stops and the brackets close.
TEST_F(CaptureEngineTest, LeavingRunningTearsDownInTheDefinedOrder)
{
    // One way of leaving RUNNING: a name for the trace, the action, and the state it must lead to.
    // The action gets the fixture as an argument, so the table itself holds no reference to it.
    struct Case {
        const char* name;
        std::function<void(CaptureEngineTest&)> trigger;
        S target;
    };
    const Case cases[] = {
        {"operator stop", [](CaptureEngineTest& t) { t.controller().setCaptureRequested(false); }, S::OFF},
        {"meeting end", [](CaptureEngineTest& t) { t.sim->endMeeting(EndMeetingReason_EndByHost); }, S::OFF},
        {"rights taken back", [](CaptureEngineTest& t) { t.sim->grantLocalRecording(false); }, S::OFF},
        {"to permission", [](CaptureEngineTest& t) { t.engine().setState(S::REQUESTING_PERMISSION); }, S::REQUESTING_PERMISSION},
    };
    // The order is the point of the test. Both brackets enclose the work on all streams; each
    // stream loses its renderer before its loss picture is asked for; the audio stops after the
    // last stream and before the brackets close.
    const QStringList expected{
        QStringLiteral("video begin"),
        QStringLiteral("audio begin"),
        QStringLiteral("destroyRenderer MivoISO 1"),
        QStringLiteral("videoLoss MivoISO 1: capture engine stopped"),
        QStringLiteral("destroyRenderer MivoISO 2"),
        QStringLiteral("videoLoss MivoISO 2: capture engine stopped"),
        QStringLiteral("stopAudio"),
        QStringLiteral("video end"),
        QStringLiteral("audio end"),
    };
    // Added once for all four passes: a teardown takes the renderers away but leaves the streams
    // in the list.
    engine().addStreamWithStreamItem();
    engine().addStreamWithStreamItem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An attendee whom the host granted the privilege unasked.
        join(UserRole_Attendee);
        // With the privilege already granted, the request below starts at once and goes through no
        // permission state.
        sim->grantLocalRecording(true);
        settle(100ms);
        controller().setCaptureRequested(true);
        settle(100ms);
        ASSERT_EQ(state(), S::RUNNING);
        // Joining and starting left calls and states as well; the exact comparisons below cover
        // the teardown alone.
        calls.clear();
        states.clear();

        c.trigger(*this);
        settle(500ms);
        EXPECT_EQ(state(), c.target);
        // A single entry: a trigger that reaches the engine by more than one route must still
        // cause one transition.
        EXPECT_EQ(states, (std::vector<S>{c.target}));
        EXPECT_EQ(calls, expected) << calls.join(QLatin1String(" | ")).toStdString();
        EXPECT_FALSE(sim->isRawRecording());
        EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] Transitioning to %1, destroying 2 stream renderers")
                                  .arg(streamManagerStateName(c.target))));

        // Needed after the last case, which ends in REQUESTING_PERMISSION. For the others the
        // engine is already OFF and this does nothing.
        engine().setState(S::OFF);
        sim->getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
        settle(1s);
    }
}

TEST_F(CaptureEngineTest, AStopFromRequestingPermissionDropsRenderersWithoutTouchingRawData)
{
    engine().addStreamWithStreamItem();
    join(UserRole_Attendee);
    // Set directly, so the engine waits for permission without a raw recording ever having
    // started.
    engine().setState(S::REQUESTING_PERMISSION);
    EXPECT_TRUE(calls.isEmpty()); // from OFF the streams are not touched
    engine().setState(S::OFF);
    // No brackets and no stopAudio appear: these belong to a raw session, and there was none. The
    // streams are still told, so that they show their loss picture.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("destroyRenderer MivoISO 1"),
                                  QStringLiteral("videoLoss MivoISO 1: capture engine stopped")}));
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] Transitioning to OFF with no raw session \u2014 skipping raw-data teardown")));
    EXPECT_FALSE(logged(4, QStringLiteral("[CaptureEngine] stopRawRecording (mode: record)")));
}

TEST_F(CaptureEngineTest, ALiveStreamStopClosesTheBracketsAfterTheSettleTime)
{
    join(UserRole_Host);
    // The capture mode is chosen before the request, since the start depends on it.
    rights().model().setCaptureMode(MISOCaptureMode::liveStream);
    controller().setCaptureRequested(true);
    settle(1s);
    ASSERT_EQ(state(), S::RUNNING);
    EXPECT_EQ(sim->liveStreamStatus(), MivoSDKLiveStreamStatus_InProgress);
    calls.clear();

    controller().setCaptureRequested(false);
    // The first part happens within the call itself; the brackets stay open while the live stream
    // settles. With no streams in the list there are no renderer calls between.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("video begin"), QStringLiteral("audio begin"), QStringLiteral("stopAudio")}));
    // The brackets close after exactly 350 ms: still open at 349, closed one millisecond later.
    advance(349ms);
    EXPECT_TRUE(CaptureNeighbours::shared().videoInputs.isOpen());
    advance(1ms);
    EXPECT_FALSE(CaptureNeighbours::shared().videoInputs.isOpen());
    EXPECT_FALSE(CaptureNeighbours::shared().audioInputs.isOpen());
    // Skips the three calls already checked; the video bracket closes before the audio one, in the
    // order they were opened.
    EXPECT_EQ(calls.mid(3), (QStringList{QStringLiteral("video end"), QStringLiteral("audio end")}));
}

TEST_F(CaptureEngineTest, StartingOutsideAMeetingIsRefusedButStillNotified)
{
    controller().setCaptureRequested(true);
    EXPECT_EQ(state(), S::OFF);
    EXPECT_TRUE(logged(1, QStringLiteral("You must be in a meeting to start the ISO Engine")));
    // The state never left OFF, yet one notification goes out, so a listener hears of the refused
    // request. The repeated setState below adds none.
    EXPECT_EQ(stateNotifications, 1);
    engine().setState(S::OFF); // the current state: nothing logged, nothing posted
    EXPECT_EQ(stateNotifications, 1);
}

TEST_F(CaptureEngineTest, AMeetingEndClearsEveryStreamsParticipantEvenWhenOff)
{
    auto stream = engine().addStreamWithStreamItem();
    join(UserRole_Host);
    // The second argument is a position in the stream list, counted from 0, and here means the
    // only stream. The engine itself was never started.
    engine().pinUser(std::int32_t(sim->myUserID()), 0);
    ASSERT_TRUE(stream->participant.get());
    EXPECT_TRUE(logged(3, QStringLiteral("Pinned user {E}%1{/E} to ISO pin MivoISO 1").arg(sim->myUserID())));
    // Position 1 is one past the end of a list of one; the pin is refused with a log line and
    // changes nothing.
    engine().pinUser(1, 1);
    EXPECT_TRUE(logged(1, QStringLiteral("Sent pin number out of bounds")));
    auto speaker = engine().addStreamWithStreamItem(nullptr, QStringLiteral("Speaker"));
    speaker->mode.set(MISOStreamInputMode::ActiveSpeaker);
    // This form takes the stream itself instead of a position. A stream that follows the active
    // speaker chooses its own participant, so pinning a user to it is refused.
    engine().pinUser(std::int32_t(sim->myUserID()), speaker);
    EXPECT_TRUE(logged(1, QStringLiteral("Cannot pin to surface Speaker as surface is not a user surface")));
    EXPECT_EQ(speaker->participant.get(), nullptr);
    sim->endMeeting(EndMeetingReason_EndByHost);
    settle(100ms);
    EXPECT_EQ(stream->participant.get(), nullptr);
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] meetingEnded - cleared all stream participants and offline tracking")));
}

TEST_F(CaptureEngineTest, TheStreamListGrowsUpToTheMaximumAndShrinksFromTheEnd)
{
    engine().updateStreamArrayToCapacity(3);
    // This copy of the list keeps the removed streams alive, so that they can still be inspected
    // after the list has shrunk.
    auto list = engine().model().streams.get();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]->name.get(), QStringLiteral("MivoISO 3"));
    engine().updateStreamArrayToCapacity(1);
    ASSERT_EQ(engine().model().streams.get().size(), 1u);
    // The same object as before: shrinking removes from the end and does not rebuild the streams
    // that stay.
    EXPECT_EQ(engine().model().streams.get()[0], list[0]);
    EXPECT_FALSE(list[2]->enabled.get()); // destroyed
    engine().updateStreamArrayToCapacity(-1);
    // A negative capacity is ignored; it does not empty the list.
    EXPECT_EQ(engine().model().streams.get().size(), 1u);
    engine().updateStreamCountTo(40); // later, on the main thread
    EXPECT_EQ(engine().model().streams.get().size(), 1u);
    drainMainThread();
    // Forty were asked for; the list stops at the model's maximum.
    EXPECT_EQ(int(engine().model().streams.get().size()), StreamManagerModel::maximumOutputCount);
}

TEST_F(CaptureEngineTest, ATransientStartErrorDebouncesTheToggleForOneSecond)
{
    join(UserRole_Host);
    // A different error from the too-frequent one above: it is not retried, it only blocks the
    // toggle for a while.
    sim->injectResult(MivoSDKError_Failed, 1, QStringLiteral("startRawRecording"));
    controller().setCaptureRequested(true);
    EXPECT_EQ(state(), S::OFF);
    // The status text asks for another try although the error was not the too-frequent one; both
    // show the operator the same advice.
    EXPECT_EQ(engine().model().stateString.get(), QStringLiteral("Too frequent, try again..."));
    EXPECT_TRUE(logged(3, QStringLiteral("Capture start returned transient error (err=1), try again in a moment")));
    EXPECT_TRUE(logged(1, MOSCCaptureStartFailLog(QStringLiteral("raw recording"), 1)));
    EXPECT_TRUE(engine().model().isDebouncing.get());
    // One millisecond short of the full second, so the release is pinned to its exact moment.
    advance(999ms);
    EXPECT_TRUE(engine().model().isDebouncing.get());
    advance(1ms);
    EXPECT_FALSE(engine().model().isDebouncing.get());
    // The operator has to start again; no retry is waiting in the background.
    EXPECT_FALSE(rights().tooFrequentRetryPending());
}

TEST_F(CaptureEngineTest, NoAutoStartWithoutTheLocalUserInTheMeeting)
{
    controller().autoStartOnMeetingJoin.set(true);
    // Called without a join, so the local user is not in the meeting; auto-start is on and would
    // otherwise start the engine.
    controller().onMeetingJoin();
    settle(100ms);
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] onMeetingJoin: deferring action because the user is in a waiting room")));
    EXPECT_EQ(state(), S::OFF);
    // Deferring is not a refused start: unlike a request outside a meeting, it posts nothing.
    EXPECT_EQ(stateNotifications, 0);
}

TEST_F(CaptureEngineTest, QuitDeletesEveryStreamAndItsOutput)
{
    auto first = engine().addStreamWithStreamItem();
    // Asks for the name that the first stream already has.
    auto second = engine().addStreamWithStreamItem(nullptr, QStringLiteral("MivoISO 1"));
    EXPECT_EQ(second->name.get(), QStringLiteral("MivoISO 1 (2)")); // made unique by the model
    engine().appWillTerminate();
    EXPECT_TRUE(engine().model().streams.get().empty());
    // The two local pointers keep the streams alive after the list is emptied, so their disabled
    // state can be checked.
    EXPECT_FALSE(first->enabled.get());
    EXPECT_FALSE(second->enabled.get());
    EXPECT_TRUE(logged(4, QStringLiteral("[CaptureEngine] appWillTerminate - deleting all streams and SRT outputs")));
}
