// Outputs kept in the stored document, one of them an SRT channel, follow the
// meeting's speakers; a followed participant who turns the camera off is
// replaced by the chosen loss picture on the SRT feed, read back over
// loopback by FFmpeg's command-line tools.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include "misolib/Resolution.h"
#include "misolib/SRTOutput.h"
#include "participants/ProfilePictureGenerator.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <set>
#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320, kHeight = 180;
// The stored loss time: an output without pictures for this long shows its loss picture.
constexpr double kLossSeconds = 0.3;

// The stored show: the SRT channel listening on `port` (in the SRT store and
// as the first output's object), a second output on no destination, both
// following the active speaker; the engine starts with the meeting and the
// global loss picture is `lossMode`, after `kLossSeconds`.
void storeShow(Program& program, std::uint16_t port, int lossMode, int srtMode = SRTModeListener)
{
    MISOLibSRTOutputSettings s;
    s.port = port;
    s.mode = srtMode;
    s.ip_address = QStringLiteral("127.0.0.1");
    s.latency = 120;
    s.resolution = namedResolution(QStringLiteral("Probe"), kWidth, kHeight, 25);
    auto channel = MISOLibSRTOutput::make(s, QStringLiteral("Stage feed"));
    channel->output().model().resolution.set(s.resolution);
    const QJsonObject onSrt{{"name", "Stage"}, {"mode", 2}, {"enabled", true}, {"outputStream", channel->output().archiveBase64()}};
    const QJsonObject plain{{"name", "Backup"}, {"mode", 2}, {"enabled", true}};
    const QJsonObject streams{
        {"streams", QJsonArray{onSrt, plain}}, {"videoLossMode", lossMode}, {"videoLossTime", kLossSeconds}};
    const QJsonObject srt{{"outputs", QJsonArray{QString::fromLatin1(channel->archive().toBase64())}}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("srtStore"), compact(srt), QStringLiteral("streamStore"), compact(streams),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(document).toJson(QJsonDocument::Compact))
                     .isEmpty());
}

// ffprobe as the caller of the program's SRT listener: codec, size, rate.
QJsonObject probeVideo(std::uint16_t port)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"), QStringLiteral("400000"),
                 QStringLiteral("-analyzeduration"), QStringLiteral("2000000"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate"), QStringLiteral("-of"),
                 QStringLiteral("json"), QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port)});
    if (!probe.waitForStarted(5000) || !probe.waitForFinished(30000))
        return {};
    for (const auto& v : QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray())
        if (v.toObject().value("codec_type").toString() == QLatin1String("video"))
            return v.toObject();
    return {};
}

// Two seconds of the SRT feed (at its own 25 pictures a second) decoded to
// RGB: the last picture, well past the loss time.
QByteArray grabPicture(std::uint16_t port)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port), QStringLiteral("-frames:v"),
                  QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForStarted(5000) || !ffmpeg.waitForFinished(30000))
        return {};
    const QByteArray all = ffmpeg.readAllStandardOutput();
    const qsizetype size = qsizetype(kWidth) * kHeight * 3;
    return all.size() >= size ? all.right(size) : QByteArray();
}

// The whole pictures an ffmpeg run wrote (rgb24 at the probe's size) within
// `limit`; it may have ended already.
int framesOf(QProcess& ffmpeg, std::chrono::milliseconds limit)
{
    if (ffmpeg.state() == QProcess::Starting)
        ffmpeg.waitForStarted(5000);
    if (ffmpeg.error() == QProcess::FailedToStart)
        return -1;
    if (ffmpeg.state() != QProcess::NotRunning)
        ffmpeg.waitForFinished(int(limit.count()));
    if (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
    }
    return int(ffmpeg.readAllStandardOutput().size() / (qsizetype(kWidth) * kHeight * 3));
}

QStringList ffmpegReading(const QString& url, int frames)
{
    return {QStringLiteral("-v"),       QStringLiteral("error"),  QStringLiteral("-i"),   url,
            QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-f"),   QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),  QStringLiteral("rgb24"),  QStringLiteral("-")};
}

// The colour at a point of the 1920 x 1080 loss picture, in the grabbed picture.
QColor colourAt(const QByteArray& rgb, int x, int y)
{
    const int px = std::clamp(int((x + 0.5) * kWidth / 1920.0), 0, kWidth - 1);
    const int py = std::clamp(int((y + 0.5) * kHeight / 1080.0), 0, kHeight - 1);
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.constData()) + (qsizetype(py) * kWidth + px) * 3;
    return QColor(p[0], p[1], p[2]);
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c) { return c.name().toStdString(); }

