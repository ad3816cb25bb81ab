// Sessions and channels following the output list and each output's
// participant, on the program's clock: activation, deferral, the debounces,
// the sixteen-channel limit and the room a confirmed destruction frees.

#include "TalkbackHarness.h"

#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Adds nothing to the shared fixture; it only gives these tests a group of their own. A test
// begins outside a meeting, so those that need channels first call enterMeeting and setOutputs,
// and drop the setup's log or calls before the step they look at.
class TalkbackLifecycle : public TalkbackFixture {};

TEST_F(TalkbackLifecycle, ActivationAsksOnceForEveryOutputAndBindsTheChannelsInOrder)
{
    enterMeeting();
    setOutputs(3);
    const auto ann = join(QStringLiteral("Ann"));
    const auto bob = join(QStringLiteral("Bob"), false);
    // The three outputs cover three cases: somebody who can take talkback on the first, nobody on
    // the second, and on the third Bob, who joined with false and so must get a channel but no
    // invitation.
    show(0, ann);
    show(2, bob);
    run();
    takeLog();
    // No run() follows before the first checks, so they see what the switch does at once: one
    // request is out, three channels are in the list, and no id has come back.
    model_->isTalkbackEnabled = true;
    // One request for three channels; the channels carry their outputs'
    // participants before any id arrives, and nobody is invited yet.
    EXPECT_THAT(takeCalls(), ElementsAre("createChannel 3"));
    ASSERT_EQ(model_->channels.get().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model_->channels.get()[std::size_t(i)]->stream, output(i));
    EXPECT_EQ(channelOf(0)->participant(), ann);
    EXPECT_EQ(channelOf(1)->participant(), nullptr);
    // A channel waits among the pending ones from the request until its id arrives. Three wait
    // here, and none may be left once run() has delivered the ids.
    EXPECT_EQ(model_->sdkChannels().pendingChannels().size(), 3u);

    run();
    // The ids come in request order; Ann is invited, Bob's client cannot take talkback.
    const QStringList ids = sdk().channelIDs();
    ASSERT_EQ(ids.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(channelOf(i)->sdkChannelID.get(), ids[i]);
    const QStringList calls = takeCalls();
    EXPECT_TRUE(calls.contains(QStringLiteral("inviteUsersToChannel %1 %2").arg(ids[0]).arg(ann->mivoID.get())));
    EXPECT_EQ(calls.filter(QStringLiteral("inviteUsersToChannel")).size(), 1);
    // The background volume is set once per channel, whether or not anybody is on its output:
    // three volume calls stand against a single invitation.
    EXPECT_EQ(calls.filter(QStringLiteral("setChannelBackgroundVolume")).size(), 3) << calls.join('\n').toStdString();
    EXPECT_EQ(channelOf(0)->memberStatus.get().at(ann->mivoID.get()), ChannelMemberStatus::joined);
    EXPECT_EQ(sdk().members(ids[0]).at(MivoSDKUserID(ann->mivoID.get())), true);
    EXPECT_TRUE(model_->sdkChannels().pendingChannels().empty());
    const QStringList log = takeTalkbackLog();
    EXPECT_TRUE(log.contains(QStringLiteral("3 Talkback: activated")));
    EXPECT_TRUE(log.contains(QStringLiteral("3 Talkback: successfully created 3 channel(s) for stream")));
    EXPECT_TRUE(log.contains(QStringLiteral("3 Talkback: channel created successfully — 'Out 2' (sdkID: %1)").arg(ids[1])));
}

TEST_F(TalkbackLifecycle, WithoutTheControllerActivationWaitsAndSaysWhy)
{
    struct Row {
        const char* situation;
        bool inMeeting;
        UserRole role;
        QString line;
    };
    // The rows run in this order on one fixture, because the first needs the state before any
    // meeting and the second enters one. A row without a meeting placed after the attendee row
    // would still be in the meeting.
    const Row rows[] = {
        {"no meeting", false, UserRole_Host, QStringLiteral("3 Talkback: enabled but no active meeting — deferring activation")},
        {"attendee", true, UserRole_Attendee,
         QStringLiteral("3 Talkback: in meeting but not host/cohost — deferring until role change")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        if (row.inMeeting) {
            enterMeeting();
            sim().setRole(sim().myUserID(), row.role);
            run();
        }
        takeLog();
        // Activation is called directly and the enable switch stays untouched, so the log holds
        // the one line that gives the reason. Being deferred also means no session and no SDK
        // call.
        model_->activate();
        EXPECT_THAT(takeTalkbackLog(), ElementsAre(row.line));
        EXPECT_FALSE(model_->isTalkbackSessionActive.get());
        EXPECT_THAT(takeCalls(), IsEmpty());
    }
}

TEST_F(TalkbackLifecycle, ASecondActivationLeavesOneVoiceGatingRunning)
{
    enterMeeting();
    setOutputs(2);
    run();
    // The talk-to-group press starts a session; the enable switch follows.
    model_->activate();
    model_->isTalkbackEnabled = true;
    run();
    // The count must be exactly one here and reach zero with the single switch-off below. A gating
    // started by both activations and stopped once would go on running after talkback is off.
    EXPECT_EQ(audio_->gatingsRunning, 1);
    // The calls of both activations are gathered here, so a single request for two channels shows
    // that the second activation found the channels already asked for.
    EXPECT_THAT(takeCalls().filter("createChannel"), ElementsAre("createChannel 2"));
    model_->isTalkbackEnabled = false;
    EXPECT_EQ(audio_->gatingsRunning, 0);
}

TEST_F(TalkbackLifecycle, FiftyReordersWithinTheQuietTimeGiveOneSynchronisationAndNoCall)
{
    enterMeeting();
    setOutputs(16);
    enableTalkback();
    takeCalls();
    // Counts the changes reported for the channel list itself, which is what a synchronisation
    // alters. The SDK calls alone would not tell one reordering from fifty, as reordering makes
    // none.
    int orderChanges = 0;
    auto watch = model_->channels.observe([&](const auto&, const auto&) { ++orderChanges; });
    // The fixed seed repeats the same shuffles on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::vector<MISOStreamPtr> order = streams_->streams.get();
    for (int k = 0; k < 50; ++k) {
        std::shuffle(order.begin(), order.end(), rng);
        streams_->streams = order;
        // Fifty steps of 3 ms stay inside the quiet time, and each new order starts the wait
        // again. Draining the main thread in every step gives an early synchronisation the chance
        // to show itself in the count.
        advance(3ms); // 50 edits in 150 ms
        drainMainThread();
    }
    EXPECT_EQ(orderChanges, 0) << "nothing before the list is quiet";
    // Long enough for the quiet time to pass after the last edit. The fifty orders then collapse
    // into one change that carries the last order, and the existing channels are moved, so the SDK
    // hears nothing.
    run(250ms);
    EXPECT_EQ(orderChanges, 1);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(model_->channels.get()[i]->stream, order[i]);
    EXPECT_THAT(takeCalls(), IsEmpty());
}

TEST_F(TalkbackLifecycle, AParticipantFlipWithinTheQuietTimeMakesNoCall)
{
    enterMeeting();
    setOutputs(1);
    const auto ann = join(QStringLiteral("Ann"));
    const auto bob = join(QStringLiteral("Bob"));
    show(0, ann);
    enableTalkback();
    takeCalls();
    show(0, bob);
    // Shorter than the quiet time for participants. The main thread is drained so that Bob's
    // arrival is really noticed before Ann returns; otherwise the test would pass without a flip
    // ever having been seen.
    advance(40ms);
    drainMainThread();
    show(0, ann);
    run();
    EXPECT_THAT(takeCalls(), IsEmpty());
    // The same person under a new record is no change either.
    auto twin = MOSCParticipant::make(ann->mivoID.get());
    // The twin is a different object with Ann's id. A participant is told apart by that id and not
    // by the record's address, so a replaced record must not remove and invite the same person
    // again.
    show(0, twin);
    run();
    EXPECT_THAT(takeCalls(), IsEmpty());
    // Somebody else, once settled: out with the old, in with the new.
    show(0, bob);
    run();
    const QString id = *channelOf(0)->sdkChannelID.get();
    // The order is part of the check: Ann is taken off the channel before Bob is invited, and
    // there is exactly one call for each.
    EXPECT_THAT(takeCalls(), ElementsAre(QStringLiteral("removeUsersFromChannel %1 %2").arg(id).arg(ann->mivoID.get()),
                                         QStringLiteral("inviteUsersToChannel %1 %2").arg(id).arg(bob->mivoID.get())));
}

// Talkback switched off keeps its channels; whoever came onto or left an
// output meanwhile is joined to (or taken from) its channel when talkback
// is switched on again.
TEST_F(TalkbackLifecycle, ParticipantsChangedWhileTalkbackWasOffAreOnTheChannelsWhenItIsOnAgain)
{
    enterMeeting();
    setOutputs(2);
    const auto ann = join(QStringLiteral("Ann"));
    const auto bob = join(QStringLiteral("Bob"));
    show(1, bob);
    enableTalkback();
    ASSERT_EQ(model_->channels.get().size(), 2u);
    // The ids are noted before talkback goes off. The calls expected at the end name these same
    // ids, which shows that the channels were kept and not created anew.
    const QString first = *channelOf(0)->sdkChannelID.get(), second = *channelOf(1)->sdkChannelID.get();
    model_->isTalkbackEnabled = false;
    run();
    takeCalls();
    // One arrival and one departure are made while talkback is off, so switching on again has to
    // catch up in both directions: Ann is missing from the first channel and Bob is still a member
    // of the second.
    show(0, ann);
    show(1, nullptr);
    run();
    EXPECT_THAT(takeCalls(), IsEmpty()) << "nothing is asked while talkback is off";
    model_->isTalkbackEnabled = true;
    run();
    // The two calls concern different channels, so their order is left open. The list is complete
    // all the same: a new createChannel among the calls would fail here.
    EXPECT_THAT(takeCalls(), UnorderedElementsAre(QStringLiteral("inviteUsersToChannel %1 %2").arg(first).arg(ann->mivoID.get()),
                                                  QStringLiteral("removeUsersFromChannel %1 %2").arg(second).arg(bob->mivoID.get())));
    EXPECT_EQ(channelOf(0)->participant(), ann);
    EXPECT_EQ(channelOf(1)->participant(), nullptr);
}

TEST_F(TalkbackLifecycle, SixteenChannelsAtMostAndAConfirmedDestructionServesTheWaitingOutput)
{
    enterMeeting();
    setOutputs(16);
    enableTalkback();
    ASSERT_EQ(model_->channels.get().size(), 16u);
    takeCalls();
    // The seventeenth output gets no channel and causes no call.
    setOutputs(17);
    // Running past the quiet time matters: the synchronisation has to have taken place and decided
    // against a seventeenth channel, rather than simply not having happened yet.
    run();
    EXPECT_EQ(model_->channels.get().size(), 16u);
    EXPECT_EQ(channelOf(16), nullptr);
    EXPECT_THAT(takeCalls(), IsEmpty());

    // The first output goes: one destruction; its channel stays until the SDK confirms.
    const QString gone = *channelOf(0)->sdkChannelID.get();
    // With the first output gone, sixteen outputs remain for sixteen channels, but one of those
    // channels still belongs to the removed output. The last output, now at position 15, therefore
    // has to wait although the numbers match.
    auto list = streams_->streams.get();
    list.erase(list.begin());
    streams_->streams = list;
    // The slow answer opens a gap between the request to destroy and its confirmation. Without it
    // both would fall into one run() and the state between them could not be checked.
    sdk().setResponseDelay(1s);
    run(250ms);
    EXPECT_THAT(takeCalls(), ElementsAre(QStringLiteral("destroyChannels ") + gone));
    EXPECT_EQ(model_->channels.get().size(), 16u);
    EXPECT_EQ(channelOf(15), nullptr) << "no room before the confirmation";
    run(1s);
    // Confirmed: the waiting output (now the sixteenth) gets its channel.
    EXPECT_THAT(takeCalls(), ElementsAre("createChannel 1"));
    // The new channel's id takes another second to arrive; 1200 ms leaves some margin. The SDK
    // then holds sixteen ids again: fifteen kept and one new.
    run(1200ms);
    ASSERT_NE(channelOf(15), nullptr);
    EXPECT_TRUE(channelOf(15)->hasSDKChannelID());
    EXPECT_EQ(model_->channels.get().size(), 16u);
    EXPECT_EQ(sdk().channelIDs().size(), 16);
}

TEST_F(TalkbackLifecycle, AnOutputWithoutIdYetLeavesAtOnceAndItsLateIdIsDestroyed)
{
    enterMeeting();
    setOutputs(2);
    // The ids come a second after the request, so the second output can be removed while its
    // channel still has none.
    sdk().setResponseDelay(1s);
    model_->isTalkbackEnabled = true;
    takeLog();
    setOutputs(1);
    // Past the quiet time of the list but well short of the second the ids need. With no id there
    // is nothing to ask the SDK to destroy, so the channel leaves the list without waiting for a
    // confirmation.
    run(250ms);
    EXPECT_EQ(model_->channels.get().size(), 1u);
    EXPECT_THAT(takeTalkbackLog(), ElementsAre("3 Talkback: removing local-only channel 'Out 2' (no SDK ID)"));
    run(1s);
    // The second id arrives for a channel that is gone: destroyed at once.
    ASSERT_EQ(sdk().channelIDs().size(), 1);
    EXPECT_TRUE(channelOf(0)->hasSDKChannelID());
    // Looks for the call among others because the calls were not cleared in this test: the
    // createChannel from the beginning is still in the list. Without the late destruction the SDK
    // would keep a channel that no output uses.
    EXPECT_TRUE(takeCalls().contains(QStringLiteral("destroyChannels talkback-2")));
}

TEST_F(TalkbackLifecycle, SwitchingOffAndOnKeepsTheLatch)
{
    enterMeeting();
    setOutputs(2);
    show(0, join(QStringLiteral("Ann")));
    enableTalkback();
    model_->latch(*output(0));
    ASSERT_TRUE(isActive(0) && isLatched(0));
    takeCalls();
    model_->isTalkbackEnabled = false;
    // Being active depends on the session and ends at once with it, while the latch is the
    // operator's choice and outlives it. That is why the two are checked apart here.
    EXPECT_FALSE(isActive(0));
    EXPECT_TRUE(isLatched(0)) << "latched, silent";
    takeLog();
    model_->isTalkbackEnabled = true;
    run();
    EXPECT_TRUE(isActive(0) && isLatched(0));
    EXPECT_TRUE(takeTalkbackLog().contains(QStringLiteral("3 Talkback: restored 1 latched channel(s)")));
    EXPECT_THAT(takeCalls(), IsEmpty()) << "the channels stayed";
}

TEST_F(TalkbackLifecycle, ANewChannelTakesItsOutputsLevelOrItsPositionsHeldToTheRange)
{
    enterMeeting();
    setOutputs(3);
    // Set before any channel exists, one case per output: the first has a level of its own that is
    // too high, the second has none, and the third has one only for its position. Positions count
    // from 0, so key 2 is the third output.
    model_->duckingLevels().channelDuckingVolumes = std::map<QUuid, float>{{output(0)->id, 1.7f}};
    model_->duckingLevels().slotDuckingVolumes = std::map<std::int64_t, float>{{2, 0.25f}};
    enableTalkback();
    EXPECT_FLOAT_EQ(channelOf(0)->duckingVolume.get(), 1.0f);
    EXPECT_FLOAT_EQ(channelOf(1)->duckingVolume.get(), 0.4f);
    EXPECT_FLOAT_EQ(channelOf(2)->duckingVolume.get(), 0.25f);
    // The levels are also written back for the outputs: 1.7 is stored as 1.0, and the 0.25 of
    // position 2 becomes the third output's own, so it no longer depends on the position.
    const auto levels = model_->duckingLevels().channelDuckingVolumes.get();
    EXPECT_FLOAT_EQ(levels.at(output(0)->id), 1.0f);
    EXPECT_FLOAT_EQ(levels.at(output(2)->id), 0.25f);
}

TEST_F(TalkbackLifecycle, AnOutputLosingItsParticipantTurnsItsLatchPending)
{
    enterMeeting();
    setOutputs(1);
    const auto ann = join(QStringLiteral("Ann"));
    show(0, ann);
    enableTalkback();
    model_->latch(*output(0));
    takeCalls();
    // The latch is not lost with the participant. It becomes a pending intent, and the channel
    // itself stays with its id; only its member is removed.
    show(0, nullptr);
    run();
    EXPECT_FALSE(isLatched(0));
    EXPECT_TRUE(isPending(0));
    const QString id = *channelOf(0)->sdkChannelID.get();
    EXPECT_THAT(takeCalls(), ElementsAre(QStringLiteral("removeUsersFromChannel %1 %2").arg(id).arg(ann->mivoID.get())));
    // The operator's own picture on the output: the channel keeps what it carries.
    show(0, ann);
    run();
    takeCalls();
    // Inviting the operator to the operator's own talkback channel would be pointless, so this
    // change is passed over: Ann stays the channel's participant and no call removes her.
    show(0, ui_->me.get());
    run();
    EXPECT_EQ(channelOf(0)->participant(), ann);
    EXPECT_THAT(takeCalls(), IsEmpty());
}

} // namespace

namespace {

// Starts each test in a running session with Ann and Bob on the first two outputs and an operator
// who is unmuted, since a muted operator rules out ducking altogether.
class TalkbackDucking : public TalkbackFixture {
protected:
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        meetingWithAnnAndBob();
        // The operator's microphone is on: ducking may happen.
        sim().setAudioUnmuted(sim().myUserID(), true);
        // The simulated meeting and the program's own record of the operator are both set, so the
        // two agree before talkback starts.
        ui_->me.get()->audioIsOn = true;
        enableTalkback();
        takeCalls();
    }
};

TEST_F(TalkbackDucking, LevelEditsSettleForAMomentAndWhatIsSentIsWhatIsStored)
{
    model_->latch(*output(0));
    const QString id = *channelOf(0)->sdkChannelID.get();
    // Stands in for a voice on the channel's input: the audio side's set of ducked ids is filled
    // by hand. A level is sent at once settled only for a channel that is ducked.
    audio_->ducked = {id};
    // After the loop the first edit is 300 ms old and the last 100 ms. Nothing has been sent by
    // then, and afterwards just one call goes out, for the last level, with 1.3 held to 1.
    for (float level : {0.2f, 0.5f, 1.3f}) {
        channelOf(0)->duckingVolume = level;
        advance(100ms);
    }
    EXPECT_THAT(takeCalls(), IsEmpty()) << "not before the edits have settled";
    run(300ms);
    EXPECT_THAT(takeCalls(), ElementsAre(QStringLiteral("setChannelBackgroundVolume %1 1").arg(id)));
    EXPECT_FLOAT_EQ(model_->duckingLevels().channelDuckingVolumes.get().at(output(0)->id), 1.0f) << "the level sent, not 1.3";
    // A channel that is not ducked keeps the level for its next ducking.
    channelOf(1)->duckingVolume = 0.3f;
    run(400ms);
    EXPECT_THAT(takeCalls(), IsEmpty());
    // The edit is stored although no call was made, so the next ducking of this channel can start
    // from 0.3.
    EXPECT_FLOAT_EQ(model_->duckingLevels().channelDuckingVolumes.get().at(output(1)->id), 0.3f);
}

TEST_F(TalkbackDucking, AChannelIsDuckedOnlyWhileDuckingMayHappen)
{
    model_->latch(*output(0));
    // Both references stay valid to the last row, because switching talkback off keeps the
    // channels.
    const auto& c0 = *channelOf(0);
    const auto& c1 = *channelOf(1);
    struct Row {
        const char* situation;
        std::function<void()> arrange;
        bool first, second;
    };
    // The rows build on one another, each arranging on top of what the one before left. Ducking
    // switched off must win over talk to all; the next row turns it on again so that the mute
    // alone decides, and the last unmutes so that only the missing session does.
    const Row rows[] = {
        {"voice on the first channel's input", [this] { audio_->ducked = {*channelOf(0)->sdkChannelID.get()}; }, true, false},
        {"channel open as trigger", [this] { model_->duckingTrigger = DuckingTrigger::channelOpen; }, true, false},
        {"talk to all, channel open as trigger", [this] { model_->latching().selectTalkToAll(); }, true, true},
        {"ducking switched off", [this] { model_->settings().isDuckingEnabled = false; }, false, false},
        {"ducking on, the operator muted", [this] {
             model_->settings().isDuckingEnabled = true;
             ui_->me.get()->audioIsOn = false;
         }, false, false},
        {"no session", [this] {
             ui_->me.get()->audioIsOn = true;
             model_->isTalkbackEnabled = false;
         }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        row.arrange();
        EXPECT_EQ(model_->isChannelDucked(c0), row.first);
        EXPECT_EQ(model_->isChannelDucked(c1), row.second);
    }
}

TEST_F(TalkbackDucking, ALevelSetForAPositionWaitsForItsOutput)
{
    // With two outputs, position 5 has nobody to give its level to and keeps it. The other two lie
    // outside the range and are held to its ends: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    model_->duckingLevels().setDuckingVolume(0.1f, 5);
    model_->duckingLevels().setDuckingVolume(1.7f, 0);
    model_->duckingLevels().setDuckingVolume(-0.2f, 1);
    EXPECT_FLOAT_EQ(model_->duckingLevels().duckingVolume(5), 0.1f);
    EXPECT_FLOAT_EQ(model_->duckingVolume(*output(0)), 1.0f);
    EXPECT_FLOAT_EQ(channelOf(1)->duckingVolume.get(), 0.0f) << "the output's channel takes it at once";
    // Percentages are asked for by channel number from 1, while the setters above count positions
    // from 0. Numbers 0 and 17 lie outside 1 to 16 and answer with the default of 40.
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(0), 40);
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(17), 40);
    setOutputs(6);
    run();
    EXPECT_FLOAT_EQ(channelOf(5)->duckingVolume.get(), 0.1f);
    EXPECT_FLOAT_EQ(model_->duckingLevels().channelDuckingVolumes.get().at(output(5)->id), 0.1f) << "now the output's own";
    // Position 0 gives 100, position 1 gives 0 and position 5 gives 10; the rest show the default.
    // There are sixteen values however many outputs exist.
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercents(), (std::vector<int>{100, 0, 40, 40, 40, 10, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}));
}

