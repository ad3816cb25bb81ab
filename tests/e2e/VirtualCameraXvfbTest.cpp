// The program's camera in the meeting, on a private X server: the stored
// user defaults chose the NDI source "STUDIO (Camera 1)" as the camera
// source, the scenario announces that source (the stand-in receiver makes
// its test picture: a grey ramp, a moving coloured bar and a frame counter
// in a black box at the top left) and starts the meeting; an output shows
// the local user. What that output's card shows is the meeting's picture of
// the operator, which is what the virtual camera sent.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include "misolib/NDIOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>
#include <memory>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kShow = R"show({
    "meeting": {"number": "555000356", "topic": "Camera"},
    "localUser": {"name": "MivoISO Control", "role": "host"},
    "events": [
        {"time": 0, "event": "ndiAnnounce", "name": "STUDIO (Camera 1)"},
        {"time": 0.5, "event": "operator", "action": "start"}
    ]
})show";

const QString kDocument = QStringLiteral("/data/MivoISO/MivoISO/cachedData.json");
const QString kDefaults = QStringLiteral("/config/MivoISO/MivoISO.ini");

void storeShow(Program& program, const QByteArray& defaults)
{
    ASSERT_FALSE(writeFile(program.home() + kDefaults, "[General]\nvideoOutputsTabArrangementView=1\n" + defaults).isEmpty());
    const auto ndi = MISOLibNDIOutput::make(QStringLiteral("Camera Out"));
    const QJsonObject stream{{"name", "Camera Out"}, {"mode", 0}, {"enabled", true}, {"outputStream", ndi->archiveBase64()}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", QJsonArray{stream}}}),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    ASSERT_FALSE(writeFile(program.home() + kDocument, QJsonDocument(document).toJson(QJsonDocument::Compact)).isEmpty());
}

// Asks the program for a picture of its Video tab a moment after its window
// shows; beside it the program lists where its widgets are.
QString askForWindowPicture(Program& program, const QString& name)
{
    const QString shot = QDir(artifactsDir()).filePath(name);
    QFile::remove(shot + QStringLiteral(".txt"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT"), shot);
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_TAB"), QStringLiteral("1"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_DELAY_MS"), QStringLiteral("3000"));
    return shot + QStringLiteral(".txt");
}

// Where the widget named `objectName` lies in the window, from the program's list.
QRect widgetRect(const QString& listPath, const QString& objectName)
{
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3 && f[1] == objectName) {
            const QStringList r = f[2].split(QLatin1Char(','));
            if (r.size() == 4)
                return QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        }
    }
    return {};
}

int luma(QRgb p) { return (qRed(p) * 3 + qGreen(p) * 6 + qBlue(p)) / 10; }
bool neutral(QRgb p) { return std::abs(qRed(p) - qBlue(p)) < 24 && std::abs(qRed(p) - qGreen(p)) < 24; }

// The stand-in's test picture as the card shows it (`picture`: where it lies on the screen).
struct TestPicture {
    bool counterBox = false;  // a black box with white segments at the top left
    bool ramp = false;        // grey rising from left to right below it
    double barX = -1;         // where the coloured bar stands (-1: nowhere)
    QString counter;          // the counter's white segments, sampled: changes as it counts
};

