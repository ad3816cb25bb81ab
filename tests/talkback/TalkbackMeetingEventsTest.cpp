// Talkback following the meeting and the local user's rights: one row per
// line of the model's table of meeting and host-role events.

#include "TalkbackHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QRegularExpression>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Declared ahead because the two types need each other: the rows hold functions taking the
// fixture, and the fixture takes a row as its parameter.
class MeetingEvents;

struct EventRow {
    const char* name;
    // May be left empty when the common starting state is enough, and so may check. The event is
    // called without a test for emptiness, so each row must have one.
    std::function<void(MeetingEvents&)> arrange;
    std::function<void(MeetingEvents&)> event;
    QStringList lines; // talkback lines the event writes, in order (none: it writes none)
    // Covers only creating and destroying channels and inviting or removing users; the test
    // filters for these, so a volume call does not count.
    bool sdkCalls;     // whether the event makes any SDK call
    std::function<void(MeetingEvents&)> check;
};

// GoogleTest finds this function by its name and argument and uses it to describe the row in a
// failure; without it the raw bytes of the structure would be printed.
void PrintTo(const EventRow& row, std::ostream* os) { *os << row.name; }

// In a meeting as host, two outputs (Ann on the first, Bob on the second).
class MeetingEvents : public TalkbackFixture, public ::testing::WithParamInterface<EventRow> {
public:
    // The setup, the helpers and, through the using lines below, the fixture's members are public
    // because the functions in the table are not members of this class.
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        meetingWithAnnAndBob();
    }
    // The local user's role as the meeting manager sees it change.
    void setRole(UserRole role)
    {
        // The order matters: the simulated role has to reach the program before the rights are
        // worked out from it, and the second wait lets talkback react to the result.
        sim().setRole(sim().myUserID(), role);
        run(50ms);
        ui_->updateHostOrCohost();
        run(50ms);
    }
    void endMeeting()
    {
        // Posts only the notification; the simulated meeting goes on. The rows thus test what
        // talkback does on this one signal, apart from any other effect of a real ending.
        NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
        run(50ms);
    }
    void startNotification()
    {
        NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
        run();
    }
    void latchBoth()
    {
        model_->latch(*output(0));
        model_->latch(*output(1));
        // Latching turns into a pending intent when talkback is off or an output has nobody on it,
        // so callers enable talkback first. A failed ASSERT leaves only this helper, not the test
        // that called it.
        ASSERT_TRUE(isLatched(0) && isLatched(1));
    }
    using TalkbackFixture::channelOf;
    using TalkbackFixture::enableTalkback;
    using TalkbackFixture::isPending;
    using TalkbackFixture::model_;
    using TalkbackFixture::output;
    using TalkbackFixture::run;
    using TalkbackFixture::setOutputs;
    using TalkbackFixture::ui_;
};