// The "Suppress meeting mic" switch is watched: turning it off (or on)
// during a session has the audio side decide at once for the open
// channels, so a suppressed meeting microphone is released without waiting
// for the next voice or routing event. Outside a session nothing is asked.
TEST_F(TalkbackDucking, TheSuppressSwitchIsDecidedTheMomentItChanges)
{
    model_->suppressMeetingMic = true;
    model_->latch(*output(0));
    run();
    const QSet<QUuid> open = model_->activeChannelIDs.get();
    ASSERT_FALSE(open.isEmpty());
    for (const bool on : {false, true}) {
        // Compared with a count taken just before, since latching and starting the session may
        // have led to decisions of their own. No run() comes between the switch and the check: the
        // decision has to be made within the assignment.
        const int before = audio_->suppressDecisions;
        // Emptied first, so that finding the open channels there afterwards proves that this
        // change handed them over and not an earlier one.
        audio_->suppressedFor = {};
        model_->suppressMeetingMic = on;
        EXPECT_EQ(audio_->suppressDecisions, before + 1) << "switch " << (on ? "on" : "off");
        EXPECT_EQ(audio_->suppressedFor, open);
    }
    model_->isTalkbackEnabled = false;
    run();
    // Counted again after the session has ended, so a decision made while ending it is not
    // mistaken for one caused by the switch.
    const int before = audio_->suppressDecisions;
    model_->suppressMeetingMic = false;
    EXPECT_EQ(audio_->suppressDecisions, before) << "no session, nothing to decide";
}

} // namespace

// What feeds the meeting microphone changed: the audio side decides again,
// once per change the watch reports.
TEST_F(TalkbackLifecycle, AChangeOfTheMeetingMicrophonesChoiceHasTheAudioSideDecideAgain)
{
    std::function<void()> changed;
    // The test plays the source of the changes: it keeps the function the model hands over and
    // calls it itself. The returned subscription has nothing to undo.
    model_->followMeetingMicChoice([&](std::function<void()> fn) {
        changed = std::move(fn);
        return Subscription([] {});
    });
    ASSERT_TRUE(changed);
    // Registering must not decide anything by itself. The two calls that follow then give exactly
    // two decisions, with no merging of changes that come close together.
    EXPECT_EQ(audio_->meetingMicDecisions, 0);
    changed();
    changed();
    EXPECT_EQ(audio_->meetingMicDecisions, 2);
}
