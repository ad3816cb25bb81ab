// The audio outputs against a real sound server: a private PulseAudio with
// an eight-channel null sink, the simulated meeting's media pump delivering
// speech in real time, routes set over OSC, and what was played read back
// from the sink's monitor.

#include "AudioTestSupport.h"

#include "misolib/PulseAudioBackend.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "support/PulseAudioServer.h"

#include <algorithm>
#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;

class AudioPulse : public AudioFixture {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        AudioFixture::SetUp();
        if (HasFatalFailure())
            return;
        startMeeting();
        alice = addUser(QStringLiteral("Alice"));
        bob = addUser(QStringLiteral("Bob"));
        settle();
        sim().media().setRawDataRightHeld(true);
        manager_->startAudio();
        ASSERT_TRUE(manager_->audioIsStarted());
        choose({QStringLiteral("iso8")});
        ASSERT_TRUE(device(0)->ingestor().isPlaying());
    }
    void TearDown() override
    {
        AudioFixture::TearDown();
        pulse_.stop();
    }
    std::shared_ptr<MISOLibAudioBackend> makeBackend() override
    {
        if (!pulse_.start({eight()}))
            return nullptr;
        std::shared_ptr<MISOLibAudioBackend> backend;
        EXPECT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse_.server().constData())) != nullptr; }, 10s));
        return backend;
    }
    static PulseAudioServer::Sink eight() { return {QStringLiteral("iso8"), 8, QStringLiteral("ISO_Eight")}; }

    void talk(MivoSDKUserID who, bool on)
    {
        sim().setTalking(who, on);
        sim().media().syncRoster();
    }
    // `seconds` of the sink's eight channels, read while the meeting plays.
    std::vector<float> listen(double seconds)
    {
        const auto& positions = device(0)->device()->channelPositions();
        return pulse_.record(QStringLiteral("iso8"), positions, seconds);
    }
    static std::vector<double> rms(const std::vector<float>& s)
    {
        std::vector<double> e(8);
        for (std::size_t i = 0; i < s.size(); ++i)
            e[i % 8] += double(s[i]) * s[i];
        for (auto& v : e)
            v = std::sqrt(v / double(s.size() / 8));
        return e;
    }
    // The one channel (1-based) that carried sound, or 0 when none or several did.
    static int onlyLoudChannel(const std::vector<float>& s)
    {
        const auto e = rms(s);
        const auto loudest = std::size_t(std::max_element(e.begin(), e.end()) - e.begin());
        if (e[loudest] < 1e-3)
            return 0;
        for (std::size_t c = 0; c < e.size(); ++c)
            if (c != loudest && e[c] > e[loudest] * 1e-3)
                return 0;
        return int(loudest) + 1;
    }
    void routeOverOsc(MivoSDKUserID who, int channel)
    {
        receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(who)), OscValue::int32(channel)});
    }

    PulseAudioServer pulse_;
    MivoSDKUserID alice = 0, bob = 0;
};

TEST_F(AudioPulse, ParticipantsPlayOnTheirOwnChannelsWithGainAndDelay)
{
    routeOverOsc(alice, 3);
    routeOverOsc(bob, 5);
    talk(alice, true);
    EXPECT_EQ(onlyLoudChannel(listen(1.5)), 3) << "Alice on channel 3 only";
    talk(alice, false);
    talk(bob, true);
    EXPECT_EQ(onlyLoudChannel(listen(1.5)), 5) << "Bob on channel 5 only";
    talk(bob, false);

    // Alice also on channel 4 as she is sent; channel 3 at -6 dB and 100 ms later.
    routeOverOsc(alice, 4);
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {OscValue::int32(3), OscValue::string("-6 dB")});
    device(0)->outputNodes()[2]->setDelay(0.1f);
    talk(alice, true);
    const auto s = listen(2.0);
    const std::size_t frames = s.size() / 8;
    // The lag that lines channel 3 up with channel 4 best, near 100 ms.
    std::size_t bestLag = 0;
    double best = -1;
    for (std::size_t lag = 4320; lag <= 5280; ++lag) {
        double c = 0;
        for (std::size_t f = lag; f < frames; f += 4)
            c += double(s[f * 8 + 2]) * s[(f - lag) * 8 + 3];
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    // The gain in windows of 100 ms, and their median: on a starved machine
    // the sound server may skip a few periods of one channel's stream, which
    // leaves a window or two out of line without saying anything of the gain.
    const std::size_t window = kRate / 10;
    std::vector<double> gains;
    double ref = 0;
    for (std::size_t start = bestLag; start + window <= frames; start += window) {
        double cross = 0, power = 0;
        for (std::size_t f = start; f < start + window; ++f) {
            cross += double(s[f * 8 + 2]) * s[(f - bestLag) * 8 + 3];
            power += double(s[(f - bestLag) * 8 + 3]) * s[(f - bestLag) * 8 + 3];
        }
        ref += power;
        if (power > 1e-6)
            gains.push_back(cross / power);
    }
    ASSERT_GT(ref, 1e-3) << "Alice spoke";
    ASSERT_GE(gains.size(), 10u) << "Alice spoke for at least a second";
    std::nth_element(gains.begin(), gains.begin() + std::ptrdiff_t(gains.size() / 2), gains.end());
    EXPECT_NEAR(double(bestLag) / kRate, 0.1, 0.001) << "delay";
    EXPECT_NEAR(gains[gains.size() / 2], 0.50118723, 0.025) << "gain";
    const auto e = rms(s);
    for (int c : {0, 1, 4, 5, 6, 7})
        EXPECT_LT(e[std::size_t(c)], e[3] * 1e-3) << "channel " << c + 1;
}

