// Dispatch of received messages: root check, allow list, the full, group and
// user routes with their checks in their own order, and the exact refusal texts.

#include "OscTestSupport.h"

#include <gmock/gmock.h>

#include <QRegularExpression>

#include <algorithm>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Registers commands whose handlers do nothing but write their name, target and values into
// calls_. A test then sends a message with receive() and compares calls_ with what ran and the log
// with what was refused. Reading oscLog() also empties it, so a read gives what was logged since
// the read before.
class DispatchTest : public OscFixture {
protected:
    void SetUp() override
    {
        OscFixture::SetUp();
        auto full = [this](const QString& name) {
            // The name is captured by value because the handler runs long after the factory call
            // that made it has returned.
            return [this, name](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                calls_ << name + QLatin1Char(' ') + renderOscValues(m.oscMessage.values);
                return std::nullopt;
            };
        };
        auto user = [this](const QString& name) {
            return [this, name](const MOSCMessage&, std::uint32_t id, const QVariantList& args, std::optional<MOSCError>&) {
                // User handlers get their arguments as variants. Putting them back into a message
                // turns them into OSC values, so calls_ shows them in the same form as for full
                // commands, for example "mute 101 [\"x\"]".
                MOSCMessage rebuilt(QString(), args);
                calls_ << QStringLiteral("%1 %2 %3").arg(name).arg(id).arg(renderOscValues(rebuilt.oscMessage.values));
            };
        };
        engine().addOSCMessageActionForFullMessage(QStringLiteral("startThing"), MOSCRequireHostMode::none, 0,
                                                   full(QStringLiteral("startThing")));
        engine().addOSCMessageActionForFullMessage(QStringLiteral("hostThing"), MOSCRequireHostMode::hostToActOnOthers, 0,
                                                   full(QStringLiteral("hostThing")));
        // Needs both the full host and two arguments, so a message that fails on both counts shows
        // which check of a full command comes first.
        engine().addOSCMessageActionForFullMessage(QStringLiteral("endMeeting"), MOSCRequireHostMode::fullHost, 2,
                                                   full(QStringLiteral("endMeeting")));
        engine().addOSCMessageActionForFullMessage(QStringLiteral("twoArgs"), MOSCRequireHostMode::none, 2,
                                                   full(QStringLiteral("twoArgs")));
        // The word contains a slash and begins like the group route "all", so it shows that full
        // commands are looked up before groups.
        engine().addOSCMessageActionForFullMessage(QStringLiteral("all/mute"), MOSCRequireHostMode::hostAlways, 0,
                                                   full(QStringLiteral("all/mute")));
        engine().addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::hostToActOnOthers, 0,
                                                user(QStringLiteral("mute")));
        engine().addOSCMessageUserActionForPart(QStringLiteral("rename"), MOSCRequireHostMode::none, 1,
                                                user(QStringLiteral("rename")));
        engine().addOSCMessageUserActionForPart(QStringLiteral("eject"), MOSCRequireHostMode::hostAlways, 0,
                                                user(QStringLiteral("eject")));
        engine().addOSCMessageUserActionForPart(QStringLiteral("makeHost"), MOSCRequireHostMode::fullHost, 0,
                                                user(QStringLiteral("makeHost")));
        // The user-command counterpart of endMeeting: it can fail on the argument count and on
        // privilege at once, and here the count is reported.
        engine().addOSCMessageUserActionForPart(QStringLiteral("kick"), MOSCRequireHostMode::hostToActOnOthers, 1,
                                                user(QStringLiteral("kick")));
        engine().addOSCMessageUserActionForPart(QStringLiteral("setGain"), MOSCRequireHostMode::none, 1,
                                                user(QStringLiteral("setGain")));
        // Drops what has been logged so far, so that a test's first read starts with its own
        // lines.
        oscLog();
    }

    // Puts the local user, id 100, into a meeting with the given role; 1 acts as host, 2 as
    // co-host and 3 as attendee. The local user is listed among the members too, so the role also
    // decides which groups include it.
    void inMeetingAs(int role)
    {
        participants_->role = role;
        participants_->myId = 100;
        participants_->inMeeting = true;
        // 105 has no role and is reached with the panelists, not the attendees. With role 2 the
        // attendees are 103 and 104; with role 3 they are 100, 103 and 104, which is why the
        // refused "/mivo/attendees/rename" is told once and then repeated 2 more times.
        participants_->members = {{100, role}, {101, 1}, {102, 2}, {103, 3}, {104, 3}, {105, std::nullopt}};
        participants_->names = {{QStringLiteral("Ann"), 103}, {QStringLiteral("Bob"), 101}};
    }

    QStringList calls_;
};

