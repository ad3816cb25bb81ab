// The meeting's raw audio on the output channels, with the simulated meeting
// stepped by hand and virtual devices rendered block by block: each
// participant on the channel routed to them, mixes with the right members,
// levels of the packets, and the subscription's retry.

#include "AudioTestSupport.h"

#include "mivosdk/sim/media/SimMedia.h"
#include "support/AllocationCounter.h"

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

using Mode = MISOAudioChannelMode;

class AudioIntake : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        startMeeting();
        alice = addUser(QStringLiteral("Alice"));
        bob = addUser(QStringLiteral("Bob"));
        settle();
        sim().media().setManualStepping(true);
        sim().media().setRawDataRightHeld(true);
        manager_->startAudio();
        ASSERT_TRUE(manager_->audioIsStarted());
        choose({QStringLiteral("iso8")});
    }
    // Plays `ms` of meeting time into the devices and renders the eight
    // channels of "iso8" alongside; interleaved samples.
    std::vector<float> play(int ms)
    {
        constexpr int kFramesPerStep = kMISOLibAudioRate / 30;
        std::vector<float> out;
        std::vector<float> block(static_cast<std::size_t>(kFramesPerStep * 8));
        for (int t = 0; t < ms; t += 1000 / 30) {
            EXPECT_TRUE(sim().media().stepOnce(1));
            EXPECT_TRUE(backend_->pull(QStringLiteral("iso8"), block.data(), kFramesPerStep));
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    static std::vector<double> energy(const std::vector<float>& s)
    {
        std::vector<double> e(8);
        for (std::size_t i = 0; i < s.size(); ++i)
            e[i % 8] += double(s[i]) * s[i];
        return e;
    }
    // The channels (1-based) that carried any sound.
    static std::vector<int> loud(const std::vector<float>& s)
    {
        std::vector<int> out;
        const auto e = energy(s);
        for (int c = 0; c < 8; ++c)
            if (e[static_cast<std::size_t>(c)] > 1e-6)
                out.push_back(c + 1);
        return out;
    }

    MivoSDKUserID alice = 0, bob = 0;
};

TEST_F(AudioIntake, EachParticipantIsHeardOnlyOnTheChannelRoutedToThem)
{
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(bob)), OscValue::int32(5)});
    EXPECT_EQ(takeLog().filter(QRegularExpression(QStringLiteral("^(osc )?1 "))), QStringList{});

    sim().setTalking(alice, true);
    play(300); // settle the buffers
    EXPECT_EQ(loud(play(1000)), std::vector<int>{3});
    sim().setTalking(alice, false);
    sim().setTalking(bob, true);
    play(300);
    EXPECT_EQ(loud(play(1000)), std::vector<int>{5});
}

TEST_F(AudioIntake, GainReductionAndDelayApplyToTheChannelAlone)
{
    // Alice on channel 3 at -6 dB and 100 ms late, and on channel 4 as sent.
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(4)});
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {OscValue::int32(3), OscValue::string("-6 dB")});
    device(0)->outputNodes()[2]->setDelay(0.1f);
    EXPECT_EQ(device(0)->renderNodeOfChannel(2), device(0)->renderNodeOfChannel(3)) << "one source, one render node";
    sim().setTalking(alice, true);
    play(300);
    const auto s = play(1500);
    const std::size_t frames = s.size() / 8, lag = 4800;
    double err = 0, ref = 0;
    for (std::size_t f = lag; f < frames; ++f) {
        const double expect = 0.50118723 * s[(f - lag) * 8 + 3];
        err += (s[f * 8 + 2] - expect) * (s[f * 8 + 2] - expect);
        ref += expect * expect;
    }
    ASSERT_GT(ref, 1e-3) << "Alice spoke";
    EXPECT_LT(err / ref, 1e-6) << "channel 3 is channel 4 at -6 dB, 4800 frames later";
}

