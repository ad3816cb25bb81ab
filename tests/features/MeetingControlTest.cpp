// Meeting control against the simulated meeting: each command family as a
// table of command, arguments and SDK answer against the SDK call's effect,
// the queue's result line and the log or refusal line.

#include "MeetingControlHarness.h"

#include "core/TextLimits.h"
#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;

namespace {

// Expected failure lines are built from the SDK's own description of the error, so a row keeps
// matching whatever wording that function returns. The fixed part around it must still match
// letter for letter.
QString err(MivoSDKError e) { return MivoSDKErrorDescription(e); }
QString n(std::uint32_t id) { return QString::number(id); }

// One step of a table, filled by position, so the field order is part of every row below. Trailing
// fields may be left out: the second toggleMute row stops after its empty log list and gets the
// default check.
struct Row {
    QString address;
    OscValues args;
    // The pair is the error and the name of the SDK call that is to return it, e.g. NoPermission
    // for "actionMeetingWithCmd". An empty optional leaves the simulated meeting to answer by its
    // own rules.
    std::optional<std::pair<MivoSDKError, QString>> inject; // the SDK's next answer for that call
    // Compared as a whole list: an empty one demands that no result line was written, it does not
    // mean "don't care".
    QStringList out;                                         // queue result lines
    // Also compared whole and in order. A line logged directly reads "2 text" and one from the
    // engine "osc 1 text", so the prefix shows which side turned a command down.
    QStringList log;                                         // log lines (general "level text", engine "osc level text")
    // Checks the effect on the meeting or the registry after the row's lines were compared. The
    // default passes, for rows whose lines say enough.
    std::function<bool()> after = [] { return true; };
};

// Gives each test a fresh meeting with three participants: the local user, Dana with video and Eli
// without. Both join through the fixture's default role, attendee, which the ejecting test relies
// on.
class MeetingControlTest : public MeetingControlFixture {
protected:
    void SetUp() override
    {
        // The base must come first: it creates the managers and sets them as SDK delegates, so
        // they are in place when the meeting starts and the users join.
        MeetingControlFixture::SetUp();
        startMeeting();
        me_ = sim().myUserID();
        dana_ = user(QStringLiteral("Dana"), true);
        eli_ = user(QStringLiteral("Eli"), false);
        // Joining sets off work that writes lines of its own. Without this the first row of a
        // table would find them in its exact comparisons.
        quiet();
    }
    // Runs the rows in order on one meeting without resetting between them, so a row may build on
    // the state left by the one before: toggleHand lowers the hand that raiseHand raised.
    // Inserting, removing or moving a row can change what later rows should expect.
    void runTable(const std::vector<Row>& table)
    {
        for (const auto& row : table) {
            // Must precede the command, as the answer is meant for the next such call. The count
            // of 1 lets a repeat through: after one TooFrequentCall the queue's second try
            // succeeds and a single success line remains.
            if (row.inject)
                sim().injectResult(row.inject->first, 1, row.inject->second);
            receive(row.address, row.args);
            // Two virtual seconds in steps of 100 ms, enough for a queued action and its repeat to
            // finish before the lines are taken.
            runLong(std::chrono::seconds(2));
            // EXPECT rather than ASSERT, so one failing row does not hide the rest. The address in
            // the message tells which row failed.
            EXPECT_EQ(takeStdout(), row.out) << row.address.toStdString();
            EXPECT_EQ(takeLog(), row.log) << row.address.toStdString();
            EXPECT_TRUE(row.after()) << row.address.toStdString();
        }
    }
    MivoSDKUserID me_ = 0, dana_ = 0, eli_ = 0;
};

// The rows form a chain. A refused videoOff must leave Dana's video on before the next one turns
// it off, and the overlong rename must keep the "Dana B" set just before. Eli's eject comes last
// and takes the meeting from three participants to two.
TEST_F(MeetingControlTest, VideoAudioHandsNameRolesAndEject)
{
    const auto d = i(dana_), e = i(eli_);
    // Looks the user up at the moment of the check, so each row reads the state after its own
    // command.
    auto dana = [this] { return simUser(dana_); };
    runTable({
        {"/mivo/mivoID/mute", {d}, {}, {"success for Muted audio"}, {}, [&] { return dana()->audioStatus == MivoSDKAudioStatus_Audio_Muted_ByHost; }},
        // Muted (3) is not an unmuted status: the toggle unmutes.
        {"/mivo/mivoID/toggleMute", {d}, {}, {"success for Un muted audio"}, {}, [&] { return dana()->audioStatus == MivoSDKAudioStatus_Audio_UnMuted_ByHost; }},
        {"/mivo/mivoID/toggleMute", {d}, {}, {"success for Muted audio"}, {}},
        // Too frequent once: the queue runs the same call again, one result line.
        {"/mivo/mivoID/mute", {e}, {{MivoSDKError_TooFrequentCall, "actionMeetingWithCmd"}}, {"success for Muted audio"}, {}},
        {"/mivo/mivoID/videoOff", {d}, {{MivoSDKError_NoPermission, "actionMeetingWithCmd"}},
         {"Failed to turn off video with error with error " + err(MivoSDKError_NoPermission)}, {}, [&] { return dana()->videoOn; }},
        {"/mivo/mivoID/videoOff", {d}, {}, {"success for Turned off video"}, {}, [&] { return !dana()->videoOn; }},
        {"/mivo/mivoID/toggleVideo", {d}, {}, {"success for Turned video on"}, {}, [&] { return dana()->videoOn; }},
        {"/mivo/me/raiseHand", {}, {}, {"success for Raise hand for user " + n(me_)}, {}, [&] { return simUser(me_)->handRaised; }},
        {"/mivo/me/toggleHand", {}, {}, {"success for Lower hand for user " + n(me_)}, {}, [&] { return !simUser(me_)->handRaised; }},
        // Nobody raises another's hand: the SDK refuses.
        {"/mivo/mivoID/raiseHand", {d}, {}, {"Failed to to raise hand for user " + n(dana_) + " with error with error " + err(MivoSDKError_NoPermission)}, {}},
        {"/mivo/mivoID/rename", {d, i(5)}, {}, {}, {"2 no string argument sent with rename command"}},
        {"/mivo/mivoID/rename", {d}, {}, {}, {"osc 1 not enough arguments for rename - message requires minimum 1 arguments, received 0"}},
        {"/mivo/mivoID/rename", {d, s("Dana B"), s("ignored")}, {}, {"success for renamed userID " + n(dana_) + " to Dana B"}, {},
         [&] { return dana()->name == QStringLiteral("Dana B"); }},
        // No name is that long: refused before the queue, the name kept.
        {"/mivo/mivoID/rename", {d, OscValue::string(QString(kLongestMeetingName + 1, QLatin1Char('D')))}, {}, {},
         {"2 name of 257 characters refused: at most 256 characters"}, [&] { return dana()->name == QStringLiteral("Dana B"); }},
        {"/mivo/mivoID/makeCoHost", {d}, {}, {"success for Made userID " + n(dana_) + " co-host"}, {}, [&] { return dana()->role == UserRole_CoHost; }},
        {"/mivo/mivoID/revokeCoHost", {d}, {}, {"success for revoked host from user " + n(dana_)}, {}, [&] { return dana()->role != UserRole_CoHost; }},
        // An ordinary meeting has no webinar roles: the SDK refuses as wrong usage.
        {"/mivo/mivoID/makePanelist", {d}, {}, {"failed to promote to panelist with error  with error " + err(MivoSDKError_WrongUsage)}, {}},
        {"/mivo/me/reclaimHost", {}, {}, {}, {"2 Cannot reclaim host"}},
        {"/mivo/mivoID/eject", {e}, {}, {"success for expelled user " + n(eli_)},
         {QStringLiteral("3 got user with id {E}%1{/E} as offline - role is 0 name is {E}(null){/E} participant was <MOSCParticipant "
                         "mivoID={E}%1{/E} name={E}Eli{/E} online=1> with username {E}Eli{/E} and mivoID {E}%1{/E}")
              .arg(eli_)},
         [&] { return sim().participants().size() == 2; }},
    });
}

// Rows with a log line but no result line cover commands that report no result through the queue.
// The second enableTranscription is refused as wrong usage because the first left transcription
// running, and disableTranscription then ends it.
TEST_F(MeetingControlTest, MeetingWindowAndMeetingWideCommands)
{
    // Dana needs live audio, so that the all/mute row has something to mute and can check for the
    // MutedAll_ByHost status.
    sim().setAudioUnmuted(dana_, true);
    runLong();
    // Discards what the audio change logged, since the first row compares the complete log.
    takeLog();
    runTable({
        {"/mivo/me/setSpeakerView", {}, {}, {}, {"3 switching to active speaker view"}, [&] { return !sim().isVideoWallView(); }},
        {"/mivo/mivoID/setGalleryView", {i(dana_)}, {}, {}, {"3 switching to gallery view"}, [&] { return sim().isVideoWallView(); }},
        {"/mivo/me/hideNonVideoParticipants", {}, {}, {"success for Hid non video participants"}, {"3 hiding non video participants"}},
        {"/mivo/me/showUserNames", {}, {}, {"success for Showing usernames on video"}, {"3 showing usernames"}},
        {"/mivo/me/galleryPageNext", {}, {}, {}, {"3 selecting next page in gallery view"}},
        {"/mivo/me/hideSelfView", {}, {}, {}, {"3 Hiding self view"}},
        {"/mivo/me/stopIncomingAudio", {}, {{MivoSDKError_NoPermission, "stopIncomingAudio"}}, {},
         {"3 Stopping all incoming audio", "1 Error 6 stopping incoming audio"}},
        {"/mivo/me/startIncomingVideo", {}, {}, {}, {"3 Starting all incoming video"}},
        {"/mivo/all/mute", {}, {}, {"success for Muted all"}, {"3 muting all users"},
         [&] { return simUser(dana_)->audioStatus == MivoSDKAudioStatus_Audio_MutedAll_ByHost; }},
        {"/mivo/all/unMute", {}, {}, {"success for unmuted all"}, {"3 unmuting all users"}},
        {"/mivo/disableUsersUnmute", {}, {}, {"success for changed whether users can/can't unmute"}, {"3 Disabled users can unMute"}},
        {"/mivo/lowerAllHands", {}, {}, {"success for lowered all hands"}, {"3 lowering all hands"}},
        {"/mivo/enableTranscription", {}, {}, {"success for Enabled Transcription"}, {},
         [&] { return mivosdk::sim::simCloseCaption(sim())->transcribing(); }},
        {"/mivo/enableTranscription", {}, {}, {"Failed to enable Transcription with error " + err(MivoSDKError_WrongUsage)}, {}},
        {"/mivo/disableTranscription", {}, {}, {"success for Disabled Transcription"}, {}},
        // No attendees outside a webinar: a verbose line only.
        {"/mivo/ejectAttendees", {}, {}, {}, {}},
    });
}

TEST_F(MeetingControlTest, WebinarRolesTalkAndEjectingAttendees)
{
    // Without webinar mode makePanelist is refused as wrong usage, as the ordinary meeting's table
    // shows.
    mivosdk::sim::simWebinar(sim())->setWebinar(true);
    const auto d = i(dana_);
    // Reads the registry's record rather than the simulated user, so the role rows also prove that
    // the change reached the application's own state.
    auto record = [this] { return registry().participantWithMivoID(dana_, false); };
    // Order matters here too: a second makePanelist fails because Dana already is one,
    // makeAttendee must come before allowToSpeak, and the second disallowToSpeak fails because the
    // permission is already gone. Dana ends as an attendee, which makes her one of the two ejected
    // below.
    runTable({
        {"/mivo/mivoID/makePanelist", {d}, {}, {"success for made userID " + n(dana_) + " panelist"}, {},
         [&] { return simUser(dana_)->role == UserRole_Panelist && record()->role.get() == int(UserRole_Panelist); }},
        {"/mivo/mivoID/makePanelist", {d}, {}, {"failed to promote to panelist with error  with error " + err(MivoSDKError_InvalidParameter)}, {}},
        {"/mivo/mivoID/makeAttendee", {d}, {}, {"success for made userID " + n(dana_) + " attendee"}, {},
         [&] { return record()->role.get() == int(UserRole_Attendee); }},
        {"/mivo/mivoID/allowToSpeak", {d}, {}, {"success for Allowed User " + n(dana_) + " to talk "}, {},
         [&] { return mivosdk::sim::simWebinar(sim())->mayTalk(dana_); }},
        {"/mivo/mivoID/disallowToSpeak", {d}, {}, {"success for Disallowed User " + n(dana_) + " to talk "}, {}},
        {"/mivo/mivoID/disallowToSpeak", {d}, {}, {"Failed to disallow user " + n(dana_) + " to talk with error " + err(MivoSDKError_WrongUsage)}, {}},
    });
    // Two attendees: one slow eject each, at least 0.5 s apart, in the list's order.
    std::vector<TimePoint> at;
    // Notes the virtual time at which each eject reports success; the lines alone would not show
    // the pacing.
    engine_->setStandardOutputSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("success for expelled user")))
            at.push_back(clock().now());
    });
    receive(QStringLiteral("/mivo/ejectAttendees"));
    runLong();
    // ASSERT, because the next check indexes both entries.
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(std::chrono::duration<double>(at[1] - at[0]).count(), 0.5);
    EXPECT_EQ(sim().participants().size(), 1u) << "only the local user is left";
}

