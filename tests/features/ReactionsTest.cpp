// Reactions: webinar counters read and reset over OSC, and meeting
// reactions on the sender's record as "emojiChanged".

#include "MeetingControlHarness.h"

#include "mivosdk/sim/Scenario.h"

using namespace mivo;
using namespace mivo::test;

namespace {

// Checks two separate paths for reactions: webinar reactions, which only raise counters that are
// read and reset by command, and meeting reactions, which land on the sender's record and go out
// as messages. The fixture starts a meeting with one user, Dana, and quietens the output. Tests
// inject reactions into the simulation, let the pending work run, and then look at the counters,
// the records or the wire. Transcript lines and scenario files are tested here too, because they
// reach the same participant records.
class ReactionsTest : public MeetingControlFixture {
protected:
    void SetUp() override
    {
        MeetingControlFixture::SetUp();
        startMeeting();
        dana_ = user(QStringLiteral("Dana"));
        quiet();
    }
    std::vector<std::int32_t> counts()
    {
        receive(QStringLiteral("/mivo/getWebinarReactionCounts"));
        run();
        const auto got = take(QStringLiteral("/mivoosc/webinarReactionCounts"));
        // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a
        // value. The check for an empty list below therefore has to guard front().
        EXPECT_EQ(got.size(), 1u);
        std::vector<std::int32_t> out;
        if (!got.empty())
            for (const auto& v : got.front()) {
                EXPECT_EQ(v.tag, 'i');
                out.push_back(std::int32_t(v.i));
            }
        return out;
    }
    mivosdk::sim::SimReactions& sdk() { return *mivosdk::sim::simReactions(sim()); }
    MivoSDKUserID dana_ = 0;
};

TEST_F(ReactionsTest, WebinarCountersAreReadGrownAndReset)
{
    using V = std::vector<std::int32_t>;
    // Six zeros are reported even before the first reaction; the list is not empty at the start.
    EXPECT_EQ(counts(), V(6, 0));
    // Type t is counted at index t - 1. The two reactions of type 2 give 2 at index 1, the 5 gives
    // 1 at index 4, and 0 is not a valid type and changes nothing.
    for (int t : {2, 2, 5, 0})
        sdk().reactInWebinar(t);
    settle();
    EXPECT_EQ(counts(), (V{0, 2, 0, 0, 1, 0}));
    receive(QStringLiteral("/mivo/resetWebinarReactionCounts"));
    run();
    EXPECT_EQ(counts(), V(6, 0));
    // Type 8 lies past the six standing counters, so the list grows to eight entries, with a zero
    // for the unused type 7.
    sdk().reactInWebinar(8);
    settle();
    EXPECT_EQ(counts(), (V{0, 0, 0, 0, 0, 0, 0, 1}));
    // Gives the reset something to clear among the first six. Without it, the expected list would
    // be the same whether or not the reset did anything.
    sdk().reactInWebinar(3);
    settle();
    receive(QStringLiteral("/mivo/resetWebinarReactionCounts"));
    run();
    EXPECT_EQ(counts(), (V{0, 0, 0, 0, 0, 0, 0, 1})) << "types past the sixth keep their counts";
    // Types outside 1...64 are ignored with a line; the list does not grow.
    takeLog();
    // One value just above the range, one negative, and one so large that using it as an index
    // would need a huge list.
    for (int t : {65, -3, 2000000000})
        sdk().reactInWebinar(t);
    settle();
    EXPECT_EQ(takeLog(), (QStringList{"2 ignoring webinar reaction of unknown type 65", "2 ignoring webinar reaction of unknown type -3",
                                      "2 ignoring webinar reaction of unknown type 2000000000"}));
    // Read from the manager itself, not through a reply: still the eight entries left by type 8.
    EXPECT_EQ(reactions_->reactionCounts().size(), 8u);
}

TEST_F(ReactionsTest, AMeetingReactionReachesEmojiChanged)
{
    sdk().react(dana_, 4);
    sdk().react(0, 2); // sender 0: the local user
    run();
    EXPECT_EQ(registry().participantWithMivoID(dana_, false)->lastReactionType.get(), 4);
    EXPECT_EQ(registry().participantWithMivoID(sim().myUserID(), false)->lastReactionType.get(), 2);
    const auto sent = take(QStringLiteral("/mivoosc/user/emojiChanged"));
    ASSERT_FALSE(sent.empty());
    // Dana reacted first, so the first message is hers. Name, user id and reaction type are at
    // positions 1, 3 and 4.
    const auto& args = sent.front();
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[1].s, QStringLiteral("Dana"));
    EXPECT_EQ(args[3].i, std::int64_t(dana_));
    EXPECT_EQ(args[4].i, 4);
}

