// The program's camera in the meeting, on a private X server: the stored
// user defaults chose the NDI source "STUDIO (Camera 1)" as the camera
// source, the scenario announces that source (the stand-in receiver makes
// its test picture: a grey ramp, a moving coloured bar and a frame counter
// in a black box at the top left) and starts the meeting; an output shows
// the local user. What that output's card shows is the meeting's picture of
// the operator, which is what the virtual camera sent.

#include "StandInPicture.h"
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

#include <memory>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kVirtualCameraXvfbShow = R"show({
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
    start("ndiInputEnabled=true\nndiInputSourceName=STUDIO (Camera 1)\n", kVirtualCameraXvfbShow);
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

    // Two pictures 500 ms apart: the stand-in's test picture, its counter
    // counted on and its bar moved (retried while the meeting warms up).
    const TwoGrabs grabs = grabUntilCountedOn(show.screen(), picture, 30s);
    grabs.first.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-ndi-1.png")));
    grabs.later.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("virtual-camera-ndi-2.png")));
    EXPECT_TRUE(grabs.countedOn()) << grabs.describe() << " (screenshots in the artifacts)\n" << log();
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
