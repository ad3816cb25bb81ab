// The toolbar's recording capsule in the real program, in its 1350-wide
// window on a private X server: recording is started as an operator starts
// it (a click on the capsule, Return on the popover's Start Recording), and
// the program photographs its window on request once the timer has run.
// The timer lies inside the capsule, and its last digit ends before the
// capsule's edge: nothing of it is cut off.

#include "ProgramSupport.h"
#include "XDisplayDriver.h"

#include "support/MediaProbe.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <map>
#include <thread>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kRecordingCapsuleShow = R"({
  "meeting": {"number": "555000888", "topic": "Capsule"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 2, "event": "join", "user": "ann", "name": "Ann Lima", "persistentId": "pid-ann"}
  ]
})";

// One output, chosen for recording into a folder of the test's own.
void storeShow(const Program& program, const QString& recordings)
{
    const QJsonObject cam{{"name", "Cam 1"}, {"mode", 0}, {"enabled", true}};
    const QJsonObject streams{{"streams", QJsonArray{cam}}};
    const QJsonObject recording{{"outputDirectory", recordings},
                                {"selectedStreamNames", QJsonArray{QStringLiteral("Cam 1")}},
                                {"selectNewOutputsByDefault", true}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(streams), QStringLiteral("diskRecordingStore"),
                              compact(recording)};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(document).toJson(QJsonDocument::Compact))
                     .isEmpty());
}

// The screenshot hook's list of visible texts: text, object name, rectangle in the window.
struct Texts {
    QStringList lines;
    static Texts read(const QString& path)
    {
        Texts t;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            t.lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return t;
    }
    // The first entry whose text or name is `what`: its text and rectangle.
    std::optional<std::pair<QString, QRect>> find(const QString& what) const
    {
        for (const QString& l : lines) {
            const QStringList f = l.split(QLatin1Char('\t'));
            if (f.size() == 3 && (f[0] == what || f[1] == what)) {
                const QStringList r = f[2].split(QLatin1Char(','));
                return std::make_pair(f[0], QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()));
            }
        }
        return std::nullopt;
    }
};