// One speaker: an output needs pictures, not a crowd to draw. The
// scenario's path, in the program's home.
QString oneSpeaker(const Program& program)
{
    return writeFile(program.home() + QStringLiteral("/caller.json"), R"({
        "meeting": { "number": "84512345678", "passcode": "", "topic": "Caller" },
        "localUser": { "name": "MivoISO Control", "role": "host" },
        "settings": { "connectDelay": 0.5 },
        "events": [
            { "time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true },
            { "time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control" },
            { "time": 1, "event": "speech", "user": "ann", "duration": 120 }
        ]
    })");
}

bool haveFfmpegTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Starts the program on the show and waits for the engine. A slow start is a
// failure, not a skip: every build captures, and a skip here once hid a start
// that took longer than the wait on a loaded machine.
bool startShow(Program& program, const QString& scenario)
{
    if (!program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), scenario}))
        return false;
    return program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s);
}

} // namespace

TEST(StreamOutputsFollowE2E, StoredSpeakerOutputsFollowTheSpeakersAndTheSrtFeedIsProbed)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    Program program;
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    const std::uint16_t srtPort = freeUdpPort();
    program.setOscPorts(rx, peer.port());
    storeShow(program, srtPort, /*Black*/ 0);
    // Two guests with cameras take turns speaking.
    const QString scenario = writeFile(program.home() + QStringLiteral("/turns.json"), R"({
        "meeting": { "number": "84512345678", "passcode": "", "topic": "Turns" },
        "localUser": { "name": "MivoISO Control", "role": "host" },
        "settings": { "connectDelay": 0.5 },
        "events": [
            { "time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true },
            { "time": 0, "event": "join", "user": "bob", "name": "Bob Ray", "video": true },
            { "time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control" },
            { "time": 1, "event": "speech", "user": "ann", "duration": 3 },
            { "time": 4.5, "event": "speech", "user": "bob", "duration": 60 }
        ]
    })");
    ASSERT_FALSE(scenario.isEmpty());
    if (!startShow(program, scenario)) {
        program.terminate();
        FAIL() << program.output().toStdString();
    }
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Stage': frames arriving in its output ("), 30s))
        << program.output().toStdString();

    // The routing status: the participant each output follows, over the turns.
    std::set<int> followedByStage, followedByBackup;
    // The receive status, "<w> x <h> - <rate> fps in - ...": the best rate seen per output.
    double stageFps = 0, backupFps = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The rate is counted over each statistics period, so the first replies may still say 0 fps.
    while (std::chrono::steady_clock::now() < deadline &&
           (followedByStage.size() < 2 || followedByBackup.size() < 2 || stageFps <= 10.0 || backupFps <= 10.0)) {
        peer.clear();
        peer.send(rx, QStringLiteral("/mivo/getOutputRouting"));
        peer.waitFor(QStringLiteral("/mivoosc/outputRouting"), 2s);
        waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/outputRouting")) >= 2; }, 2s);
        for (const auto& m : peer.received()) {
            if (m.path != QLatin1String("/mivoosc/outputRouting") || m.args.size() < 9)
                continue;
            const int selection = m.args[5].toInt();
            if (selection > 1)
                (m.args[1].toInt() == 1 ? followedByStage : followedByBackup).insert(selection);
            EXPECT_EQ(m.args[4].toString(), QStringLiteral("Active Speaker"));
            const QString status = m.args[8].toString();
            const qsizetype rate = status.indexOf(QStringLiteral(" fps in"));
            if (rate > 0) {
                const double fps = status.left(rate).section(QLatin1Char(' '), -1).toDouble();
                double& best = m.args[1].toInt() == 1 ? stageFps : backupFps;
                best = std::max(best, fps);
            }
        }
    }
    EXPECT_EQ(followedByStage.size(), 2u) << "the SRT output follows each speaker in turn\n"
                                          << program.output().toStdString();
    EXPECT_EQ(followedByBackup.size(), 2u);
    EXPECT_EQ(followedByStage, followedByBackup);
    EXPECT_GT(stageFps, 10.0) << "frames in on the SRT output";
    EXPECT_GT(backupFps, 10.0);
    // Read on: the line may have been written after the last look at the console.
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Backup': frames arriving in its output ("), 5s));

    const QJsonObject video = probeVideo(srtPort);
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("h264")) << program.output().toStdString();
    EXPECT_EQ(video.value("width").toInt(), kWidth);
    EXPECT_EQ(video.value("height").toInt(), kHeight);
    EXPECT_EQ(video.value("r_frame_rate").toString(), QStringLiteral("25/1"));
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}

