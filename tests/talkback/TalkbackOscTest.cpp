// The talkback commands over UDP on the loopback: a liblo peer sends every
// command with each kind of argument and reads the replies the engine sends
// back to it; the texts of the refusals; the status of sixteen outputs.

#include "TalkbackHarness.h"

#include "osc/MOSCManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "support/OscTestPeer.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Messages travel through real sockets while the program runs on the test's clock, so send() has
// to wait for the one and move the other. The commands are judged by the replies at the peer, the
// error lines in the log and the model's state.
class TalkbackOsc : public TalkbackFixture {
protected:
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        engine_->setTransport(nullptr); // the engine's own UDP client
        // Replies go to the configured host and port and not to wherever a message came from, so
        // both have to name the peer before the first command.
        engine_->settings().setHost(QStringLiteral("127.0.0.1"));
        engine_->settings().setTxPort(peer_.port());
        // Checked before the port is read: without a running server there would be no port to send
        // to, and every test would fail for a less obvious reason.
        ASSERT_TRUE(engine_->endpoint().serverRunning());
        port_ = engine_->endpoint().listeningPort();
        enterMeeting();
    }

    // Sends one message and waits until the program has handled it and
    // everything it answered has arrived (a ping sent after it is answered).
    std::vector<OscTestPeer::Received> send(const QString& path, const QVariantList& args = {})
    {
        peer_.clear();
        // A new number for each ping. A pong that belongs to an earlier call then cannot end this
        // wait too early.
        const int tag = ++tag_;
        EXPECT_TRUE(peer_.send(port_, path, args));
        EXPECT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {tag}));
        // Each look at the received messages also moves the program's clock by a millisecond, so
        // work that waits on a timer proceeds while the datagrams are under way.
        const bool answered = waitUntil([&] {
            advance(1ms);
            for (const auto& m : peer_.received())
                if (m.path == QStringLiteral("/mivoosc/pong") && m.args.value(0).toInt() == tag)
                    return true;
            return false;
        });
        EXPECT_TRUE(answered) << path.toStdString();
        // The log lines follow the answers; a second later the same refusal
        // is written again instead of being counted as a repeat.
        for (int k = 0; k < 11; ++k) {
            // Eleven steps of 100 ms make 1.1 s, just past that second. The main thread is drained
            // in each step so that lines queued by one step are written before the next.
            advance(100ms);
            drainMainThread();
        }
        // The names are compared with the part of the path after the second slash, so
        // /mivoosc/talkbackStatus yields talkbackStatus. The pong and other traffic are left out,
        // and an empty result means that the command was not answered.
        static const QStringList replyWords{"talkbackStatus", "latchTalkbackStatus", "talkbackChannelDucking",
                                            "talkbackChannelStatus"};
        std::vector<OscTestPeer::Received> out;
        for (const auto& m : peer_.received())
            if (replyWords.contains(m.path.section(QLatin1Char('/'), 2)))
                out.push_back(m);
        return out;
    }
    // The OSC group's error lines since the last call, without the engine's traffic lines.
    QStringList errors()
    {
        // Reading the log also empties it, so a bare call to this function serves to discard what
        // the setup wrote. The prefix searched for has six characters, which mid(6) cuts off.
        QStringList out;
        for (const QString& line : takeLog())
            if (line.startsWith(QStringLiteral("osc 1 ")))
                out << line.mid(6);
        return out;
    }

    OscTestPeer peer_;
    std::uint16_t port_ = 0;
    int tag_ = 0;
};

// The arguments every command is tried with.
struct Arg {
    const char* name;
    QVariant value;
};
// The tables of expectations in the tests below follow this order by index, so a new argument
// needs an entry in each of them. The 64-bit 1 must stay last: it is the one value that names a
// valid channel.
const Arg kArgs[] = {
    {"float 1.0", QVariant(1.0f)}, {"text \"1\"", QVariant(QStringLiteral("1"))}, {"true", QVariant(true)},
    {"0", QVariant(0)},            {"17", QVariant(17)},                           {"101", QVariant(101)},
    {"-5", QVariant(-5)},          {"64-bit 1", QVariant(qlonglong(1))},
};