class RecordingCapsuleE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        display = xvfb.start(QSize(1600, 1000));
        ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
        scenario = writeFile(dir.filePath("show.json"), kRecordingCapsuleShow);
        recordings = dir.filePath("recordings");
        ASSERT_TRUE(QDir().mkpath(recordings));
        // The program refuses to record on a volume with less than 1% free,
        // as it should; a machine that full cannot show the recording capsule.
        const QStorageInfo volume(recordings);
        if (volume.isValid() && volume.bytesTotal() > 0 && volume.bytesAvailable() * 100 < volume.bytesTotal())
            GTEST_SKIP() << "less than 1% of the test volume is free: the program would rightly refuse to record";
    }
    // The program on the show, its window photographed whenever `photograph`
    // asks; run by `launcher` when one is given (see Program::setLauncher).
    std::unique_ptr<Program> start(const QStringList& launcher = {}, std::uint16_t oscPeer = 0)
    {
        auto program = std::make_unique<Program>();
        program->setLauncher(launcher);
        if (oscPeer != 0)
            program->setOscPorts(oscReceivePort = freeUdpPort(), oscPeer);
        storeShow(*program, recordings);
        program->setEnvironmentValue("DISPLAY", display);
        program->setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
        program->setEnvironmentValue("MIVO_LOG_STDERR", "1");
        // The program watches the folder, so it is there before the program starts.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(requestPath()).absolutePath()));
        program->setEnvironmentValue("MIVO_SCREENSHOT_REQUEST", requestPath());
        EXPECT_TRUE(program->start({"--scenario", scenario}));
        EXPECT_TRUE(program->waitForOutput("[SimMeeting] entered meeting", 90s)) << program->output().toStdString();
        return program;
    }
    // Starts the recording as an operator does: a click on the capsule,
    // then on the popover's Start Recording. `started` becomes the control
    // window's place on the screen (left empty, the failure reported, when
    // that did not work).
    void startRecordingFromTheCapsule(Program& program, XDisplayDriver& x, std::optional<QRect>& started)
    {
        ASSERT_TRUE(x.isOpen());
        std::optional<QRect> window;
        x.waitForScreen([&](const QImage&) { return (window = x.windowRect("MivoISO Beta")).has_value(); }, 20s);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->width(), 1350);

        // Where the capsule sits while idle, from a picture's list of texts (the
        // window lays itself out after it shows: asked again until it is there).
        const QString idleShot = artifactsDir() + QStringLiteral("/recording-capsule-idle-xvfb.png");
        std::optional<std::pair<QString, QRect>> configure;
        ASSERT_TRUE(waitUntil(
            [&]() {
                EXPECT_TRUE(photograph(program, idleShot)) << program.output().right(3000).toStdString();
                return (configure = Texts::read(idleShot + ".txt").find("Configure Recording")).has_value();
            },
            60s))
            << "no capsule in the idle window";

        // The capsule shows on the screen as in the idle picture; a click opens its popover.
        const QImage idle(idleShot);
        ASSERT_FALSE(idle.isNull());
        const QRect area = configure->second;
        const auto differing = [&](const QImage& screen, const QImage& other, QPoint otherOrigin) {
            int n = 0;
            for (int yy = area.top(); yy <= area.bottom(); ++yy)
                for (int xx = area.left(); xx <= area.right(); ++xx)
                    n += screen.pixel(window->topLeft() + QPoint(xx, yy)) != other.pixel(otherOrigin + QPoint(xx, yy));
            return n;
        };
        ASSERT_TRUE(x.waitForScreen(
            [&](const QImage& screen) {
                return differing(screen, idle, QPoint(0, 0)) < area.width() * area.height() / 50;
            },
            30s))
            << "the capsule is not where the first run showed it";
        x.click(window->topLeft() + area.center());
        // The popover below the capsule: its Start Recording button is the red bar (255, 59, 48) there.
        const QRect below(window->topLeft() + area.bottomLeft() + QPoint(-300, 4), QSize(area.width() + 600, 500));
        QRect start;
        x.waitForScreen(
            [&](const QImage& screen) {
                start = QRect();
                for (int yy = below.top(); yy <= below.bottom(); ++yy)
                    for (int xx = below.left(); xx <= below.right(); ++xx) {
                        if (!screen.rect().contains(xx, yy))
                            continue;
                        const QColor p = screen.pixelColor(xx, yy);
                        if (std::abs(p.red() - 255) <= 6 && std::abs(p.green() - 59) <= 6 && std::abs(p.blue() - 48) <= 6)
                            start = start.united(QRect(xx, yy, 1, 1));
                    }
                return start.width() > 100 && start.height() > 10;
            },
            10s);
        ASSERT_TRUE(start.width() > 100 && start.height() > 10) << "no popover with its Start Recording button";
        x.click(start.center());
        ASSERT_TRUE(program.waitForOutput("Recording started for", 30s)) << program.output().right(3000).toStdString();
        started = window;
    }
    QString requestPath() const { return dir.filePath("requests/screenshot"); }
    // Asks the running program for a picture and waits for it; the picture
    // and its list of texts are then at `shot` and `shot`.txt. Each request
    // names a fresh file, so that its "saved" line cannot be an earlier one's.
    bool photograph(Program& program, const QString& shot)
    {
        const QString taken = dir.filePath(QStringLiteral("shots/%1.png").arg(++shots));
        QDir().mkpath(QFileInfo(taken).absolutePath());
        QSaveFile request(requestPath());
        if (!request.open(QIODevice::WriteOnly) || request.write(taken.toUtf8()) < 0 || !request.commit())
            return false;
        if (!program.waitForOutput("screenshot saved: " + taken, 60s))
            return false;
        for (const QString& suffix : {QString(), QStringLiteral(".txt")}) {
            QFile::remove(shot + suffix);
            if (!QFile::copy(taken + suffix, shot + suffix))
                return false;
        }
        return true;
    }

    XvfbServer xvfb;
    QString display;
    QTemporaryDir dir;
    QString scenario;
    QString recordings;
    std::uint16_t oscReceivePort = 0; // the program's, when started with a peer
    int shots = 0;
};