// A channel 500 ms late, routed from Alice to Bob: its render node is freed
// and taken again for Bob, and what it still held of Alice must not play.
// The channel is silent for its first 500 ms on Bob, then carries him.
TEST_F(AudioIntake, ADelayedChannelOnAFreedRenderNodeIsSilentForItsDelayBeforeItsNewSource)
{
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    device(0)->outputNodes()[2]->setDelay(0.5f);
    const auto aliceNode = device(0)->renderNodeOfChannel(2);
    ASSERT_TRUE(aliceNode);
    sim().setTalking(alice, true);
    sim().setTalking(bob, true);
    play(300);
    const auto before = play(700);
    ASSERT_GT(energy(before)[2], 1e-3) << "Alice on channel 3, 500 ms late";

    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(bob)), OscValue::int32(3)});
    ASSERT_EQ(device(0)->renderNodeOfChannel(2), aliceNode) << "Bob took the render node Alice left";
    EXPECT_EQ(aliceNode->mivoID, std::int64_t(bob));
    const auto after = play(1500);
    const std::size_t frames = after.size() / 8;
    const std::size_t delay = kMISOLibAudioRate / 2;
    ASSERT_GT(frames, delay + kMISOLibAudioRate / 2);
    double early = 0, late = 0;
    std::size_t firstSound = frames;
    for (std::size_t f = 0; f < frames; ++f) {
        const double v = after[f * 8 + 2];
        (f < delay ? early : late) += v * v;
        if (v != 0.0f && firstSound == frames)
            firstSound = f;
    }
    EXPECT_EQ(early, 0.0) << "channel 3 played something in the 500 ms before Bob; first sound at frame " << firstSound;
    EXPECT_GE(firstSound, delay);
    EXPECT_GT(late, 1e-3) << "Bob on channel 3 after its delay";
}

// A participant who drops out and comes back keeps the record (same
// persistent id) under a new SDK id: the channels playing them follow, both
// the one routed over OSC and the one whose output node chose them.
TEST_F(AudioIntake, ParticipantChannelsFollowTheirParticipantThroughARejoin)
{
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    const auto record = registry().participantWithMivoID(alice, false);
    ASSERT_TRUE(record);
    auto nodes = device(0)->outputNodes();
    nodes[4]->setMode(Mode::participant);
    nodes[4]->setParticipant(record);
    sim().setTalking(alice, true);
    play(300);
    EXPECT_EQ(loud(play(600)), (std::vector<int>{3, 5}));

    ASSERT_TRUE(sim().dropUserConnection(alice, 1s));
    settle(1500ms);
    const std::int64_t back = record->mivoID.get();
    ASSERT_NE(back, std::int64_t(alice)) << "the record is back under a new id";
    ASSERT_TRUE(device(0)->renderNodeOfChannel(2));
    EXPECT_EQ(device(0)->renderNodeOfChannel(2)->mivoID, back);
    EXPECT_EQ(device(0)->renderNodeOfChannel(4)->mivoID, back);
    EXPECT_EQ(nodes[4]->selectionIndex(), back);
    EXPECT_EQ(nodes[4]->participant(), record);
    EXPECT_EQ(device(0)->renderNodeOfChannel(2), device(0)->renderNodeOfChannel(4)) << "one source, one render node";

    sim().setTalking(MivoSDKUserID(back), true);
    play(300);
    EXPECT_EQ(loud(play(600)), (std::vector<int>{3, 5}));
    // The routing report names her on both channels again.
    wire.clear();
    receive(QStringLiteral("/mivo/getAudioRouting"));
    settle(300ms); // the engine's pacing
    const auto routes = take(QStringLiteral("/mivoosc/audioRouting"));
    ASSERT_GE(routes.size(), 5u);
    for (std::size_t c : {2u, 4u})
        EXPECT_EQ(routes[c].at(5), OscValue::string(QStringLiteral("Alice"))) << "channel " << c + 1;
}

TEST_F(AudioIntake, MixesHearTheirMembersAndNeverTheLocalUser)
{
    // Channel 1 mixes the assigned participants, channel 2 the others,
    // channel 3 plays Alice alone (so Alice counts as assigned).
    auto nodes = device(0)->outputNodes();
    nodes[0]->setMode(Mode::mixOfAllOutputs);
    nodes[1]->setMode(Mode::mixOfUnassignedParticipants);
    nodes[2]->setSelectionIndex(int(alice));
    nodes[2]->setMode(Mode::participant);
    // Channel 4 hears the active speaker while nobody else plays them.
    nodes[3]->setMode(Mode::uniqueSpeaker);
    manager_->setActiveSpeakerUserID(bob);

    struct Row {
        MivoSDKUserID talker;
        std::vector<int> heard;
    };
    const Row rows[] = {
        {alice, {1, 3}},
        {bob, {2, 4}},
        {0, {}}, // the operator's own voice
    };
    for (const auto& row : rows) {
        const auto talker = row.talker ? row.talker : sim().myUserID();
        sim().setTalking(talker, true);
        play(300);
        EXPECT_EQ(loud(play(800)), row.heard) << "talker " << talker;
        sim().setTalking(talker, false);
        play(300);
    }
}