QString indexText() { return QStringLiteral("Got OSC Error Talkback channel index must be an int starting at 1"); }
// The limit differs by command: latching accepts the outputs that exist, while the ducking levels
// accept all sixteen positions.
QString rangeText(int n, int limit)
{
    return QStringLiteral("Got OSC Error Talkback channel index '%1' is out of range (valid 1...%2)").arg(n).arg(limit);
}
QString levelText() { return QStringLiteral("Got OSC Error Talkback ducking level must be an int from 0 to 100"); }

TEST_F(TalkbackOsc, ChannelNumbersOfLatchAndUnlatchAsTabled)
{
    setOutputs(3);
    show(0, join(QStringLiteral("Ann")));
    enableTalkback();
    errors();
    // Per argument: what latching output n answers (the accepted 1 latches
    // output 1, whose input is missing and whose operator is muted).
    const QStringList latch[] = {
        {indexText()}, {indexText()}, {indexText()}, {rangeText(0, 3)}, {rangeText(17, 3)}, {rangeText(101, 3)},
        {rangeText(-5, 3)},
        {"No audio input is routed to an active talkback output", "You must be unmuted to use Talkback"},
    };
    // Each round latches and unlatches with the same argument and leaves the first output
    // unlatched, so the rounds do not affect one another.
    for (std::size_t k = 0; k < std::size(kArgs); ++k) {
        SCOPED_TRACE(kArgs[k].name);
        EXPECT_TRUE(send(QStringLiteral("/mivo/latchTalkbackChannel"), {kArgs[k].value}).empty());
        EXPECT_EQ(errors(), latch[k]);
        // Float, text and boolean are refused for their type even where they mean one, and the
        // four other integers for their range. A 64-bit integer counts as an integer.
        const bool accepted = k == std::size(kArgs) - 1;
        EXPECT_EQ(isLatched(0), accepted);
        EXPECT_TRUE(send(QStringLiteral("/mivo/unLatchTalkbackChannel"), {kArgs[k].value}).empty());
        // Unlatching refuses an argument with the same words as latching. The accepted one is
        // silent, because the two hints about input and mute concern only opening a channel.
        EXPECT_EQ(errors(), accepted ? QStringList{} : QStringList{latch[k].front()});
        EXPECT_FALSE(isLatched(0));
    }
    // Too few arguments never reach the command: the engine refuses them.
    send(QStringLiteral("/mivo/latchTalkbackChannel"));
    EXPECT_TRUE(errors().filter("Talkback channel index").isEmpty());
    EXPECT_FALSE(isLatched(0) || isPending(0));
}

TEST_F(TalkbackOsc, LatchesThatWaitSayWhyToTheClient)
{
    struct Row {
        const char* situation;
        std::function<void()> arrange;
        QString line;
    };
    // The output is there but nobody is on it, and talkback is off. The rows go on from each
    // other: the second enables talkback, which leaves the missing participant as the only reason
    // to wait.
    setOutputs(2);
    run();
    const Row rows[] = {
        {"talkback off", [] {}, "You must enable Talkback to use Talkback"},
        {"nobody on the output", [this] { enableTalkback(); }, "Please assign a participant to the stream to use Talkback"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        row.arrange();
        errors();
        // Channel number 2 is the output at index 1 in the checks. The refusal is a hint only: the
        // latch is kept as an intent, and unlatching has to withdraw that as well.
        send(QStringLiteral("/mivo/latchTalkbackChannel"), {2});
        EXPECT_EQ(errors(), QStringList{row.line});
        EXPECT_TRUE(isPending(1));
        send(QStringLiteral("/mivo/unLatchTalkbackChannel"), {2});
        EXPECT_FALSE(isPending(1));
    }
}

TEST_F(TalkbackOsc, DuckingLevelsByChannelNumberAndPercentAsTabled)
{
    setOutputs(3);
    run();
    // The channel number tried with each argument (level 50), then the level
    // with each argument (channel 1).
    const QStringList byChannel[] = {{indexText()},        {indexText()},         {indexText()},         {rangeText(0, 16)},
                                     {rangeText(17, 16)}, {rangeText(101, 16)}, {rangeText(-5, 16)}, {}};
    // Holds the level an argument leads to, or nothing where it is refused. Whole numbers from 0
    // to 100 pass, so 0, 17 and the 64-bit 1 do; 101 and -5 do not, nor do the float, the text and
    // the boolean.
    const std::optional<int> byLevel[] = {std::nullopt, std::nullopt, std::nullopt, 0, 17, std::nullopt, std::nullopt, 1};
    for (std::size_t k = 0; k < std::size(kArgs); ++k) {
        SCOPED_TRACE(kArgs[k].name);
        // Puts channel 1 back to 40 at the start of each round, so that a refused argument can be
        // recognised by the level not having moved.
        model_->duckingLevels().setDuckingVolume(0.4f, 0);
        send(QStringLiteral("/mivo/setTalkbackChannelDucking"), {kArgs[k].value, 50});
        EXPECT_EQ(errors(), byChannel[k]);
        // Only the last argument addresses channel 1, so only there does the level become 50. In
        // the earlier rounds it has to be 40 still, which shows that a refusal changes nothing.
        EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(1), byChannel[k].isEmpty() ? 50 : 40);
        send(QStringLiteral("/mivo/setTalkbackChannelDucking"), {1, kArgs[k].value});
        EXPECT_EQ(errors(), byLevel[k] ? QStringList{} : QStringList{levelText()});
        EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(1), byLevel[k].value_or(40));
    }
    // A position without an output keeps its level; the getter answers sixteen.
    send(QStringLiteral("/mivo/setTalkbackChannelDucking"), {5, 25});
    // Channel 5 is stored under position 4, and 25 percent as 0.25. There are three outputs, so
    // the level waits there until a fifth one appears.
    EXPECT_FLOAT_EQ(model_->duckingLevels().slotDuckingVolumes.get().at(4), 0.25f);
    const auto replies = send(QStringLiteral("/mivo/getTalkbackChannelDucking"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].path, QStringLiteral("/mivoosc/talkbackChannelDucking"));
    // One integer per position, sixteen in all, whatever the number of outputs. The untouched last
    // position reports the default of 40.
    EXPECT_EQ(replies[0].types, QString(16, QLatin1Char('i')));
    EXPECT_EQ(replies[0].args.value(4).toInt(), 25);
    EXPECT_EQ(replies[0].args.value(15).toInt(), 40);
}

