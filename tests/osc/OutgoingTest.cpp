// Outgoing state messages: object, list and per-participant registrations,
// word choice and enables, getters, element states, the participant
// subscription and the "oscErrors" stream.

#include "OscTestSupport.h"

#include <gmock/gmock.h>

#include <tuple>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Both observables report each assignment, even one that leaves the value equal. The list tests
// need this, because assigning an equal list must still produce messages.
struct State {
    Observable<int> level{0, NotifyPolicy::OnEveryAssignment};
    Observable<std::vector<int>> ids{{}, NotifyPolicy::OnEveryAssignment};
};

class OutgoingTest : public OscFixture {
protected:
    void SetUp() override
    {
        OscFixture::SetUp();
        engine().registerMessages();
        state_ = std::make_shared<State>();
    }
    // What left, as "address [values]", in order; waits for paced sends.
    QStringList sent()
    {
        // The drain comes first, because it delivers the pending change notifications that make
        // the messages; the second of test time then lets the paced sends leave. Clearing sent_
        // afterwards makes each call return only what left since the one before.
        drainMainThread();
        advance(1s);
        QStringList out;
        for (const auto& s : *sent_)
            out << s.message.address + QLatin1Char(' ') + renderOscValues(s.message.values);
        sent_->clear();
        return out;
    }
    // Draining right after the assignment delivers each change on its own, so a callback sees the
    // value from just before it. The resulting messages may still be waiting on the pacing until
    // sent() is called.
    void change(std::function<void()> fn)
    {
        fn();
        drainMainThread();
    }
    // Gives the newest registration. After a registration with a getter this is the getter
    // command's entry, not the outgoing message's, which then stands one place earlier.
    MOSCCommandInfoPtr last() { return engine().registry().allMessages().back(); }

    std::shared_ptr<State> state_;
    int postSends_ = 0;
};

TEST_F(OutgoingTest, ObjectChangesSendTheChosenWordWithTheMadeArguments)
{
    // With no chooser the first word goes out on each change, and with no argument maker it
    // carries no values. This registration stays active for the whole test, so its message also
    // turns up in the later expectations.
    engine().registerOutgoingMessage<int>(state_, state_->level, {QStringLiteral("levelChanged")});
    change([&] { state_->level = 3; });
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/levelChanged []"));

    // The callbacks work in turn: the first picks the index of the word or stops the message with
    // nullopt, the second builds the arguments, and the last runs after a send. The nullopt
    // between them means that no getter command is registered.
    engine().registerOutgoingMessage<int>(
        state_, state_->level, {QStringLiteral("low"), QStringLiteral("high")},
        [](const int& now, const int&) -> std::optional<int> {
            if (now < 0)
                return std::nullopt;
            return now >= 10 ? 1 : 0;
        },
        [](const int& now, const int& before) -> std::optional<MOSCResponseMessageSegments> {
            MOSCResponseMessageSegments s;
            s.setBridgedArguments({now, before});
            return s;
        },
        std::nullopt, [this] { ++postSends_; });
    change([&] { state_->level = 12; });
    // The level goes from 3 to 12. As 12 >= 10 the chooser returns 1, which is "high", and the
    // maker puts the new value before the old one: [12, 3].
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/levelChanged []", "/mivoosc/high [12, 3]"));
    EXPECT_EQ(postSends_, 1);
    change([&] { state_->level = -1; }); // validator gives nothing: no message, no post-send action
    // Only the second registration has a chooser that rejects negative values, so the first one
    // still reports the change to -1.
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/levelChanged []"));
    EXPECT_EQ(postSends_, 1);
    EXPECT_EQ(last()->type, MOSCCOmmandType::outgoingCommand);
    EXPECT_FALSE(last()->minArgCount.has_value());
}

