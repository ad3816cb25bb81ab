// Which channels carry the operator's voice: one output's latch states and
// talk to all as transition tables, and the texts that say why talkback
// cannot be used.

#include "TalkbackHarness.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class Latching;

// In a meeting as host with a session: Ann on output 1, Bob on output 2,
// nobody on output 3; every channel bound.
class Latching : public TalkbackFixture {
public:
    // Talkback is switched on last, so the session starts with the outputs and both participants
    // in place, and the run inside enableTalkback() lets the SDK answer. The final takeLog() keeps
    // these lines out of the tests.
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        enterMeeting();
        setOutputs(3);
        ann = join(QStringLiteral("Ann"));
        bob = join(QStringLiteral("Bob"));
        show(0, ann);
        show(1, bob);
        enableTalkback();
        takeLog();
    }
    // One output's latch state: off, held, latched, latched silent, pending, pending+held.
    QString stateOf(int i) const
    {
        // The three flags are independent and the name is built from them: active without latched
        // is "held", and with a pending latch on top "pending+held". Pending replaces "off"
        // instead of being put in front of it.
        const bool active = isActive(i), latched = isLatched(i), pending = isPending(i);
        QString s = latched ? (active ? "latched" : "latched silent") : (active ? "held" : "off");
        if (pending)
            s = s == "off" ? "pending" : "pending+" + s;
        return s;
    }
    // Posts only the end notification. The UI manager's meeting status is not touched here.
    void endMeeting()
    {
        NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
        run(50ms);
    }
    // The lambdas in the tables are not members of the fixture, so this accessor and the using
    // lines below make its protected members public for them.
    TalkbackChannelPtr ch(int i) const { return channelOf(i); }
    using TalkbackFixture::model_;
    using TalkbackFixture::output;
    using TalkbackFixture::run;
    using TalkbackFixture::setOutputs;
    using TalkbackFixture::show;
    using TalkbackFixture::ui_;
    // Hides the two-argument join, so everybody who joins in these tests has a client that
    // supports talkback.
    MOSCParticipantPtr join(const QString& name) { return TalkbackFixture::join(name); }
    MOSCParticipantPtr ann, bob;
};

// One row is one transition: bring the output into a state, check it, fire the event, then check
// the new state and the log. An empty from starts in the state SetUp leaves.
struct LatchRow {
    const char* name;
    std::function<void(Latching&)> from; // brings output 1 (or 3) into the starting state
    // Counted from zero, while the log names count from one: 2 is "Out 3", the output with nobody
    // on it.
    int output;
    QString fromState;
    std::function<void(Latching&)> event;
    QString toState;
    QStringList lines; // the event's talkback lines, exactly
};

// GoogleTest finds this overload by argument lookup and prints the row's name for a failed test
// instead of its raw bytes.
void PrintTo(const LatchRow& row, std::ostream* os) { *os << row.name; }

class LatchTransitions : public Latching, public ::testing::WithParamInterface<LatchRow> {};

