// The paced sender: the gap between sends, the prepend, the bounded backlog,
// on virtual time.

#include "OscTestSupport.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Checks the paced sender on a virtual clock: messages go in through doSendOSC, advance moves
// time, and the recording transport keeps each send with its moment, host and port. Configuration
// goes through engine().settings(), while the backlog's counters are read from engine().sender().
// A message leaves inside the call when the gap since the last send is over; otherwise it waits in
// a backlog limited both by count and by bytes. Reading oscLog() empties it, so the log checks
// depend on their order.
class SenderTest : public OscFixture {
protected:
    std::vector<Duration> sendOffsets(TimePoint origin) const
    {
        std::vector<Duration> out;
        for (const auto& s : *sent_)
            out.push_back(s.at - origin);
        return out;
    }
    OscMessage msg(const char* address) { return OscMessage{QString::fromUtf8(address), {}}; }
};
TEST_F(SenderTest, ABurstLeavesOneGapApartAtEverySetting)
{
    for (const int gap : {0, 5, 10, 20, 50, 100, 250}) {
        SCOPED_TRACE(gap);
        // Emptied in each round so that indices 0 to 2 below mean this round's messages.
        sent_->clear();
        // Lets the previous setting's gap run out, 250 ms at most; otherwise the first message
        // could be held back and its offset would not be 0.
        advance(1s);
        engine().settings().setOscBaudRate(*baudRateFromRaw(gap));
        const TimePoint origin = clock().now();
        for (int k = 0; k < 3; ++k)
            engine().doSendOSC(msg("/mivoosc/x"));
        advance(1s);
        ASSERT_EQ(sent_->size(), 3u);
        const auto at = sendOffsets(origin);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(at[static_cast<std::size_t>(k)], std::chrono::milliseconds(gap * k));
    }
}

TEST_F(SenderTest, SpacedMessagesLeaveAtOnce)
{
    engine().settings().setOscBaudRate(MOSCBaudRate::ms2000);
    engine().doSendOSC(msg("/mivoosc/a"));
    advance(25ms);
    engine().doSendOSC(msg("/mivoosc/b"));
    EXPECT_EQ(sent_->size(), 2u);
    // Gap 0: separate turns both leave at once.
    engine().settings().setOscBaudRate(MOSCBaudRate::fastest);
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/c"));
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/d"));
    EXPECT_EQ(sent_->size(), 4u);
}