// One message with everything it must cause: the handler calls in order and the log lines. An
// empty list is a check as well, namely that nothing ran or nothing was logged.
struct Case {
    const char* name;
    int role;      // local user's role in the meeting; 0: no meeting
    const char* address;
    OscValues values;
    QStringList calls;
    QStringList log; // without the "received:" line
};

// Pins down the order of the checks and the exact wording of the refusals, odd spellings included.
// The texts differ between the routes: a full command is named in lower case, while a user command
// keeps the case in which it was sent.
TEST_F(DispatchTest, RoutesAndRefusalsTable)
{
    // Full commands check privilege before the count, user commands the count before privilege.
    // Full host mode refuses a co-host for a full command but lets one through for a user command.
    // A target value is not an argument: "/mivo/mivoID/rename" with 101 alone has received 0. The
    // id 4294967296 is 2^32 and would become 0 if it were cut to 32 bits, so it has to be refused.
    // With "users", the last value is setGain's one argument and the values before it are targets,
    // so 104, 101, 104, 9 makes three calls with 9, in the order given.
    const std::vector<Case> cases = {
        // --- root check and unknown words
        {"foreign root", 0, "/foo/ping", {}, {}, {"1 /foo/ping not handled - mesage must start with \\mivo"}},
        {"unknown word", 0, "/mivo/nothing", {}, {}, {"1 message not handled /mivo/nothing"}},
        {"empty address", 0, "", {}, {}, {"1 message not handled "}},
        {"root only", 0, "/mivo", {}, {}, {"1 message not handled /mivo"}},
        {"short address", 0, "/miv", {}, {}, {"1 /miv not handled - mesage must start with \\mivo"}},
        {"longer root", 0, "/mivos/ping", {}, {}, {"1 /mivos/ping not handled - mesage must start with \\mivo"}},
        {"root between empty parts", 0, "//MiVo//nothing", {}, {}, {"1 message not handled //MiVo//nothing"}},
        {"root only slashes", 0, "///", {}, {}, {"1 message not handled ///"}},
        {"root with a dotted capital I", 0, "/m\u0130vo/ping", {}, {},
         {"1 /m\u0130vo/ping not handled - mesage must start with \\mivo"}},
        // --- full commands: enable, host privilege, minimum count
        {"full any case", 0, "/MIVO/StartThing", {I(1)}, {"startThing [1]"}, {}},
        {"full after me", 0, "/mivo/me/startThing", {}, {"startThing []"}, {}},
        {"full host refused", 3, "/mivo/hostThing", {}, {}, {"1 Message hostthing requires host privileges Host to act on other users"}},
        {"full host co-host ok", 2, "/mivo/hostThing", {}, {"hostThing []"}, {}},
        {"full host mode 3 refuses co-host", 2, "/mivo/endMeeting", {I(1), I(2)}, {},
         {"1 Message endmeeting requires host privileges Full Host permissions"}},
        {"full host mode 3 host ok", 1, "/mivo/endMeeting", {I(1), I(2)}, {"endMeeting [1, 2]"}, {}},
        {"full host checked before count", 3, "/mivo/endMeeting", {}, {},
         {"1 Message endmeeting requires host privileges Full Host permissions"}},
        {"full too few", 0, "/mivo/twoArgs", {I(1)}, {},
         {"1 not enough arguments for twoargs - message requires minimum 2 arguments, received 1"}},
        {"all/mute is a full command", 1, "/mivo/all/mute", {}, {"all/mute []"}, {}},
        // --- user commands: "me", targets, count before privilege
        {"me outside meeting mode 1", 0, "/mivo/me/mute", {}, {"mute 0 []"}, {}},
        {"me outside meeting mode 2", 0, "/mivo/me/eject", {}, {}, {"1 User message eject requires host privilige Host always"}},
        {"me outside meeting mode 3", 0, "/mivo/me/makeHost", {}, {}, {"1 User message makeHost requires host privilige Full Host permissions"}},
        {"me counts all arguments", 0, "/mivo/me/rename", {}, {},
         {"1 not enough arguments for rename - message requires minimum 1 arguments, received 0"}},
        {"target counts after first", 3, "/mivo/mivoID/rename", {I(101)}, {},
         {"1 not enough arguments for rename - message requires minimum 1 arguments, received 0"}},
        {"count checked before privilege", 3, "/mivo/mivoID/kick", {I(101)}, {},
         {"1 not enough arguments for kick - message requires minimum 1 arguments, received 0"}},
        {"mode 1 on other refused", 3, "/mivo/mivoID/mute", {I(101)}, {}, {"1 User message mute requires host privilige Host to act on other users"}},
        {"mode 1 on me by id", 3, "/mivo/mivoID/mute", {I(100)}, {"mute 100 []"}, {}},
        {"mode 1 on other as co-host", 2, "/mivo/mivoID/mute", {I(101), S("x")}, {"mute 101 [\"x\"]"}, {}},
        {"mode 3 user command allows co-host", 2, "/mivo/mivoID/makeHost", {I(103)}, {"makeHost 103 []"}, {}},
        {"name target", 2, "/mivo/userName/mute", {S("Ann")}, {"mute 103 []"}, {}},
        {"name unknown", 2, "/mivo/userName/mute", {S("Zed")}, {},
         {"1 could not target user for sent message", "1 message not handled /mivo/userName/mute"}},
        {"empty name", 2, "/mivo/userName/rename", {S(""), S("new")}, {}, {"1 user id -2 is not a valid target"}},
        {"user word unknown", 2, "/mivo/mivoID/nothing", {I(101)}, {}, {"1 message not handled /mivo/mivoID/nothing"}},
        {"user without arguments", 2, "/mivo/mivoID/mute", {}, {}, {"1 message not handled /mivo/mivoID/mute"}},
        {"id beyond 32 bits", 2, "/mivo/mivoID/rename", {I(4294967296LL), S("n")}, {},
         {"1 could not target user for sent message", "1 message not handled /mivo/mivoID/rename"}},
        // --- groups
        {"all", 2, "/mivo/all/setGain", {I(7)},
         {"setGain 100 [7]", "setGain 101 [7]", "setGain 102 [7]", "setGain 103 [7]", "setGain 104 [7]", "setGain 105 [7]"}, {}},
        {"panelists", 2, "/mivo/Panelists/setGain", {I(7)},
         {"setGain 100 [7]", "setGain 101 [7]", "setGain 102 [7]", "setGain 105 [7]"}, {}},
        {"attendees", 2, "/mivo/attendees/setGain", {I(7)}, {"setGain 103 [7]", "setGain 104 [7]"}, {}},
        {"group privilege refusal is silent", 3, "/mivo/all/eject", {}, {}, {}},
        {"group applies user checks per member", 3, "/mivo/attendees/rename", {}, {},
         {"1 not enough arguments for rename - message requires minimum 1 arguments, received 0",
          "1 not enough arguments for rename - message requires minimum 1 arguments, received 0 (repeated 2 more times)"}},
        {"users by id", 2, "/mivo/users/mivoID/setGain", {I(101), I(102), I(9)}, {"setGain 101 [9]", "setGain 102 [9]"}, {}},
        {"users keeps order and repeats", 2, "/mivo/users/mivoID/setGain", {I(104), I(101), I(104), I(9)},
         {"setGain 104 [9]", "setGain 101 [9]", "setGain 104 [9]"}, {}},
        {"users without targets", 2, "/mivo/users/mivoID/setGain", {I(9)}, {}, {}},
        {"users drops unresolved", 2, "/mivo/users/userName/setGain", {S("Ann"), S("Zed"), I(3)}, {"setGain 103 [3]"}, {}},
        {"allExcept me", 2, "/mivo/allExcept/me/setGain", {I(1)},
         {"setGain 101 [1]", "setGain 102 [1]", "setGain 103 [1]", "setGain 104 [1]", "setGain 105 [1]"}, {}},
        {"attendeesExcept by name", 2, "/mivo/attendeesExcept/userName/setGain", {S("Ann"), I(1)}, {"setGain 104 [1]"}, {}},
        {"panelistsExcept by id", 2, "/mivo/panelistsexcept/mivoID/setGain", {I(101), I(1)},
         {"setGain 100 [1]", "setGain 102 [1]", "setGain 105 [1]"}, {}},
        {"group with two components", 2, "/mivo/all", {}, {}, {"1 message not handled /mivo/all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The members, names, id and role of the case before are taken back first, so a case with
        // role 0 does not inherit them; inMeetingAs() then fills them in where a role is given.
        participants_->members.clear();
        participants_->names.clear();
        participants_->myId = -1;
        participants_->role = 3;
        if (c.role)
            inMeetingAs(c.role);
        calls_.clear();
        receive(QString::fromUtf8(c.address), c.values);
        // Each case in a second of its own: a line repeated within one is summed up.
        advance(RepeatedLines::kInterval);
        EXPECT_THAT(calls_, ElementsAreArray(c.calls));
        // Read after the clock has moved on, so a summary of repeated lines is already told and
        // belongs to the expected lines of the case.
        EXPECT_THAT(oscLogWithoutReceived(), ElementsAreArray(c.log));
    }
}

// The received line is written before the allow list is asked, so a refused message still appears
// in the log. The refusal itself has level 4 like the received line, not level 1 like the other
// refusals.
TEST_F(DispatchTest, ReceivedLineComesFirstAndAllowListRefusesQuietly)
{
    receive(QStringLiteral("/mivo/startThing"), {I(42), S("x")}, QStringLiteral("10.1.2.3"));
    EXPECT_THAT(oscLog(), ElementsAre("4 received: /mivo/startThing with [42, \"x\"] from: 10.1.2.3 port 50000"));

    // Switched on with no entries, the list lets nobody in, not even the local host.
    engine().settings().setEnableAllowList(true);
    receive(QStringLiteral("/mivo/startThing"));
    EXPECT_THAT(oscLog(), ElementsAre("4 received: /mivo/startThing with [] from: 127.0.0.1 port 50000",
                                      "4 host was not in allowList 127.0.0.1"));
    advance(RepeatedLines::kInterval); // the same lines again, a second later: told again as they are
    // The trailing space is deliberate: entries are compared as they stand, so this one does not
    // match 127.0.0.1.
    engine().settings().setAllowList({QStringLiteral("127.0.0.1 ")});
    receive(QStringLiteral("/mivo/startThing"));
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("4 host was not in allowList 127.0.0.1"));
    engine().settings().setAllowList({QStringLiteral("127.0.0.1")});
    receive(QStringLiteral("/mivo/startThing"));
    // Of the four messages so far, the first came before the list was switched on and the last
    // matched an entry; the two in between never reached the handler.
    EXPECT_THAT(calls_, ElementsAre("startThing [42, \"x\"]", "startThing []"));
    // An empty list has no effect once the switch is off, which brings the calls to three.
    engine().settings().setEnableAllowList(false);
    engine().settings().setAllowList({});
    receive(QStringLiteral("/mivo/startThing"));
    EXPECT_EQ(calls_.size(), 3);
}

// A peer that floods the same messages: each distinct line is written at
// once, exactly as ever; its repeats within the second are only counted and
// told in one line when the second is over. Distinct messages stay distinct.
TEST_F(DispatchTest, LinesRepeatedWithinASecondAreSummedUpOnce)
{
    // The length is 4 + 7 = 11 bytes, while an OSC packet is a multiple of four bytes long, hence
    // "bad size" in the line.
    const QByteArray malformed("\x01\x02\x03\x04garbage", 11);
    // Setting up the commands has already written to stdout_, and that must not mix with the lines
    // checked below.
    stdout_.clear();
    // Five rounds of four messages. Three of them are the same in every round, so each of their
    // lines is told once and counted 4 more times; the last carries k and gives five different
    // lines.
    for (int k = 0; k < 5; ++k) {
        receive(QStringLiteral("/mivo/nothing"));
        receive(QStringLiteral("/mivo/me/nothing%2")); // an address is text, never a format
        engine().dispatcher().handleDatagram(malformed.constData(), static_cast<std::size_t>(malformed.size()),
                                QStringLiteral("127.0.0.1"), 50000);
        receive(QStringLiteral("/mivo/startThing"), {I(k)});
    }
    // Ten lines in order of arrival: the first round tells its six lines, counting the dropped
    // packet, and rounds two to five add just their own startThing line.
    EXPECT_THAT(oscLog(), ElementsAre("4 received: /mivo/nothing with [] from: 127.0.0.1 port 50000",
                                      "1 message not handled /mivo/nothing",
                                      "4 received: /mivo/me/nothing%2 with [] from: 127.0.0.1 port 50000",
                                      "1 message not handled /mivo/me/nothing%2",
                                      "2 malformed OSC packet from 127.0.0.1 port 50000 dropped: bad size",
                                      "4 received: /mivo/startThing with [0] from: 127.0.0.1 port 50000",
                                      "4 received: /mivo/startThing with [1] from: 127.0.0.1 port 50000",
                                      "4 received: /mivo/startThing with [2] from: 127.0.0.1 port 50000",
                                      "4 received: /mivo/startThing with [3] from: 127.0.0.1 port 50000",
                                      "4 received: /mivo/startThing with [4] from: 127.0.0.1 port 50000"));
    // Plain output is held back in the same way as the log: the five messages to "me" leave one
    // pair of lines.
    EXPECT_THAT(stdout_, ElementsAre("acting on me", "did not process user message"));
    EXPECT_EQ(calls_.size(), 5); // every message still handled

    advance(RepeatedLines::kInterval);
    // The order in which the summaries are told is left open. The startThing lines get no summary,
    // because none of them occurred a second time.
    EXPECT_THAT(oscLog(), ::testing::UnorderedElementsAre(
                              "4 received: /mivo/nothing with [] from: 127.0.0.1 port 50000 (repeated 4 more times)",
                              "1 message not handled /mivo/nothing (repeated 4 more times)",
                              "4 received: /mivo/me/nothing%2 with [] from: 127.0.0.1 port 50000 (repeated 4 more times)",
                              "1 message not handled /mivo/me/nothing%2 (repeated 4 more times)",
                              "2 malformed OSC packet from 127.0.0.1 port 50000 dropped: bad size (repeated 4 more times)"));
    // Unlike oscLog(), reading stdout_ does not empty it, so the two lines from before the summary
    // are still there.
    EXPECT_THAT(stdout_, ::testing::UnorderedElementsAre("acting on me", "did not process user message",
                                                         "acting on me (repeated 4 more times)",
                                                         "did not process user message (repeated 4 more times)"));

    // A quiet second later the same message is news again, and nothing is left to tell.
    advance(RepeatedLines::kInterval);
    receive(QStringLiteral("/mivo/nothing"));
    EXPECT_THAT(oscLog(), ElementsAre("4 received: /mivo/nothing with [] from: 127.0.0.1 port 50000",
                                      "1 message not handled /mivo/nothing"));
    // A line that was told once and not repeated leaves no summary behind, however long the clock
    // runs.
    advance(3 * RepeatedLines::kInterval);
    EXPECT_THAT(oscLog(), IsEmpty());
}

// The count is kept per sender although the log text does not name one: both senders cause the
// very same line.
TEST_F(DispatchTest, AFailureRepeatedByOneSenderIsCountedApartFromAnotherSendersAndSoAreItsOscErrors)
{
    // Registers the engine's own messages as well, then empties the log and the sent messages so
    // that what follows comes from the two loops alone.
    engine().registerMessages();
    oscLog();
    sent_->clear();
    // Six failures from the first address are one line and 5 repeats; three from the second are
    // one line and 2 repeats.
    for (int k = 0; k < 6; ++k)
        receive(QStringLiteral("/mivo/nothing"), {}, QStringLiteral("10.0.0.1"));
    for (int k = 0; k < 3; ++k)
        receive(QStringLiteral("/mivo/nothing"), {}, QStringLiteral("10.0.0.2"));
    // Keeps the level 1 lines and drops the received ones. It reads oscLog(), so a call also uses
    // up the lines it leaves out.
    auto errorLines = [this] { return oscLog().filter(QRegularExpression(QStringLiteral("^1 "))); };
    // The flood of the first does not hide the second's first line.
    EXPECT_THAT(errorLines(), ElementsAre("1 message not handled /mivo/nothing", "1 message not handled /mivo/nothing"));
    advance(RepeatedLines::kInterval);
    EXPECT_THAT(errorLines(), ::testing::UnorderedElementsAre("1 message not handled /mivo/nothing (repeated 5 more times)",
                                                              "1 message not handled /mivo/nothing (repeated 2 more times)"));
    advance(1ms); // the second of two messages sent in the same instant leaves a turn later
    // Every line told is one "oscErrors" message; the repeats in between are not.
    QStringList errors;
    // The second value of an error message is the text without the level in front. Nine failures
    // make four messages: two first lines and two summaries.
    for (const auto& m : *sent_)
        if (m.message.address == QStringLiteral("/mivoosc/oscErrors"))
            errors << m.message.values.at(1).s;
    EXPECT_THAT(errors, ::testing::UnorderedElementsAre("message not handled /mivo/nothing", "message not handled /mivo/nothing",
                                                        "message not handled /mivo/nothing (repeated 5 more times)",
                                                        "message not handled /mivo/nothing (repeated 2 more times)"));
}

// The log may forget lines when too many different ones arrive, but it must not tell the same
// failure more often because of that.
TEST_F(DispatchTest, ARepeatedFailureIsToldAtMostOnceASecondUnderAFloodOfDistinctMessages)
{
    // 2,000 distinct messages a second, more than the lines followed at once;
    // after a second of it, one sender's failure every 10 ms as well.
    struct Flood {
        const char* name;
        QString (*address)(int k);
        bool failureSeen; // whether its first line can still be told
    };
    // Both floods send a new number with each message, so their received lines all differ. The
    // second also has a new unknown address each time and so adds a distinct failure line per
    // message. There the repeated failure may never be told, and no lower bound is checked.
    const Flood floods[] = {
        {"distinct commands", [](int) { return QStringLiteral("/mivo/startThing"); }, true},
        {"distinct unknown addresses", [](int k) { return QStringLiteral("/mivo/nothing") + QString::number(k); }, false},
    };
    const QString failure = QStringLiteral("1 message not handled /mivo/nothing");
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        // Lets the lines followed for the flood before run out, and the read after it throws away
        // their summaries.
        advance(5 * RepeatedLines::kInterval);
        oscLog();
        std::vector<TimePoint> told;
        int k = 0;
        // 400 steps of 10 ms are 4 seconds, and 20 messages a step are 2,000 a second. k runs on
        // across the steps, so no message of a flood comes twice.
        for (int step = 0; step < 400; ++step) {
            for (int n = 0; n < 20; ++n, ++k)
                receive(flood.address(k), {I(k)});
            // Step 100 is one second in, when the flood has already had time to fill what is
            // followed.
            if (step >= 100)
                receive(QStringLiteral("/mivo/nothing"));
            // The flood's own lines, such as the one for /mivo/nothing0, begin with the same text.
            // The test therefore asks for the exact line or for its summary, not just for the
            // beginning.
            for (const QString& line : oscLog())
                if (line == failure || line.startsWith(failure + QStringLiteral(" (repeated ")))
                    told.push_back(Clock::shared().now());
            advance(10ms);
        }
        // The failure arrives from 1.00 s to 3.99 s. Lines a full second apart fit three times
        // into that span, so four leaves one to spare.
        EXPECT_LE(told.size(), 4u);
        if (flood.failureSeen) {
            EXPECT_GE(told.size(), 1u);
        }
        // Starts at the largest duration, so with fewer than two lines told there is no gap to
        // measure and the check below holds.
        Duration shortestGap = Duration::max();
        for (std::size_t i = 1; i < told.size(); ++i)
            shortestGap = std::min(shortestGap, told[i] - told[i - 1]);
        EXPECT_GE(shortestGap, RepeatedLines::kInterval);
    }
}