// A small file system of the recordings' own, nearly full: a 3 MB tmpfs
// mounted over the folder in a mount namespace of the program's (no root
// needed where user namespaces are allowed), with all but about 240 KB
// taken: room for a few seconds of the show's output (its loss picture and
// one guest, some 35 KB a second), more than 1 % of it free (the program
// refuses to start below). Its writes fail with ENOSPC as a full disk's do;
// its files are seen through the program's /proc entry while it runs. (A
// file-size limit on the whole program cannot stand in: its shared-memory
// segments are files too, larger than such a limit.)
struct SmallDisk {
    QStringList launcher; // empty: no such file system here

    static SmallDisk over(const QString& folder)
    {
        const QString mount = QStringLiteral("mount -t tmpfs -o size=3m tmpfs \"$1\"");
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                         mount, QStringLiteral("sh"), folder}) != 0)
            return {};
        return {{QStringLiteral("unshare"), QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 mount + QStringLiteral(" && head -c 2900000 /dev/zero > \"$1/filler\" && shift && exec \"$@\""),
                 QStringLiteral("sh"), folder}};
    }
    // Where the test sees `folder` of the program running as `pid`.
    static QString seen(const QString& folder, qint64 pid)
    {
        return QStringLiteral("/proc/%1/root%2").arg(QString::number(pid), folder);
    }
};

} // namespace

