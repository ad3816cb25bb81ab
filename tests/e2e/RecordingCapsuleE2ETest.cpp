// The toolbar's recording capsule in the real program, in its 1350-wide
// window on a private X server: recording is started as an operator starts
// it (a click on the capsule, Return on the popover's Start Recording), and
// the program photographs its window on request once the timer has run.
// The timer lies inside the capsule, and its last digit ends before the
// capsule's edge: nothing of it is cut off.

#include "ProgramSupport.h"
#include "XDisplayDriver.h"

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
    // The program on the show, its window photographed whenever `photograph` asks.
    std::unique_ptr<Program> start()
    {
        auto program = std::make_unique<Program>();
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
    int shots = 0;
};

} // namespace

TEST_F(RecordingCapsuleE2E, TheTimerIsWhollyInsideTheCapsuleWhileRecordingIn1350Width)
{
    auto program = start();
    XDisplayDriver x(display);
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
            EXPECT_TRUE(photograph(*program, idleShot)) << program->output().right(3000).toStdString();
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
    ASSERT_TRUE(program->waitForOutput("Recording started for", 30s)) << program->output().right(3000).toStdString();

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
