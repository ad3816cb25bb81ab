// The audio commands over OSC through the engine's dispatch: routing a
// participant, channel mode, gain reduction and language, their refusals,
// and the routing and level reports, in process and at a real OSC peer.

#include "AudioTestSupport.h"

#include "support/OscTestPeer.h"

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

using Mode = MISOAudioChannelMode;

// The tag matters as much as the value: a command that takes int32 1 as a channel refuses the
// string "1" in the same place.
OscValue i(int v) { return OscValue::int32(v); }
OscValue s(const char* v) { return OscValue::string(QString::fromUtf8(v)); }

// Two devices stand chosen in a fixed order: index 0 has eight channels and index 1 has two. The
// expected refusals and report sizes below rest on that order.
class AudioCommands : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        startMeeting();
        alice = addUser(QStringLiteral("Alice"));
        settle();
        choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
        // Drops what the set-up logged, so that a test reads only the lines its own commands
        // caused.
        takeLog();
    }
    // The device counts from 0 and the channel from 1, as in the commands; nodeOf(1, 2) asks the
    // second device for node channel 1. The result can be null, so tests assert it before reading
    // through it.
    MISOAudioRenderNodePtr nodeOf(int device, int channel) { return this->device(device)->renderNodeOfChannel(channel - 1); }
    // A channel without a render node counts as off, so a row can expect off whether the node is
    // absent or present.
    Mode modeOf(int device, int channel)
    {
        const auto n = nodeOf(device, channel);
        return n ? n->mode : Mode::off;
    }
    // Replies sent since the last call, after the engine's pacing.
    std::vector<OscValues> replies(const QString& word)
    {
        settle(300ms);
        std::vector<OscValues> out;
        // Only the end of the address is compared, slash included, so any prefix fits but a longer
        // word such as getAudioLevels does not pass for audioLevels.
        for (const auto& m : wire)
            if (m.address.endsWith(QLatin1Char('/') + word))
                out.push_back(m.values);
        // Clears replies to every word, not just the one asked for: a test that wants two kinds of
        // report from one wait can't call this twice.
        wire.clear();
        return out;
    }

    MivoSDKUserID alice = 0;
};

TEST_F(AudioCommands, AudioISORoutesTheTargetAndStopsAtTheFirstFault)
{
    const auto me = std::int64_t(sim().myUserID());
    // A single number is a channel on the first device. With two numbers the device index comes
    // first, and the mivoID form puts the participant before both.
    receive(QStringLiteral("/mivo/me/audioISO"), {i(2)});
    ASSERT_TRUE(nodeOf(0, 2));
    EXPECT_EQ(nodeOf(0, 2)->mivoID, me);
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {i(int(alice)), i(1), i(2)});
    ASSERT_TRUE(nodeOf(1, 2));
    EXPECT_EQ(nodeOf(1, 2)->mivoID, std::int64_t(alice));
    // Refusals are logged at level 1, with or without the osc prefix, so an empty filter result
    // means both routes were accepted.
    EXPECT_EQ(takeLog().filter(QRegularExpression(QStringLiteral("^(osc )?1 "))), QStringList{});

    struct Row {
        OscValues args;
        QString line;
    };
    // Each row has one expected line, that of the first fault met: {5, 3} fails on the device
    // before the channel is looked at, {1, 3} finds the device but it has only two channels, and
    // {9} and {0} miss channels 1 to 8 of the first device. NaN is a number by type, so it fails
    // as an index and not as a wrong argument.
    const Row rows[] = {
        {{i(5), i(3)}, QStringLiteral("1 no device for sent index")},
        {{i(-1), i(1)}, QStringLiteral("1 no device for sent index")},
        {{i(1), i(3)}, QStringLiteral("1 Index out of bounds for pin channel")},
        {{i(9)}, QStringLiteral("1 Index out of bounds for pin channel")},
        {{i(0)}, QStringLiteral("1 Index out of bounds for pin channel")},
        {{s("x")}, QStringLiteral("osc 1 Incorrect arguments sent for pinAudioISO message")},
        {{i(1), s("x")}, QStringLiteral("osc 1 Incorrect arguments sent for message")},
        {{OscValue::float32(std::numeric_limits<float>::quiet_NaN())}, QStringLiteral("1 Index out of bounds for pin channel")},
    };
    for (const auto& row : rows) {
        receive(QStringLiteral("/mivo/me/audioISO"), row.args);
        const auto lines = takeLog().filter(QRegularExpression(QStringLiteral("^(osc )?1 ")));
        // Comparing whole lists also catches a second refusal logged for the same message.
        EXPECT_EQ(lines, QStringList{row.line}) << row.line.toStdString();
    }
    EXPECT_EQ(nodeOf(0, 2)->mivoID, me) << "refusals change nothing";
}