TEST_F(MeetingControlTest, HostChecksFollowTheLocalUsersRole)
{
    // The local user loses the host role while Dana keeps hers, so the refusals below depend on
    // the sender's role alone.
    sim().setRole(me_, UserRole_Attendee);
    runLong();
    // Clears the lines caused by the role change, leaving those of the four commands.
    quiet();
    receive(QStringLiteral("/mivo/mivoID/mute"), {i(dana_)});
    receive(QStringLiteral("/mivo/all/mute"));
    receive(QStringLiteral("/mivo/mivoID/makeCoHost"), {i(dana_)});
    receive(QStringLiteral("/mivo/galIndex/spot"), {i(1)});
    runLong();
    // No result line at all: the commands were turned down before any action ran in the queue.
    EXPECT_EQ(takeStdout(), QStringList{});
    // Taken once and kept, because taking the log empties it and several checks read it. Two rules
    // appear: mute and makeCoHost need the host role for acting on others, spot and all/mute need
    // it always.
    const QStringList log = takeLog();
    EXPECT_TRUE(log.contains("osc 1 User message mute requires host privilige Host to act on other users")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("osc 1 User message makeCoHost requires host privilige Host to act on other users")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("osc 1 User message spot requires host privilige Host always")) << log.join('\n').toStdString();
    // Matches the start of the line, leaving the remainder unchecked.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith("osc 1 Message all/mute requires host privileges Host always"); }))
        << log.join('\n').toStdString();
    // Acting on oneself needs no host role.
    receive(QStringLiteral("/mivo/me/mute"));
    runLong();
    EXPECT_EQ(takeStdout(), QStringList{"success for Muted audio"});
}

