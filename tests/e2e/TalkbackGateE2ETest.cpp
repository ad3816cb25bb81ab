// Talkback through the real program, a real sound server and the simulated
// meeting, with the control window open on a private X server. A stored
// settings document chose the two-channel input "vin2" and routed its
// channel 1 to output 2's talkback; three outputs show Ann, Bob and Cy. An
// OSC client switches talkback on and latches output 2; then four seconds
// of loud pink noise and, after a second of quiet, a spoken sentence (both
// made at test time with sox and espeak-ng) play into channel 1. The
// simulated talkback controller keeps tapes of what each participant heard
// (written when the program quits): Bob's holds the sentence from before its
// onset and none of the noise, Ann's and Cy's nothing; the meeting's volume
// for Bob went to the ducking level once and back to full.

#include "TalkbackShow.h"

#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::test::talkbackshow;
using namespace mivo::test::voice;
using namespace std::chrono_literals;

namespace {

const QString kNumber = QStringLiteral("81234567855");

class TalkbackGateE2E : public TalkbackShowTest {};

} // namespace

TEST_F(TalkbackGateE2E, SpeechIntoTheRoutedChannelReachesOnlyTheLatchedOutputFromItsOnsetAndDucksItsParticipant)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech and noise (scripts/deps.sh installs them)";
    QTemporaryDir sounds;
    const QString raw = QStringLiteral(" -r 48000 -c 1 -b 16 -e signed -t raw ");
    // Pink noise at RMS about 1800: loud enough that a gate which opened on it would duck Bob the whole time.
    const Samples noise = madeSound(sounds.path(), QStringLiteral("pink"), QStringLiteral("sox -n") + raw + QStringLiteral("pink.raw synth 4 pinknoise vol 0.25"));
    const Samples talk = madeSound(sounds.path(), QStringLiteral("speech"),
                                   QStringLiteral("espeak-ng -w speech.wav \"Camera two, hold on the guest. Good, now stay there.\" && sox speech.wav") + raw
                                       + QStringLiteral("speech.raw"));
    ASSERT_FALSE(noise.empty());
    ASSERT_FALSE(talk.empty());

    const QString failed = show.start(scenario(kNumber), QSize(1600, 900),
                                      {{QStringLiteral("config/MivoISO/MivoISO.ini"), "[General]\nvideoOutputsTabArrangementView=1\n"},
                                       {QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), vin2Document(source)}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    auto send = [&](const QString& path, const QVariantList& args = {}) { return show.send(path, args); };

    const bool assigned = assignParticipants(show, kNumber);
    program.waitForOutput(QStringLiteral("\u0001"), 200ms); // reads what it wrote so far
    ASSERT_TRUE(assigned) << program.output().right(6000).toStdString();
    // Ducking follows the operator's own microphone in the meeting.
    send(QStringLiteral("/mivo/me/unMute"));
    send(QStringLiteral("/mivo/enableTalkback"));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("(sdkID: talkback-3)"), 30s)) << program.output().right(6000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("AdvancedTB: activated as consumer for 1 device(s)"), 30s))
        << program.output().right(6000).toStdString();
    // Latched once the program says so.
    const bool latched = waitUntil(
        [&] {
            send(QStringLiteral("/mivo/latchTalkbackChannel"), {2});
            const auto flags = latchStatus(show);
            return flags.size() >= 2 && flags[1] == 1;
        },
        30s);
    ASSERT_TRUE(latched) << program.output().right(6000).toStdString();

    // On channel 1 (channel 2 silent): quiet, the noise, quiet, the sentence, quiet.
    const Samples one = concat({silence(1.0), noise, silence(1.0), talk, silence(3.0)});
    QProcess player;
    ASSERT_TRUE(playIntoChannelOne(pulse, one, QStringLiteral("speech.raw"), player));

    // While the operator talks: the window, output 2's talk button latched.
    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    // The talk buttons in the accent colour, per card (four cards a row).
    const QRect page = window.adjusted(10, 90, -10, -60);
    auto accentPerCard = [&](const QImage& shot) {
        std::array<int, 4> n{};
        for (int y = page.top(); y < page.bottom(); y += 2)
            for (int x = page.left(); x < page.right(); x += 2) {
                const QRgb p = shot.pixel(x, y);
                if (std::abs(qRed(p) - 10) <= 24 && std::abs(qGreen(p) - 132) <= 24 && std::abs(qBlue(p) - 255) <= 24)
                    ++n[std::size_t(std::clamp((x - page.left()) * 4 / page.width(), 0, 3))];
            }
        return n;
    };
    const QImage shot = show.openTab(1, [&](const QImage& s) { return accentPerCard(s)[1] >= 50; });
    shot.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("talkback-gate-e2e.png")));
    const auto accent = accentPerCard(shot);
    EXPECT_GE(accent[1], 50) << "output 2's talk button is not latched (screenshot in the artifacts)";
    EXPECT_EQ(accent[0] + accent[2], 0) << "another output's talk button is latched";
    ASSERT_TRUE(player.waitForFinished(30000));
    // The gate's tail ends and Bob's meeting volume comes back.
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("TalkbackDucking: restored 1 channel(s) for device"), 30s))
        << program.output().right(6000).toStdString();
    ASSERT_EQ(program.terminate(), 0);

    // What each participant heard.
    QFile notes(QDir(tapes.path()).filePath(QStringLiteral("talkback.txt")));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly)) << "the simulated controller wrote no tapes";
    const QStringList lines = QString::fromUtf8(notes.readAll()).split(u'\n', Qt::SkipEmptyParts);
    std::printf("%s\n", qPrintable(lines.join(u'\n')));
    const Samples bob = readTape(tapes.path(), QStringLiteral("Bob"));
    const auto syl = syllables(talk);
    const std::size_t voiced = syl.back().second - syl.front().first;
    ASSERT_GE(bob.size(), voiced + kRate / 5) << "Bob heard less than the speech and its pre-roll";
    // Nothing of the noise: at most the sentence with its pre-roll and the gate's tail.
    EXPECT_LE(bob.size(), talk.size() + std::size_t(kRate * 8 / 5)) << "Bob heard more than the sentence: the noise opened the gate";
    // The tape starts before the speech: a stretch of the quiet before it (not noise), then the talker.
    std::size_t onset = 0;
    while (onset < bob.size() && std::abs(int(bob[onset])) < 300)
        ++onset;
    EXPECT_GE(onset, std::size_t(kRate / 10)) << "the first packet starts at the speech: its onset may be clipped";
    EXPECT_GT(rmsOf(bob, onset, onset + kRate), 300.0) << "Bob's tape holds no speech";
    for (const char* quiet : {"Ann", "Cy"})
        EXPECT_TRUE(readTape(tapes.path(), QString::fromLatin1(quiet)).empty()) << quiet << " heard talkback";

    // Bob's meeting volume: down to the ducking level while the operator talked, then full again.
    std::vector<std::pair<qint64, double>> volumes;
    qint64 firstHeard = -1;
    for (const QString& line : lines) {
        const QStringList f = line.split(u' ');
        if (f.size() >= 4 && f[0] == QLatin1String("volume") && f[3].split(u',').contains(QStringLiteral("Bob")))
            volumes.emplace_back(f[1].toLongLong(), f[2].toDouble());
        if (f.size() >= 5 && f[0] == QLatin1String("heard") && f[1] == QLatin1String("Bob"))
            firstHeard = f[4].section(u'=', 1).toLongLong();
    }
    const auto ducked = std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.second < 1.0; });
    ASSERT_NE(ducked, volumes.end()) << "Bob's meeting volume was never lowered";
    EXPECT_TRUE(std::any_of(ducked, volumes.end(), [](const auto& v) { return v.second == 1.0; }))
        << "Bob's meeting volume never came back to full";
    // Lowered for the sentence, not for the noise that ended a second before it.
    ASSERT_GT(firstHeard, 0) << "the controller noted no first packet for Bob";
    EXPECT_GE(ducked->first, firstHeard - 500'000'000LL) << "Bob was ducked before the sentence: the noise ducked him";
    // From the gate's first packet to the ducking call reaching the controller (reported, not judged here).
    if (firstHeard > 0) {
        const double ms = double(ducked->first - firstHeard) / 1e6;
        std::printf("[ latency ] talkback gate opens -> ducking call at the controller: %.1f ms\n", ms);
        RecordProperty("duckingLatencyMicroseconds", int(std::lround(ms * 1000)));
    }
}