TEST_F(AudioIntake, ShareInterpretationAndMixReachTheirChannels)
{
    auto nodes = device(0)->outputNodes();
    nodes[0]->setMode(Mode::activeShare);
    nodes[1]->setLanguage(QStringLiteral("German"));
    nodes[1]->setMode(Mode::interpretation);
    nodes[2]->setLanguage(QStringLiteral("german")); // the language's text must match exactly
    nodes[2]->setMode(Mode::interpretation);
    nodes[3]->setMode(Mode::mix);
    sim().media().setInterpretationLanguages({QStringLiteral("German")});
    // The interpreters reach a subscription made after interpretation started,
    // as the interpretation manager renews it.
    manager_->stopAudio();
    manager_->startAudio();
    sim().media().setShareAudio(alice, true);
    ASSERT_TRUE(sim().setSharing(alice, true));
    sim().setTalking(bob, true);
    play(300);
    EXPECT_EQ(loud(play(1000)), (std::vector<int>{1, 2, 4}));
}

TEST_F(AudioIntake, PacketLevelsAndOversizePackets)
{
    struct Row {
        double amplitude;
        float level;
    };
    // A square wave's RMS is its amplitude: full scale 16000 is 20, -40 dB about 11.1.
    const Row rows[] = {{0, 0.0f}, {16000, 20.0f}, {160, 50.0f / 90.0f * 20.0f}, {32767, 20.0f}};
    std::vector<std::int16_t> samples(2400);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t((i / 2) % 2 ? row.amplitude : -row.amplitude);
        MivoSDKAudioRawData packet(samples.data(), 4800, 48000, 2, 0);
        manager_->onMixedAudioRawDataReceived(&packet);
        EXPECT_NEAR(manager_->mixedLevels().first, row.level, 0.01) << row.amplitude;
        EXPECT_NEAR(manager_->mixedLevels().second, row.level, 0.01) << row.amplitude;
    }
    std::vector<std::int16_t> big(30000);
    MivoSDKAudioRawData huge(big.data(), 60000, 48000, 2, 0);
    manager_->onMixedAudioRawDataReceived(&huge);
    manager_->onOneWayAudioRawDataReceived(&huge, alice);
    EXPECT_EQ(manager_->oversizePackets(), 2u);
    EXPECT_NEAR(manager_->mixedLevels().first, 20.0f, 0.01) << "the buffer keeps the last good packet";
    // Reported from the main thread, at most once a second.
    takeLog();
    advance(1s);
    manager_->onMixedAudioRawDataReceived(&huge);
    advance(1s);
    EXPECT_EQ(takeLog().filter(QStringLiteral("data too big")),
              (QStringList{"4 data too big: 2 audio packets over 50000 bytes dropped",
                           "4 data too big: 1 audio packets over 50000 bytes dropped"}));
}

TEST_F(AudioIntake, SubscribeRetryRunsOnceAndStopAudioCancelsIt)
{
    manager_->stopAudio();
    ASSERT_FALSE(manager_->audioIsStarted());
    const auto& media = sim().media();
    enum class Then { wait, stopAudio, quit };
    for (const Then then : {Then::wait, Then::stopAudio, Then::quit}) {
        sim().injectResult(MivoSDKError_ServiceFailed, 1, QStringLiteral("audioSubscribe"));
        const int before = media.audioSubscribeCalls();
        manager_->startAudio();
        EXPECT_FALSE(manager_->audioIsStarted());
        EXPECT_TRUE(takeLog().contains(QStringLiteral("4 failed to subscribe to audio with error 3 - trying with delay")));
        if (then == Then::stopAudio)
            manager_->stopAudio();
        if (then == Then::quit)
            manager_->appWillTerminate();
        advance(1100ms);
        const bool retried = then == Then::wait;
        EXPECT_EQ(manager_->audioIsStarted(), retried);
        EXPECT_EQ(media.audioSubscribeCalls() - before, retried ? 2 : 1) << "a cancelled retry never subscribes";
        manager_->stopAudio();
    }
    manager_->startAudio();
    manager_->startAudio();
    EXPECT_TRUE(takeLog().contains(QStringLiteral("4 startAudio called while already subscribed - ignoring")));
}

} // namespace

#include "OutputTestSupport.h"

