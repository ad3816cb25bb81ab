/*
 * Drives a simulated meeting through the same MivoSDK calls a client program makes and checks both
 * the error a call returns and the callbacks that follow it. A test builds the simulation with
 * makeSim(), shapes it through sim(), goes in by enter() or joinMeeting(), and moves time on with
 * settle() and advance(). Callbacks are read from rec as text lines in order of arrival;
 * rec.clear() marks where the part under test begins. Return values are checked at once, callback
 * lines only after time has been moved on. User ids come from the simulation, so expected lines
 * are built from returned ids.
 */
#include "SimTestSupport.h"

#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/SimJwt.h"

#include "core/MainThread.h"
#include "core/TextLimits.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"
#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimFeatures.h"

#include <QJsonObject>

#include <atomic>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace mivosdk::sim;
using namespace std::chrono_literals;

namespace {

// Video is on by default because a user without it cannot be spotlighted; SpotlightAndPinLimits
// passes false for one user to get exactly that refusal. Fields not set here keep the defaults of
// SimUserSpec.
SimUserSpec person(const QString& name, bool video = true)
{
    SimUserSpec s;
    s.name = name;
    s.audioUnmuted = true;
    s.videoOn = video;
    return s;
}

// The conversion turns a braced list into the MivoSDKUserIDList that idList takes, so an expected
// line can be written as "join " + ids({me, bob}).
QString ids(std::initializer_list<MivoSDKUserID> list) { return idList(MivoSDKUserIDList(list)); }

// Adds nothing to the fixture; the derived name only gives these tests a suite of their own.
class SimMeetingTest : public SimMeetingFixture {};

// A scripted meeting with three users: status sequence, joins and an active
// speaker that follows who talks, everything on the main thread.
TEST_F(SimMeetingTest, ScriptedMeetingWithThreeUsers)
{
    SimConfig config;
    // This delay separates Carol's two turns: 9 s to 9.2 s is 200 ms and falls short of 500 ms,
    // while the speech from 11 s on is never stopped and passes it.
    config.activeSpeakerDelay = 500ms;
    makeSim(config);
    const auto alice = sim().addUser(person(QStringLiteral("Alice")));
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));

    // Speech script, relative to now: Alice 2..5 s, Bob 4..8 s, Carol 9..10 s.
    MivoSDKUserID carol = 0;
    // carol is still 0 while the script is being queued. The lambdas hold it by reference and read
    // it when they run, so this entry at 1 s has to come before the first use at 9 s.
    sim().scheduleScript(1s, [&] { carol = sim().addUser(person(QStringLiteral("Carol"))); });
    sim().scheduleScript(2s, [&] { sim().setTalking(alice, true); });
    sim().scheduleScript(4s, [&] { sim().setTalking(bob, true); });
    sim().scheduleScript(5s, [&] { sim().setTalking(alice, false); });
    sim().scheduleScript(8s, [&] { sim().setTalking(bob, false); });
    sim().scheduleScript(9s, [&] { sim().setTalking(carol, true); });
    sim().scheduleScript(9200ms, [&] { sim().setTalking(carol, false); });
    sim().scheduleScript(11s, [&] { sim().setTalking(carol, true); });

    std::atomic<int> joinResult{-1};
    std::thread caller([&] {
        // Joins may come from a background task.
        MivoSDKJoinMeetingElements e;
        e.setMeetingNumber(81234567890LL);
        e.setDisplayName(QStringLiteral("Operator"));
        joinResult = MivoSDK::sharedSDK().getMeetingService()->joinMeeting(e);
    });
    // Waiting for the thread ensures that the result is stored before it is read, and that
    // joinResult outlives the lambda that refers to it.
    caller.join();
    EXPECT_EQ(joinResult.load(), MivoSDKError_Success);

    // joinMeeting() only starts the attempt: the first status needs no more than a settle(), the
    // second comes after connectDelay has passed.
    settle();
    EXPECT_EQ(rec.with(QStringLiteral("status")), QStringList{QStringLiteral("status 1 0 0")});
    advance(sim().config().connectDelay);
    EXPECT_EQ(rec.with(QStringLiteral("status")), (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 3 0 0")}));
    const auto me = sim().myUserID();
    ASSERT_NE(me, 0u);

    // Reaches past the last script entry at 11 s plus the 500 ms a new speaker needs, so the whole
    // script has run before the checks.
    advance(15s);
    // The local user's arrival is reported as one join line naming everyone present, itself
    // included; Carol, who comes later, gets a line of her own. This relies on the connection
    // being made before the script adds her at 1 s, otherwise she would be in the first list.
    EXPECT_EQ(rec.with(QStringLiteral("join")),
              (QStringList{QStringLiteral("join ") + ids({me, alice, bob}), QStringLiteral("join ") + ids({carol})}));
    EXPECT_EQ(rec.with(QStringLiteral("speaker")),
              (QStringList{QStringLiteral("speaker %1").arg(alice), QStringLiteral("speaker %1").arg(bob),
                           QStringLiteral("speaker %1").arg(carol)}));
    // Bob takes the floor only once Alice stops; Carol's short burst (0.2 s)
    // does not make her active speaker, her later speech does.
    const auto speakerLines = rec.lines.filter(QStringLiteral("speaker"));
    // Bob is alone in the talking list from 5 s, when Alice stops. The speaker line must come
    // after that entry, which shows that talking over Alice from 4 s on did not give him the
    // floor.
    EXPECT_EQ(rec.lines.indexOf(QStringLiteral("speaker %1").arg(bob)) > rec.lines.indexOf(QStringLiteral("talking ") + ids({bob})), true);
    EXPECT_EQ(sim().activeSpeaker(), carol);
    EXPECT_EQ(rec.with(QStringLiteral("talking")).first(), QStringLiteral("talking []"));
    EXPECT_TRUE(rec.lines.contains(QStringLiteral("talking ") + ids({alice, bob})));
    // The join was called from another thread, yet no callback may have arrived anywhere but on
    // the main thread.
    EXPECT_EQ(rec.offMainThread, 0);
    EXPECT_EQ(speakerLines.size(), 3);
}

// Climbs from attendee to co-host to host within one test. The role is changed in place with
// setRole(), so each block depends on the role the block before it left behind.
TEST_F(SimMeetingTest, ActionsOnOthersNeedHostRights)
{
    makeSim();
    sim().setLocalUser(QStringLiteral("Operator"), UserRole_Attendee);
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    const auto carol = sim().addUser(person(QStringLiteral("Carol")));
    enter();

    auto& a = actions();
    const auto me = a.getMyself()->getUserID();
    EXPECT_EQ(a.getMyself()->getUserRole(), UserRole_Attendee);
    // Wrapping the calls in lambdas delays them until the loop, after the log has been cleared;
    // the text in what names the action if a check fails.
    struct Call {
        const char* what;
        std::function<MivoSDKError()> call;
    };
    const Call refused[] = {
        {"mute other", [&] { return a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, bob, false); }},
        {"video off other", [&] { return a.actionMeetingWithCmd(ActionMeetingCmd_MuteVideo, bob, false); }},
        {"mute all", [&] { return a.actionMeetingWithCmd(ActionMeetingCmd_MuteAll, 0, false); }},
        {"spotlight", [&] { return a.spotlightVideo(bob); }},
        {"make host", [&] { return a.makeHost(bob); }},
        {"co-host", [&] { return a.assignCoHost(bob); }},
        {"expel", [&] { return a.expelUser(bob); }},
        {"rename other", [&] { return a.changeUserName(bob, QStringLiteral("B")); }},
        {"lower other's hand", [&] { return a.raiseHand(false, bob); }},
        {"lower all hands", [&] { return a.lowerAllHands(false); }},
        {"end for all", [&] { return MivoSDK::sharedSDK().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_End); }},
    };
    // Cleared before the refused calls, not after them, so that the list comparison further down
    // also proves that none of them caused a callback.
    rec.clear();
    for (const auto& c : refused)
        EXPECT_EQ(c.call(), MivoSDKError_NoPermission) << c.what;
    // Own actions are allowed.
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_UnMuteAudio, 0, false), MivoSDKError_Success);
    EXPECT_EQ(a.raiseHand(true, me), MivoSDKError_Success);
    settle();
    // Being the complete log, this shows that only the two own actions had an effect. The audio
    // line carries the local user's id although the call passed 0, so 0 addresses the caller
    // there.
    EXPECT_EQ(rec.lines, (QStringList{QStringLiteral("audio %1:2:1").arg(me), QStringLiteral("hand %1 1").arg(me)}));

    // A co-host may act on attendees but not on the host or on roles.
    sim().setRole(me, UserRole_CoHost);
    // Gives the co-host one target below it and one above it: Bob, an attendee, can be muted,
    // while Carol, now host, cannot be expelled.
    sim().setRole(carol, UserRole_Host);
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, bob, false), MivoSDKError_Success);
    EXPECT_EQ(a.expelUser(carol), MivoSDKError_NoPermission);
    EXPECT_EQ(a.assignCoHost(bob), MivoSDKError_NoPermission);
    settle();
    // A mute by a co-host is also recorded as Muted_ByHost.
    EXPECT_EQ(sim().user(bob)->getAudioStatus(), MivoSDKAudioStatus_Audio_Muted_ByHost);

    // The host hands the role over: one host at a time.
    sim().setRole(me, UserRole_Host);
    // Lets the callbacks of the role changes above arrive before the log is cleared; otherwise
    // they would turn up beside the single host line expected below.
    settle();
    rec.clear();
    EXPECT_EQ(a.makeHost(bob), MivoSDKError_Success);
    settle();
    // One host line naming the new host is the only notice, although the local user loses the role
    // in the same step. A client has to work out the demotion from it or read the roles again.
    EXPECT_EQ(rec.lines, QStringList{QStringLiteral("host %1").arg(bob)});
    EXPECT_EQ(a.getMyself()->getUserRole(), UserRole_Attendee);
    EXPECT_EQ(sim().user(carol)->getUserRole(), UserRole_Attendee);
    // Only the one who started the meeting may reclaim it.
    EXPECT_FALSE(a.canReclaimHost());
    EXPECT_EQ(a.reclaimHost(), MivoSDKError_NoPermission);
}