// Two kinds of call appear here. selectChannel, deselectChannel and latchChannel work on a
// channel, as a button held or let go does. latch and unlatch work on the output: latch opens the
// channel and latches it if it can, and otherwise leaves a pending latch. The leading 3 in the
// expected lines is the log level.
const LatchRow kLatchRows[] = {
    {"press", {}, 0, "off", [](Latching& t) { t.model_->selectChannel(t.ch(0)); }, "held",
     {"3 Talkback: channel activated 'Out 1'"}},
    {"release", [](Latching& t) { t.model_->selectChannel(t.ch(0)); }, 0, "held",
     [](Latching& t) { t.model_->deselectChannel(t.ch(0)); }, "off", {"3 Talkback: channel deactivated 'Out 1'"}},
    {"press on an output renamed since its channel was made", [](Latching& t) { t.output(0)->name = QStringLiteral("Desk"); },
     0, "off", [](Latching& t) { t.model_->selectChannel(t.ch(0)); }, "held", {"3 Talkback: channel activated 'Desk'"}},
    {"release of an output renamed while held",
     [](Latching& t) {
         // The release line carries the name the output has at that moment, not the one it was
         // pressed under, and quotes inside the name are not escaped.
         t.model_->selectChannel(t.ch(0));
         t.output(0)->name = QStringLiteral("Desk 'B'");
     },
     0, "held", [](Latching& t) { t.model_->deselectChannel(t.ch(0)); }, "off",
     {"3 Talkback: channel deactivated 'Desk 'B''"}},
    {"latch while held", [](Latching& t) { t.model_->selectChannel(t.ch(0)); }, 0, "held",
     [](Latching& t) { t.model_->latchChannel(t.ch(0)); }, "latched", {"3 Talkback: latched channel 'Out 1'"}},
    {"latch that can open", {}, 0, "off", [](Latching& t) { t.model_->latch(*t.output(0)); }, "latched",
     {"3 Talkback: channel activated 'Out 1'", "3 Talkback: latched channel 'Out 1'"}},
    {"latch that cannot open: nobody on the output", {}, 2, "off", [](Latching& t) { t.model_->latch(*t.output(2)); },
     "pending", {"3 Talkback: set pending latch for stream 'Out 3'"}},
    {"latch on a held channel of the operator's own picture",
     [](Latching& t) {
         // The operator's own picture can be pressed by hand but not latched. The latch therefore
         // becomes pending beside the held channel, and the channel stays open.
         t.show(2, t.ui_->me.get());
         t.run();
         t.model_->selectChannel(t.ch(2));
     },
     2, "held", [](Latching& t) { t.model_->latch(*t.output(2)); }, "pending+held",
     {"3 Talkback: set pending latch for stream 'Out 3'"}},
    {"a second latch on a pending output", [](Latching& t) { t.model_->latch(*t.output(2)); }, 2, "pending",
     [](Latching& t) { t.model_->latch(*t.output(2)); }, "pending", {}},
    {"a second latch on a latched channel", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) { t.model_->latch(*t.output(0)); }, "latched", {}},
    {"pending, a participant arrives", [](Latching& t) { t.model_->latch(*t.output(2)); }, 2, "pending",
     [](Latching& t) {
         // No further latch call is made: the participant's arrival alone opens and latches the
         // channel, which is why three lines are expected.
         t.show(2, t.join("Carl"));
         t.run();
     },
     "latched",
     {"3 Talkback: channel activated 'Out 3'", "3 Talkback: latched channel 'Out 3'",
      "3 Talkback: auto-resolved pending latch for stream 'Out 3'"}},
    {"pending on the operator's own picture stays pending",
     [](Latching& t) {
         // Calling the resolver directly shows that it tests the output again: with the operator
         // still on it, the latch stays and nothing is logged.
         t.show(2, t.ui_->me.get());
         t.model_->latch(*t.output(2));
     },
     2, "pending", [](Latching& t) { t.model_->latching().resolvePendingLatches(); }, "pending", {}},
    {"pending without a channel, unlatched",
     [](Latching& t) {
         // The end of the meeting takes the channel but keeps the pending latch. The unlatch then
         // logs the removed pending latch; the next row, where the channel exists, logs an
         // unlatched channel instead.
         t.model_->latch(*t.output(2));
         t.endMeeting();
     },
     2, "pending", [](Latching& t) { t.model_->unlatch(*t.output(2)); }, "off",
     {"3 Talkback: removed pending latch for stream 'Out 3'"}},
    {"pending with a channel, unlatched", [](Latching& t) { t.model_->latch(*t.output(2)); }, 2, "pending",
     [](Latching& t) { t.model_->unlatch(*t.output(2)); }, "off", {"3 Talkback: unlatched channel 'Out 3'"}},
    {"held, unlatched", [](Latching& t) { t.model_->selectChannel(t.ch(0)); }, 0, "held",
     [](Latching& t) { t.model_->unlatch(*t.output(0)); }, "off",
     {"3 Talkback: channel deactivated 'Out 1'", "3 Talkback: unlatched channel 'Out 1'"}},
    {"off, unlatched: the line all the same", {}, 0, "off", [](Latching& t) { t.model_->unlatch(*t.output(0)); }, "off",
     {"3 Talkback: unlatched channel 'Out 1'"}},
    {"latched, released", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) { t.model_->deselectChannel(t.ch(0)); }, "off", {"3 Talkback: channel deactivated 'Out 1'"}},
    {"latched, session ended", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) { t.model_->isTalkbackEnabled = false; }, "latched silent", {"3 Talkback: dismissed"}},
    {"latched silent, session again",
     [](Latching& t) {
         // A latch outlives the session that opened it. While there is none it is silent, and the
         // next session start opens it again and counts it in the "restored" line.
         t.model_->latch(*t.output(0));
         t.model_->isTalkbackEnabled = false;
     },
     0, "latched silent", [](Latching& t) { t.model_->isTalkbackEnabled = true; }, "latched",
     {"3 Talkback: activated", "3 Talkback: restored 1 latched channel(s)"}},
    // Nobody on the output when the session starts again: the latch waits
    // for the next participant, as any latch without one does, and is not
    // counted among the restored.
    {"latched silent, the output emptied, session again",
     [](Latching& t) {
         t.model_->latch(*t.output(0));
         t.model_->isTalkbackEnabled = false;
         t.show(0, nullptr);
         // Served while no session runs, so the loss of the participant leaves the latch as it is.
         // Only the next session start turns it into a pending one.
         t.run();
     },
     0, "latched silent", [](Latching& t) { t.model_->isTalkbackEnabled = true; }, "pending", {"3 Talkback: activated"}},
    {"latched silent, the output emptied as the session starts again",
     [](Latching& t) {
         t.model_->latch(*t.output(0));
         t.model_->isTalkbackEnabled = false;
     },
     0, "latched silent",
     [](Latching& t) {
         // There is no run() between the two changes, so the session starts before any main-thread
         // work queued by the emptied output. The result must be the same as in the row above.
         t.show(0, nullptr);
         t.model_->isTalkbackEnabled = true;
     },
     "pending", {"3 Talkback: activated"}},
    {"latched silent, session again on the emptied output, a participant arrives",
     [](Latching& t) {
         // Walks the output through latched and latched silent to pending. A latch that became
         // pending this way must resolve with the same three lines as one that was pending from
         // the start.
         t.model_->latch(*t.output(0));
         t.model_->isTalkbackEnabled = false;
         t.show(0, nullptr);
         t.run();
         t.model_->isTalkbackEnabled = true;
     },
     0, "pending",
     [](Latching& t) {
         t.show(0, t.join("Carl"));
         t.run();
     },
     "latched",
     {"3 Talkback: channel activated 'Out 1'", "3 Talkback: latched channel 'Out 1'",
      "3 Talkback: auto-resolved pending latch for stream 'Out 1'"}},
    {"latched, meeting ended", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) { t.endMeeting(); }, "pending",
     {"3 Talkback: dismissed", "3 Talkback: cleared all channel participants (meeting ended)"}},
    {"latched, the output loses its participant", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) {
         // The latch falls back to pending without a line, unlike a release by the operator, which
         // logs the deactivation.
         t.show(0, nullptr);
         t.run();
     },
     "pending", {}},
    {"latched, talk to all", [](Latching& t) { t.model_->latch(*t.output(0)); }, 0, "latched",
     [](Latching& t) { t.model_->latching().selectTalkToAll(); }, "held", {"3 Talkback: talk-to-all started"}},
};