// Covers the three ways a sender can make a line long: one long value, a long address and very
// many short values. The length named is that of the text that was cut.
TEST_F(DispatchTest, ASendersLongTextsAreCutInLogLinesWithTheirLengthNamed)
{
    const QString big(65536, QLatin1Char('a'));
    OscValues manyNumbers;
    for (int k = 0; k < 16000; ++k)
        manyNumbers.push_back(I(k));
    struct Case {
        const char* name;
        QString address;
        OscValues values;
        const char* named; // the length a line names
    };
    // The address is "/mivo/" with 6 characters and 65536 more, hence 65542. For the many numbers
    // the exact length of the rendered list is left open and just the ending is looked for.
    const Case cases[] = {
        {"a 64 KB string argument", QStringLiteral("/mivo/startThing"), {OscValue::string(big)}, "(65536 characters)"},
        {"a 64 KB address", QStringLiteral("/mivo/") + big, {}, "(65542 characters)"},
        {"16,000 arguments", QStringLiteral("/mivo/nothing"), manyNumbers, " characters)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        advance(5 * RepeatedLines::kInterval);
        oscLog();
        receive(c.address, c.values);
        const QStringList lines = oscLog();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("4 received: /mivo/")));
        // A failure prints just the first 80 characters, or the test output itself would carry the
        // long line.
        EXPECT_TRUE(lines.first().contains(QLatin1String(c.named))) << lines.first().left(80).toStdString();
        for (const QString& line : lines)
            EXPECT_LE(line.size(), 4096) << line.left(80).toStdString();
    }
}