TestPicture readTestPicture(const QImage& screen, const QRect& picture)
{
    TestPicture t;
    const double w = picture.width(), h = picture.height();
    // The counter's six digits: each cell W/40 wide and twice as high, 1.5 cells apart, from (W/40, W/40).
    const QRect box(int(picture.left() + w * 0.02), int(picture.top() + w * 0.022), int(w * 0.23), int(w * 0.055));
    int dark = 0, white = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++all) {
            const QRgb p = screen.pixel(x, y);
            dark += luma(p) < 50;
            white += neutral(p) && luma(p) > 150;
            t.counter += QLatin1Char(luma(p) > 110 ? '1' : '0');
        }
    t.counterBox = all > 0 && dark * 3 > all && white * 30 > all;
    // A row below the counter: the grey ramp and the bar.
    const int y = int(picture.top() + h * 0.6);
    double left = 0, right = 0, barSum = 0;
    int nl = 0, nr = 0, nb = 0;
    for (int x = picture.left() + 2; x < picture.right() - 2; ++x) {
        const QRgb p = screen.pixel(x, y);
        if (!neutral(p)) {
            barSum += x;
            ++nb;
        } else if (x < picture.left() + w / 5) {
            left += luma(p);
            ++nl;
        } else if (x > picture.right() - w / 5) {
            right += luma(p);
            ++nr;
        }
    }
    t.ramp = nl > 0 && nr > 0 && right / nr - left / nl > 40;
    t.barX = nb > 0 ? barSum / nb : -1;
    return t;
}

// The program on a private X server with the stored show and `defaults`;
// its window's widgets listed once the Video tab shows.
class VirtualCameraXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        display = xvfb.start(QSize(1600, 900));
        ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
        screen = std::make_unique<XScreen>(display);
        ASSERT_TRUE(screen->connected());
    }
    void start(const QByteArray& defaults, const QByteArray& show, const QString& pictureName)
    {
        program.setDisplay(display);
        program.setOscPorts(rx, freeUdpPort());
        program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
        widgets = askForWindowPicture(program, pictureName);
        storeShow(program, defaults);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(program.start({QStringLiteral("--scenario"), writeFile(program.home() + QStringLiteral("/show.json"), show)}));
    }
    // Once the program has pictured its Video tab: the window on the screen.
    void findWindow()
    {
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("screenshot saved:"), 60s)) << program.output().right(6000).toStdString();
        ASSERT_TRUE(waitUntil([&] { return !(window = screen->windowRect(QStringLiteral("MivoISO Beta"))).isEmpty(); }, 30s));
    }

    XvfbServer xvfb;
    QString display;
    std::unique_ptr<XScreen> screen;
    Program program;
    const std::uint16_t rx = freeUdpPort();
    QString widgets;
    QRect window;
};

} // namespace

TEST_F(VirtualCameraXvfb, TheNDISourceChosenAsCameraIsWhatTheLocalUsersOutputShows)
{
    start("ndiInputEnabled=true\nndiInputSourceName=STUDIO (Camera 1)\n", kShow, QStringLiteral("virtual-camera-ndi-window.png"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s))
        << program.output().right(6000).toStdString();
    OscTestPeer client;
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/outputISO"), {1}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Camera Out': frames arriving in its output ("), 60s))
        << program.output().right(6000).toStdString();

    findWindow();
    if (HasFatalFailure())
        return;
    // The card's picture, 16:9 in its preview beside the level bars.
    QRect preview = widgetRect(widgets, QStringLiteral("VideoPreviewAndAudioIndicators"));
    const QRect bars = widgetRect(widgets, QStringLiteral("EmbeddedAudioIndicators"));
    ASSERT_FALSE(preview.isEmpty()) << "no output card on the Video tab (screenshot in the artifacts)";
    if (!bars.isEmpty())
        preview.setRight(bars.left() - 4);
    QSize size(preview.width(), preview.width() * 9 / 16);
    if (size.height() > preview.height())
        size = QSize(preview.height() * 16 / 9, preview.height());
    const QRect picture(preview.topLeft() + window.topLeft() + QPoint((preview.width() - size.width()) / 2, (preview.height() - size.height()) / 2), size);

    // Two pictures 500 ms apart: the stand-in's test picture, its counter
    // counted on and its bar moved (retried while the meeting warms up).
    QImage first, later;
    TestPicture a, b;
    const bool shown = waitUntil(
        [&] {
            first = screen->grab();
            QThread::msleep(500);
            later = screen->grab();
            a = readTestPicture(first, picture);
            b = readTestPicture(later, picture);
            return a.counterBox && b.counterBox && a.ramp && b.ramp && a.counter != b.counter && a.barX >= 0 && b.barX >= 0
                   && a.barX != b.barX;
        },
        30s);
    first.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-ndi-1.png")));
    later.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-ndi-2.png")));
    EXPECT_TRUE(shown) << "counter box " << a.counterBox << "/" << b.counterBox << ", ramp " << a.ramp << "/" << b.ramp
                       << ", counter changed " << (a.counter != b.counter) << ", bar at " << a.barX << " then " << b.barX
                       << " (screenshots in the artifacts)\n"
                       << program.output().right(4000).toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