TEST_F(SenderTest, PrependReplacesTheWordAndLogShowsFoldedValues)
{
    engine().settings().setHost(QStringLiteral("127.0.0.9"));
    engine().settings().setTxPort(5555);
    // Given with slashes on both sides, the word still yields /show/pong with single ones.
    engine().settings().setOscPrepend(QStringLiteral("/show/"));
    engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/pong"), {OscValue::string(QStringLiteral("Zoë"))}});
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/user/videoOn"));
    engine().settings().setOscPrepend(QString());
    advance(1ms);
    engine().doSendOSC(msg("/mivoosc/pong"));
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/show/pong"));
    EXPECT_EQ(sent_->at(0).message.values[0].s, QStringLiteral("Zoë"));
    EXPECT_EQ(sent_->at(0).host, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(sent_->at(0).port, 5555);
    EXPECT_EQ(sent_->at(1).message.address, QStringLiteral("/show/user/videoOn"));
    EXPECT_EQ(sent_->at(2).message.address, QStringLiteral("/mivoosc/pong"));
    // front() is the line of the first send. It shows the address after the prepend, and the
    // folded text that the transport did not get.
    EXPECT_EQ(oscLog().front(), QStringLiteral("4 sending /show/pong with [\"Zoe\"]"));
}

TEST_F(SenderTest, DisabledDropsNewAndWaitingMessages)
{
    engine().settings().setOscBaudRate(MOSCBaudRate::ms10000);
    // One message leaves and two wait, so the switch-off below has a backlog to clear as well as a
    // new message to refuse.
    for (int k = 0; k < 3; ++k)
        engine().doSendOSC(msg("/mivoosc/x"));
    EXPECT_EQ(sent_->size(), 1u);
    engine().settings().setEnabled(false);
    engine().doSendOSC(msg("/mivoosc/y"));
    advance(1s);
    EXPECT_EQ(sent_->size(), 1u);
    transport_->failWith = QStringLiteral("network down");
    engine().settings().setEnabled(true);
    // The last send is over a second old, so this one reaches the transport inside the call and
    // its error is printed without another advance.
    engine().doSendOSC(msg("/mivoosc/z"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("network down")));
}

TEST_F(SenderTest, ABacklogIsBoundedByDroppingTheOldestAndTheDropsAreLoggedAtMostOnceASecond)
{
    engine().settings().setOscBaudRate(MOSCBaudRate::ms500);
    const std::size_t cap = MOSCSender::kMaxPendingSends;
    const std::size_t extra = 25;
    const TimePoint origin = clock().now();
    // The values number the messages: 0 leaves, 1 to 25 are pushed out by the last 25, and 26 to
    // cap + 25 are left waiting.
    for (std::size_t k = 0; k < 1 + cap + extra; ++k)
        engine().doSendOSC(OscMessage{QStringLiteral("/mivoosc/n"), {I(static_cast<std::int64_t>(k))}});
    // The first left at once; the 25 oldest of those that had to wait made room.
    EXPECT_EQ(sent_->size(), 1u);
    EXPECT_EQ(engine().sender().pendingSendCount(), cap);
    EXPECT_EQ(engine().sender().droppedSends(), extra);
    auto dropLines = [&] { return oscLog().filter(QStringLiteral("queue full")); };
    // Only the first drop gets a line at once; the next 24 are summed and reported when the second
    // is over.
    EXPECT_THAT(dropLines(), ElementsAre("2 OSC send queue full: dropped 1 of the oldest waiting messages"));
    advance(999ms);
    EXPECT_TRUE(dropLines().isEmpty());
    advance(1ms);
    EXPECT_THAT(dropLines(), ElementsAre("2 OSC send queue full: dropped 24 of the oldest waiting messages"));

    // The newest wait on, one gap apart from the first: the dropped ones left
    // their slots to the rest, so the backlog never drifts further out.
    advance(std::chrono::milliseconds(5 * (cap + 10)));
    ASSERT_EQ(sent_->size(), 1 + cap);
    EXPECT_EQ(sent_->at(0).message.values[0], I(0));
    EXPECT_EQ(sent_->at(1).message.values[0], I(1 + static_cast<std::int64_t>(extra)));
    EXPECT_EQ(sent_->back().message.values[0], I(static_cast<std::int64_t>(cap + extra)));
    // The k-th send falls 5 * k ms after the first, so number 26, the oldest survivor, takes the
    // slot at 5 ms that number 1 would have had.
    for (std::size_t k = 1; k < sent_->size(); ++k)
        ASSERT_EQ(sent_->at(k).at - origin, std::chrono::milliseconds(5 * k)) << k;
    EXPECT_TRUE(dropLines().isEmpty());
}

// Messages that carry long texts (a participant's long name, an error's
// text) fill the backlog's byte budget before its count: the oldest go, and
// what waits never holds more than the budget.
TEST_F(SenderTest, ABacklogOfLongTextsIsBoundedInBytes)
{
    engine().settings().setOscBaudRate(MOSCBaudRate::ms500);
    const OscMessage big{QStringLiteral("/mivoosc/user/chat"), {OscValue::string(QString(30000, QLatin1Char('n')))}};
    const std::size_t each = oscMessageBytes(big);
    // The integer quotient: fit messages stay within the budget, one more would exceed it.
    const std::size_t fit = MOSCSender::kMaxPendingSendBytes / each;
    // Guards the premise: even with the 40 extra the count limit is out of reach, so the drops can
    // only come from the byte budget.
    ASSERT_LT(fit + 40, MOSCSender::kMaxPendingSends);
    // The first leaves at once, the next fit fill the budget, and each of the last 40 displaces
    // one older message of equal size, so exactly 40 are lost.
    for (std::size_t k = 0; k < 1 + fit + 40; ++k)
        engine().doSendOSC(big);
    EXPECT_EQ(sent_->size(), 1u);
    EXPECT_EQ(engine().sender().pendingSendCount(), fit);
    EXPECT_LE(engine().sender().pendingSendBytes(), MOSCSender::kMaxPendingSendBytes);
    EXPECT_EQ(engine().sender().droppedSends(), 40u);
    // The last waiting message is due at 5 * fit ms; the additional gap is slack.
    advance(std::chrono::milliseconds(5 * (fit + 1)));
    EXPECT_EQ(sent_->size(), 1 + fit);
    // Bytes have to be given back both on dropping and on sending; missing either would leave a
    // remainder here.
    EXPECT_EQ(engine().sender().pendingSendBytes(), 0u);
}

} // namespace