// Each row runs as a test with a fixture of its own, so the rows do not depend on their order and
// the channel ids start from talkback-1 in each.
const EventRow kEventRows[] = {
    {"meeting start, enabled, no session: activates",
     [](MeetingEvents& t) {
         // Enabling and then deactivating the model directly leaves the switch on without a
         // session. The channels survive this, which is why the start afterwards creates none.
         t.enableTalkback();
         t.model_->deactivate();
     },
     [](MeetingEvents& t) { t.startNotification(); },
     {"3 Talkback: activated"},
     false, // the channels stayed
     [](MeetingEvents& t) { EXPECT_TRUE(t.model_->isTalkbackSessionActive.get()); }},
    {"meeting start, disabled: nothing",
     {},
     [](MeetingEvents& t) { t.startNotification(); },
     {},
     false,
     [](MeetingEvents& t) { EXPECT_FALSE(t.model_->isTalkbackSessionActive.get()); }},
    {"meeting start, a session runs: nothing",
     [](MeetingEvents& t) { t.enableTalkback(); },
     [](MeetingEvents& t) { t.startNotification(); },
     {},
     false,
     {}},
    {"meeting end with two latches: pending intents, nothing left, no call",
     [](MeetingEvents& t) {
         t.enableTalkback();
         t.latchBoth();
     },
     [](MeetingEvents& t) { t.endMeeting(); },
     {"3 Talkback: dismissed", "3 Talkback: cleared all channel participants (meeting ended)"},
     false,
     [](MeetingEvents& t) {
         // The latches move over to pending intents before the channels go. The list, the lookup
         // by output and the sinks must all be empty, or something would still point at a channel
         // of the ended meeting.
         EXPECT_TRUE(t.isPending(0) && t.isPending(1));
         EXPECT_TRUE(t.model_->latchedChannelIDs.get().isEmpty());
         EXPECT_TRUE(t.model_->channels.get().empty());
         EXPECT_TRUE(t.model_->channelByStreamID.get().empty());
         EXPECT_EQ(t.model_->sinks().size(), 0u);
     }},
    {"meeting end without a session: the channels go all the same",
     {},
     [](MeetingEvents& t) { t.endMeeting(); },
     {"3 Talkback: dismissed", "3 Talkback: cleared all channel participants (meeting ended)"},
     false,
     {}},
    {"rights gained, enabled, no session: activates",
     [](MeetingEvents& t) {
         // The rights are taken away before the switch is turned on, so the activation is deferred
         // and the promotion has something to make up for.
         t.setRole(UserRole_Attendee);
         t.model_->isTalkbackEnabled = true;
     },
     [](MeetingEvents& t) { t.setRole(UserRole_CoHost); },
     {"3 Talkback: promoted to host/cohost — activating deferred talkback session", "3 Talkback: activated",
      "3 Talkback: successfully created 2 channel(s) for stream",
      "3 Talkback: channel created successfully — 'Out 1' (sdkID: talkback-1)",
      "3 Talkback: channel created successfully — 'Out 2' (sdkID: talkback-2)"},
     true,
     [](MeetingEvents& t) { EXPECT_TRUE(t.model_->isTalkbackSessionActive.get()); }},
    {"rights, a session, fewer channels than outputs: the missing ones are asked for",
     [](MeetingEvents& t) {
         // Twenty outputs against the limit of sixteen leave four without a channel. The line
         // counts 20 - 16 = 4, yet no request follows as there is no room for them.
         t.setOutputs(20);
         t.enableTalkback();
     },
     [](MeetingEvents& t) { t.model_->handleHostOrCohostChanged(); },
     {"3 Talkback: promoted to host/cohost — re-creating 4 missing channel(s)"},
     false, // sixteen exist: the synchronisation asks for nothing
     {}},
    {"rights, a session, as many channels as outputs: latches resolved only",
     [](MeetingEvents& t) { t.enableTalkback(); },
     [](MeetingEvents& t) { t.model_->handleHostOrCohostChanged(); },
     {},
     false,
     {}},
    {"rights lost during a session: as at the meeting's end, without its line",
     [](MeetingEvents& t) {
         t.enableTalkback();
         t.latchBoth();
     },
     [](MeetingEvents& t) { t.setRole(UserRole_Attendee); },
     {"3 Talkback: demoted from host/cohost — deactivating talkback session", "3 Talkback: dismissed"},
     false,
     [](MeetingEvents& t) {
         EXPECT_TRUE(t.isPending(0) && t.isPending(1));
         EXPECT_TRUE(t.model_->channels.get().empty());
     }},
    {"rights lost without a session: the host-role warning comes back",
     [](MeetingEvents& t) { t.model_->hostRoleDismissed = true; },
     [](MeetingEvents& t) { t.setRole(UserRole_Attendee); },
     {},
     false,
     [](MeetingEvents& t) { EXPECT_FALSE(t.model_->hostRoleDismissed.get()); }},
    {"rights gained, disabled: nothing",
     [](MeetingEvents& t) { t.setRole(UserRole_Attendee); },
     [](MeetingEvents& t) { t.setRole(UserRole_Host); },
     {},
     false,
     {}},
    {"a breakout room's attendee who hosts the main session has no rights",
     [](MeetingEvents& t) { t.enableTalkback(); },
     [](MeetingEvents& t) {
         // The role itself is not touched and is still host. The flag alone has to take the rights
         // away, with the same lines as a real demotion.
         t.ui_->inBreakoutRoom = true;
         t.run(50ms);
     },
     {"3 Talkback: demoted from host/cohost — deactivating talkback session", "3 Talkback: dismissed"},
     false,
     [](MeetingEvents& t) { EXPECT_FALSE(t.model_->isTalkbackSessionActive.get()); }},
};