TEST_F(AudioCommands, SetAudioModeTakesNumbersAndLabelPatterns)
{
    // device and channel say where to read the mode back, which for a refused row need not be
    // where the command aimed.
    struct Row {
        OscValues args;
        int device, channel;
        Mode mode;
        QString refusal; // empty: accepted
    };
    // Two arguments mean channel and mode on the first device, three mean device, channel and
    // mode. Labels ignore case and may end in a star. The pattern "mix*" also fits the label that
    // "mix of all*" finds, yet it must give plain mix.
    const Row rows[] = {
        {{i(1), s("mix")}, 0, 1, Mode::mix, {}},
        {{i(1), s("Off")}, 0, 1, Mode::off, {}},
        {{i(1), s("MIX")}, 0, 1, Mode::mix, {}},
        {{i(1), i(0)}, 0, 1, Mode::off, {}},
        {{i(1), s("mix*")}, 0, 1, Mode::mix, {}},
        {{i(1), s("mix of all*")}, 0, 1, Mode::mixOfAllOutputs, {}},
        {{i(0), i(2), i(6)}, 0, 2, Mode::activeShare, {}},
        {{i(0), i(3), s("Active Share")}, 0, 3, Mode::activeShare, {}},
        {{i(1), i(2), s("Unique Speaker")}, 1, 2, Mode::uniqueSpeaker, {}},
        {{i(1), i(9)}, 0, 1, Mode::off, QStringLiteral("1 Index out of bounds for audio channel mode")},
        {{i(0), s("mix")}, 0, 1, Mode::off, QStringLiteral("1 Index out of bounds for audio channel")},
        {{i(9), s("mix")}, 0, 1, Mode::off, QStringLiteral("1 Index out of bounds for audio channel")},
        {{i(1), i(3), s("mix")}, 0, 1, Mode::off, QStringLiteral("1 Index out of bounds for audio channel")},
        {{i(1), s("loud")}, 0, 1, Mode::off, QStringLiteral("osc 1 Incorrect mode sent")},
        {{i(1), OscValue::boolean(true)}, 0, 1, Mode::off, QStringLiteral("osc 1 Incorrect argument sent")},
        {{s("1"), s("mix")}, 0, 1, Mode::off, QStringLiteral("osc 1 Incorrect arguments sent for message")},
        {{i(4), i(1), s("mix")}, 0, 1, Mode::off, QStringLiteral("1 no device for sent index")},
    };
    for (const auto& row : rows) {
        if (!row.refusal.isEmpty())
            receive(QStringLiteral("/mivo/setAudioMode"), {i(1), i(0)}); // a known state first
        // Has to come after the reset above, whose own "Updated Mode" line would otherwise be
        // among those examined.
        takeLog();
        receive(QStringLiteral("/mivo/setAudioMode"), row.args);
        const auto lines = takeLog();
        const QString what = renderOscValues(row.args);
        if (row.refusal.isEmpty())
            EXPECT_TRUE(lines.contains(QStringLiteral("3 Updated Mode"))) << what.toStdString();
        else
            EXPECT_TRUE(lines.contains(row.refusal)) << what.toStdString() << " " << lines.join('|').toStdString();
        // Checked for refused rows too: the reset left channel 1 of the first device off, so a
        // refused command that still took effect there would show.
        EXPECT_EQ(modeOf(row.device, row.channel), row.mode) << what.toStdString();
    }
    // The stored channel keeps what the operator chose.
    EXPECT_EQ(device(0)->outputNodes()[1]->mode(), Mode::off);
}