// Traces a limit of 3 calls a second. Calls at 0, 100 and 200 ms are accepted, two at 300 ms are
// refused. At 1000 ms the first call is a second old and makes room for one, after which the calls
// of 100, 200 and 1000 ms fill the limit again.
TEST_F(SimMeetingTest, CallsBeyondTheRateAreRefusedUntilTheRateIsRespected)
{
    makeSim();
    sim().setRateLimit(3, 1s);
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    // Entering with true gives the local user host rights, which the calls on Bob below need; as
    // an attendee they would be refused for lack of permission instead.
    enter(true);
    auto& a = actions();

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.actionMeetingWithCmd(i % 2 ? ActionMeetingCmd_UnMuteAudio : ActionMeetingCmd_MuteAudio, bob, false),
                  MivoSDKError_Success)
            << i;
        advance(100ms);
    }
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, bob, false), MivoSDKError_TooFrequentCall);
    // Another kind of call is refused as well, so the limit is shared between actions and not kept
    // for each one.
    EXPECT_EQ(a.spotlightVideo(bob), MivoSDKError_TooFrequentCall);
    // Refused calls do not count: once the first call is a second old, one
    // more is accepted.
    advance(700ms);
    // Bob is already muted since the third call of the loop. A call that changes nothing still
    // succeeds and uses up its place, as the refusal right after it shows.
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, bob, false), MivoSDKError_Success);
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, bob, false), MivoSDKError_TooFrequentCall);
    // Calls at the configured pace never meet the limit.
    for (int i = 0; i < 10; ++i) {
        // At one call in 400 ms, only the calls made 400 and 800 ms ago are less than a second
        // old, so the new one is at most the third.
        advance(400ms);
        EXPECT_EQ(a.raiseHand(false, bob), MivoSDKError_Success) << i;
    }
    // Reads are not limited.
    sim().setRateLimit(1, 10s);
    // The last call of the loop was made at this same simulated moment, yet this one passes under
    // a limit of one in 10 s: setting a limit starts a new count. It also uses up the limit, so
    // the reads below run while an action would be refused.
    EXPECT_EQ(a.raiseHand(false, bob), MivoSDKError_Success);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(a.getParticipantsList().has_value());
}