// The only speaker turns the camera off: after the set loss time the SRT
// feed shows the chosen picture, the colour bars or the speaker's own tile.
TEST(StreamOutputsFollowE2E, ACameraTurnedOffShowsTheChosenLossPictureOnTheSrtFeed)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    struct Case {
        int lossMode;
        std::vector<std::pair<QPoint, QColor>> probes; // points of the 1920 x 1080 picture
    };
    const Case cases[] = {
        {5, {{QPoint(60, 300), QColor(104, 104, 104)}, {QPoint(1000, 300), QColor(0, 191, 0)}}},
        {6,
         {{QPoint(840, 420), MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("Ann Lee"))},
          {QPoint(100, 100), MOSCProfilePictureGenerator::backgroundColor()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lossMode);
        Program program;
        OscTestPeer peer;
        const std::uint16_t rx = freeUdpPort();
        const std::uint16_t srtPort = freeUdpPort();
        program.setOscPorts(rx, peer.port());
        storeShow(program, srtPort, c.lossMode);
        // The camera goes off on the test's cue, once the speaker's frames
        // have reached the output, however slow the start.
        const QString cue = program.home() + QStringLiteral("/camera-off-cue");
        const QString scenario = writeFile(program.home() + QStringLiteral("/cameraoff.json"), QStringLiteral(R"({
            "meeting": { "number": "84512345678", "passcode": "", "topic": "Camera off" },
            "localUser": { "name": "MivoISO Control", "role": "host" },
            "settings": { "connectDelay": 0.5 },
            "events": [
                { "time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true },
                { "time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control" },
                { "time": 1, "event": "speech", "user": "ann", "duration": 60 },
                { "time": 1, "event": "cue", "path": "%1" },
                { "time": 1, "event": "video", "user": "ann", "on": false }
            ]
        })").arg(cue).toUtf8());
        ASSERT_FALSE(scenario.isEmpty());
        if (!startShow(program, scenario)) {
            program.terminate();
            FAIL() << program.output().toStdString();
        }
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Stage': frames arriving in its output ("), 30s))
            << program.output().toStdString();
        ASSERT_FALSE(writeFile(cue, {}).isEmpty());
        // The follower's own reason: the speaker's camera went off (not the
        // losses of the start, before anyone spoke).
        ASSERT_TRUE(program.waitForOutput(QStringLiteral(" reason=camera turned off newEpisode="), 30s))
            << program.output().toStdString();
        // The camera-off may race a last picture on its way, which ends the
        // forced loss; the stored loss time then brings the picture.
        const QByteArray rgb = grabPicture(srtPort);
        ASSERT_FALSE(rgb.isEmpty()) << program.output().toStdString();
        for (const auto& [point, colour] : c.probes)
            EXPECT_TRUE(near(colourAt(rgb, point.x(), point.y()), colour))
                << point.x() << "," << point.y() << ": " << describe(colourAt(rgb, point.x(), point.y())) << " for "
                << describe(colour) << "\n" << program.output().toStdString();
        EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
    }
}

// A listener output serves one viewer after another, as the README tells
// users to watch it: each of three ffmpeg callers in turn receives video.
TEST(StreamOutputsFollowE2E, AListenerOutputServesThreeCallersInTurn)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    Program program;
    const std::uint16_t srtPort = freeUdpPort();
    program.setOscPorts(freeUdpPort(), freeUdpPort());
    storeShow(program, srtPort, /*Black*/ 0);
    ASSERT_TRUE(program.start()) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("UDP server started"), 30s)) << program.output().toStdString();
    // The first caller comes once the output's port is bound, seen in the
    // kernel's table rather than guessed with a pause.
    ASSERT_TRUE(waitUntil([&] { return udpPortBound(srtPort); }, 30s)) << program.output().toStdString();
    for (int caller = 1; caller <= 3; ++caller) {
        SCOPED_TRACE(caller);
        // The next caller comes 0.5 s after the last one left, within the SRT connect time-out.
        QThread::msleep(500);
        // The first may come before a start slowed by a loaded machine has
        // its output listening: it calls again (the others may not).
        int frames = 0;
        QString errors;
        for (int attempt = 1; attempt <= (caller == 1 ? 10 : 1) && frames == 0; ++attempt) {
            if (attempt > 1)
                QThread::msleep(1000);
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         ffmpegReading(QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(srtPort), 25));
            frames = framesOf(ffmpeg, 20s);
            errors += QString::fromUtf8(ffmpeg.readAllStandardError());
        }
        EXPECT_EQ(frames, 25) << errors.toStdString() << "\n" << program.output().toStdString();
    }
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}