TEST_F(OutgoingTest, IndexBeyondTheWordsWarnsAndFallsBackToTheFirstUnlessDisabled)
{
    // The chooser hands back the level itself, so each assignment below directly sets the word
    // index that is tried.
    engine().registerOutgoingMessage<int>(state_, state_->level, {QStringLiteral("one"), QStringLiteral("two")},
                                          [](const int& now, const int&) -> std::optional<int> { return now; });
    auto info = last();
    // The warning names the message by its title, so a title different from both words shows where
    // that name comes from.
    info->titles[0] = QStringLiteral("First title");
    // Reading the log also empties it, which leaves only the lines of the next change for the
    // comparison.
    oscLog();
    change([&] { state_->level = 2; });
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/one []"));
    // Two words allow the indexes 0 and 1, so 2 is already out of range. The leading 2 of the line
    // is its log level, not the index.
    EXPECT_THAT(oscLog(true, MOSCLogGroup::General),
                ElementsAre("2 message index 2 is greater than the number of messages for message First title - forcing to zero"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("zerod")));

    // Each word has its own switch. Index 1 is valid here but its word is off, and the message is
    // left out rather than sent with the other word.
    info->enables = {true, false};
    change([&] { state_->level = 1; });
    EXPECT_THAT(sent(), IsEmpty());
    // Index 5 falls back to word 0, which is now off, so nothing leaves: the switch is tested on
    // the word after the fallback. Index 1 then shows that the second word still works.
    info->enables = {false, true};
    change([&] { state_->level = 5; });
    EXPECT_THAT(sent(), IsEmpty());
    change([&] { state_->level = 1; });
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/two []"));
}

// A participant set in the segments changes the route: the message goes to the participant
// controller, with the bare word and the arguments, and nothing leaves under the general address.
TEST_F(OutgoingTest, ArgumentsNamingAParticipantBecomeAPerParticipantMessage)
{
    auto who = std::make_shared<MOSCParticipant>(44);
    engine().registerOutgoingMessage<int>(state_, state_->level, {QStringLiteral("spoke")}, {},
                                          [who](const int& now, const int&) -> std::optional<MOSCResponseMessageSegments> {
                                              MOSCResponseMessageSegments s;
                                              s.participant = who;
                                              s.setBridgedArguments({now});
                                              return s;
                                          });
    change([&] { state_->level = 6; });
    EXPECT_THAT(sent(), IsEmpty());
    ASSERT_EQ(participants_->userMessages.size(), 1u);
    EXPECT_EQ(participants_->userMessages[0].participant, who);
    EXPECT_EQ(participants_->userMessages[0].lastPart, QStringLiteral("spoke"));
    EXPECT_EQ(participants_->userMessages[0].args, OscValues{I(6)});
}

// A getter runs the same chooser as a change does, with the current value as both the new and the
// old one. The pair (7, 7) thus tells a getter's call from a change from 0 to 7, which would give
// (7, 0).
TEST_F(OutgoingTest, GetterSendsTheCurrentValueOnce)
{
    std::vector<std::pair<int, int>> seen;
    engine().registerOutgoingMessage<int>(
        state_, state_->level, {QStringLiteral("level")},
        [&](const int& now, const int& before) -> std::optional<int> {
            seen.push_back({now, before});
            return now == 99 ? std::nullopt : std::optional<int>(0);
        },
        {}, QStringLiteral("getLevel"));
    const auto& all = engine().registry().allMessages();
    auto info = all[all.size() - 2]; // the getter command's info comes right after it
    ASSERT_TRUE(info->getterInfo());
    EXPECT_EQ(info->getterInfo()->messages, QStringList{QStringLiteral("getLevel")});
    // The link goes both ways: the message's entry knows its getter, and the getter's entry names
    // the message as its parent.
    EXPECT_EQ(info->getterInfo()->parentInfo(), info);
    state_->level.set(7); // not drained: only the getter's message is looked at
    receive(QStringLiteral("/mivo/getLevel"), {I(1)});
    EXPECT_THAT(seen, ElementsAre(std::pair(7, 7)));
    // Two equal messages are expected: one is the getter's answer, the other comes from the
    // assignment of 7, whose notification is delivered only by the drain inside sent().
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/level []", "/mivoosc/level []"));
    seen.clear();
    // For 99 the chooser returns nullopt. The change is drained and its call cleared from seen
    // first, so that the pair (99, 99) can come only from the getter, whose answer is held back in
    // the same way.
    state_->level.set(99);
    drainMainThread();
    seen.clear();
    receive(QStringLiteral("/mivo/getLevel"));
    EXPECT_THAT(seen, ElementsAre(std::pair(99, 99)));
    EXPECT_THAT(sent(), IsEmpty());
}