TEST_P(MeetingEvents, EventActsAsTabled)
{
    const EventRow& row = GetParam();
    // Calling an empty std::function throws, so the optional parts are tested first.
    if (row.arrange)
        row.arrange(*this);
    // Whatever the arrangement started has to finish before its log and calls are thrown away; a
    // late line would otherwise be counted as the event's.
    run();
    takeLog();
    takeCalls();
    row.event(*this);
    run();
    const QStringList lines = takeTalkbackLog();
    // Needed besides the ordered comparison, which allows other lines in between and would accept
    // anything when no line is expected.
    if (row.lines.isEmpty()) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
    expectInOrder(lines, row.lines); // others (a participant's join) between them allowed
    const QStringList calls = takeCalls().filter(QRegularExpression("^(createChannel|destroyChannels|inviteUsers|removeUsers)"));
    EXPECT_EQ(!calls.isEmpty(), row.sdkCalls) << calls.join('\n').toStdString();
    if (row.check)
        row.check(*this);
}

// The instances are numbered by their place in the table, so a row inserted in the middle shifts
// the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, MeetingEvents, ::testing::ValuesIn(kEventRows));

// Separate from the table's fixture, which expects a row as parameter; these two tests follow
// longer courses of events that do not fit into one.
class TalkbackEventsAfterwards : public TalkbackFixture {};

TEST_F(TalkbackEventsAfterwards, LatchesKeptAtTheMeetingsEndOpenInTheNextMeeting)
{
    enterMeeting();
    setOutputs(2);
    // Only the id is kept. The record shown on the output is fetched from the registry after
    // things have settled, so it is the one the program itself works with.
    const auto annID = join(QStringLiteral("Ann"))->mivoID.get();
    settle();
    show(0, registry().participantWithMivoID(annID, false));
    enableTalkback();
    model_->latch(*output(0));
    ASSERT_TRUE(isLatched(0));
    // Here the ending is played in full: the simulated meeting ends, the status follows, and then
    // the notification goes out. The next meeting therefore starts from a state without any
    // channels in the SDK.
    sim().endMeeting();
    run(1s);
    ui_->updateMeetingStatus(MivoSDKMeetingStatus_Ended);
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    run();
    ASSERT_TRUE(isPending(0));
    ASSERT_TRUE(sdk().channelIDs().isEmpty());
    show(0, nullptr); // the meeting's participants are gone from the outputs

    // The next meeting: channels again, and the latch opens once Ann is back on the output.
    enterMeeting();
    // The new session has its channels by now, but the output is still empty. The intent has to
    // survive this activation and not be dropped for want of a participant.
    run();
    EXPECT_TRUE(isPending(0)) << "Ann is not in this meeting yet";
    // Ann's id is read again because she joins as a new participant; nothing relies on the id from
    // the first meeting.
    const auto again = join(QStringLiteral("Ann"))->mivoID.get();
    settle();
    show(0, registry().participantWithMivoID(again, false));
    run();
    EXPECT_FALSE(isPending(0));
    EXPECT_TRUE(isActive(0) && isLatched(0));
}

TEST_F(TalkbackEventsAfterwards, QuittingKeepsTheLatchesAsIntentsAndClosesTheMeetingsChannels)
{
    enterMeeting();
    setOutputs(2);
    show(1, join(QStringLiteral("Ann")));
    enableTalkback();
    model_->latch(*output(1));
    takeCalls();
    // No run() follows: the calls must have gone out by the time this returns, since a quitting
    // program may not get round to later work. Unlike the end of a meeting, the channels are
    // destroyed explicitly because the meeting continues without this program.
    model_->endSessionForQuit();
    EXPECT_FALSE(model_->isTalkbackSessionActive.get());
    EXPECT_TRUE(isPending(1));
    EXPECT_TRUE(model_->channels.get().empty());
    EXPECT_EQ(model_->sinks().size(), 0u);
    EXPECT_EQ(audio_->gatingsRunning, 0);
    EXPECT_THAT(takeCalls(), ::testing::ElementsAre("destroyChannels talkback-1", "destroyChannels talkback-2"));
    // What the settings document saves keeps the intent.
    EXPECT_EQ(model_->settings().encode().value("pendingLatchedStreamIDs").toArray().size(), 1);
}

} // namespace
