// The program's camera in the meeting, on a private X server: the stored
// user defaults chose the NDI source "STUDIO (Camera 1)" as the camera
// source, the scenario announces that source (the stand-in receiver makes
// its test picture: a grey ramp, a moving coloured bar and a frame counter
// in a black box at the top left) and starts the meeting; an output shows
// the local user. What that output's card shows is the meeting's picture of
// the operator, which is what the virtual camera sent.

#include "WindowedShow.h"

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

const QString kDocument = QStringLiteral("data/MivoISO/MivoISO/cachedData.json");
const QString kDefaults = QStringLiteral("config/MivoISO/MivoISO.ini");

// One output (participant mode) and the engine starting with the meeting.
QByteArray storedDocument()
{
    const auto ndi = MISOLibNDIOutput::make(QStringLiteral("Camera Out"));
    const QJsonObject stream{{"name", "Camera Out"}, {"mode", 0}, {"enabled", true}, {"outputStream", ndi->archiveBase64()}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", QJsonArray{stream}}}),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

bool neutral(QRgb p) { return std::abs(qRed(p) - qBlue(p)) < 24 && std::abs(qRed(p) - qGreen(p)) < 24; }
bool barColour(QRgb p) { return qRed(p) > 200 && qRed(p) - qBlue(p) > 50; }

int luma(QRgb p) { return (qRed(p) * 3 + qGreen(p) * 6 + qBlue(p)) / 10; }

// Where the stand-in's picture lies on the screen (empty: not shown): its
// coloured bar stands the picture's full height; the grey ramp left of it
// falls to black at the picture's left edge, where the card's grey begins.
QRect findTestPicture(const QImage& screen, const QRect& area)
{
    for (int x = area.left(); x < area.right(); ++x)
        for (int y = area.top(); y < area.bottom(); ++y) {
            if (!barColour(screen.pixel(x, y)))
                continue;
            int bottom = y;
            while (bottom + 1 < area.bottom() && barColour(screen.pixel(x, bottom + 1)))
                ++bottom;
            const int h = bottom - y + 1;
            if (h < 60) {
                y = bottom;
                continue;
            }
            const int row = y + h * 6 / 10;
            int left = x;
            while (left > area.left() && !barColour(screen.pixel(left - 1, row)))
                --left; // past a wide bar's own columns
            while (left > area.left()) {
                const QRgb here = screen.pixel(left, row), before = screen.pixel(left - 1, row);
                if (!neutral(before) || luma(before) > luma(here) + 15)
                    break;
                --left;
            }
            return QRect(left, y, h * 16 / 9, h);
        }
    return {};
}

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

// The program on a private X server with the stored show and `defaults`.
class VirtualCameraXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    }
    void start(const QByteArray& defaults, const QByteArray& scenario)
    {
        show.program().setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
        const QString failed = show.start(
            scenario, QSize(1600, 900),
            {{kDefaults, "[General]\nvideoOutputsTabArrangementView=1\n" + defaults}, {kDocument, storedDocument()}});
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        window = show.controlWindow();
        ASSERT_FALSE(window.isEmpty());
        page = window.adjusted(10, 90, -10, -60);
    }
    // What the program wrote so far.
    std::string log()
    {
        show.program().waitForOutput(QStringLiteral("\u0001"), 200ms);
        return show.program().output().right(6000).toStdString();
    }

    WindowedShow show;
    QRect window, page;
};

} // namespace

TEST_F(VirtualCameraXvfb, TheNDISourceChosenAsCameraIsWhatTheLocalUsersOutputShows)
{
    start("ndiInputEnabled=true\nndiInputSourceName=STUDIO (Camera 1)\n", kShow);
    if (HasFatalFailure())
        return;
    Program& program = show.program();
    const bool shownOnOutput = show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/me/outputISO"), {1});
            return program.waitForOutput(QStringLiteral("[Stream] 'Camera Out': frames arriving in its output ("), 2s);
        },
        QStringLiteral("555000356"), 120s);
    ASSERT_TRUE(shownOnOutput) << log();

    // The Video tab, until the card shows the stand-in's picture.
    QRect picture;
    const QImage tab = show.openTab(1, [&](const QImage& shot) { return !(picture = findTestPicture(shot, page)).isEmpty(); });
    tab.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-ndi-tab.png")));
    ASSERT_FALSE(picture.isEmpty()) << "the output card does not show the stand-in's picture (screenshot in the artifacts)\n" << log();
    XScreen& screen = show.screen();

    // Two pictures 500 ms apart: the stand-in's test picture, its counter
    // counted on and its bar moved (retried while the meeting warms up).
    QImage first, later;
    TestPicture a, b;
    const bool shown = waitUntil(
        [&] {
            first = screen.grab();
            QThread::msleep(500);
            later = screen.grab();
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
                       << log();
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
        ]})show");
    if (HasFatalFailure())
        return;
    Program& program = show.program();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SDI-VM] connectToDevice result: SUCCESS"), 60s)) << log();
    // The Video tab, until the card shows its empty picture (a white frame),
    // whose destination picker is the first in the row of pickers under it.
    QRect frame;
    const QImage tab = show.openTab(1, [&](const QImage& shot) {
        frame = QRect();
        for (int y = page.top(); y < page.bottom() && frame.isEmpty(); ++y) {
            int run = 0;
            for (int x = page.left(); x < page.left() + page.width() / 3; ++x) {
                run = luma(shot.pixel(x, y)) > 230 ? run + 1 : 0;
                if (run >= 150) {
                    int bottom = y + 60;
                    while (bottom < page.bottom() && luma(shot.pixel(x - run + 3, bottom)) < 230)
                        ++bottom;
                    frame = QRect(QPoint(x - run + 1, y), QPoint(x, bottom));
                    break;
                }
            }
        }
        return frame.height() > 60;
    });
    tab.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-sdi-tab.png")));
    ASSERT_GT(frame.height(), 60) << "no output card on the Video tab (screenshot in the artifacts)";
    const QPoint pickerAt(frame.left() + 51, frame.bottom() + 84);
    XScreen& screen = show.screen();

    // The picker open: its rows are "NDI" (chosen, highlighted), "NDI HX3",
    // "Deck" and "Spare"; the highlight gives the row height.
    QImage open;
    QRect highlight;
    const bool opened = waitUntil(
        [&] {
            screen.click(pickerAt);
            QThread::msleep(800);
            open = screen.grab();
            highlight = QRect();
            for (int y = std::max(pickerAt.y() - 200, 0); y < std::min(pickerAt.y() + 200, open.height()); ++y)
                for (int x = pickerAt.x() - 45; x < pickerAt.x() + 45; x += 3)
                    if (qBlue(open.pixel(x, y)) > 180 && qRed(open.pixel(x, y)) < 80)
                        highlight |= QRect(x, y, 1, 1);
            if (highlight.height() < 10)
                screen.click(window.topLeft() + QPoint(window.width() - 100, window.height() / 2)); // closes a stray menu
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