TEST_F(TalkbackOsc, SwitchesAndGettersIgnoreWhateverArgumentsTheyAreSent)
{
    setOutputs(2);
    show(1, join(QStringLiteral("Ann")));
    run();
    // Each round goes through enabling, asking, latching and disabling, and so hands the next one
    // a program without a session.
    for (const Arg& arg : kArgs) {
        SCOPED_TRACE(arg.name);
        // The argument 0 switches talkback on as well: the command's name decides, not its value.
        send(QStringLiteral("/mivo/enableTalkback"), {arg.value});
        run();
        EXPECT_TRUE(model_->isTalkbackSessionActive.get());
        auto r = send(QStringLiteral("/mivo/getTalkbackStatus"), {arg.value});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].path, QStringLiteral("/mivoosc/talkbackStatus"));
        EXPECT_EQ(r[0].types, QStringLiteral("i"));
        EXPECT_EQ(r[0].args.value(0).toInt(), 1);
        model_->latch(*output(1));
        r = send(QStringLiteral("/mivo/getLatchTalkbackStatus"), {arg.value});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].types, QStringLiteral("ii"));
        // One value per output in the order of the list: the first is not latched, the second is.
        EXPECT_EQ(r[0].args, (QVariantList{0, 1}));
        r = send(QStringLiteral("/mivo/getTalkbackChannelStatus"), {arg.value});
        // The channel status comes as one message per output, unlike the latch status, which packs
        // its values into one.
        EXPECT_EQ(r.size(), 2u);
        send(QStringLiteral("/mivo/disableTalkback"), {arg.value});
        EXPECT_FALSE(model_->isTalkbackSessionActive.get());
        r = send(QStringLiteral("/mivo/getTalkbackStatus"));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].args.value(0).toInt(), 0);
        EXPECT_TRUE(errors().isEmpty());
    }
    // Without outputs: a latch reply without values, and no status at all.
    setOutputs(0);
    run();
    auto r = send(QStringLiteral("/mivo/getLatchTalkbackStatus"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].args.isEmpty());
    EXPECT_TRUE(send(QStringLiteral("/mivo/getTalkbackChannelStatus")).empty());
    send(QStringLiteral("/mivo/latchTalkbackChannel"), {1});
    // With no outputs the limit is 0, so even channel 1 is out of range and the text reads 1...0.
    EXPECT_EQ(errors(), QStringList{rangeText(1, 0)});
}

