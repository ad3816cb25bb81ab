// The program's camera in the meeting, on a private X server: the stored
// user defaults chose the NDI source "STUDIO (Camera 1)" as the camera
// source, the scenario announces that source (the stand-in receiver makes
// its test picture: a grey ramp, a moving coloured bar and a frame counter
// in a black box at the top left) and starts the meeting; an output shows
// the local user. What that output's card shows is the meeting's picture of
// the operator, which is what the virtual camera sent.

#include "StandInPicture.h"
#include "WidgetTreeReader.h"
#include "WindowedShow.h"
#include "XDisplayDriver.h"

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

#include <algorithm>
#include <cmath>
#include <functional>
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

// One output (participant mode) and the engine starting with the meeting;
// `streamSettings` go into the outputs' store beside the output.
QByteArray storedDocument(QJsonObject streamSettings = {})
{
    const auto ndi = MISOLibNDIOutput::make(QStringLiteral("Camera Out"));
    const QJsonObject stream{{"name", "Camera Out"}, {"mode", 0}, {"enabled", true}, {"outputStream", ndi->archiveBase64()}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    streamSettings.insert(QStringLiteral("streams"), QJsonArray{stream});
    const QJsonArray document{QStringLiteral("streamStore"), compact(streamSettings),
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
    void start(const QByteArray& defaults, const QByteArray& scenario, const QJsonObject& streamSettings = {})
    {
        show.program().setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
        const QString failed = show.start(scenario, QSize(1600, 900),
                                          {{kDefaults, "[General]\nvideoOutputsTabArrangementView=1\n" + defaults},
                                           {kDocument, storedDocument(streamSettings)}});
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

namespace {

// The card chosen as the camera is pulled out and plugged back, the NDI
// source taken next leaves the network and comes back at another address.
// Each change waits for the test's cue, a file of that name in `home` that
// the test writes when its own steps before the change (choices in the
// window, grabs) are done, however long a loaded machine takes for them.
QByteArray deviceChangesShow(const QString& home)
{
    return QStringLiteral(R"show({
    "meeting": {"number": "555000358", "topic": "Camera"},
    "localUser": {"name": "MivoISO Control", "role": "host"},
    "events": [
        {"time": 0, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"},
        {"time": 0, "event": "ndiAnnounce", "name": "STUDIO (Camera 1)", "url": "192.168.10.5:5961"},
        {"time": 0.5, "event": "operator", "action": "start"},
        {"time": 1, "event": "cue", "path": "%1/unplug"},
        {"time": 1, "event": "sdiUnplug", "maker": "bmd", "id": "700"},
        {"time": 1, "event": "cue", "path": "%1/plug"},
        {"time": 1, "event": "sdiPlug", "maker": "bmd", "id": "700", "name": "Deck"},
        {"time": 1, "event": "cue", "path": "%1/withdraw"},
        {"time": 1, "event": "ndiWithdraw", "name": "STUDIO (Camera 1)"},
        {"time": 1, "event": "cue", "path": "%1/announce"},
        {"time": 1, "event": "ndiAnnounce", "name": "STUDIO (Camera 1)", "url": "192.168.10.6:5961"}
    ]
})show")
        .arg(home)
        .toUtf8();
}

// The SMPTE bars' top band at two points of a picture (points of 1920 x
// 1080): the grey of the left side, and the green bar.
bool showsColourBars(const QImage& screen, const QRect& picture)
{
    // Read along one row of the upper bars, across the whole picture: the
    // picture's bounds were measured from the stand-in's bar, which can be a
    // few pixels off, so no single pixel is trusted to fall on a given bar.
    const int y = picture.top() + picture.height() * 300 / 1080;
    if (y < 0 || y >= screen.height())
        return false;
    bool grey = false, yellow = false, cyan = false, green = false, magenta = false, red = false, blue = false;
    for (int x = std::max(picture.left(), 0); x <= std::min(picture.right(), screen.width() - 1); ++x) {
        const QRgb p = screen.pixel(x, y);
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        const auto high = [](int c) { return c > 150; };
        const auto low = [](int c) { return c < 60; };
        grey = grey || (std::abs(r - 104) < 24 && std::abs(g - 104) < 24 && std::abs(b - 104) < 24);
        yellow = yellow || (high(r) && high(g) && low(b));
        cyan = cyan || (low(r) && high(g) && high(b));
        green = green || (low(r) && high(g) && low(b));
        magenta = magenta || (high(r) && low(g) && high(b));
        red = red || (high(r) && low(g) && low(b));
        blue = blue || (low(r) && low(g) && high(b));
    }
    return grey && yellow && cyan && green && magenta && red && blue;
}

// Pixels of `area` that differ clearly between two grabs.
int changedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            n += std::abs(luma(a.pixel(x, y)) - luma(b.pixel(x, y))) > 24;
    return n;
}

} // namespace

// The operator's camera in a meeting through every kind of device change,
// as the operator makes them on the Meeting tab's pickers: a Blackmagic
// device chosen as the camera, pulled out and plugged back in; an NDI
// source chosen next, leaving the network and coming back at another
// address; and back to "Webcam". After each step the card of the output
// showing the local user (the meeting's picture of the operator) is grabbed
// twice: live steps show a moving picture (the stand-in's counter counting
// on); while the source is gone the camera stays on in the meeting with no
// pictures, so the output shows its loss picture (colour bars here) until
// the source returns.
TEST_F(VirtualCameraXvfb, EveryDeviceChangeInAMeetingEndsWithTheOperatorsPictureLive)
{
    Program& program = show.program();
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    const QString cues = program.home() + QStringLiteral("/cues");
    ASSERT_TRUE(QDir().mkpath(cues));
    const auto cue = [&](const char* name) { return !writeFile(cues + QLatin1Char('/') + QLatin1String(name), {}).isEmpty(); };
    start({}, deviceChangesShow(cues), QJsonObject{{"videoLossMode", 5}, {"videoLossTime", 1}});
    if (HasFatalFailure())
        return;
    XDisplayDriver x(show.display());
    ASSERT_TRUE(x.isOpen());
    Tree tree(treePath);
    const QString panel = QStringLiteral("MeetingPreviewAndControls");
    const auto saved = [&](const QImage& shot, const QString& name) {
        shot.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("device-changes-%1.png").arg(name)));
    };
    // How often the program has written `line` so far.
    const auto written = [&](const QString& line) {
        program.waitForOutput(QStringLiteral("\u0001"), 1ms);
        return program.output().count(line);
    };
    const auto writtenTimes = [&](const QString& line, qsizetype times, std::chrono::seconds timeout) {
        return waitUntil([&] { return written(line) >= times; }, timeout);
    };
    // A picker takes the keyboard once its menu is closed: a letter chooses
    // the entry it begins. The tab may still be fading in at the first try.
    const auto choose = [&](const QString& picker, const char* letter, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!tree.waitFor([&](const Tree& t) { return t.find(picker, panel).has_value(); }, 20s))
                return false;
            x.click(tree.find(picker, panel)->rect().center());
            QThread::msleep(300);
            x.key("Escape");
            QThread::msleep(200);
            x.key(letter);
            if (waitUntil(done, 10s))
                return true;
        }
        return false;
    };
    const auto meetingTab = [&] {
        show.openTab(0, [&](const QImage&) { return tree.read() && tree.find(QStringLiteral("inputSourcePicker"), panel); });
    };
    // On the Meeting tab, the input source that `letter` begins, then the
    // entry that `entry` begins in the source's own picker, until the
    // program writes `connected`.
    const auto takeSource = [&](const char* letter, const QString& picker, const char* entry, const QString& connected) {
        meetingTab();
        if (!choose(QStringLiteral("inputSourcePicker"), letter, [&] { return tree.read() && tree.find(picker, panel); }))
            return testing::AssertionFailure() << picker.toStdString() << " did not replace the camera row";
        if (!choose(picker, entry, [&] { return written(connected) > 0; }))
            return testing::AssertionFailure() << "no \"" << connected.toStdString() << "\"";
        return testing::AssertionSuccess();
    };
    QRect picture; // the card's picture, found on the first live step
    const auto live = [&](const QString& name) {
        const TwoGrabs grabs = grabUntilCountedOn(show.screen(), picture, 20s);
        saved(grabs.first, name + QStringLiteral("-1"));
        saved(grabs.later, name + QStringLiteral("-2"));
        if (grabs.countedOn())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << name.toStdString() << ": " << grabs.describe() << " (screenshots in the artifacts)";
    };
    // On the cue `goneCue` the scenario's `gone`: the card shows the loss
    // picture; then on `backCue`, `back` written for the second time: the
    // source's live picture again.
    const auto goneAndBack = [&](const char* goneCue, const QString& gone, const char* backCue, const QString& back,
                                 const QString& name) {
        if (!cue(goneCue) || !writtenTimes(gone, 1, 60s))
            return testing::AssertionFailure() << "no \"" << gone.toStdString() << "\"";
        QImage shot;
        // Generous: on a loaded machine the bridge's reconnect attempts can hold the bars back for seconds.
        const bool bars = waitUntil([&] { return showsColourBars(shot = show.screen().grab(), picture); }, 30s);
        saved(shot, name + QStringLiteral("-gone"));
        // The source comes back either way: the later steps still run.
        const bool backCued = cue(backCue);
        if (!bars)
            return testing::AssertionFailure() << "no loss picture after \"" << gone.toStdString() << "\" in the card's picture at "
                                               << picture.x() << "," << picture.y() << " " << picture.width() << "x"
                                               << picture.height() << " (" << name.toStdString() << "-gone.png)";
        if (!backCued || !writtenTimes(back, 2, 20s))
            return testing::AssertionFailure() << "no second \"" << back.toStdString() << "\"";
        return live(name + QStringLiteral("-back"));
    };

    // In the meeting, the output on the local user, the camera still the webcam.
    ASSERT_TRUE(show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/me/outputISO"), {1});
            return program.waitForOutput(QStringLiteral("[Stream] 'Camera Out': frames arriving in its output ("), 2s);
        },
        QStringLiteral("555000358"), 120s))
        << log();
    const QString unplugged = QStringLiteral("scenario: bmd SDI device 700 pulled out");
    const QString withdrawn = QStringLiteral("scenario: NDI source STUDIO (Camera 1) withdrawn");

    // 1. "Blackmagic Desktop Video", then the device "Deck".
    ASSERT_TRUE(takeSource("b", QStringLiteral("sdiSourcePicker"), "d", QStringLiteral("[SDI-VM] connectToDevice result: SUCCESS")))
        << log();
    const QImage tab = show.openTab(1, [&](const QImage& shot) { return !(picture = findTestPicture(shot, page)).isEmpty(); });
    saved(tab, QStringLiteral("card-tab"));
    ASSERT_FALSE(picture.isEmpty()) << "the card does not show the device's picture (device-changes-card-tab.png)\n" << log();
    EXPECT_TRUE(live(QStringLiteral("card"))) << log();

    // 2. and 3. The device pulled out: the camera stays on in the meeting,
    // with no pictures; plugged back in: the device's picture again.
    EXPECT_TRUE(goneAndBack("unplug", unplugged, "plug", QStringLiteral("scenario: bmd SDI device 700 plugged in"),
                            QStringLiteral("card")))
        << log();

    // 4. "NDI", then its source "Camera 1" (on the machine "STUDIO").
    ASSERT_TRUE(takeSource("n", QStringLiteral("ndiSourcePicker"), "c", QStringLiteral("[NDI-VM] connectToSource mediaType=video")))
        << log();
    EXPECT_GT(written(QStringLiteral("activeVideoSource changed: 2 → 1")), 0) << log();
    show.openTab(1, [&](const QImage& shot) { return readTestPicture(shot, picture).shown(); });
    EXPECT_TRUE(live(QStringLiteral("ndi"))) << log();

    // 5. and 6. The source leaves the network: the camera stays on, with no
    // pictures; announced again at another address: its picture again.
    EXPECT_TRUE(goneAndBack("withdraw", withdrawn, "announce",
                            QStringLiteral("scenario: NDI source STUDIO (Camera 1) announced"), QStringLiteral("ndi")))
        << log();

    // 7. Back to "Webcam": the meeting client's own camera, moving.
    meetingTab();
    ASSERT_TRUE(choose(QStringLiteral("inputSourcePicker"), "w",
                       [&] { return written(QStringLiteral("activeVideoSource changed: 1 → 0")) > 0; }))
        << log();
    QImage first, later;
    show.openTab(1, [&](const QImage& shot) { return !readTestPicture(shot, picture).shown(); });
    const bool moving = waitUntil(
        [&] {
            first = show.screen().grab();
            QThread::msleep(500);
            later = show.screen().grab();
            return !readTestPicture(later, picture).shown() && !showsColourBars(later, picture) &&
                   changedPixels(first, later, picture) > 20;
        },
        20s);
    saved(first, QStringLiteral("webcam-1"));
    saved(later, QStringLiteral("webcam-2"));
    EXPECT_TRUE(moving) << "the webcam's picture is not live in the meeting (device-changes-webcam-*.png)\n" << log();
    EXPECT_EQ(program.terminate(), 0);
}