namespace {

// Embedded audio: the mix goes to outputs in Mix mode, a participant's own
// audio to the outputs that show that participant in ISO mode, the share's
// sound to share outputs in ISO mode; a disabled output gets nothing.
TEST_F(AudioIntake, EmbeddedAudioReachesTheOutputsThatAskForIt)
{
    auto model = StreamManagerModel::create();
    struct Row {
        const char* name;
        MISOStreamInputMode mode;
        MISOAudioMode audio;
        bool enabled;
        MivoSDKUserID shows;
        std::uint64_t expected; // packets: 3 mixed, 2 of Alice, 1 of Bob, 4 share
    };
    const Row rows[] = {
        {"mix", MISOStreamInputMode::Participant, MISOAudioMode::Mix, true, 0, 3},
        {"alice", MISOStreamInputMode::ActiveSpeaker, MISOAudioMode::ISO, true, alice, 2},
        {"bob off", MISOStreamInputMode::Participant, MISOAudioMode::Off, true, bob, 0},
        {"share", MISOStreamInputMode::ScreenShare, MISOAudioMode::ISO, true, alice, 4},
        {"disabled", MISOStreamInputMode::Participant, MISOAudioMode::Mix, false, 0, 0},
    };
    std::vector<std::shared_ptr<test::ProbeOutput>> outputs;
    for (const auto& row : rows) {
        auto out = test::ProbeOutput::make(true);
        out->restartStream();
        auto stream = MISOStream::create(QString::fromLatin1(row.name), row.mode, out, row.audio);
        stream->enabled = row.enabled;
        if (row.shows)
            stream->participant = MOSCParticipant::make(row.shows);
        model->append(stream);
        outputs.push_back(out);
    }
    manager_->setStreamModel(model);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(outputs.begin(), outputs.end(), [](const auto& o) { return o->amRunning(); });
    }));

    std::vector<std::int16_t> samples(960, 1000);
    MivoSDKAudioRawData stereo(samples.data(), 1920, 48000, 2, 0);
    MivoSDKAudioRawData mono(samples.data(), 960, 48000, 1, 0);
    for (int i = 0; i < 3; ++i)
        manager_->onMixedAudioRawDataReceived(&stereo);
    for (int i = 0; i < 2; ++i)
        manager_->onOneWayAudioRawDataReceived(&mono, alice);
    manager_->onOneWayAudioRawDataReceived(&mono, bob);
    for (int i = 0; i < 4; ++i)
        manager_->onShareAudioRawDataReceived(&stereo, bob);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i]->stats().audioPacketsIn, rows[i].expected) << rows[i].name;

    // Alice back under a new id: her output follows her.
    const auto before = outputs[1]->stats().audioPacketsIn;
    model->streams.get()[1]->participant.get()->setMivoID(bob);
    manager_->onOneWayAudioRawDataReceived(&mono, bob);
    manager_->onOneWayAudioRawDataReceived(&mono, alice);
    EXPECT_EQ(outputs[1]->stats().audioPacketsIn, before + 1);
    for (const auto& s : model->streams.get())
        s->destroy();
}

#if MIVO_COUNTS_ALLOCATIONS
// The SDK's audio threads and the device's: once warm, a packet of every
// kind through the media core into render nodes of every mode and an
// output's embedded audio, and the device's block, allocate nothing.
TEST_F(AudioIntake, TheAudioPathAllocatesNothingOnceWarm)
{
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    auto nodes = device(0)->outputNodes();
    nodes[0]->setMode(Mode::mix);
    nodes[1]->setMode(Mode::mixOfUnassignedParticipants);
    nodes[3]->setMode(Mode::uniqueSpeaker);
    nodes[4]->setMode(Mode::mixOfAllOutputs);
    nodes[5]->setMode(Mode::activeShare);
    nodes[6]->setLanguage(QStringLiteral("German"));
    nodes[6]->setMode(Mode::interpretation);
    nodes[7]->setDelay(0.05f);
    manager_->setActiveSpeakerUserID(bob);
    auto model = StreamManagerModel::create();
    auto out = test::ProbeOutput::make(true);
    out->restartStream();
    model->append(MISOStream::create(QStringLiteral("iso"), MISOStreamInputMode::Participant, out, MISOAudioMode::ISO));
    model->streams.get()[0]->participant = MOSCParticipant::make(alice);
    manager_->setStreamModel(model);

    std::vector<std::int16_t> samples(960, 1000);
    MivoSDKAudioRawData stereo(samples.data(), 1920, 48000, 2, 0);
    MivoSDKAudioRawData mono(samples.data(), 960, 48000, 1, 0);
    const QString german = QStringLiteral("German");
    std::vector<float> block(480 * 8);
    auto tenMilliseconds = [&] {
        manager_->onMixedAudioRawDataReceived(&stereo);
        manager_->onOneWayAudioRawDataReceived(&mono, alice);
        manager_->onOneWayAudioRawDataReceived(&mono, bob);
        manager_->onShareAudioRawDataReceived(&stereo, bob);
        manager_->onOneWayInterpreterAudioRawDataReceived(&mono, german);
        backend_->pull(QStringLiteral("iso8"), block.data(), 480);
    };
    for (int i = 0; i < 300; ++i) // past the resampler's settling
        tenMilliseconds();
    EXPECT_EQ(test::allocationsDuring([&] {
                  for (int i = 0; i < 100; ++i)
                      tenMilliseconds();
              }),
              0);
    // Every packet of Alice reached the output (its ring takes what its lane has room for).
    EXPECT_EQ(out->stats().audioPacketsIn + out->stats().audioPacketsDropped, 400u);
    for (const auto& s : model->streams.get())
        s->destroy();
}
#endif

} // namespace