TEST_F(TalkbackOsc, StatusOfSixteenOutputsAndAnIdBeyondThirtyTwoBits)
{
    // Twenty outputs exist, but the answer covers the first sixteen, and 16 is also the total
    // given in each message.
    setOutputs(20);
    const auto ann = join(QStringLiteral("Ann"));
    ann->persistentID = QStringLiteral("p-ann");
    show(0, ann);
    // A participant record whose id does not fit 32 bits (and who is in no gallery).
    auto wide = MOSCParticipant::make(5'000'000'000LL);
    wide->userName = QStringLiteral("Wide");
    show(1, wide);
    auto nameless = join(QStringLiteral("Nameless"));
    // A participant may have no name at all. The message then carries an empty text in its place,
    // so that the fields after it keep their positions.
    nameless->userName = std::nullopt;
    show(2, nameless);
    enableTalkback();
    model_->latch(*output(0));
    // 0.125 is 12.5 percent and is reported as 13, so the conversion rounds and does not cut off.
    model_->duckingLevels().setDuckingVolume(0.125f, 0);
    // An input routed to output 2 only.
    audio_->routing().setRoute(output(1)->id, TalkbackRoutedInput{QStringLiteral("Desk mic"), 0, true});
    const auto replies = send(QStringLiteral("/mivo/getTalkbackChannelStatus"));
    ASSERT_EQ(replies.size(), 16u);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].path, QStringLiteral("/mivoosc/talkbackChannelStatus"));
        EXPECT_EQ(replies[i].args.value(0).toInt(), int(i) + 1);
        EXPECT_EQ(replies[i].args.value(1).toInt(), 16);
    }
    const int annGallery = registry().getGalIndexFromUserID(ann->mivoID.get());
    // The last field is the participant's id. It is sent as a 32-bit integer, type i, when it
    // fits; the next output's id of five thousand million exceeds the 32-bit limit of 2147483647
    // and is sent as type h.
    EXPECT_EQ(replies[0].types, QStringLiteral("iiiiiiissii"));
    EXPECT_EQ(replies[0].args, (QVariantList{1, 16, 0, 1, 0, 13, 1, "p-ann", "Ann", annGallery, int(ann->mivoID.get())}));
    EXPECT_EQ(replies[1].types, QStringLiteral("iiiiiiissih"));
    EXPECT_EQ(replies[1].args.value(2).toInt(), 1) << "routed";
    EXPECT_EQ(replies[1].args.value(8).toString(), QStringLiteral("Wide"));
    // A participant who is in no gallery gives -1, whereas an output without anybody gives 0, as
    // the fourth output shows below. The two cases can thus be told apart.
    EXPECT_EQ(replies[1].args.value(9).toInt(), -1);
    EXPECT_EQ(replies[1].args.value(10).toLongLong(), 5'000'000'000LL) << "whole, never wrapped";
    EXPECT_EQ(replies[2].args.value(8).toString(), QString());
    // An output without a participant still sends its full message of eleven fields, with the
    // default level of 40, empty texts and zeros, so a receiver can clear what it showed before.
    EXPECT_EQ(replies[3].args, (QVariantList{4, 16, 0, 0, 0, 40, 0, "", "", 0, 0}));
    // The program is still there.
    EXPECT_EQ(send(QStringLiteral("/mivo/getTalkbackStatus")).size(), 1u);
}

TEST_F(TalkbackOsc, EveryTalkbackCommandHasACatalogueRow)
{
    // The import returns a value only when something went wrong, so an empty result is the
    // success. It has to come first, as the comparison below needs the catalogue's rows.
    ASSERT_FALSE(engine_->importOSCCommands().has_value());
    const auto missing = engine_->catalogue().commandsWithoutCatalogueRow();
    // The list holds the commands a client sends as well as the four replies the program sends
    // back. Each missing word is reported by name, and the loop goes on to the rest.
    for (const char* word : {"enableTalkback", "disableTalkback", "getTalkbackStatus", "talkbackStatus", "latchTalkbackChannel",
                             "unLatchTalkbackChannel", "getLatchTalkbackStatus", "latchTalkbackStatus",
                             "setTalkbackChannelDucking", "getTalkbackChannelDucking", "talkbackChannelDucking",
                             "getTalkbackChannelStatus", "talkbackChannelStatus"})
        EXPECT_FALSE(missing.contains(QString::fromLatin1(word))) << word;
}

} // namespace