// The meeting takes no text longer than a real one can be, and of what the
// local user sent it keeps only the newest: a controller's flood of chat
// messages, names or answers cannot grow it.
TEST_F(SimMeetingTest, LongTextsAreRefusedAndOnlyTheNewestSentMessagesAreKept)
{
    makeSim();
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    enter(true);
    auto& chat = sim().collaboration().chat;
    const auto message = [](const QString& text) {
        return MivoSDKChatMsgInfoBuilder().setReceiver(0).setMessageType(1).setContent(text).build();
    };
    // The limit itself is still allowed: a text of exactly this length is accepted, one character
    // more is refused.
    const QString longest(kLongestMeetingMessage, QLatin1Char('c'));
    EXPECT_EQ(chat.sendChatMsgTo(message(longest + QLatin1Char('c'))), MivoSDKError_InvalidParameter);
    EXPECT_EQ(chat.sendChatMsgTo(message(longest)), MivoSDKError_Success);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(chat.sendChatMsgTo(message(QString::number(k))), MivoSDKError_Success);
    ASSERT_EQ(chat.sent().size(), SimChat::kSentKept);
    // The numbers 0 to 299 are sent after the long text, so with N messages kept the oldest is
    // number 300 - N; were N 100, it would be "200". This needs N to be no more than 300, or the
    // long text would still be in front.
    EXPECT_EQ(chat.sent().front().content, QString::number(300 - int(SimChat::kSentKept)));
    EXPECT_EQ(chat.sent().back().content, QStringLiteral("299"));

    auto& a = actions();
    EXPECT_EQ(a.changeUserName(bob, QString(kLongestMeetingName + 1, QLatin1Char('b'))), MivoSDKError_InvalidParameter);
    // A refused name is not shortened to fit: the old one stays as it was.
    EXPECT_EQ(sim().user(bob)->getUserName(), QStringLiteral("Bob"));
    EXPECT_EQ(a.changeUserName(bob, QString(kLongestMeetingName, QLatin1Char('b'))), MivoSDKError_Success);

    auto& qa = sim().features().qa;
    const auto question = qa.ask({std::nullopt, QStringLiteral("Bob"), QStringLiteral("Why?")});
    ASSERT_TRUE(question);
    EXPECT_EQ(qa.answerQuestionPublic(*question, longest + QLatin1Char('a')), MivoSDKError_InvalidParameter);
    // Answers are bounded differently from chat messages: 256 fit on one question and the next is
    // refused, where the chat drops its oldest.
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(qa.answerQuestionPublic(*question, QString::number(k)), MivoSDKError_Success) << k;
    // Tried as a private answer after 256 public ones, which shows that both kinds count towards
    // the same limit.
    EXPECT_EQ(qa.answerQuestionPrivate(*question, QStringLiteral("one more")), MivoSDKError_InvalidParameter);

    auto* creator = MivoSDK::sharedSDK().getMeetingService()->getNewBreakoutRoomController()->getBOMeetingCreator();
    ASSERT_TRUE(creator);
    // The creator reports a refusal through an empty result and not through an error code.
    EXPECT_FALSE(creator->createBreakoutRoom(QString(kLongestMeetingName + 1, QLatin1Char('r'))));
    EXPECT_TRUE(creator->createBreakoutRoom(QString(kLongestMeetingName, QLatin1Char('r'))));
}

TEST_F(SimMeetingTest, InjectedResultsAndRefusalsOutsideAMeeting)
{
    makeSim();
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    // The action controller exists before the meeting does. Its actions answer NotInMeeting and
    // its reads give no value, so a client can tell "no list" from an empty list.
    EXPECT_EQ(service->getMeetingActionController()->spotlightVideo(bob), MivoSDKError_NotInMeeting);
    EXPECT_FALSE(service->getMeetingActionController()->getParticipantsList().has_value());
    EXPECT_EQ(service->leaveMeetingWithCmd(LeaveMeetingCmd_Leave), MivoSDKError_NotInMeeting);
    enter(true);

    // A result injected with a method name waits for that method; one without a name goes to the
    // next call, whichever it is. So the Failed queued second is spent first, by the pin, and the
    // two TooFrequentCall results are left for spotlightVideo, whose third call goes through.
    sim().injectResult(MivoSDKError_TooFrequentCall, 2, QStringLiteral("spotlightVideo"));
    sim().injectResult(MivoSDKError_Failed, 1);
    auto& a = actions();
    EXPECT_EQ(a.pinVideoToFirstView(bob), MivoSDKError_Failed); // any call
    EXPECT_EQ(a.spotlightVideo(bob), MivoSDKError_TooFrequentCall);
    EXPECT_EQ(a.spotlightVideo(bob), MivoSDKError_TooFrequentCall);
    EXPECT_EQ(a.spotlightVideo(bob), MivoSDKError_Success);
    EXPECT_EQ(a.getSpotlightedUserList(), MivoSDKUserIDList{bob});
    // No user here has the id 99; an unknown id is a parameter error even for a host.
    EXPECT_EQ(a.actionMeetingWithCmd(ActionMeetingCmd_MuteAudio, 99, false), MivoSDKError_InvalidParameter);
}