// The disk fills while an output is recorded: the recording stops at once
// (not at the next 30 s disk check), the file written until then plays, the
// output's card shows the failure, and the log and show control say what
// happened. (That it stops within a frame is RecordingManagerTest's.)
TEST_F(RecordingCapsuleE2E, AFullDiskStopsTheRecordingAtOnceAndTheCardTheLogAndShowControlSaySo)
{
    const SmallDisk disk = SmallDisk::over(recordings);
    if (disk.launcher.isEmpty())
        GTEST_SKIP() << "no user and mount namespaces here for a small file system (`unshare -rm` refused); the same "
                        "failure is tested in-process by RecordingManagerTest.AFullDiskStopsTheRecordingWithinAFrameAndItsFilesPlay";
    const QString full = QStringLiteral("No space left on device");
    OscTestPeer peer;
    auto program = start(disk.launcher, peer.port());
    XDisplayDriver x(display);
    std::optional<QRect> window;
    startRecordingFromTheCapsule(*program, x, window);
    ASSERT_TRUE(window) << program->output().right(3000).toStdString();
    ASSERT_TRUE(program->waitForOutput("Recording failed for output: Cam 1. Auto-stopping recording.", 60s))
        << program->output().right(3000).toStdString();
    ASSERT_TRUE(program->waitForOutput("Recording stopped and files finalized", 30s));
    EXPECT_TRUE(program->output().contains(QStringLiteral("File recorder error: Writing ")));
    EXPECT_TRUE(program->output().contains(full)) << program->output().right(3000).toStdString();

    // Show control heard of it: stopping, with the failure and the output, then idle.
    const auto status = [&](int state) {
        for (const auto& m : peer.received())
            if (m.path == QLatin1String("/mivoosc/diskRecordingStatus") && m.args.size() == 4 && m.args[0].toInt() == state &&
                m.args[2].toString().contains(full) && m.args[3].toString() == QLatin1String("Cam 1"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return status(2) && status(0); }, 10s));
    // And when it asks again.
    peer.clear();
    ASSERT_TRUE(peer.send(oscReceivePort, QStringLiteral("/mivo/getDiskRecordingStatus")));
    EXPECT_TRUE(waitUntil([&] { return status(0); }, 10s));

    // The output's card on the Video tab shows the failure.
    const QString shot = artifactsDir() + QStringLiteral("/recording-full-disk-card-xvfb.png");
    ASSERT_TRUE(photograph(*program, shot));
    const auto tab = Texts::read(shot + ".txt").find("Video");
    ASSERT_TRUE(tab) << "no Video tab";
    std::optional<std::pair<QString, QRect>> badge;
    EXPECT_TRUE(waitUntil(
        [&] {
            x.click(window->topLeft() + tab->second.center());
            EXPECT_TRUE(photograph(*program, shot));
            badge = Texts::read(shot + ".txt").find("recordingBadge");
            return badge && badge->first == QLatin1String("ERR");
        },
        30s))
        << Texts::read(shot + ".txt").lines.join('\n').toStdString();
    if (badge) {
        EXPECT_TRUE(QRect(0, 0, window->width(), window->height()).contains(badge->second));
    }

    // What was written before the disk filled plays.
    const QDir folder(SmallDisk::seen(recordings, program->process().processId()));
    const QStringList files = folder.entryList({QStringLiteral("*.mov")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.path().toStdString();
    if (haveFfprobe()) {
        const MediaProbe m = probeMedia(folder.filePath(files.front()));
        EXPECT_TRUE(m.readable) << m.error.toStdString();
        EXPECT_TRUE(m.error.isEmpty()) << "no broken tail: " << m.error.toStdString();
        EXPECT_GT(m.duration, 0.5);
    }
    EXPECT_EQ(program->terminate(), 0);
}

TEST_F(RecordingCapsuleE2E, TheTimerIsWhollyInsideTheCapsuleWhileRecordingIn1350Width)
{
    auto program = start();
    XDisplayDriver x(display);
    std::optional<QRect> window;
    startRecordingFromTheCapsule(*program, x, window);
    ASSERT_TRUE(window) << program->output().right(3000).toStdString();

    // The timer counts real seconds: photographed, and again once it can have
    // counted five, until it has (recording runs in real time, not on a test clock).
    const QString shot = artifactsDir() + QStringLiteral("/recording-capsule-recording-xvfb.png");
    const auto timerSeconds = [&]() -> double {
        const auto timer = Texts::read(shot + ".txt").find("recordingDuration");
        return timer ? timer->first.left(2).toInt() * 60 + timer->first.mid(3).toDouble() : -1;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_TRUE(photograph(*program, shot)) << program->output().right(3000).toStdString();
        const double counted = timerSeconds();
        if (counted < 0 || counted >= 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((5.05 - counted) * 1000)));
    }
    program->terminate();

    const Texts texts = Texts::read(shot + ".txt");
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(texts.find("Stop Recording")) << "not recording when photographed:\n" << texts.lines.join('\n').toStdString();
    const auto capsule = texts.find("recordingCapsule");
    const auto timer = texts.find("recordingDuration");
    ASSERT_TRUE(capsule && timer);
    const QRect c = capsule->second, t = timer->second;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d$")).match(timer->first).hasMatch())
        << timer->first.toStdString();
    EXPECT_GE(timer->first.mid(3, 2).toInt(), 5) << "photographed after some seconds of recording";
    EXPECT_TRUE(c.contains(t)) << "the timer lies inside the capsule";
    EXPECT_LE(c.right(), 1349) << "the capsule lies inside the window";

    // The timer's white ink ends before the label's and the capsule's right edge: the last digit is whole.
    int lastInk = -1;
    for (int xpos = t.left(); xpos <= t.right(); ++xpos)
        for (int y = t.top(); y <= t.bottom(); ++y) {
            const QColor p = image.pixelColor(xpos, y);
            if (std::min({p.red(), p.green(), p.blue()}) > 150)
                lastInk = xpos;
        }
    ASSERT_GE(lastInk, t.left()) << "no timer text drawn";
    EXPECT_LT(lastInk, t.right()) << "the last digit touches the label's edge (cut off)";
    EXPECT_LT(lastInk, c.right() - 1) << "the last digit touches the capsule's edge";
}