// A reply that carries many long texts (a list of names, say): its
// "sending" and "args are" lines are cut whole, so the tables that sum up
// repeated lines hold no more than a bounded line each.
TEST_F(DispatchTest, AReplyOfManyLongTextsIsCutInItsLines)
{
    // The reply holds 40 texts of 1000 characters, 40,000 in all, with the letters a to z taken in
    // turn.
    engine().addOSCMessageActionForFullMessage(
        QStringLiteral("askMany"), MOSCRequireHostMode::none, 0,
        [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            MOSCResponseMessageSegments segment;
            QVariantList values;
            for (int k = 0; k < 40; ++k)
                values << QString(1000, QChar(u'a' + k % 26));
            segment.setBridgedArguments(values);
            return std::vector<MOSCResponseMessageSegments>{segment};
        },
        QStringLiteral("many"));
    oscLog();
    stdout_.clear();
    receive(QStringLiteral("/mivo/askMany"));
    ASSERT_EQ(sent_->size(), 1u);
    // The cut applies to the lines about the reply; the message that leaves still has its 40
    // values.
    EXPECT_EQ(sent_->at(0).message.values.size(), 40u) << "the reply itself is whole";
    // The "sending" line goes to the log and the "args are" line to plain output, so both are
    // searched together.
    const QStringList lines = oscLog() + stdout_;
    // Makes sure that the two lines are there at all; otherwise the length check in the loop could
    // pass without having looked at them.
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("4 sending")); }));
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("args are")); }));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), RepeatedLines::kLongestLine + 32) << line.left(80).toStdString();
}