TEST_F(SimMeetingTest, JoinFailuresLeaveAndEnd)
{
    makeSim();
    sim().setMeetingInfo(QStringLiteral("81234567890"), QStringLiteral("secret"), QStringLiteral("Show"));
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    // Returns the immediate answer of joinMeeting() and lets connectDelay pass, so that the real
    // outcome is already in the log as a status when the lambda returns.
    auto join = [&](long long number, std::optional<QString> password) {
        MivoSDKJoinMeetingElements e;
        e.setMeetingNumber(number);
        e.setPassword(password);
        e.setDisplayName(QStringLiteral("Op"));
        const auto r = service->joinMeeting(e);
        advance(sim().config().connectDelay);
        return r;
    };
    // Success only means that the attempt has started. The wrong password, the wrong number and
    // the locked meeting are all accepted here and fail later, as a status.
    EXPECT_EQ(join(81234567890LL, QStringLiteral("wrong")), MivoSDKError_Success);
    EXPECT_EQ(join(81234567891LL, QStringLiteral("secret")), MivoSDKError_Success);
    // Applies to a single attempt: the same number and password get in further down.
    sim().failNextJoin(MivoSDKMeetingError_MeetingLocked);
    EXPECT_EQ(join(81234567890LL, QStringLiteral("secret")), MivoSDKError_Success);
    // Refused on the spot and without any status, which is why four calls leave only three pairs
    // of lines below.
    EXPECT_EQ(join(0, std::nullopt), MivoSDKError_InvalidParameter);
    // Each failed attempt goes from status 1 to status 6, with a different second number for each
    // cause. A failure leaves the service ready for the next join without a leave in between.
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 6 4 0"), QStringLiteral("status 1 0 0"),
                           QStringLiteral("status 6 8 0"), QStringLiteral("status 1 0 0"), QStringLiteral("status 6 12 0")}));

    rec.clear();
    EXPECT_EQ(join(81234567890LL, QStringLiteral("secret")), MivoSDKError_Success);
    EXPECT_EQ(service->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);
    EXPECT_EQ(service->getMeetingProperty(MeetingPropertyCmd_MeetingNumber), QStringLiteral("81234567890"));
    EXPECT_EQ(service->getMeetingProperty(MeetingPropertyCmd_Topic), QStringLiteral("Show"));
    // A second join while in the meeting is refused.
    EXPECT_EQ(join(81234567890LL, QStringLiteral("secret")), MivoSDKError_WrongUsage);

    EXPECT_EQ(service->leaveMeetingWithCmd(LeaveMeetingCmd_End), MivoSDKError_Success);
    advance(1s);
    // The refused second join has left no trace: one connection, then the two steps of ending.
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 3 0 0"), QStringLiteral("status 4 0 0"),
                           QStringLiteral("status 7 0 2")}));
    // Once the meeting is over the local user and the meeting's properties are gone, although the
    // simulation was given the number beforehand.
    EXPECT_EQ(actions().getMyself(), nullptr);
    EXPECT_FALSE(service->getMeetingProperty(MeetingPropertyCmd_MeetingNumber).has_value());
}

TEST_F(SimMeetingTest, DropReconnectAndScriptedEnd)
{
    makeSim();
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    enter(true);
    const auto me = sim().myUserID();
    rec.clear();
    // The first argument decides how the drop ends after the given time: true returns to status 3,
    // false gives up with status 6, as the second half of the test shows.
    sim().dropConnection(true, 2s);
    advance(1s);
    sim().addUser(person(QStringLiteral("Late")));  // arrives while we are away: no callback now
    EXPECT_EQ(rec.lines, QStringList{QStringLiteral("status 5 0 0")});
    advance(1s);
    const auto late = sim().userNamed(QStringLiteral("Late"))->getUserID();
    EXPECT_EQ(rec.with(QStringLiteral("status")), (QStringList{QStringLiteral("status 5 0 0"), QStringLiteral("status 3 0 0")}));
    // After a reconnection one join line names everyone present, including the local user and Bob,
    // who never left. A client must take it as the full list and not as new arrivals only.
    EXPECT_EQ(rec.with(QStringLiteral("join")), QStringList{QStringLiteral("join ") + ids({me, bob, late})});

    rec.clear();
    sim().dropConnection(false, 1s);
    advance(1s);
    EXPECT_EQ(rec.with(QStringLiteral("status")), (QStringList{QStringLiteral("status 5 0 0"), QStringLiteral("status 6 2 0")}));

    enter(true);
    rec.clear();
    // The third number of status 7 follows the reason: 1 here for KickByHost, 2 in
    // JoinFailuresLeaveAndEnd where the local user ends the meeting. Status 4, which comes first
    // when the local user ends it, is missing here.
    sim().endMeeting(EndMeetingReason_KickByHost);
    settle();
    EXPECT_EQ(rec.lines, QStringList{QStringLiteral("status 7 0 1")});
}