// A simulated Blackmagic device "Deck" (and a second one, "Spare") plugged
// in, and the stored user defaults choosing Deck as the camera source: the
// card's destination picker lists Deck greyed out (its reason, "In use as SDI
// Input", is its tooltip: StreamDestinationsTest reads it) and Spare as a
// destination to choose.
TEST_F(VirtualCameraXvfb, TheCardChannelUsedAsCameraIsDisabledInTheDestinationPicker)
{
    start("sdiInputEnabled=true\nsdiInputDevicePersistentID=700\n", R"show({
        "meeting": {"number": "555000357", "topic": "Camera"},
        "localUser": {"name": "MivoISO Control", "role": "host"},
        "events": [
            {"time": 0, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"},
            {"time": 0, "event": "sdiPlug", "maker": "bmd", "id": "900", "name": "Spare"},
            {"time": 0.5, "event": "operator", "action": "start"}
        ]})show",
          QStringLiteral("virtual-camera-sdi-window.png"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SDI-VM] connectToDevice result: SUCCESS"), 60s))
        << program.output().right(6000).toStdString();
    findWindow();
    if (HasFatalFailure())
        return;
    const QRect picker = widgetRect(widgets, QStringLiteral("FillingOutputDevicePicker"));
    ASSERT_FALSE(picker.isEmpty()) << "no destination picker on the Video tab (screenshot in the artifacts)";

    // The picker open: its rows are "NDI" (chosen, highlighted), "NDI HX3",
    // "Deck" and "Spare"; the highlight gives the row height.
    QImage open;
    QRect highlight;
    const bool opened = waitUntil(
        [&] {
            screen->click(window.topLeft() + picker.topLeft() + QPoint(picker.width() / 2, 12));
            QThread::msleep(800);
            open = screen->grab();
            highlight = QRect();
            for (int y = window.top() + picker.top() - 200; y < window.top() + picker.bottom() + 200; ++y)
                for (int x = window.left() + picker.left(); x < window.left() + picker.right(); x += 3)
                    if (y >= 0 && y < open.height() && qBlue(open.pixel(x, y)) > 180 && qRed(open.pixel(x, y)) < 80)
                        highlight |= QRect(x, y, 1, 1);
            if (highlight.height() < 10)
                screen->click(window.topLeft() + QPoint(window.width() - 100, window.height() / 2)); // closes a stray menu
            return highlight.height() >= 10;
        },
        30s);
    open.save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-sdi-picker.png")));
    ASSERT_TRUE(opened) << "the destination picker did not open (screenshot in the artifacts)";
    // The brightest text of the row `k` rows below the chosen one.
    auto rowText = [&](int k) {
        int best = 0;
        const int top = highlight.top() + k * (highlight.height() + 1);
        for (int y = top + 2; y < top + highlight.height() - 2; ++y)
            for (int x = highlight.left() + 2; x < highlight.right(); ++x)
                best = std::max(best, luma(open.pixel(x, y)));
        return best;
    };
    const int hx3 = rowText(1), deck = rowText(2), spare = rowText(3);
    EXPECT_LT(deck * 4, spare * 3) << "Deck is not greyed out (text " << deck << " against Spare's " << spare << ")";
    EXPECT_LT(deck * 4, hx3 * 3) << "Deck is not greyed out (text " << deck << " against NDI HX3's " << hx3 << ")";

    EXPECT_EQ(program.terminate(), 0);
}
