// The Meeting tab's camera preview as a new user meets it at launch, on a
// private X server: the first-run meeting, whose client has no camera until
// the preview is on screen (the order that left the preview black), then
// gets one, and later loses it again. The screen's pixels decide: while the
// tab comes in, the preview shows nothing of the splash screen it replaces;
// the live picture (the stand-in camera's colour bars, its counter counting
// on) is there within 2 s of the camera being listed; a camera pulled out
// leaves the preview dark, not on its last picture. The Camera picker says
// "No devices found" while there is none and names the camera once it comes.
// The picture at launch is kept in the build's artifacts.

#include "WidgetTreeReader.h"
#include "WindowedShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QString kPanel = QStringLiteral("MeetingPreviewAndControls");
const QString kPreview = QStringLiteral("MeetingVideoPreview");

// docs/first-run.json with the client's camera pulled out at the start,
// plugged in once `plug` exists and pulled out again once `pull` exists.
QByteArray firstRunWithCameraCues(const QString& plug, const QString& pull)
{
    QFile file(QStringLiteral(MIVO_SOURCE_DIR "/docs/first-run.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject show = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray events = show.value(QStringLiteral("events")).toArray();
    const auto event = [](const char* kind, std::initializer_list<std::pair<const char*, QString>> fields) {
        QJsonObject e{{QStringLiteral("time"), 0}, {QStringLiteral("event"), QString::fromLatin1(kind)}};
        for (const auto& [key, value] : fields)
            e.insert(QString::fromLatin1(key), value);
        return e;
    };
    const QString camera = QStringLiteral("sim-camera-1");
    const QJsonObject added[] = {
        event("cameraUnplug", {{"id", camera}}),
        event("cue", {{"path", plug}}),
        event("cameraPlug", {{"id", camera}, {"name", QStringLiteral("Integrated Camera")}}),
        event("cue", {{"path", pull}}),
        event("cameraUnplug", {{"id", camera}}),
    };
    // After the guests' joins (time 0), before their talk.
    int at = 0;
    while (at < events.size() && events.at(at).toObject().value(QStringLiteral("time")).toDouble() == 0)
        ++at;
    for (const QJsonObject& e : added)
        events.insert(at++, e);
    show.insert(QStringLiteral("events"), events);
    return QJsonDocument(show).toJson();
}

// Pixels of `area` with the splash screen's blue in them. The stand-in
// camera's blue bar is the rightmost seventh of its picture: left out.
int splashPixels(const QImage& screen, const QRect& preview)
{
    const QRect area = QRect(preview.left(), preview.top(), preview.width() * 6 / 7 - 2, preview.height()).intersected(screen.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = screen.pixel(x, y);
            n += qBlue(p) > qRed(p) + 30 && qBlue(p) > qGreen(p) + 30;
        }
    return n;
}

// The stand-in camera's colour bars across the top of the preview:
// white, yellow, cyan, green, magenta, red and blue.
bool showsColourBars(const QImage& screen, const QRect& preview)
{
    static const QRgb bars[] = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                                qRgb(255, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 0, 255)};
    const int y = preview.top() + preview.height() / 4;
    for (int i = 0; i < 7; ++i) {
        const QRgb p = screen.pixel(preview.left() + preview.width() * (2 * i + 1) / 14, y);
        const auto near = [](int a, int b) { return std::abs(a - b) < 70; };
        if (!near(qRed(p), qRed(bars[i])) || !near(qGreen(p), qGreen(bars[i])) || !near(qBlue(p), qBlue(bars[i])))
            return false;
    }
    return true;
}

// Dark all over: no picture of any camera.
bool dark(const QImage& screen, const QRect& preview)
{
    const QRect area = preview.adjusted(4, 4, -4, -4);
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3)
            if (qGray(screen.pixel(x, y)) > 60)
                return false;
    return true;
}

class CameraPreviewXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
        program.setEnvironmentValue(QStringLiteral("MIVO_KEYCHAIN"), QStringLiteral("memory"));
        program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    }
    // Grabs the screen and looks at the preview there; a splash pixel in it is a failure, kept.
    QImage look()
    {
        const QImage screen = show.screen().grab();
        const int splash = splashPixels(screen, preview);
        if (splash > 0 && splashSeen == 0)
            screen.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("camera-preview-splash-showing-xvfb.png")));
        splashSeen += splash;
        return screen;
    }
    // Looks until `shows` holds for the preview or `within` has passed.
    bool lookUntil(const std::function<bool(const QImage&)>& shows, std::chrono::milliseconds within)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        do {
            if (shows(look()))
                return true;
            QThread::msleep(50);
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    // The live picture: the bars, and the counter below them moved between two looks.
    bool live(std::chrono::milliseconds within)
    {
        const QRect counter = preview.adjusted(0, preview.height() * 3 / 4, 0, 0);
        QImage before;
        return lookUntil([&](const QImage& screen) {
            if (!showsColourBars(screen, preview))
                return false;
            const QImage now = screen.copy(counter);
            const bool moved = !before.isNull() && now != before;
            before = now;
            return moved;
        }, within);
    }
    QString cameraPicker()
    {
        const auto picker = tree.read() ? tree.find(QStringLiteral("cameraPicker"), kPanel) : std::nullopt;
        return picker ? picker->text() : QStringLiteral("(no picker)");
    }
    // Writes the cue file; true once the simulated meeting has found it.
    bool cue(const QString& path)
    {
        writeFile(path, "go");
        return program.waitForOutput(QStringLiteral("cue %1 found").arg(path), 10s);
    }

    WindowedShow show;
    Program& program = show.program();
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    Tree tree{treePath};
    QRect window;
    QRect preview;
    int splashSeen = 0;
};

} // namespace

TEST_F(CameraPreviewXvfb, AtLaunchTheLivePictureComesWithTheCameraAndNothingOfTheSplashShows)
{
    const QString plug = program.home() + QStringLiteral("/plug-camera");
    const QString pull = program.home() + QStringLiteral("/pull-camera");
    const QByteArray scenario = firstRunWithCameraCues(plug, pull);
    ASSERT_FALSE(scenario.isEmpty()) << "docs/first-run.json";
    const QString failed = show.start(scenario, QSize(1350, 700));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());

    // Signed in by the stand-in, the tab comes in over the splash screen
    // with the preview on it; the client lists no camera yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = tree.read() ? tree.find(kPreview, kPanel) : std::nullopt;
        if (shown)
            preview = shown->rect();
        return shown.has_value();
    }, 60s)) << program.output().right(3000).toStdString();
    // The whole fade and more: dark, and nothing of the splash.
    EXPECT_FALSE(lookUntil([&](const QImage& s) { return !dark(s, preview); }, 2500ms)) << "a picture without a camera";
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Camera access authorized."), 20s)) << "the preview started";
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[DM] Device enumeration complete"), 20s));
    EXPECT_EQ(cameraPicker(), QStringLiteral("No devices found"));

    // The camera comes: the live picture within 2 s of its being listed.
    ASSERT_TRUE(cue(plug));
    EXPECT_TRUE(live(2s)) << "no live picture 2 s after the camera came (screenshot in the artifacts)";
    show.screen().grab().copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("camera-preview-at-launch-xvfb.png")));
    EXPECT_TRUE(waitUntil([&] { return cameraPicker() == QStringLiteral("Integrated Camera"); }, 5s)) << cameraPicker().toStdString();

    // Pulled out: dark within 2 s, not its last picture; the picker says so.
    ASSERT_TRUE(cue(pull));
    EXPECT_TRUE(lookUntil([&](const QImage& s) { return dark(s, preview); }, 2s)) << "the gone camera's picture stays";
    EXPECT_FALSE(lookUntil([&](const QImage& s) { return !dark(s, preview); }, 1s)) << "a picture without a camera";
    EXPECT_TRUE(waitUntil([&] { return cameraPicker() == QStringLiteral("No devices found"); }, 5s)) << cameraPicker().toStdString();
    show.screen().grab().copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("camera-preview-pulled-xvfb.png")));

    EXPECT_EQ(splashSeen, 0) << "the splash screen showed in the preview (camera-preview-splash-showing-xvfb.png)";
    EXPECT_EQ(program.terminate(), 0);
}
