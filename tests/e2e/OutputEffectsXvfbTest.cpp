// The Output Effects window of the real program on a private X server, in
// the built-in simulated meeting. The operator's stored show has one SRT
// output (a listener, read back over loopback by FFmpeg) and the capture
// engine starting with the meeting; the output is set to show one
// participant over OSC. The operator opens the Video tab, clicks the card's
// effects button, and the window comes up with the output's live picture.
// Dragging Exposure with the mouse brightens the preview at once, the
// output's frames only after a click on Apply. Screenshots are kept in the
// build's artifacts.

#include "WindowedShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include "misolib/Resolution.h"
#include "misolib/SRTOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <array>
#include <cmath>
#include <numeric>
#include <optional>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320, kHeight = 180;
const QString kGuest = QStringLiteral("Blake Rivera"); // of the built-in meeting

// The stored show: the SRT output "Stage" (a participant output) listening
// on `port`, the engine starting with the meeting.
QByteArray storedShow(std::uint16_t port)
{
    MISOLibSRTOutputSettings s;
    s.port = port;
    s.mode = SRTModeListener;
    s.ip_address = QStringLiteral("127.0.0.1");
    s.latency = 120;
    s.resolution = namedResolution(QStringLiteral("Probe"), kWidth, kHeight, 25);
    auto channel = std::make_shared<MISOLibSRTOutput>(s, QStringLiteral("Stage feed"));
    channel->model().resolution.set(s.resolution);
    const QJsonObject stream{{"name", "Stage"}, {"mode", 0}, {"enabled", true}, {"outputStream", channel->archiveBase64()}};
    const QJsonObject srt{{"outputs", QJsonArray{QString::fromLatin1(channel->archive().toBase64())}}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("srtStore"), compact(srt),
                              QStringLiteral("streamStore"), compact(QJsonObject{{"streams", QJsonArray{stream}}}),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

double luma(QRgb p) { return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p); }

// The median of 8-bit luma values counted in `bins`: the participant's
// background, which covers most of the picture while the head moves about.
double median(const std::array<int, 256>& bins)
{
    const int total = std::accumulate(bins.begin(), bins.end(), 0);
    for (int i = 0, seen = 0; i < 256; ++i)
        if ((seen += bins[std::size_t(i)]) * 2 >= total)
            return i;
    return 0;
}

double medianLuma(const QImage& image, const QRect& r)
{
    std::array<int, 256> bins{};
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            ++bins[std::size_t(std::clamp(int(luma(image.pixel(x, y)) + 0.5), 0, 255))];
    return median(bins);
}

// Points of `r` whose colour changed by more than a little.
int changedPoints(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    return n;
}

// The bounding box of the pixels of `area` for which `match` holds (empty when fewer than `minCount`).
QRect boxOf(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match, int minCount = 12)
{
    QRect box;
    int n = 0;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (match(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
                ++n;
            }
    return n >= minCount ? box : QRect();
}

bool near(QRgb p, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance && std::abs(qBlue(p) - b) <= tolerance;
}

// The card's effects button: the grey push button right of the card's green on/off switch.
std::optional<QPoint> effectsButton(const QImage& shot, const QRect& window)
{
    const QRect titleBars(window.left(), window.top() + 95, 700, 80);
    const QRect toggle = boxOf(shot, titleBars, [](QRgb p) { return near(p, 31, 119, 53, 16); });
    if (toggle.isEmpty())
        return std::nullopt;
    const QRect beside(toggle.right() + 2, toggle.top() - 6, 44, toggle.height() + 12);
    const QRect button = boxOf(shot, beside, [](QRgb p) {
        return qRed(p) >= 64 && qRed(p) <= 92 && std::abs(qRed(p) - qGreen(p)) <= 3 && std::abs(qBlue(p) - qRed(p)) <= 4;
    });
    if (button.width() < 16 || button.height() < 12)
        return std::nullopt;
    return button.center();
}

// The picture in the effects window's preview: the non-black box along the
// middle of the area left of the 300-point controls panel.
QRect previewPicture(const QImage& shot, const QRect& window)
{
    const auto lit = [&](int x, int y) { return luma(shot.pixel(x, y)) > 14; };
    const int y = window.top() + window.height() / 2;
    int bestStart = -1, bestLength = 0;
    for (int x = window.left() + 4, start = -1; x <= window.right() - 305; ++x) {
        if (lit(x, y) && start < 0)
            start = x;
        if ((!lit(x, y) || x == window.right() - 305) && start >= 0) {
            if (x - start > bestLength)
                bestStart = start, bestLength = x - start;
            start = -1;
        }
    }
    if (bestLength < 200)
        return {};
    const int x = bestStart + bestLength / 2;
    int top = y, bottom = y;
    while (top > window.top() + 40 && lit(x, top - 1))
        --top;
    while (bottom < window.bottom() - 4 && lit(x, bottom + 1))
        ++bottom;
    return QRect(bestStart, top, bestLength, bottom - top + 1);
}

// The Exposure slider's thumb: the first solid square of the controls
// panel from the top (white, or grey while the window is not the active
// one), below its tab strip.
std::optional<QPoint> exposureThumb(const QImage& shot, const QRect& window)
{
    const auto solid = [&](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        const bool grey = std::abs(qRed(p) - qGreen(p)) <= 3 && std::abs(qBlue(p) - qRed(p)) <= 4;
        return grey && (qRed(p) >= 240 || (qRed(p) >= 68 && qRed(p) <= 110));
    };
    for (int y = window.top() + 80; y <= window.top() + 260; ++y)
        for (int x = window.right() - 296; x <= window.right() - 34; ++x) {
            bool square = true;
            for (int dy = 0; dy < 6 && square; ++dy)
                for (int dx = 0; dx < 8 && square; ++dx)
                    square = solid(x + dx, y + dy);
            if (square)
                return QPoint(x + 4, y + 4);
        }
    return std::nullopt;
}

// The Apply button: the blue group at the foot of the controls panel, its left part.
std::optional<QPoint> applyButton(const QImage& shot, const QRect& window)
{
    const QRect foot(window.right() - 300, window.bottom() - 70, 300, 70);
    const QRect blue = boxOf(shot, foot, [](QRgb p) { return near(p, 14, 134, 255, 30); }, 200);
    if (blue.width() < 60)
        return std::nullopt;
    return QPoint(blue.left() + 24, blue.center().y());
}

// The median luma of the SRT feed's picture: FFmpeg calls the listener and
// decodes `frames` pictures (two seconds: pictures before the first key
// picture decode as grey); the last one counts. Empty when none came.
std::optional<double> feedLuma(std::uint16_t port, int frames = 50)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port), QStringLiteral("-frames:v"),
                  QString::number(frames), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForStarted(5000) || !ffmpeg.waitForFinished(30000))
        return std::nullopt;
    const QByteArray all = ffmpeg.readAllStandardOutput();
    const qsizetype size = qsizetype(kWidth) * kHeight * 3;
    if (all.size() < size)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(all.constData() + all.size() - size);
    std::array<int, 256> bins{};
    for (qsizetype i = 0; i < size; i += 3)
        ++bins[std::size_t(std::clamp(int(0.2126 * p[i] + 0.7152 * p[i + 1] + 0.0722 * p[i + 2] + 0.5), 0, 255))];
    return median(bins);
}

} // namespace