// Puts all that the engine tells about an element into the message, so the address line alone
// shows it. States appear as numbers: 0 for remaining, 1 for added, 2 for removed; -9 lies outside
// these and marks a missing state.
MOSCListArgumentMaker<int> describeElement()
{
    return [](const int& e, int index, std::optional<ElementState> state, const std::vector<int>&,
              const std::vector<int>&) -> std::optional<MOSCResponseMessageSegments> {
        MOSCResponseMessageSegments s;
        s.setBridgedArguments({e, index, state ? static_cast<int>(*state) : -9});
        return s;
    };
}

TEST_F(OutgoingTest, ListChangesSendElementsByTheirState)
{
    struct Case {
        const char* name;
        std::optional<ElementStateFilter> filter;
        std::vector<int> before, after;
        std::vector<const char*> expected; // "[element, index, state]", state -9 for none
    };
    // In the last case {1, 2} becomes {2, 2, 8}: 8 is new at index 2, 2 remains and is reported
    // once at index 0, and 1 is gone, so it has no place in the new list and gets -1. An equal
    // list skips the filter: both 4s are sent, without a state.
    const std::vector<Case> cases = {
        {"no filter sends the whole list", std::nullopt, {1, 2}, {2, 3}, {"[2, 0, -9]", "[3, 1, -9]"}},
        {"added only: two appended", ElementStateFilter{ElementStateFilter::added}, {1}, {1, 5, 6}, {"[5, 1, 1]", "[6, 2, 1]"}},
        {"added only: removal sends nothing", ElementStateFilter{ElementStateFilter::added}, {1, 5}, {1}, {}},
        {"added only: an equal list is sent whole", ElementStateFilter{ElementStateFilter::added}, {4, 4}, {4, 4}, {"[4, 0, -9]", "[4, 1, -9]"}},
        {"removed get index -1", ElementStateFilter{ElementStateFilter::removed}, {1, 2, 3}, {2}, {"[1, -1, 2]", "[3, -1, 2]"}},
        {"all states, added first", ElementStateFilter{7}, {1, 2}, {2, 2, 8}, {"[8, 2, 1]", "[2, 0, 0]", "[1, -1, 2]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own holder, so the registrations of earlier cases watch lists that no
        // longer change and add no messages.
        auto holder = std::make_shared<State>();
        // The old list is set before the registration, which makes it the starting point that the
        // next assignment is compared with.
        holder->ids.set(c.before);
        // Unlike a single value whose chooser returns nullopt, a list change runs the post-send
        // action even when the filter lets no element through.
        int posts = 0;
        auto iterate = engine().registerOutgoingArrayMessage<int>(holder, holder->ids, {QStringLiteral("ids")}, c.filter, {},
                                                                  describeElement(), std::nullopt, [&] { ++posts; });
        holder->ids.set(c.after);
        // An equal list is assigned twice before the one drain, and still a single pass over the
        // list and a single post-send action are expected.
        if (c.before == c.after)
            holder->ids.set(c.after);
        drainMainThread();
        QStringList expected;
        for (const char* e : c.expected)
            expected << QStringLiteral("/mivoosc/ids ") + QString::fromUtf8(e);
        const QStringList got = sent();
        // Within one state the order of elements is free.
        EXPECT_THAT(QSet<QString>(got.begin(), got.end()), QSet<QString>(expected.begin(), expected.end()));
        // Comparing sets hides a message that was sent twice, so the number of messages is checked
        // as well.
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(posts, 1); // once per change, sent or not
        // The element sender sends one element and never runs the post-send action.
        iterate(42, 3, ElementState::added, c.after, c.before);
        EXPECT_THAT(sent(), ElementsAre("/mivoosc/ids [42, 3, 1]"));
        EXPECT_EQ(posts, 1);
    }
}

// The exact sequence of a list change: added elements, then remaining, then
// removed, each distinct element once, at its first position, in list order.
TEST_F(OutgoingTest, ListChangeStatesComeInListOrderAtFirstPositions)
{
    struct Case {
        const char* name;
        std::vector<int> before, after;
        std::vector<std::tuple<int, int, int>> expected; // element, index, state
    };
    // In the first case 5 and 7 are new and first stand at 1 and 5, while 2 and 3 remain and first
    // stand at 0 and 4. The 1 occurs only in the old list and comes last with index -1.
    std::vector<Case> cases = {
        {"repeated elements", {3, 1, 3, 2}, {2, 5, 2, 5, 3, 7}, {{5, 1, 1}, {7, 5, 1}, {2, 0, 0}, {3, 4, 0}, {1, -1, 2}}},
        {"from empty", {}, {4, 4}, {{4, 0, 1}}},
        {"to empty", {6, 6, 9}, {}, {{6, -1, 2}, {9, -1, 2}}},
    };
    // 300 elements: the odd ones remain in reverse order, the even ones leave, 150 new ones arrive twice each.
    Case large{"three hundred", {}, {}, {}};
    for (int v = 0; v < 300; ++v)
        large.before.push_back(v);
    for (int v = 299; v > 0; v -= 2)
        large.after.push_back(v);
    for (int j = 0; j < 150; ++j)
        large.after.insert(large.after.end(), {1000 + j, 1000 + j});
    // The 150 odd values fill indexes 0 to 149 and each new value takes two places after them, so
    // 1000 + j first stands at 150 + 2 * j; 1003, for example, at 156.
    for (int j = 0; j < 150; ++j)
        large.expected.push_back({1000 + j, 150 + 2 * j, 1});
    for (int k = 0; k < 150; ++k)
        large.expected.push_back({299 - 2 * k, k, 0});
    for (int v = 0; v < 300; v += 2)
        large.expected.push_back({v, -1, 2});
    cases.push_back(large);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<State>();
        holder->ids.set(c.before);
        std::vector<std::tuple<int, int, int>> seen;
        // The chooser is called for each reported element before anything is sent, so it can
        // record the exact order and then stop every message with nullopt.
        engine().registerOutgoingArrayMessage<int>(
            holder, holder->ids, {QStringLiteral("ids")}, ElementStateFilter{7},
            [&](const int& e, int index, std::optional<ElementState> state, const std::vector<int>&,
                const std::vector<int>&) -> std::optional<int> {
                seen.push_back({e, index, state ? static_cast<int>(*state) : -9});
                return std::nullopt; // looked at only
            });
        change([&] { holder->ids.set(c.after); });
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(ListIndex, FindsFirstPositionsWithAndWithoutAHash)
{
    struct Plain {
        int v;
        bool operator==(const Plain&) const = default;
    };
    // These two checks make sure that the test covers both kinds of element: one that can only be
    // compared, and one that can be hashed.
    static_assert(!MOSCHashableElement<Plain>);
    static_assert(MOSCHashableElement<MOSCParticipantPtr>);
    const std::vector<Plain> plain = {{7}, {8}, {7}};
    const MOSCListIndex<Plain> plainIndex(plain);
    EXPECT_TRUE(plainIndex.isFirst({7}, 0));
    EXPECT_FALSE(plainIndex.isFirst({7}, 2));
    EXPECT_FALSE(plainIndex.contains({9}));

    const auto a = std::make_shared<MOSCParticipant>(1), b = std::make_shared<MOSCParticipant>(2);
    // Null pointers count as ordinary elements: the first is at index 1, and its repeat at 4 is
    // not a new one.
    const std::vector<MOSCParticipantPtr> records = {b, nullptr, a, b, nullptr};
    const MOSCListIndex<MOSCParticipantPtr> index(records);
    EXPECT_TRUE(index.isFirst(b, 0));
    EXPECT_FALSE(index.isFirst(b, 3));
    EXPECT_TRUE(index.isFirst(nullptr, 1));
    EXPECT_TRUE(index.isFirst(a, 2));
    EXPECT_FALSE(index.contains(std::make_shared<MOSCParticipant>(1))); // identity, not equal ids
}

TEST_F(OutgoingTest, PerParticipantMessagesFollowTheParticipantList)
{
    // The second callback tells the engine which observable of a participant to watch, so one
    // registration serves everybody who is in the list.
    engine().registerOutgoingMessageForUser<bool>(
        {QStringLiteral("videoOff"), QStringLiteral("videoOn")},
        [](MOSCParticipant& p) -> Observable<bool>& { return p.videoIsOn; },
        [](const bool& on, const bool&) -> std::optional<int> { return on ? 1 : 0; },
        [](const bool& on, const bool&) { return OscValues{I(on ? 1 : 0)}; });
    EXPECT_EQ(last()->type, MOSCCOmmandType::outgoingUserCommand);
    auto ann = std::make_shared<MOSCParticipant>(16778240);
    auto bob = std::make_shared<MOSCParticipant>(16779264);
    // Anyone but ann is printed as "bob", cat included, so the check on cat has to expect no
    // message at all.
    auto words = [&]() {
        QStringList out;
        for (const auto& m : participants_->userMessages)
            out << QStringLiteral("%1 %2 %3").arg(m.participant == ann ? "ann" : "bob", m.lastPart, renderOscValues(m.args));
        participants_->userMessages.clear();
        return out;
    };
    change([&] { ann->videoIsOn = true; }); // nobody in the list yet
    EXPECT_THAT(words(), IsEmpty());

    // Joining sends nothing by itself: ann's video is already on at this point, yet the next
    // expectation holds only the changes made afterwards.
    change([&] { participants_->list = {ann, bob}; });
    change([&] { ann->videoIsOn = false; bob->videoIsOn = true; });
    EXPECT_THAT(words(), ElementsAre("ann videoOff [0]", "bob videoOn [1]"));

    change([&] { participants_->list = {bob}; });
    change([&] { ann->videoIsOn = true; });
    EXPECT_THAT(words(), IsEmpty());

    // Ann comes back at another position. Exactly one message for her next change shows that she
    // is watched again, and only once.
    change([&] { participants_->list = {bob, ann}; });
    change([&] { ann->videoIsOn = false; });
    EXPECT_THAT(words(), ElementsAre("ann videoOff [0]"));

    // Joining and leaving before the subscription runs: never added.
    auto cat = std::make_shared<MOSCParticipant>(3000);
    participants_->list = {bob, ann, cat};
    participants_->list = {bob, ann};
    drainMainThread();
    change([&] { cat->videoIsOn = true; });
    EXPECT_THAT(words(), IsEmpty());
}

TEST_F(OutgoingTest, OscErrorsCarriesEachNewOscErrorLine)
{
    receive(QStringLiteral("/mivo/nothing"));
    // New log lines wait until the log model is drained, and only then does the subscription see
    // them and send them on.
    MOSCLogging::sharedManager().model().drainPending();
    // The log level travels as a number of its own, ahead of the text.
    EXPECT_THAT(sent(), ElementsAre("/mivoosc/oscErrors [1, \"message not handled /mivo/nothing\"]"));
    // Level 4 lines, and general-group errors, are not sent.
    logMessage(1, QStringLiteral("general trouble"));
    logOSCMessage(4, QStringLiteral("verbose"));
    MOSCLogging::sharedManager().model().drainPending();
    EXPECT_THAT(sent(), IsEmpty());
    // Disabled word: none; OSC off: none, though still logged.
    for (const auto& info : engine().registry().allMessages())
        if (info->messages.front() == QStringLiteral("oscErrors"))
            info->enables[0] = false;
    receive(QStringLiteral("/mivo/nothing"));
    MOSCLogging::sharedManager().model().drainPending();
    EXPECT_THAT(sent(), IsEmpty());
    // All words are switched on again, so that the silence that follows can come only from OSC
    // being off.
    for (const auto& info : engine().registry().allMessages())
        info->enables[0] = true;
    engine().settings().setEnabled(false);
    receive(QStringLiteral("/mivo/nothing"));
    EXPECT_TRUE(oscLog().contains(QStringLiteral("1 message not handled /mivo/nothing")));
    EXPECT_THAT(sent(), IsEmpty());
}

} // namespace