// A participant's own dropped connection: no leave event, only the old id's
// info changing to nobody; then the same person under a new SDK id.
TEST_F(SimMeetingTest, AParticipantsOwnDropBringsItBackUnderANewId)
{
    makeSim();
    enter(true);
    const auto me = sim().myUserID();
    SimUserSpec spec = person(QStringLiteral("Rae"), false);
    // The SDK id does not survive the drop, so this is what the test finds the returning user by.
    spec.persistentId = QStringLiteral("P-RAE");
    const auto rae = sim().addUser(spec);
    // Together with the video being off, this gives the user a state that differs from what
    // person() sets by default, so the checks at the end can tell a restored state from a fresh
    // one.
    sim().setHandRaised(rae, true);
    settle();
    rec.clear();

    ASSERT_TRUE(sim().dropUserConnection(rae, 3s));
    EXPECT_FALSE(sim().dropUserConnection(me)) << "the local user's drop is dropConnection";
    settle();
    // The whole log: there is no "left" line, so a client that waits for one would keep a user
    // whose id no longer leads to anybody. Only the names and order lines hint at the change.
    EXPECT_EQ(rec.lines, (QStringList{QStringLiteral("names ") + ids({rae}), QStringLiteral("order ") + ids({me})}));
    EXPECT_EQ(actions().getUserByUserID(rae), nullptr);
    EXPECT_EQ(actions().getParticipantsList(), MivoSDKUserIDList{me});

    rec.clear();
    advance(3s);
    const auto back = sim().userWithPersistentId(QStringLiteral("P-RAE"));
    ASSERT_TRUE(back);
    ASSERT_NE(back->userID, rae);
    // No hand or video line follows the join, though the hand is still up and the video still off.
    // A client has to read that state from the user's info when the join arrives.
    EXPECT_EQ(rec.lines, (QStringList{QStringLiteral("join ") + ids({back->userID}),
                                      QStringLiteral("order ") + ids({me, back->userID})}));
    EXPECT_EQ(back->name, QStringLiteral("Rae"));
    EXPECT_FALSE(back->videoOn);
    EXPECT_TRUE(back->handRaised);
    EXPECT_EQ(actions().getUserByUserID(rae), nullptr);
}

// After the local user's reconnection the others may carry new SDK ids; the
// layouts follow them.
TEST_F(SimMeetingTest, AReconnectionCanRenewEveryOtherId)
{
    makeSim();
    const auto bob = sim().addUser(person(QStringLiteral("Bob")));
    enter(true);
    const auto me = sim().myUserID();
    // Puts Bob's old id into a layout before the drop, so that the test can see whether the layout
    // is carried over to the new one.
    ASSERT_EQ(actions().spotlightVideo(bob), MivoSDKError_Success);
    settle();
    const auto bobInfo = actions().getUserByUserID(bob);
    rec.clear();

    // Has to be set before the reconnection takes place, since that is when the ids are exchanged.
    sim().setReconnectRenewsUserIDs(true);
    sim().dropConnection(true, 2s);
    advance(2s);
    // Looked up by name, as the old id is no longer known to the meeting.
    const auto newBob = sim().userNamed(QStringLiteral("Bob"))->getUserID();
    EXPECT_NE(newBob, bob);
    EXPECT_EQ(sim().myUserID(), me);
    EXPECT_EQ(rec.with(QStringLiteral("join")), QStringList{QStringLiteral("join ") + ids({me, newBob})});
    // Nobody called spotlightVideo() again: the list is reported anew by the reconnection, with
    // the new id in place of the old.
    EXPECT_EQ(rec.with(QStringLiteral("spotlight")), QStringList{QStringLiteral("spotlight ") + ids({newBob})});
    EXPECT_EQ(actions().getUserByUserID(bob), nullptr);
    EXPECT_EQ(bobInfo->getUserID(), bob) << "an info object already handed out keeps its id";
}

// Makes nine changes without settling in between, so the twelve lines also fix the order of
// delivery. Joining, leaving and losing the co-host role give two lines each, the other six
// changes one each. The line for a new name carries only the id; the name itself has to be read
// from the user's info.
TEST_F(SimMeetingTest, UserEventsReachTheDelegate)
{
    makeSim();
    enter(true);
    const auto me = sim().myUserID();
    rec.clear();
    SimUserSpec spec = person(QStringLiteral("Dana"));
    spec.persistentId = QStringLiteral("P-DANA");
    const auto dana = sim().addUser(spec);
    sim().renameUser(dana, QStringLiteral("Dana S."));
    sim().setHandRaised(dana, true);
    sim().setVideoOn(dana, false);
    sim().setAudioUnmuted(dana, false);
    sim().setRole(dana, UserRole_CoHost);
    sim().setRole(dana, UserRole_Attendee);
    sim().hostAsksUnmute();
    sim().removeUser(dana);
    settle();
    EXPECT_EQ(rec.lines, (QStringList{
                             QStringLiteral("join ") + ids({dana}),
                             QStringLiteral("order ") + ids({me, dana}),
                             QStringLiteral("names ") + ids({dana}),
                             QStringLiteral("hand %1 1").arg(dana),
                             QStringLiteral("video %1 0").arg(dana),
                             QStringLiteral("audio %1:1:1").arg(dana),
                             QStringLiteral("cohost %1 1").arg(dana),
                             QStringLiteral("cohost %1 0").arg(dana),
                             QStringLiteral("role %1 3").arg(dana),
                             QStringLiteral("askunmute"),
                             QStringLiteral("left ") + ids({dana}),
                             QStringLiteral("order ") + ids({me}),
                         }));
    // Coming back: same persistent id, new SDK id.
    const auto again = sim().addUser(spec);
    // An id is not used again for the same person, so anything kept for longer has to be tied to
    // the persistent id.
    EXPECT_NE(again, dana);
    EXPECT_EQ(actions().getUserByUserID(again)->getPersistentId(), QStringLiteral("P-DANA"));
    EXPECT_EQ(actions().getUserByUserID(dana), nullptr);
    // Id 0 stands for the local user in lookups too.
    EXPECT_EQ(actions().getUserByUserID(0), actions().getMyself());
    EXPECT_TRUE(actions().getMyself()->isMySelf());
    EXPECT_FALSE(actions().getUserByUserID(again)->isMySelf());

    // The one who started the meeting can take the host role back.
    EXPECT_FALSE(actions().canReclaimHost());
    // Role changes show in the getters at once: the checks up to the end of the test run without a
    // settle(), whereas the callbacks would need one.
    EXPECT_EQ(actions().makeHost(again), MivoSDKError_Success);
    EXPECT_TRUE(actions().canReclaimHost());
    EXPECT_EQ(actions().reclaimHost(), MivoSDKError_Success);
    EXPECT_TRUE(actions().getMyself()->isHost());
    EXPECT_EQ(sim().user(again)->getUserRole(), UserRole_Attendee);
}