TEST_F(AudioCommands, GainAsNumberOrLabelMeansTheSameGain)
{
    const auto labels = MISOLibAudioChannelGainHelper::allLabels();
    // This is the running output item, which the commands change; the stored channel is read
    // separately at the end.
    const auto item = device(0)->ingestor().outputItems()[0];
    for (int k = 0; k < labels.size(); ++k) {
        receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), i(k)});
        const unsigned byNumber = item->gainReduction();
        // Moves the gain away before the label is sent. For k = 0 the item goes to index 1 first,
        // so a label that was ignored would leave the wrong gain and fail.
        receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), i(1)});
        receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), OscValue::string(labels.at(k))});
        EXPECT_EQ(item->gainReduction(), byNumber) << labels.at(k).toStdString();
        EXPECT_EQ(MISOLibAudioChannelGainHelper::label(int(byNumber)), labels.at(k));
    }
    takeLog();
    // The number of labels is one past the last valid index, the smallest number that must be
    // refused.
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), i(int(labels.size()))});
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(9), i(1)});
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), s("-7 dB")});
    // The refusals are expected in sending order: gain number, channel, then gain label.
    EXPECT_EQ(takeLog().filter(QRegularExpression(QStringLiteral("^(osc )?1 "))),
              (QStringList{"1 Index out of bounds for audio channel gain", "1 Index out of bounds for audio channel",
                           "osc 1 Incorrect gain sent"}));
    EXPECT_EQ(device(0)->outputNodes()[0]->gainReduction(), 1u) << "the stored channel keeps its gain";
}

TEST_F(AudioCommands, ChannelLanguage)
{
    // The arguments are device, channel and language. Setting a language also switches the channel
    // to interpretation, so no separate mode command is needed.
    receive(QStringLiteral("/mivo/setAudioChannelLanguage"), {i(1), i(1), s("German")});
    ASSERT_TRUE(nodeOf(1, 1));
    EXPECT_EQ(nodeOf(1, 1)->mode, Mode::interpretation);
    EXPECT_EQ(nodeOf(1, 1)->languageName, QStringLiteral("German"));
    takeLog();
    // With two arguments the channel is on the first device. A lone "G" is not completed to
    // German, and a number in place of the language is refused by type.
    receive(QStringLiteral("/mivo/setAudioChannelLanguage"), {i(1), s("G")});
    receive(QStringLiteral("/mivo/setAudioChannelLanguage"), {i(1), i(5)});
    receive(QStringLiteral("/mivo/setAudioChannelLanguage"), {i(1), i(3), s("German")});
    EXPECT_EQ(takeLog().filter(QRegularExpression(QStringLiteral("^(osc )?1 "))),
              (QStringList{"1 Invalid Language Sent",
                           "osc 1 Incorrect arguments sent for language message (need int channel, string language; "
                           "got 2 args)",
                           "1 Index out of bounds for audio channel"}));
}

TEST_F(AudioCommands, RoutingAndLevelReports)
{
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {i(int(alice)), i(3)});
    receive(QStringLiteral("/mivo/setAudioMode"), {i(1), s("Mix")});
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {i(1), s("-6 dB")});
    // Discards any routing replies the three commands above caused, so that the count below
    // belongs to the query alone.
    replies(QStringLiteral("audioRouting"));
    receive(QStringLiteral("/mivo/getAudioRouting"));
    const auto routing = replies(QStringLiteral("audioRouting"));
    ASSERT_EQ(routing.size(), 10u) << "eight channels and two";
    // Rows run device by device, channel by channel: name, channel count, channel, mode, gain,
    // participant. The gain is not in decibels: "-6 dB" is reported as -3, and an untouched
    // channel as -1.
    EXPECT_EQ(routing[0], (OscValues{s("ISO Eight"), i(8), i(1), s("Mix"), s("-3"), s("")}));
    EXPECT_EQ(routing[1], (OscValues{s("ISO Eight"), i(8), i(2), s("Off"), s("-1"), s("")}));
    EXPECT_EQ(routing[2], (OscValues{s("ISO Eight"), i(8), i(3), s("Participant"), s("-1"), s("Alice")}));
    EXPECT_EQ(routing[9], (OscValues{s("ISO Two"), i(2), i(2), s("Off"), s("-1"), s("")}));

    // Three devices, the second of them disconnected: its number is skipped.
    choose({QStringLiteral("iso8")});
    // Choosing iso8 again added a third device rather than replacing the first two, so unplugging
    // iso2 leaves a gap in the middle.
    backend_->unplug(QStringLiteral("iso2"));
    waitForRescan();
    receive(QStringLiteral("/mivo/getAudioLevels"));
    const auto levels = replies(QStringLiteral("audioLevels"));
    // Eight channels each from devices 1 and 3. Levels number devices from 1, unlike the commands,
    // and the gap is kept: entry 8 is device 3, channel 1.
    ASSERT_EQ(levels.size(), 16u);
    EXPECT_EQ(levels[0], (OscValues{i(1), i(1), i(0)}));
    EXPECT_EQ(levels[8], (OscValues{i(3), i(1), i(0)}));
    EXPECT_EQ(levels[15], (OscValues{i(3), i(8), i(0)}));
}