TEST_P(LatchTransitions, EventMovesTheOutputAsTabled)
{
    const LatchRow& row = GetParam();
    // Calling an empty std::function throws, and several rows have none.
    if (row.from)
        row.from(*this);
    run();
    // From a wrong starting state the rest would prove nothing, so the test stops here.
    ASSERT_EQ(stateOf(row.output), row.fromState);
    // Drops the lines made on the way to the starting state, leaving only those of the event.
    takeLog();
    row.event(*this);
    run();
    EXPECT_EQ(stateOf(row.output), row.toState);
    // Membership answers of the SDK are not the latch's lines.
    QStringList lines;
    for (const QString& line : takeTalkbackLog())
        if (!line.contains(" joined channel") && !line.contains(" left channel"))
            lines << line;
    // Compares the whole list, so an extra line, a missing one or a changed order fails the row.
    EXPECT_EQ(lines, row.lines);
}

// Each row becomes a test with its own SetUp, so no row sees what another left behind.
INSTANTIATE_TEST_SUITE_P(Table, LatchTransitions, ::testing::ValuesIn(kLatchRows));

class TalkToAll : public Latching {};

TEST_F(TalkToAll, OpensEveryOtherParticipantsChannelAndClosesThemAtTheEnd)
{
    // Leaves output 1 latched and output 3 pending. Talk to all clears the latched set but keeps
    // the first channel open, so both occupied outputs end up merely held.
    model_->latch(*output(0));
    model_->latch(*output(2)); // pending: nobody there
    takeLog();
    model_->latching().selectTalkToAll();
    EXPECT_TRUE(model_->isTalkingToAll.get());
    EXPECT_FALSE(model_->latching().isTalkToAllLatched.get());
    EXPECT_EQ(model_->activeChannelIDs.get(), (QSet<QUuid>{ch(0)->id, ch(1)->id})) << "nobody on output 3";
    EXPECT_TRUE(model_->latchedChannelIDs.get().isEmpty());
    EXPECT_TRUE(isPending(2)) << "pending latches survive";
    // suppressedFor is the set the model last handed to the audio side, so the two agree on which
    // channels are open.
    EXPECT_EQ(audio_->suppressedFor, model_->activeChannelIDs.get());
    // Set by hand, since starting talk to all leaves this flag off. It shows that ending clears
    // both flags.
    model_->latching().isTalkToAllLatched = true;
    model_->latching().deselectTalkToAll();
    EXPECT_FALSE(model_->isTalkingToAll.get() || model_->latching().isTalkToAllLatched.get());
    EXPECT_TRUE(model_->activeChannelIDs.get().isEmpty());
    EXPECT_TRUE(isPending(2));
    EXPECT_EQ(takeTalkbackLog(), (QStringList{"3 Talkback: talk-to-all started", "3 Talkback: talk-to-all ended"}));
    model_->latching().deselectTalkToAll();
    EXPECT_TRUE(takeTalkbackLog().isEmpty()) << "already off";
}