// A sender the registry has not met yet: the reaction that makes the record
// is sent, the same reaction again is sent again, and so is the first
// transcript line of a speaker not in the list.
TEST_F(ReactionsTest, FirstAndRepeatedMessagesOfAnUnlistedParticipantAreSent)
{
    registry().removeUserWithID(dana_);
    // Makes sure that the record is really gone; otherwise the test would only repeat the case of
    // a known sender.
    ASSERT_EQ(registry().participantWithMivoID(dana_, false), nullptr);
    sdk().react(dana_, 4);
    run();
    ASSERT_NE(registry().participantWithMivoID(dana_, false), nullptr);
    EXPECT_EQ(take(QStringLiteral("/mivoosc/user/emojiChanged")).size(), 1u) << "the reaction that made the record";
    // The value on the record is already 4, so a rule of sending only on change would swallow this
    // one.
    sdk().react(dana_, 4);
    run();
    EXPECT_EQ(take(QStringLiteral("/mivoosc/user/emojiChanged")).size(), 1u) << "the same reaction again";

    // Removed once more, so that the transcript line, too, has to create the record.
    registry().removeUserWithID(dana_);
    // The percent sign must arrive unchanged, which would fail if the text were used as a format
    // string on the way.
    simCloseCaption(sim())->transcribe(dana_, QStringLiteral("hello 100%"));
    run();
    const auto lines = take(QStringLiteral("/mivoosc/user/transcriptMessage"));
    ASSERT_EQ(lines.size(), 1u) << "the line that made the record";
    ASSERT_GE(lines.front().size(), 5u);
    EXPECT_EQ(lines.front()[4].s, QStringLiteral("hello 100%"));
}

} // namespace

namespace {

TEST_F(ReactionsTest, ScenarioEventsSendReactionsAndTranscriptLines)
{
    QString error;
    const auto sc = mivosdk::sim::Scenario::parse(R"({"meeting": {"number": "123"}, "events": [
        {"time": 0, "event": "join", "user": "ana", "name": "Ana"},
        {"time": 1, "event": "reaction", "user": "ana", "type": 3},
        {"time": 1, "event": "webinarReaction", "type": 6},
        {"time": 1, "event": "transcript", "user": "ana", "text": "good morning"}]})",
                                                  &error);
    ASSERT_TRUE(sc) << error.toStdString();
    sc->install(sim());
    // The events lie at times 0 and 1, so a single settle is not relied on; repeated ones move the
    // timeline past the last event in small steps.
    for (int k = 0; k < 20; ++k)
        settle();
    auto ana = sim().userNamed(QStringLiteral("Ana"));
    ASSERT_TRUE(ana);
    auto record = registry().participantWithMivoID(ana->userID, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->lastReactionType.get(), 3);
    ASSERT_TRUE(record->lastTranscriptionInfo.get());
    EXPECT_EQ(record->lastTranscriptionInfo.get()->messageContent(), QStringLiteral("good morning"));
    // The one reaction of type 6 sits at index 5. Ana's type 3 is absent because meeting reactions
    // don't touch the webinar counters.
    EXPECT_EQ(reactions_->reactionCounts(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 1}));
    // A type outside 1...64 is refused by the file.
    EXPECT_FALSE(mivosdk::sim::Scenario::parse(R"({"meeting": {"number": "1"}, "events": [{"time": 0, "event": "webinarReaction", "type": 65}]})", &error));
}

} // namespace