// A change made inside a handler carries the setter kind osc without the handler saying so, for
// both full and user commands.
TEST_F(DispatchTest, WhatAHandlerChangesIsMarkedAsSetByOsc)
{
    Observable<int> level{0};
    std::vector<SetterKind> seen;
    auto watch = level.observeWithSetter([&](const int&, const int&, const SetterIdentity& by) { seen.push_back(by.kind); });
    engine().addOSCMessageActionForFullMessage(QStringLiteral("setLevel"), MOSCRequireHostMode::none, 1,
                                               [&](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                                                   level = static_cast<int>(m.oscMessage.values.at(0).i);
                                                   return std::nullopt;
                                               });
    // The same word is registered once more as a user command. "/mivo/setLevel" goes to the full
    // handler and "/mivo/mivoID/setLevel" to this one, where 101 is the target and args.at(0) is
    // therefore 4.
    engine().addOSCMessageUserActionForPart(QStringLiteral("setLevel"), MOSCRequireHostMode::none, 1,
                                            [&](const MOSCMessage&, std::uint32_t, const QVariantList& args,
                                                std::optional<MOSCError>&) { level = args.at(0).toInt(); });
    receive(QStringLiteral("/mivo/setLevel"), {I(3)});
    receive(QStringLiteral("/mivo/mivoID/setLevel"), {I(101), I(4)});
    level = 5; // the program's own change, after the messages
    // The third entry shows that the mark ends with the handler and does not stick to later
    // changes.
    EXPECT_THAT(seen, ElementsAre(SetterKind::osc, SetterKind::osc, SetterKind::program));
    EXPECT_EQ(level.lastSetter().kind, SetterKind::program);
}