// Covers a user who is announced before the name is known. Until it arrives the name has no value
// at all, and a names line says when to read it again, here 300 ms later.
TEST_F(SimMeetingTest, NameArrivesAfterTheJoin)
{
    makeSim();
    enter(true);
    rec.clear();
    SimUserSpec spec = person(QStringLiteral("Late Name"));
    spec.nameArrivesAfter = 300ms;
    const auto id = sim().addUser(spec);
    settle();
    EXPECT_EQ(rec.lines.first(), QStringLiteral("join ") + ids({id}));
    EXPECT_FALSE(actions().getUserByUserID(id)->getUserName().has_value());
    rec.clear();
    advance(300ms);
    EXPECT_EQ(rec.lines, QStringList{QStringLiteral("names ") + ids({id})});
    EXPECT_EQ(actions().getUserByUserID(id)->getUserName(), QStringLiteral("Late Name"));
}

TEST_F(SimMeetingTest, SpotlightAndPinLimits)
{
    makeSim();
    // 0 switches the limit off rather than forbidding calls; otherwise the quick series of actions
    // below would be refused.
    sim().setRateLimit(0, 1s);
    std::vector<MivoSDKUserID> users;
    // Eleven users: numbers 0 to 9 have video, number 10 has none.
    for (int i = 0; i < 11; ++i)
        users.push_back(sim().addUser(person(QStringLiteral("User %1").arg(i), i != 10)));
    enter(true);
    auto& a = actions();
    rec.clear();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a.spotlightVideo(users[i]), MivoSDKError_Success) << i;
    // The return value only says that the question could be answered; the verdict is written to
    // sr. Both have to be checked, as a "no" still comes with Success.
    MivoSDKSpotlightResult sr{};
    EXPECT_EQ(a.canSpotlight(users[9], &sr), MivoSDKError_Success);
    EXPECT_EQ(sr, MivoSDKSpotlightResult_Fail_ToMuchSpotlightedUsers);
    EXPECT_EQ(a.spotlightVideo(users[9]), MivoSDKError_WrongUsage);
    EXPECT_EQ(a.canSpotlight(users[10], &sr), MivoSDKError_Success);
    // The list of nine is also full at this point, so a missing video is reported ahead of a full
    // list.
    EXPECT_EQ(sr, MivoSDKSpotlightResult_Fail_UserWithoutVideo);
    EXPECT_EQ(a.canSpotlight(users[0], &sr), MivoSDKError_Success);
    // A user who is already in the full list passes, as no further place is needed.
    EXPECT_EQ(sr, MivoSDKSpotlightResult_Success);
    settle();
    EXPECT_EQ(rec.with(QStringLiteral("spotlight")).size(), 9);
    // Each of the nine calls reports the whole list, not the added user, so the last line holds
    // users 0 to 8.
    EXPECT_EQ(rec.lines.last(), QStringLiteral("spotlight ") + idList(MivoSDKUserIDList(users.begin(), users.begin() + 9)));

    // A spotlit user who leaves drops out of the list; clearing it gives none.
    rec.clear();
    sim().removeUser(users[0]);
    EXPECT_EQ(a.unSpotlightAllVideos(), MivoSDKError_Success);
    settle();
    // Two separate lines even though no time passed between the two changes: first users 1 to 8,
    // then none.
    EXPECT_EQ(rec.with(QStringLiteral("spotlight")),
              (QStringList{QStringLiteral("spotlight ") + idList(MivoSDKUserIDList(users.begin() + 1, users.begin() + 9)),
                           QStringLiteral("spotlight none")}));

    // Starts at 1 because user 0 has left. Users 1 to 9 fill the nine places of the first view.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(a.pinVideoToFirstView(users[i]), MivoSDKError_Success) << i;
    MivoSDKPinResult pr{};
    EXPECT_EQ(a.canPinToFirstView(users[10], &pr), MivoSDKError_Success);
    EXPECT_EQ(pr, MivoSDKPinResult_Fail_ToMuchPinnedUsers);
    EXPECT_EQ(a.pinVideoToFirstView(users[10]), MivoSDKError_WrongUsage);
    // The second view is counted apart from the full first one. It has a single place, and a new
    // pin replaces the old one instead of being refused, so user 1 is no longer pinned there and
    // cannot be unpinned.
    EXPECT_EQ(a.pinVideoToSecondView(users[1]), MivoSDKError_Success);
    EXPECT_EQ(a.pinVideoToSecondView(users[2]), MivoSDKError_Success);
    EXPECT_EQ(a.getPinnedUserListFromSecondView(), MivoSDKUserIDList{users[2]});
    EXPECT_EQ(a.unPinVideoFromSecondView(users[1]), MivoSDKError_WrongUsage);

    // From here on the question still returns Success with the reason in pr, while the action
    // itself fails with UnSupportedFeature.
    sim().setSecondViewSupported(false);
    EXPECT_EQ(a.canPinToSecondView(users[3], &pr), MivoSDKError_Success);
    EXPECT_EQ(pr, MivoSDKPinResult_Fail_VideoModeDoNotSupport);
    EXPECT_EQ(a.pinVideoToSecondView(users[3]), MivoSDKError_UnSupportedFeature);
}

