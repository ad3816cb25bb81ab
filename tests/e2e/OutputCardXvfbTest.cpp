// An output card of the real program on a private X server: the operator's
// stored show has one NDI output (the stand-in sender) following the active
// speaker with "Mix" embedded audio, the Grid arrangement, and the capture
// engine starting with the meeting. A guest talks; once the engine runs the
// operator opens the Video tab with a click. The card's picture is live
// (it changes from one second to the next) and its two level bars stand
// green beside it. The screenshot is kept in the build's artifacts.

#include "ProgramSupport.h"
#include "WindowedShow.h"

#include "support/MeterBars.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include "misolib/NDIOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kOutputCardXvfbShow = R"({
    "meeting": {"number": "81234567891", "topic": "Card"},
    "localUser": {"name": "MivoISO Control", "role": "host"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control"},
        {"time": 1, "event": "speech", "user": "ann", "duration": 600}
    ]
})";

// The bounding box of the pixels that changed between two pictures, and how many did.
std::pair<QRect, int> changed(const QImage& a, const QImage& b, const QRect& area)
{
    QRect box;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) {
                box |= QRect(x, y, 2, 2);
                ++n;
            }
        }
    return {box, n};
}

} // namespace

TEST(OutputCardXvfb, AStoredNDIOutputWithMixAudioShowsTheSpeakerLiveWithGreenMeters)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    XvfbServer xvfb;
    const QString display = xvfb.start(QSize(1600, 900));
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    XScreen screen(display);
    ASSERT_TRUE(screen.connected());

    Program program;
    program.setDisplay(display);
    // OSC ports of its own, so that it shares none with another program on this machine.
    program.setOscPorts(freeUdpPort(), freeUdpPort());
    // The log on standard error, as with --headless, for the waits below.
    program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/config/MivoISO/MivoISO.ini"),
                           "[General]\nvideoOutputsTabArrangementView=1\n")
                     .isEmpty());
    const auto ndi = MISOLibNDIOutput::make(QStringLiteral("Stage NDI"));
    const QJsonObject stream{{"name", "Stage NDI"},   {"mode", 2},
                             {"enabled", true},       {"audioMode", 2},
                             {"useDefaultAudioMode", false}, {"outputStream", ndi->archiveBase64()}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", QJsonArray{stream}}}),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"),
                           QJsonDocument(document).toJson(QJsonDocument::Compact))
                     .isEmpty());
    const QString scenario = writeFile(program.home() + QStringLiteral("/show.json"), kOutputCardXvfbShow);
    ASSERT_TRUE(program.start({QStringLiteral("--scenario"), scenario}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] setUpOutput 'Stage NDI': configuring "), 45s))
        << "the stored output is restored\n" << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s))
        << program.output().toStdString();
    // The output follows the speaker; its frames arrive.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Stage NDI': frames arriving in its output ("), 60s))
        << program.output().toStdString();

    // The window, then a click on the Video tab (the second of four in the toolbar's centre).
    QRect window;
    ASSERT_TRUE(waitUntil([&] { return !(window = screen.windowRect(QStringLiteral("MivoISO Beta"))).isEmpty(); }, 30s));
    const QRect page = window.adjusted(10, 90, -10, -120);
    QImage first, later;
    std::vector<int> bars;
    std::pair<QRect, int> moved;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const int stripLeft = window.center().x() - (4 * 90 + 3 * 4 + 16) / 2;
        screen.click(QPoint(stripLeft + 94 + 8 + 45, window.top() + 44 + (attempt % 3) * 8));
        // The card with its meters, then a later look at it (each within the
        // same 1.5 s and 1 s as before, taken as soon as it shows).
        first = grabUntil(screen, [&](const QImage& shot) { return greenBars(shot, page).size() >= 2; }, 1500ms);
        const auto live = [&](const QImage& shot) {
            bars = greenBars(shot, page);
            // The picture lies left of the bars (the frame counter and the speaker's face move).
            moved = bars.empty() ? std::pair<QRect, int>{} : changed(first, shot, QRect(QPoint(page.left(), page.top()), QPoint(bars.front() - 4, page.bottom())));
            return bars.size() >= 2 && moved.second >= 40 && moved.first.height() >= 40;
        };
        later = grabUntil(screen, live, 1000ms);
        if (live(later))
            break;
    }
    ASSERT_FALSE(later.isNull());
    later.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("output-card-xvfb.png")));
    first.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("output-card-xvfb-before.png")));

    // Two green bars side by side (5 points wide, 2 apart).
    ASSERT_GE(bars.size(), 2u) << "the card's meters are not green (screenshot in the artifacts)";
    bool pair = false;
    for (std::size_t i = 0; i + 1 < bars.size(); ++i)
        pair = pair || (bars[i + 1] - bars[i] >= 5 && bars[i + 1] - bars[i] <= 10);
    EXPECT_TRUE(pair) << "no left and right bar next to each other";
    // The picture beside them changed within a second, in more than one place.
    EXPECT_GE(moved.second, 40) << "the picture is not live";
    EXPECT_GE(moved.first.height(), 40) << "the picture is not live";
    program.terminate();
}