// Consumed means that the message counts as handled: no "message not handled" line follows.
TEST_F(DispatchTest, DisabledCommandsAreConsumedWithAVerboseLine)
{
    for (const auto& info : engine().registry().allMessages())
        info->enables[0] = false;
    receive(QStringLiteral("/mivo/StartThing"));
    receive(QStringLiteral("/mivo/me/rename"), {S("n")});
    EXPECT_THAT(calls_, IsEmpty());
    // The full command is named by its lower-case word, the user command by its whole address and
    // values.
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("4 message: startthing is disabled",
                                                     "4 message: /mivo/me/rename [\"n\"] is disabled"));
}

TEST_F(DispatchTest, HandlerErrorsAreLoggedAndRepliesStillLeave)
{
    engine().addOSCMessageActionForFullMessage(
        QStringLiteral("ask"), MOSCRequireHostMode::none, 0,
        [](const MOSCMessage&, std::optional<MOSCError>& error) -> MOSCResponse {
            // An error does not cancel the reply: the handler sets it and still returns two
            // segments, and the error line is written before the one about sending.
            error = MOSCError::invalidArgument(QStringLiteral("bad value"));
            MOSCResponseMessageSegments plain;
            plain.setBridgedArguments({1, QStringLiteral("a")});
            MOSCResponseMessageSegments forUser;
            // A segment with a participant takes another way out: it is passed on as a user
            // message with the last part of the address and its values, and does not appear among
            // the sent messages.
            forUser.participant = std::make_shared<MOSCParticipant>(5);
            forUser.setBridgedArguments({2});
            return std::vector<MOSCResponseMessageSegments>{plain, forUser};
        },
        QStringLiteral("answer"));
    engine().addOSCMessageUserActionForPart(QStringLiteral("poke"), MOSCRequireHostMode::none, 0,
                                            [](const MOSCMessage&, std::uint32_t, const QVariantList&,
                                               std::optional<MOSCError>& error) { error = MOSCError::unknownCommand(); });
    oscLog();
    receive(QStringLiteral("/mivo/ask"));
    receive(QStringLiteral("/mivo/me/poke"));
    // The two routes word a handler's error differently, "Got OSC Error" for full commands and
    // "got osc error" for user commands.
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("1 Got OSC Error bad value", "4 sending /mivoosc/answer with [1, \"a\"]",
                                                     "1 got osc error Unknown command"));
    ASSERT_EQ(sent_->size(), 1u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/mivoosc/answer"));
    ASSERT_EQ(participants_->userMessages.size(), 1u);
    EXPECT_EQ(participants_->userMessages[0].lastPart, QStringLiteral("answer"));
    EXPECT_EQ(participants_->userMessages[0].args, OscValues{I(2)});
}