TEST_F(AudioCommands, ReportsReachARealOscPeer)
{
    OscTestPeer peer;
    engine_->setTransport(nullptr); // the engine's own UDP sender
    engine_->settings().setHost(QStringLiteral("127.0.0.1"));
    engine_->settings().setTxPort(peer.port());
    // Routes Alice to channel 1 of the second device, the one pulled below; its channel 2 stays
    // silent for comparison.
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {i(int(alice)), i(1), i(1)});
    // A tone on the routed channel, so that its level is not zero.
    std::vector<std::int16_t> tone(960);
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = std::int16_t(k % 2 ? 16000 : -16000);
    // Room for 480 frames of two channels. Each round brings 960 mono samples and pulls 480
    // frames, so the input stays ahead of the output.
    std::vector<float> out(2 * 480);
    for (int b = 0; b < 10; ++b) {
        MivoSDKAudioRawData packet(tone.data(), 960 * 2, 48000, 1, 0);
        manager_->onOneWayAudioRawDataReceived(&packet, alice);
        backend_->pull(QStringLiteral("iso2"), out.data(), 480);
    }
    receive(QStringLiteral("/mivo/getAudioLevels"));
    receive(QStringLiteral("/mivo/getAudioRouting"));
    settle(300ms);
    ASSERT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/audioLevels")));
    // Datagrams arrive in their own time, and the entries at 8 and 9 are read below, so all ten of
    // each report must be in first.
    ASSERT_TRUE(waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/audioRouting")) == 10; }));
    ASSERT_TRUE(waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/audioLevels")) == 10; }));
    std::vector<OscTestPeer::Received> levels, routes;
    // Both reports reach the same port, so they are separated by path before being indexed.
    for (const auto& m : peer.received()) {
        if (m.path == QStringLiteral("/mivoosc/audioLevels"))
            levels.push_back(m);
        if (m.path == QStringLiteral("/mivoosc/audioRouting"))
            routes.push_back(m);
    }
    // The first eight entries belong to the eight-channel device, so entry 8 is device 2, channel
    // 1, which carries the tone, and entry 9 is its silent neighbour.
    EXPECT_EQ(levels[8].types, QStringLiteral("iii"));
    EXPECT_EQ(levels[8].args.value(0).toInt(), 2);
    EXPECT_EQ(levels[8].args.value(1).toInt(), 1);
    EXPECT_EQ(levels[8].args.value(2).toInt(), 255) << "level 20 of a full-scale tone";
    EXPECT_EQ(levels[9].args.value(2).toInt(), 0);
    EXPECT_EQ(routes[8].types, QStringLiteral("siisss"));
    EXPECT_EQ(routes[8].args, (QVariantList{"ISO Two", 2, 1, "Participant", "-1", "Alice"}));
}

} // namespace

namespace {

TEST_F(AudioCommands, EveryAudioCommandHasACatalogueRow)
{
    // The import returns a value only on failure, and the catalogue is examined after it.
    ASSERT_FALSE(engine_->importOSCCommands().has_value());
    const auto missing = engine_->catalogue().commandsWithoutCatalogueRow();
    // The two report words are checked along with the commands that are received.
    for (const char* word : {"audioISO", "getAudioLevels", "audioLevels", "getAudioRouting", "audioRouting",
                             "setAudioMode", "setAudioGainReduction", "setAudioChannelLanguage"})
        EXPECT_FALSE(missing.contains(QString::fromLatin1(word))) << word;
    // Without this flag the title check would pass unnoticed if no registered message were named
    // audioISO.
    bool found = false;
    for (const auto& info : engine_->registry().allMessages())
        if (info->messages.value(0) == QStringLiteral("audioISO")) {
            found = true;
            EXPECT_EQ(info->titles.value(0), QStringLiteral("Route participant to audio channel"));
        }
    EXPECT_TRUE(found);
}

} // namespace