TEST_F(SimMeetingTest, GalleryOrderAndWaitingRoom)
{
    makeSim();
    const auto a1 = sim().addUser(person(QStringLiteral("A")));
    const auto b1 = sim().addUser(person(QStringLiteral("B")));
    SimUserSpec waiting = person(QStringLiteral("W"));
    waiting.inWaitingRoom = true;
    const auto w = sim().addUser(waiting);
    enter(true);
    const auto me = sim().myUserID();
    auto& a = actions();
    // The local user comes first and the others follow in the order they were added; the waiting
    // user is in neither list.
    EXPECT_EQ(a.getLocalVideoOrderList(), (MivoSDKUserIDList{me, a1, b1}));
    EXPECT_EQ(a.getParticipantsList(), (MivoSDKUserIDList{me, a1, b1}));
    auto* room = MivoSDK::sharedSDK().getMeetingService()->getWaitingRoomController();
    EXPECT_EQ(room->getWaitRoomUserList(), MivoSDKUserIDList{w});
    EXPECT_EQ(room->getWaitingRoomUserInfo(w)->getUserName(), QStringLiteral("W"));
    // The meeting knows a waiting user; its info says it waits. It is no participant yet.
    ASSERT_NE(a.getUserByUserID(w), nullptr);
    EXPECT_TRUE(a.getUserByUserID(w)->isInWaitingRoom());
    EXPECT_TRUE(rec.lines.contains(QStringLiteral("wrjoin %1").arg(w)));

    rec.clear();
    // The local user is left out of the new order on purpose: whoever is not named is placed after
    // those who are, which gives b1, a1, me.
    sim().setVideoOrder({b1, a1});
    EXPECT_EQ(room->admitToMeeting(w), MivoSDKError_Success);
    settle();
    EXPECT_EQ(a.getLocalVideoOrderList(), (MivoSDKUserIDList{b1, a1, me, w}));
    // Setting the order gives a hostorder line and an order line. Admission reports leaving the
    // waiting room before the join, and the user keeps the same id through it, unlike after a
    // dropped connection.
    EXPECT_EQ(rec.lines, (QStringList{QStringLiteral("hostorder ") + ids({b1, a1, me}), QStringLiteral("order ") + ids({b1, a1, me}),
                                      QStringLiteral("wrleft %1").arg(w), QStringLiteral("join ") + ids({w}),
                                      QStringLiteral("order ") + ids({b1, a1, me, w})}));
    rec.clear();
    EXPECT_EQ(room->putIntoWaitingRoom(a1), MivoSDKError_Success);
    settle();
    // Being sent to the waiting room looks like leaving the meeting first, so a client that only
    // watches "left" would take the user for gone.
    EXPECT_EQ(rec.lines, (QStringList{QStringLiteral("left ") + ids({a1}), QStringLiteral("wrjoin %1").arg(a1),
                                      QStringLiteral("order ") + ids({b1, me, w})}));
}

// The token is checked on the simulation's worker, the answer arrives on the
// main thread; a valid token authorises and makes the meeting service
// available, a bad or expired one does not.
class AuthRecorder : public MivoSDKAuthDelegate {
public:
    void onMivoSDKAuthReturn(MivoSDKAuthError r) override
    {
        // Has to be read before the hop below; inside the lambda the answer would be true whatever
        // thread the callback came on.
        const bool main = isMainThread();
        // Move the work to the main thread, as the program does.
        runOnMainThread([this, r, main] { results.push_back({r, main}); });
    }
    void onMivoAuthIdentityExpired() override
    {
        runOnMainThread([this] { ++expired; });
    }
    // Pairs the answer with whether it arrived on the main thread. This list and expired are
    // changed only in lambdas run on the main thread, so they need no lock.
    std::vector<std::pair<MivoSDKAuthError, bool>> results;
    int expired = 0;
};

TEST_F(SimMeetingTest, AuthorisationWithJwt)
{
    SimConfig config;
    config.authOnWorkerThread = true;
    // The second argument leaves the SDK without authorisation, which is why the meeting service
    // is still missing in the next check.
    makeSim(config, true);
    AuthRecorder auth;
    EXPECT_EQ(MivoSDK::sharedSDK().getMeetingService(), nullptr);
    auto* service = MivoSDK::sharedSDK().getAuthService();
    service->setDelegate(&auth);

    const qint64 now = Clock::shared().currentDateTime().toSecsSinceEpoch();
    // The secret is a parameter so that a well-formed token can be signed with the wrong one. exp
    // is in seconds since the epoch, as JWT defines it.
    auto tokenFor = [&](qint64 exp, const QString& secret) {
        return signJwt(QJsonObject{{QStringLiteral("exp"), double(exp)}}, secret);
    };
    // The valid token stands last, so each refusal is checked while nothing has been authorised
    // yet and the meeting service is there after the loop.
    const std::pair<QString, MivoSDKAuthError> cases[] = {
        {tokenFor(now + 600, QStringLiteral("wrong secret")), MivoSDKAuthError_JwtTokenWrong},
        {tokenFor(now - 1, config.jwtSecret), MivoSDKAuthError_JwtTokenExpired},
        {QString(), MivoSDKAuthError_KeyOrSecretEmpty},
        {tokenFor(now + 600, config.jwtSecret), MivoSDKAuthError_Success},
    };
    for (const auto& [token, expected] : cases) {
        MivoSDKAuthContext ctx;
        ctx.setJwtToken(token);
        // sdkAuth() returns Success for the tokens that will be turned down too; the verdict comes
        // only through the delegate.
        EXPECT_EQ(service->sdkAuth(ctx), MivoSDKError_Success);
        advance(config.authDelay);
        const auto count = auth.results.size() + 1;
        ASSERT_TRUE(waitUntil([&] { return auth.results.size() == count; }));
        EXPECT_EQ(auth.results.back().first, expected);
        EXPECT_TRUE(auth.results.back().second) << "answer expected on the main thread";
        EXPECT_EQ(service->isAuthorized(), expected == MivoSDKAuthError_Success);
    }
    EXPECT_NE(MivoSDK::sharedSDK().getMeetingService(), nullptr);

    sim().expireIdentity();
    ASSERT_TRUE(waitUntil([&] { return auth.expired == 1; }));
    // An expired identity withdraws the authorisation as well as calling the delegate.
    EXPECT_FALSE(service->isAuthorized());
    // The recorder is a local variable and is destroyed when this function ends, so the service
    // must not keep a pointer to it.
    service->setDelegate(nullptr);
}