// A stored caller output connects once at start-up: a one-shot receiver
// listening before the program starts gets at least 4 s of video, every time
// of ten starts (several at a time: each start waits mostly on its real-time
// 4 s of pictures; two on a small machine, where more would starve them).
TEST(StreamOutputsFollowE2E, AStoredCallerOutputGivesAListeningReceiverOneUnbrokenConnection)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    constexpr int kFourSeconds = 4 * 25;
    constexpr int kStarts = 10;
    const int kAtATime = std::clamp(QThread::idealThreadCount() / 2, 2, 5);
    for (int first = 1; first <= kStarts; first += kAtATime) {
        struct Start {
            QProcess receiver;
            Program program;
        };
        std::vector<std::unique_ptr<Start>> starts;
        const int batch = std::min(kAtATime, kStarts - first + 1);
        for (int k = 0; k < batch; ++k) {
            SCOPED_TRACE(first + k);
            auto& s = *starts.emplace_back(std::make_unique<Start>());
            const std::uint16_t srtPort = freeUdpPort();
            s.receiver.start(QStringLiteral("ffmpeg"),
                             ffmpegReading(QStringLiteral("srt://0.0.0.0:%1?mode=listener").arg(srtPort), kFourSeconds));
            ASSERT_TRUE(s.receiver.waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return udpPortBound(srtPort); }, 10s)) << "the receiver listens before the start";
            s.program.setOscPorts(freeUdpPort(), freeUdpPort());
            storeShow(s.program, srtPort, /*Black*/ 0, SRTModeCaller);
            const QString scenario = oneSpeaker(s.program);
            ASSERT_FALSE(scenario.isEmpty());
            ASSERT_TRUE(s.program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), scenario}))
                << s.program.output().toStdString();
        }
        // Each receiver ends by itself after its pictures, or early when its
        // connection breaks; the bound is only for a start that never
        // connects. The event loop reads their pictures meanwhile.
        waitUntil(
            [&] {
                return std::all_of(starts.begin(), starts.end(),
                                   [](const auto& s) { return s->receiver.state() == QProcess::NotRunning; });
            },
            90s);
        for (int k = 0; k < batch; ++k) {
            SCOPED_TRACE(first + k);
            Start& s = *starts[std::size_t(k)];
            const int frames = framesOf(s.receiver, 0s);
            const int exitCode = s.program.terminate();
            EXPECT_GE(frames, kFourSeconds) << QString::fromUtf8(s.receiver.readAllStandardError()).toStdString() << "\n"
                                            << s.program.output().right(6000).toStdString();
            EXPECT_EQ(exitCode, 0);
        }
    }
}

// The receiver of a stored caller output (srt-live-transmit listening, the
// stream into a file) is killed, or stopped, and started again a second
// later: each time it has MPEG-TS within 2 s of its return.
TEST(StreamOutputsFollowE2E, AStoredCallerOutputCallsItsReceiverAgainWithinTwoSecondsOfItsReturn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("srt-live-transmit")).isEmpty())
        GTEST_SKIP() << "srt-live-transmit (srt-tools) is not installed";
    const std::uint16_t srtPort = freeUdpPort();
    Program program;
    struct Receiver {
        QProcess process;
        QString file;
        bool receivedTransportStream() const
        {
            QFile f(file);
            const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(188) : QByteArray();
            return head.size() == 188 && head.at(0) == 0x47;
        }
    };
    int started = 0;
    const auto startReceiver = [&] {
        auto r = std::make_unique<Receiver>();
        r->file = program.home() + QStringLiteral("/received-%1.ts").arg(++started);
        r->process.setStandardOutputFile(r->file);
        r->process.start(QStringLiteral("srt-live-transmit"),
                         {QStringLiteral("-q"), QStringLiteral("srt://:%1?mode=listener&latency=120").arg(srtPort),
                          QStringLiteral("file://con")});
        return r;
    };
    auto receiver = startReceiver();
    ASSERT_TRUE(receiver->process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return udpPortBound(srtPort); }, 10s));
    program.setOscPorts(freeUdpPort(), freeUdpPort());
    storeShow(program, srtPort, /*Black*/ 0, SRTModeCaller);
    const QString scenario = oneSpeaker(program);
    ASSERT_FALSE(scenario.isEmpty());
    ASSERT_TRUE(startShow(program, scenario)) << program.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return receiver->receivedTransportStream(); }, 60s)) << program.output().toStdString();

    for (const int signal : {SIGKILL, SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
        QThread::msleep(1000); // received for a while
        ::kill(pid_t(receiver->process.processId()), signal);
        ASSERT_TRUE(receiver->process.waitForFinished(10000));
        ASSERT_TRUE(waitUntil([&] { return !udpPortBound(srtPort); }, 5s));
        QThread::msleep(1000); // away
        receiver = startReceiver();
        ASSERT_TRUE(waitUntil([&] { return udpPortBound(srtPort); }, 10s));
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return receiver->receivedTransportStream(); }, 20s))
            << program.output().right(4000).toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - back, 2s) << "MPEG-TS within 2 s of the receiver's return";
    }
    receiver->process.kill();
    receiver->process.waitForFinished(5000);
    EXPECT_EQ(program.terminate(), 0) << program.output().right(4000).toStdString();
}