TEST(OutputEffectsXvfb, DraggingExposureBrightensThePreviewAtOnceAndTheOutputAfterApply)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::uint16_t srtPort = freeUdpPort();
    WindowedShow show;
    // The log on standard error, for the waits below.
    show.program().setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    const QString failed =
        show.start({}, QSize(1600, 900),
                   {{QStringLiteral("config/MivoISO/MivoISO.ini"), "[General]\nvideoOutputsTabArrangementView=1\n"},
                    {QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), storedShow(srtPort)}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    XScreen& screen = show.screen();
    Program& program = show.program();
    const auto artifact = [](const QString& name) { return QDir(artifactsDir()).filePath(name); };

    // The output shows one guest of the meeting (sent again until the meeting is in).
    const bool assigned = show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/userName/outputISO"), {kGuest, 1});
            const auto rows = show.outputRouting(1);
            return !rows.empty() && rows.front()[5].toInt() > 1;
        },
        QStringLiteral("81234567890"), 120s);
    ASSERT_TRUE(assigned) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Stream] 'Stage': frames arriving in its output ("), 60s))
        << program.output().toStdString();
    const std::optional<double> feedBefore = feedLuma(srtPort);
    ASSERT_TRUE(feedBefore) << "the SRT feed carries pictures\n" << program.output().toStdString();

    // The Video tab, then the card's effects button.
    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    std::optional<QPoint> button;
    const QImage videoTab = show.openTab(1, [&](const QImage& shot) { return (button = effectsButton(shot, window)).has_value(); });
    videoTab.copy(window).save(artifact(QStringLiteral("output-effects-xvfb-video-tab.png")));
    ASSERT_TRUE(button) << "the card's effects button (screenshot in the artifacts)";
    QRect effects;
    for (int attempt = 0; attempt < 5 && effects.isEmpty(); ++attempt) {
        screen.click(*button);
        waitUntil([&] { return !(effects = screen.windowRect(QStringLiteral("Output Effects"))).isEmpty(); }, 6s);
    }
    ASSERT_FALSE(effects.isEmpty()) << "the Output Effects window did not open";
    EXPECT_EQ(effects.topLeft(), QPoint(100, 100));
    EXPECT_GE(effects.width(), 950 + 300) << "it opens no narrower than its content";
    // Drawn once its Apply button shows.
    ASSERT_TRUE(waitUntil([&] { return applyButton(screen.grab(), effects).has_value(); }, 30s))
        << "the Output Effects window is not drawn";

    // The preview shows the output's live picture: it moves.
    QRect picture;
    QImage first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = screen.grab();
            picture = previewPicture(first, effects);
            return !picture.isEmpty() && medianLuma(first, picture.adjusted(8, 8, -8, -8)) > 20;
        },
        20s))
        << "no picture in the preview";
    const QRect inner = picture.adjusted(8, 8, -8, -8);
    first.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb.png")));
    QImage later;
    const bool moves = waitUntil(
        [&] {
            later = screen.grab();
            return changedPoints(first, later, inner) >= 20;
        },
        10s);
    EXPECT_TRUE(moves) << "the preview does not move";
    const double previewBefore = medianLuma(later, inner);

    // Exposure dragged to the right with the mouse.
    const std::optional<QPoint> thumb = exposureThumb(later, effects);
    ASSERT_TRUE(thumb) << "the Exposure slider's thumb";
    screen.movePointer(*thumb);
    QThread::msleep(100);
    screen.pressButton();
    for (int step = 1; step <= 8; ++step) {
        QThread::msleep(40);
        screen.movePointer(*thumb + QPoint(step * 10, 0));
    }
    QThread::msleep(100);
    screen.releaseButton();
    double previewAfter = previewBefore;
    QImage dragged;
    EXPECT_TRUE(waitUntil(
        [&] {
            dragged = screen.grab();
            previewAfter = medianLuma(dragged, inner);
            return previewAfter > previewBefore + 15;
        },
        15s))
        << "the preview brightens: " << previewAfter << " from " << previewBefore;
    dragged.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-exposure.png")));
    const std::optional<double> feedUnapplied = feedLuma(srtPort);
    ASSERT_TRUE(feedUnapplied);
    EXPECT_NEAR(*feedUnapplied, *feedBefore, 5) << "the output's frames do not change before Apply";

    // Apply: the output's frames brighten too.
    const std::optional<QPoint> apply = applyButton(dragged, effects);
    ASSERT_TRUE(apply) << "the Apply button";
    screen.click(*apply);
    std::optional<double> feedApplied;
    EXPECT_TRUE(waitUntil(
        [&] {
            feedApplied = feedLuma(srtPort);
            return feedApplied && *feedApplied > *feedBefore + 15;
        },
        40s))
        << "after Apply the output brightens: " << feedApplied.value_or(-1) << " from " << *feedBefore;
    const QImage applied = screen.grab();
    applied.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-applied.png")));
    EXPECT_GT(medianLuma(applied, inner), previewBefore + 15) << "the preview stays bright";
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}