TEST_F(TalkToAll, TalkToAllOpensAChannelWhoseParticipantCannotReceiveTalkback)
{
    // A latch would not open for such a client, as the table of reasons below shows. Talk to all
    // does not ask and opens all three.
    const auto dan = join("Dan");
    dan->isSupportTalkback = false;
    show(2, dan);
    run();
    model_->latching().selectTalkToAll();
    EXPECT_TRUE(isActive(0) && isActive(1) && isActive(2));
}

TEST_F(TalkToAll, APressDuringTalkToAllLeavesTheGroupReleaseToCloseWhatItOpened)
{
    show(2, join("Carl"));
    run();
    model_->latching().selectTalkToAll();
    // Talk to all opened outputs 1 to 3 and this closes 3. The press below opens it again, now as
    // the operator's own, and takes the talk-to-all flag down while 1 and 2 stay open.
    model_->deselectChannel(ch(2)); // its own release closes Carl's channel
    // Output 3's own button pressed while the group talks: the flags go.
    model_->selectChannel(ch(2));
    EXPECT_FALSE(model_->isTalkingToAll.get());
    EXPECT_TRUE(isActive(0) && isActive(1) && isActive(2));
    // The group control let go: what it opened closes, the held channel stays.
    model_->latching().deselectTalkToAll();
    EXPECT_FALSE(isActive(0));
    EXPECT_FALSE(isActive(1));
    EXPECT_TRUE(isActive(2));
}

TEST_F(TalkToAll, EndingTheSessionEndsTalkToAllButKeepsLatches)
{
    // Taken before the group starts, so talk to all clears it. The latch that must survive is the
    // one on output 1, taken afterwards.
    model_->latch(*output(1));
    model_->latching().selectTalkToAll();
    model_->latch(*output(0)); // a latch taken while the group talks
    // The checks follow without a run(): the end of the session takes effect within the
    // assignment.
    model_->isTalkbackEnabled = false;
    EXPECT_FALSE(model_->isTalkingToAll.get());
    EXPECT_TRUE(model_->activeChannelIDs.get().isEmpty());
    EXPECT_TRUE(isLatched(0));
    EXPECT_EQ(audio_->gatingsRunning, 0);
}

TEST_F(Latching, LatchStatusBitsCoverTheFirstSixteenOutputs)
{
    model_->latch(*output(0));
    model_->latch(*output(2));
    // A pending latch counts as set: output 1 is latched, 2 is off and 3 is pending, which gives
    // 1, 0, 1.
    EXPECT_EQ(model_->latching().latchStatusBits(), (std::vector<int>{1, 0, 1}));
    setOutputs(20);
    run();
    // Twenty outputs are cut to sixteen entries. With fewer, the list is as long as the output
    // list and is not filled up with zeros, so no outputs give an empty one.
    EXPECT_EQ(model_->latching().latchStatusBits().size(), 16u);
    setOutputs(0);
    run();
    EXPECT_TRUE(model_->latching().latchStatusBits().empty());
}

// Why talkback cannot be used on output 1, in the order the reasons are tested.
struct ReasonRow {
    const char* name;
    // Takes the base fixture because Reasons is declared only after this struct. The rows cast
    // down to it, which holds as long as only Reasons tests run them.
    std::function<void(TalkbackFixture&, mivo::MISOStream&)> arrange;
    QString reason;
};
void PrintTo(const ReasonRow& row, std::ostream* os) { *os << row.name; }