TEST_F(MeetingControlTest, TargetZeroIsTheLocalUserAndWithoutOneNothingIsSent)
{
    // Calls the handler directly, past the OSC engine and its role checks, to test the handler's
    // own treatment of target 0.
    control_->onOSCMute(0);
    runLong();
    EXPECT_EQ(takeStdout(), QStringList{"success for Muted audio"});
    // Plain Muted, not the Muted_ByHost that Dana gets in the table above: the local user muted
    // themselves.
    EXPECT_EQ(simUser(me_)->audioStatus, MivoSDKAudioStatus_Audio_Muted);

    // Outside a meeting there is no local user: a line, and no call with id -1.
    sim().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    runLong();
    takeLog();
    // The list works because the handlers share one signature. Their order here is the order of
    // the expected log lines below.
    for (auto handler : {&MOSCMeetingStatusMgr::onOSCMute, &MOSCMeetingStatusMgr::onOSCPin, &MOSCMeetingStatusMgr::onOSCAddSpotlight,
                         &MOSCMeetingStatusMgr::onOSCMakeHost, &MOSCMeetingStatusMgr::onOSCRaiseHand})
        (control_.get()->*handler)(0);
    runLong();
    EXPECT_EQ(takeStdout(), QStringList{});
    const QStringList log = takeLog();
    EXPECT_EQ(log, (QStringList{"2 no local user to act on for mute", "2 no local user to act on for pin",
                                "2 no local user to act on for addSpot", "2 no local user to act on for makeHost",
                                "2 no local user to act on for raiseHand"}));
}