TEST_F(SimMeetingTest, OperatorActionWaitsForAuthorisationAndUsesTheHandler)
{
    SimConfig config;
    // With the answer not coming from a worker thread, advance() alone is enough and no
    // waitUntil() is needed.
    config.authOnWorkerThread = false;
    makeSim(config, true);
    std::vector<OperatorAction> seen;
    sim().setOperatorHandler([&](const OperatorAction& a) { seen.push_back(a); });
    sim().performOperatorAction({OperatorAction::Kind::Start, QString(), QString(), QStringLiteral("Op")});
    // The action is held back, not lost: nothing reaches the handler in three seconds, and then it
    // arrives exactly once after the authorisation.
    advance(3s);
    EXPECT_TRUE(seen.empty());
    MivoSDKAuthContext ctx;
    // A token without an exp claim is accepted, since the waiting action is released by it.
    ctx.setJwtToken(signJwt(QJsonObject{}, config.jwtSecret));
    MivoSDK::sharedSDK().getAuthService()->sdkAuth(ctx);
    advance(1s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, OperatorAction::Kind::Start);

    // Without a handler the simulation enters through its own service.
    sim().setOperatorHandler(nullptr);
    sim().performOperatorAction({OperatorAction::Kind::Start, QString(), QString(), QStringLiteral("Op")});
    advance(2s);
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_InMeeting);
    EXPECT_TRUE(actions().getMyself()->isHost());
}

// Until a client is installed the shared SDK cannot be initialised, and
// every caller finds its services missing.
TEST_F(SimMeetingTest, WithoutAnInstalledClientTheSharedSDKStaysUninitialised)
{
    // Takes out the client that is installed, which also leaves SimMeeting::current() without a
    // simulation.
    MivoSDK::setSharedSDK(nullptr);
    EXPECT_EQ(SimMeeting::current(), nullptr);
    QString error;
    // A failed installation gives its reason through error and leaves the shared SDK as it was,
    // uninitialised.
    EXPECT_FALSE(installScenario(QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(MivoSDK::sharedSDK().initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    EXPECT_FALSE(MivoSDK::sharedSDK().isInitialized());
    EXPECT_EQ(MivoSDK::sharedSDK().getAuthService(), nullptr);
    EXPECT_EQ(MivoSDK::sharedSDK().getMeetingService(), nullptr);
    EXPECT_EQ(MivoSDK::sharedSDK().getSettingService(), nullptr);
    EXPECT_EQ(MivoSDK::sharedSDK().unInitSDK(), MivoSDKError_Uninitialize);

    makeSim();
    EXPECT_EQ(SimMeeting::current(), &sim());
}

} // namespace

namespace {

class SimWaitingTest : public SimMeetingFixture {
protected:
    // Unlike enter(), it does not expect to end up in the meeting: it stops wherever the
    // simulation holds the local user. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void join()
    {
        MivoSDKJoinMeetingElements e;
        e.setMeetingNumber(81234567890LL);
        ASSERT_EQ(MivoSDK::sharedSDK().getMeetingService()->joinMeeting(e), MivoSDKError_Success);
        advance(sim().config().connectDelay);
    }
};

// Puts two barriers in the way, a missing host and the waiting room, and passes them in that
// order: status 1, 2, 10 and 3. The local user is an attendee throughout, so it can neither start
// the meeting itself nor end it for the others.
TEST_F(SimWaitingTest, WaitingForTheHostAndInTheWaitingRoom)
{
    makeSim();
    sim().setLocalUser(QStringLiteral("Op"), UserRole_Attendee);
    sim().setJoinBeforeHost(false);
    sim().setLocalWaitingRoom(true);
    join();
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_WaitingForHost);
    EXPECT_EQ(actions().getMyself(), nullptr);
    SimUserSpec host;
    host.name = QStringLiteral("Host");
    host.role = UserRole_Host;
    // The arrival of a host is enough to end the first wait; the local user makes no further call
    // and moves on to the waiting room.
    sim().addUser(host);
    settle();
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_InWaitingRoom);
    EXPECT_TRUE(sim().admitLocalUser());
    advance(1s);
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 2 0 0"), QStringLiteral("status 10 0 0"),
                           QStringLiteral("status 3 0 0")}));
    EXPECT_EQ(actions().getMyself()->getUserRole(), UserRole_Attendee);

    // Leaving from the waiting room ends the attempt.
    MivoSDK::sharedSDK().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    // This first leave is made from inside the meeting and only clears the way; the leave from the
    // waiting room follows the next join().
    advance(1s);
    rec.clear();
    join();
    // The host is still there from before, so status 2 is skipped this time.
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_InWaitingRoom);
    // The refused End changes nothing: the user is still in the waiting room and the Leave after
    // it succeeds.
    EXPECT_EQ(MivoSDK::sharedSDK().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_End), MivoSDKError_NoPermission);
    EXPECT_EQ(MivoSDK::sharedSDK().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave), MivoSDKError_Success);
    advance(1s);
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 10 0 0"), QStringLiteral("status 4 0 0"),
                           QStringLiteral("status 7 0 0")}));
    // Admission works only while the local user is waiting; after the leave there is nobody to
    // admit.
    EXPECT_FALSE(sim().admitLocalUser());
}

} // namespace