TEST_F(DispatchTest, RepliesLikeTheLastOnesAreLoggedAsSent)
{
    // Replies that leave together have their lines built from the last
    // request's when nothing changed: each line must still be the text of what left.
    engine().settings().setOscBaudRate(MOSCBaudRate::fastest);
    // The handler refers to this variable, so the loop below can change the second reply without
    // registering the command again. The first reply stays the same throughout.
    OscValues second;
    engine().addOSCMessageActionForFullMessage(
        QStringLiteral("ask"), MOSCRequireHostMode::none, 0,
        [&second](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            std::vector<MOSCResponseMessageSegments> replies(2);
            replies[0].arguments = OscValues{I(1), S("a")};
            replies[1].arguments = second;
            return replies;
        },
        QStringLiteral("answer"));
    struct Case {
        const char* what;
        OscValues second;
        const char* shown; // the second reply's values in its lines
    };
    // The order of the cases matters, since each is compared with the request before it: first the
    // same values again, then a changed number, a changed type, a changed text and finally a
    // changed count.
    const Case cases[] = {
        {"first", {I(2), OscValue::float32(0.5f)}, "[2, 0.5]"},
        {"the same again", {I(2), OscValue::float32(0.5f)}, "[2, 0.5]"},
        {"another number", {I(2), OscValue::float32(0.25f)}, "[2, 0.25]"},
        {"a 64-bit integer", {I(2), OscValue::int64(2)}, "[2, 2]"},
        {"another text", {I(2), S("b")}, "[2, \"b\"]"},
        {"a folded text", {I(2), S("bé")}, "[2, \"bé\"]"},
        {"one more value", {I(2), S("bé"), I(3)}, "[2, \"bé\", 3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        advance(2s); // the lines of the request before are told and let go
        oscLog();
        stdout_.clear();
        second = c.second;
        receive(QStringLiteral("/mivo/ask"));
        const QString shown = QString::fromUtf8(c.shown);
        // The text that leaves has é folded to e, and the "sending" line shows it that way: "bé"
        // becomes "be". The "args are" line keeps the values as the handler gave them.
        QString wire = shown;
        wire.replace(QStringLiteral("é"), QStringLiteral("e"));
        EXPECT_THAT(oscLogWithoutReceived(),
                    ElementsAre("4 sending /mivoosc/answer with [1, \"a\"]", "4 sending /mivoosc/answer with " + wire));
        EXPECT_THAT(stdout_, ElementsAre("args are [1, \"a\"]", "args are " + shown));
    }
}

TEST_F(DispatchTest, SecretArgumentsAreMaskedInLogLines)
{
    // The last argument lists the positions to mask. For a full command they count from the first
    // value of the message, so 1 is the second value.
    engine().addOSCMessageActionForFullMessage(QStringLiteral("joinMeeting"), MOSCRequireHostMode::none, 1,
                                               [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse { return {}; },
                                               std::nullopt, {1});
    // For a user command the positions count after the target. Position 0 is thus the second value
    // of the message sent to an id, but the first value of the one sent to "me".
    engine().addOSCMessageUserActionForPart(QStringLiteral("sendKey"), MOSCRequireHostMode::none, 1,
                                            [](const MOSCMessage&, std::uint32_t, const QVariantList&, std::optional<MOSCError>&) {},
                                            {0});
    oscLog();
    receive(QStringLiteral("/mivo/joinMeeting"), {I(123456789), S("passcode1")});
    receive(QStringLiteral("/mivo/mivoID/sendKey"), {I(7), I(987654)});
    receive(QStringLiteral("/mivo/me/sendKey"), {S("secret2")});
    // The lines are joined so that the checks below cover the whole log, not just the received
    // lines.
    const QString all = oscLog().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("with [123456789, \"****\"]"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("with [7, \"****\"]"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("passcode1")));
    EXPECT_FALSE(all.contains(QStringLiteral("987654")));
    EXPECT_FALSE(all.contains(QStringLiteral("secret2")));
}

// Words are matched without regard to case, so the new spelling replaces the handler of
// startThing. The earlier info stays in the registry, which therefore grows by one.
TEST_F(DispatchTest, RegistryKeepsBothInfosOfAWordRegisteredTwiceAndDispatchesToTheLast)
{
    const auto before = engine().registry().allMessages().size();
    engine().addOSCMessageActionForFullMessage(QStringLiteral("STARTTHING"), MOSCRequireHostMode::none, 0,
                                               [this](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                   calls_ << QStringLiteral("second");
                                                   return std::nullopt;
                                               });
    EXPECT_EQ(engine().registry().allMessages().size(), before + 1);
    receive(QStringLiteral("/mivo/startthing"));
    // The handler from SetUp would have written "startThing []", so a single "second" shows that
    // it no longer runs.
    EXPECT_THAT(calls_, ElementsAre("second"));
    // The newest info is at the end and keeps the spelling it was registered with, although the
    // lookup ignores case.
    EXPECT_EQ(engine().registry().allMessages().back()->messages, QStringList{QStringLiteral("STARTTHING")});
    EXPECT_TRUE(stdout_.contains(QStringLiteral("registered mute")));
}

} // namespace