// The using lines make protected members public for the arranging lambdas.
class Reasons : public TalkbackFixture, public ::testing::WithParamInterface<ReasonRow> {
public:
    using TalkbackFixture::enableTalkback;
    using TalkbackFixture::enterMeeting;
    using TalkbackFixture::join;
    using TalkbackFixture::model_;
    using TalkbackFixture::run;
    using TalkbackFixture::sdk;
    using TalkbackFixture::sim;
    using TalkbackFixture::ui_;
};

void hostWithSession(TalkbackFixture& f)
{
    auto& t = static_cast<Reasons&>(f);
    t.enterMeeting();
    t.enableTalkback();
}

// Each row meets the conditions tested before its own, so the text tells which test answered. The
// first row fails two at once, and the missing switch is named before the missing meeting.
const ReasonRow kReasonRows[] = {
    {"talkback off, no meeting", [](TalkbackFixture&, MISOStream&) {}, "You must enable Talkback to use Talkback"},
    {"no meeting", [](TalkbackFixture& f, MISOStream&) { static_cast<Reasons&>(f).model_->isTalkbackEnabled = true; },
     "You must connect to a meeting to use Talkback"},
    {"attendee",
     [](TalkbackFixture& f, MISOStream&) {
         auto& t = static_cast<Reasons&>(f);
         t.enterMeeting();
         // The role changes in the simulation first. After the run, the UI manager is told to work
         // out host or co-host again, so talkback is switched on with the new role known.
         t.sim().setRole(t.sim().myUserID(), UserRole_Attendee);
         t.run();
         t.ui_->updateHostOrCohost();
         t.model_->isTalkbackEnabled = true;
     },
     "You must be the host or co-host to use Talkback"},
    {"a channel still being made",
     [](TalkbackFixture& f, MISOStream& s) {
         auto& t = static_cast<Reasons&>(f);
         t.enterMeeting();
         s.participant = t.join("Ann");
         // The runs that follow add up to 800 ms, far less than 10 s, so the channel is still
         // waiting for its answer when the reason is read.
         t.sdk().setResponseDelay(10s);
         t.enableTalkback();
     },
     "Talkback Channel unavailable"},
    {"another mode",
     [](TalkbackFixture& f, MISOStream& s) {
         hostWithSession(f);
         // Ann is put on the output as well, so the mode is the only thing that stands against it.
         s.mode = MISOStreamInputMode::ActiveSpeaker;
         s.participant = static_cast<Reasons&>(f).join("Ann");
     },
     "You may only use Talkback on a participant"},
    {"nobody on the output", [](TalkbackFixture& f, MISOStream&) { hostWithSession(f); },
     "Please assign a participant to the stream to use Talkback"},
    {"the operator's own picture",
     [](TalkbackFixture& f, MISOStream& s) {
         hostWithSession(f);
         s.participant = static_cast<Reasons&>(f).ui_->me.get();
     },
     "You cannot use Talkback on yourself"},
    {"a client without talkback",
     [](TalkbackFixture& f, MISOStream& s) {
         hostWithSession(f);
         // The false makes Ann join with a client that does not support talkback.
         s.participant = static_cast<Reasons&>(f).join("Ann", false);
     },
     "This participant's client doesn't support Talkback"},
    {"usable",
     [](TalkbackFixture& f, MISOStream& s) {
         hostWithSession(f);
         s.participant = static_cast<Reasons&>(f).join("Ann");
     },
     ""},
};

TEST_P(Reasons, OutputReasonAsTabled)
{
    // The output must exist before the row arranges it, since output(0) is looked up with a range
    // check.
    setOutputs(2);
    run();
    GetParam().arrange(*this, *output(0));
    run();
    EXPECT_EQ(model_->talkbackDisabledReason(*output(0)), GetParam().reason);
    // The general reason is the first three of them.
    const QString general = model_->talkbackDisabledReason();
    // For reasons that concern only the output, such as nobody being on it, the general text is
    // empty. Otherwise it must be the same text as the output's.
    EXPECT_TRUE(general.isEmpty() || general == GetParam().reason);
    // A latch opens wherever no reason stands, and also outside Participant mode.
    EXPECT_EQ(model_->latching().canActivateLatch(*output(0)),
              GetParam().reason.isEmpty() || GetParam().reason == "You may only use Talkback on a participant");
}

INSTANTIATE_TEST_SUITE_P(Table, Reasons, ::testing::ValuesIn(kReasonRows));

} // namespace