// Shows that a queued action looks for the meeting service when it runs, not when it is queued.
TEST_F(MeetingControlTest, AQueuedActionWithoutAMeetingServiceFailsAsNotInMeeting)
{
    control_->onOSCMute(dana_);
    control_->onOSCClearPin();
    control_->onOSCEnableTranscription();
    // Has to come after the three calls and before any time passes. The handlers still find a
    // meeting and queue their actions, and the queue then runs without one.
    sim().unInitSDK(); // no meeting service any more when the queue runs
    runLong();
    const QString notIn = err(MivoSDKError_NotInMeeting);
    // Each action still reports exactly one failure, in the order queued, instead of vanishing
    // silently.
    EXPECT_EQ(takeStdout(), (QStringList{"Failed to mute audio with error with error " + notIn, "Failed to clear pins with error with error " + notIn,
                                         "Failed to enable Transcription with error " + notIn}));
}

TEST_F(MeetingControlTest, RoleResultsAndTranscriptionLinesLandOnTheRecords)
{
    auto* cc = mivosdk::sim::simCloseCaption(sim());
    ASSERT_NE(cc, nullptr);
    // A speaker the registry has not seen yet gets a record.
    const MivoSDKUserID fay = user(QStringLiteral("Fay"));
    cc->transcribe(fay, QStringLiteral("hello there"));
    cc->transcribe(dana_, QStringLiteral("original words"), true);
    // Nothing is read before this: the records are checked once the pending work has been run.
    settle();
    auto fayRecord = registry().participantWithMivoID(fay, false);
    // Both pointers are asserted before use, so a missing record or transcription ends the test
    // instead of crashing it.
    ASSERT_NE(fayRecord, nullptr);
    ASSERT_NE(fayRecord->lastTranscriptionInfo.get(), nullptr);
    EXPECT_EQ(fayRecord->lastTranscriptionInfo.get()->messageContent(), QStringLiteral("hello there"));
    EXPECT_EQ(registry().participantWithMivoID(dana_, false)->lastTranscriptionInfo.get()->messageContent(), QStringLiteral("original words"));
    // A speaker the SDK does not know: no record, a line.
    cc->transcribe(987654, QStringLiteral("ghost"));
    settle();
    // The log was last emptied in SetUp, so this also shows that the two transcriptions that found
    // their speaker logged nothing.
    EXPECT_EQ(takeLog(), QStringList{"1 No user found for transcription"});

    // A role result refreshes the record and says so to the filters.
    int posted = 0;
    // Registered before the role changes, so that no notification from the steps below is missed.
    auto sub = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCParticipantFilterPropertyChangedNotification),
                                                        [&](const Notification&) { ++posted; });
    sim().setRole(dana_, UserRole_Panelist);
    // Stands in for the SDK's callback by calling the delegate method directly, after the
    // simulated role has changed, so that the new role is there to be read.
    control_->onPromoteAttendee2PanelistResultNoti(dana_);
    drainMainThread();
    EXPECT_EQ(registry().participantWithMivoID(dana_, false)->role.get(), int(UserRole_Panelist));
    // A lower bound: the test requires that the filters are told, not how many times.
    EXPECT_GE(posted, 1);
}

} // namespace