TEST_F(AudioPulse, UnpluggedSinkComesBackByNameWithItsRoutes)
{
    routeOverOsc(alice, 3);
    routeOverOsc(bob, 5);
    const auto id = device(0)->cachedAudioDeviceID;
    QString module;
    for (const auto& line : pulse_.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                .split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("sink_name=iso8")))
            module = line.section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(module.isEmpty());

    pulse_.pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return !device(0)->device(); }, 10s)) << "the device did not go offline";
    pulse_.pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink")} +
                 PulseAudioServer::sinkArguments(eight()).split(QLatin1Char(' ')));
    ASSERT_TRUE(waitUntil([&] { return device(0)->device() != nullptr; }, 10s)) << "the device was not bound again";
    EXPECT_NE(device(0)->cachedAudioDeviceID, id) << "a new sink: bound by its name";
    EXPECT_EQ(device(0)->name(), QStringLiteral("ISO_Eight"));
    ASSERT_TRUE(device(0)->ingestor().isPlaying());

    talk(bob, true);
    EXPECT_EQ(onlyLoudChannel(listen(1.5)), 5) << "Bob still on channel 5";
    talk(bob, false);
    talk(alice, true);
    EXPECT_EQ(onlyLoudChannel(listen(1.5)), 3) << "Alice still on channel 3";
}

} // namespace

TEST_F(AudioPulse, AKilledAndRestartedServerBringsTheChannelBackWithItsRoute)
{
    routeOverOsc(alice, 3);
    talk(alice, true);
    EXPECT_EQ(onlyLoudChannel(listen(1.0)), 3);
    takeLog();

    pulse_.stop();
    ASSERT_TRUE(waitUntil([&] { return manager_->isReconnecting(); }, 10s));
    EXPECT_EQ(device(0)->device(), nullptr);
    EXPECT_TRUE(takeLog().contains(
        QStringLiteral("2 [AudioDevices] Sound server lost; the output devices are silent until it is back")));

    // The server comes back with its sinks the other way round (new numbers).
    ASSERT_TRUE(pulse_.start({{QStringLiteral("iso2"), 2, QStringLiteral("ISO_Two")}, eight()}));
    // Within 15 s of the program's clock, the attempts backing off.
    for (int step = 0; step < 30 && manager_->isReconnecting(); ++step) {
        advance(500ms);
        waitUntil([&] { return !manager_->isReconnecting(); }, 500ms);
    }
    ASSERT_TRUE(waitUntil([&] { return !manager_->isReconnecting() && device(0)->device() != nullptr; }, 10s));
    EXPECT_EQ(device(0)->device()->uid(), QStringLiteral("iso8"));
    EXPECT_TRUE(takeLog().contains(QStringLiteral("3 [AudioDevices] Sound server back; devices rebound: ISO_Eight")));
    ASSERT_TRUE(device(0)->ingestor().isPlaying());
    EXPECT_EQ(onlyLoudChannel(listen(1.5)), 3) << "Alice on channel 3 again";
}
