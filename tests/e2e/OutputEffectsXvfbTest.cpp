// The Output Effects window of the real program on a private X server, in
// the built-in simulated meeting. The operator's stored show has one SRT
// output (a listener, read back over loopback by FFmpeg) and the capture
// engine starting with the meeting; the output is set to show one
// participant over OSC. The operator opens the Video tab, clicks the card's
// effects button, and the window comes up with the output's live picture.
// Dragging Exposure with the mouse brightens the preview at once, the
// output's frames only after a click on Apply. On the Cropping page, "Full
// View" and a drag of the crop box change the preview, an image overlay
// added through the file dialog, dragged in the preview and applied shows at
// its new place in the output's frames, and "Auto-cropping" with its guides frames
// the participant's face. Screenshots are kept in the build's artifacts.

#include "WindowedShow.h"
#include "XDisplayDriver.h"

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
#include <QTemporaryDir>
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
// on `port`, the engine starting with the meeting; `streamFields` join the
// output's stored entry, `cropScale` its committed crop.
QByteArray storedShow(std::uint16_t port, const QJsonObject& streamFields = {}, float cropScale = 1)
{
    MISOLibSRTOutputSettings s;
    s.port = port;
    s.mode = SRTModeListener;
    s.ip_address = QStringLiteral("127.0.0.1");
    s.latency = 120;
    s.resolution = namedResolution(QStringLiteral("Probe"), kWidth, kHeight, 25);
    auto channel = MISOLibSRTOutput::make(s, QStringLiteral("Stage feed"));
    channel->output().model().resolution.set(s.resolution);
    channel->output().editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = cropScale; });
    QJsonObject stream{{"name", "Stage"}, {"mode", 0}, {"enabled", true}, {"outputStream", channel->output().archiveBase64()}};
    for (auto it = streamFields.begin(); it != streamFields.end(); ++it)
        stream.insert(it.key(), it.value());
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

bool nearRgb(QRgb p, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance && std::abs(qBlue(p) - b) <= tolerance;
}

// The card's effects button: the grey push button right of the card's green on/off switch.
std::optional<QPoint> effectsButton(const QImage& shot, const QRect& window)
{
    const QRect titleBars(window.left(), window.top() + 95, 700, 80);
    const QRect toggle = boxOf(shot, titleBars, [](QRgb p) { return nearRgb(p, 31, 119, 53, 16); });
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
    const QRect blue = boxOf(shot, foot, [](QRgb p) { return nearRgb(p, 14, 134, 255, 30); }, 200);
    if (blue.width() < 60)
        return std::nullopt;
    return QPoint(blue.left() + 24, blue.center().y());
}

// The SRT feed's last picture: FFmpeg calls the listener and decodes
// `frames` pictures (two seconds: pictures before the first key picture
// decode as grey). Null when none came.
QImage feedPicture(std::uint16_t port, int frames = 50)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port), QStringLiteral("-frames:v"),
                  QString::number(frames), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForStarted(5000) || !ffmpeg.waitForFinished(30000))
        return {};
    const QByteArray all = ffmpeg.readAllStandardOutput();
    const qsizetype size = qsizetype(kWidth) * kHeight * 3;
    if (all.size() < size)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(all.constData() + all.size() - size);
    return QImage(p, kWidth, kHeight, kWidth * 3, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
}

// The median luma of the SRT feed's last picture; empty when none came.
std::optional<double> feedLuma(std::uint16_t port)
{
    const QImage picture = feedPicture(port);
    if (picture.isNull())
        return std::nullopt;
    std::array<int, 256> bins{};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++bins[std::size_t(std::clamp(int(luma(picture.pixel(x, y)) + 0.5), 0, 255))];
    return median(bins);
}

// Starts the program on the stored show `document` with the settings `ini`,
// puts the guest on the output (sent again until the meeting is in) and
// waits for its frames; the failure, empty when all went well.
QString startWithGuest(WindowedShow& show, const QByteArray& ini, const QByteArray& document)
{
    // The log on standard error, for the waits below.
    show.program().setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    const QString failed = show.start({}, QSize(1600, 900),
                                      {{QStringLiteral("config/MivoISO/MivoISO.ini"), ini},
                                       {QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), document}});
    if (!failed.isEmpty())
        return failed;
    Program& program = show.program();
    const bool assigned = show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/userName/outputISO"), {kGuest, 1});
            const auto rows = show.outputRouting(1);
            return !rows.empty() && rows.front()[5].toInt() > 1;
        },
        QStringLiteral("81234567890"), 120s);
    if (!assigned || !program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s) ||
        !program.waitForOutput(QStringLiteral("[Stream] 'Stage': frames arriving in its output ("), 60s))
        return QStringLiteral("the guest's frames do not reach the output\n") + program.output();
    return {};
}

// Opens the Output Effects window from the Video tab's card: its place on
// the screen, empty when it did not come up drawn.
QRect openEffectsWindow(WindowedShow& show, const std::function<QString(const QString&)>& artifact)
{
    XScreen& screen = show.screen();
    const QRect window = show.controlWindow();
    if (window.isEmpty())
        return {};
    std::optional<QPoint> button;
    const QImage videoTab = show.openTab(1, [&](const QImage& shot) { return (button = effectsButton(shot, window)).has_value(); });
    videoTab.copy(window).save(artifact(QStringLiteral("output-effects-xvfb-video-tab.png")));
    if (!button)
        return {};
    QRect effects;
    for (int attempt = 0; attempt < 5 && effects.isEmpty(); ++attempt) {
        screen.click(*button);
        waitUntil([&] { return !(effects = screen.windowRect(QStringLiteral("Output Effects"))).isEmpty(); }, 6s);
    }
    // Drawn once its Apply button shows.
    if (effects.isEmpty() || !waitUntil([&] { return applyButton(screen.grab(), effects).has_value(); }, 30s))
        return {};
    return effects;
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
    const QString failed = startWithGuest(show, "[General]\nvideoOutputsTabArrangementView=1\n", storedShow(srtPort));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    XScreen& screen = show.screen();
    Program& program = show.program();
    const auto artifact = [](const QString& name) { return QDir(artifactsDir()).filePath(name); };
    const std::optional<double> feedBefore = feedLuma(srtPort);
    ASSERT_TRUE(feedBefore) << "the SRT feed carries pictures\n" << program.output().toStdString();

    // The Video tab, then the card's effects button.
    const QRect effects = openEffectsWindow(show, artifact);
    ASSERT_FALSE(effects.isEmpty()) << "the Output Effects window did not open (screenshot in the artifacts)";
    EXPECT_EQ(effects.topLeft(), QPoint(100, 100));
    EXPECT_GE(effects.width(), 950 + 300) << "it opens no narrower than its content";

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

namespace {

// A solid magenta square, stored as the output's image overlay.
constexpr QRgb kMark = qRgb(255, 0, 255);

bool isMark(QRgb p) { return nearRgb(p, 255, 0, 255, 60); }

// The points of `image` around the normalised place (x, y) of `r` that look like the overlay.
int markPoints(const QImage& image, const QRect& r, double x, double y, int half)
{
    const QPoint c(r.left() + int(x * r.width()), r.top() + int(y * r.height()));
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx)
            n += image.rect().contains(c + QPoint(dx, dy)) && isMark(image.pixel(c + QPoint(dx, dy)));
    return n;
}

// A pointer drag with the left button, in small steps.
void drag(XScreen& screen, QPoint from, QPoint to)
{
    screen.movePointer(from);
    QThread::msleep(100);
    screen.pressButton();
    for (int step = 1; step <= 12; ++step) {
        QThread::msleep(40);
        screen.movePointer(from + (to - from) * step / 12);
    }
    QThread::msleep(100);
    screen.releaseButton();
}

// The yellow frame drawn round the framed face: its bounding box within `area`.
QRect framedFaceBox(const QImage& shot, const QRect& area)
{
    return boxOf(shot, area, [](QRgb p) { return nearRgb(p, 255, 255, 0, 40); }, 40);
}

} // namespace

TEST(OutputEffectsXvfb, CropBoxOverlayAndFaceGuidesOverALiveParticipant)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // A wide magenta bar, added as an image overlay: it comes in centred, the output's full width.
    const QString markFile = files.filePath(QStringLiteral("mark.png"));
    QImage mark(200, 40, QImage::Format_RGB32);
    mark.fill(kMark);
    ASSERT_TRUE(mark.save(markFile));
    constexpr double startY = 0.5, endY = 0.8, clearY = 0.4;
    // The output is cropped to two thirds; auto-crop's guides and face guides are on.
    const QJsonObject fields{{"autoCropShowGuides", true}, {"autoCropShowFaceGuides", true}};
    const std::uint16_t srtPort = freeUdpPort();
    WindowedShow show;
    const QString failed = startWithGuest(
        show, "[General]\nvideoOutputsTabArrangementView=1\noutput-effects-selected-tab=cropping\n",
        storedShow(srtPort, fields, 1.5f));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    XScreen& screen = show.screen();
    Program& program = show.program();
    const auto artifact = [](const QString& name) { return QDir(artifactsDir()).filePath(name); };
    const QRect effects = openEffectsWindow(show, artifact);
    ASSERT_FALSE(effects.isEmpty()) << "the Output Effects window did not open (screenshot in the artifacts)";

    // The preview: the cropped output.
    QRect picture;
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = screen.grab();
            picture = previewPicture(shot, effects);
            return !picture.isEmpty() && medianLuma(shot, picture.adjusted(8, 8, -8, -8)) > 20;
        },
        20s))
        << "no picture in the preview";
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-cropping.png")));
    // The strip along the picture's right edge: outside the crop box in full view.
    const QRect strip(picture.left() + picture.width() * 88 / 100, picture.top() + 8, picture.width() * 10 / 100,
                      picture.height() - 16);
    const double croppedStrip = medianLuma(shot, strip);

    // "Full View": the whole picture, dimmed outside the crop box.
    const QPoint panel(effects.right() - 300, effects.top());
    const QPoint fullViewSegment = panel + QPoint(207, 114);
    const QPoint croppedSegment = panel + QPoint(80, 114);
    double fullStrip = croppedStrip;
    EXPECT_TRUE(waitUntil(
        [&] {
            screen.click(fullViewSegment);
            return waitUntil(
                [&] {
                    shot = screen.grab();
                    return (fullStrip = medianLuma(shot, strip)) < croppedStrip - 10;
                },
                3s);
        },
        20s))
        << "full view dims the picture's edge: " << fullStrip << " from " << croppedStrip;
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-full-view.png")));

    // The crop box dragged right up to the picture's edge: the strip comes out of the dim.
    const QPoint inBox(picture.left() + picture.width() * 6 / 10, picture.top() + picture.height() * 3 / 10);
    drag(screen, inBox, inBox + QPoint(picture.width() / 5, 0));
    double draggedStrip = fullStrip;
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = screen.grab();
            return (draggedStrip = medianLuma(shot, strip)) > fullStrip + 10;
        },
        15s))
        << "the crop box drag brightens the picture's right edge: " << draggedStrip << " from " << fullStrip;
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-crop-drag.png")));

    // Back to the cropped output: the picture's left edge comes out of the dim.
    const QRect leftStrip(picture.left() + picture.width() * 2 / 100, picture.top() + 8, picture.width() * 10 / 100,
                          picture.height() - 16);
    const double dimmedLeft = medianLuma(shot, leftStrip);
    EXPECT_TRUE(waitUntil(
        [&] {
            screen.click(croppedSegment);
            return waitUntil([&] { return medianLuma(screen.grab(), leftStrip) > dimmedLeft + 10; }, 3s);
        },
        20s))
        << "the cropped output comes back";

    // "Overlays", "Add Image": the file typed into the file dialog.
    const QPoint overlaysTab = panel + QPoint(240, 38), croppingTab = panel + QPoint(150, 38);
    const QPoint addImage = panel + QPoint(69, 186);
    XDisplayDriver keys(show.display());
    ASSERT_TRUE(keys.isOpen());
    screen.click(overlaysTab);
    const auto titles = [&] {
        QStringList all;
        for (const QString& t : screen.mappedWindowTitles())
            all << t;
        return all;
    };
    const QStringList before = titles();
    QString dialog;
    ASSERT_TRUE(waitUntil(
        [&] {
            screen.click(addImage);
            return waitUntil(
                [&] {
                    for (const QString& t : titles())
                        if (!before.contains(t))
                            return !(dialog = t).isEmpty();
                    return false;
                },
                3s);
        },
        20s))
        << "the file dialog opens: " << titles().join(QStringLiteral(", ")).toStdString();
    // Its file name field (along its foot, left of "Open") takes the keys once
    // clicked; typed again (over a selection of all) while the dialog stays.
    const QRect dialogRect = screen.windowRect(dialog);
    ASSERT_FALSE(dialogRect.isEmpty());
    const QPoint nameField(dialogRect.left() + dialogRect.width() / 2, dialogRect.bottom() - 54);
    bool chosen = false;
    for (int attempt = 0; attempt < 4 && !chosen; ++attempt) {
        screen.click(nameField);
        QThread::msleep(200); // XTest pacing: the click before the keys
        keys.key("a", true);
        keys.type(markFile);
        screen.grab().save(artifact(QStringLiteral("output-effects-xvfb-file-dialog.png")));
        keys.key("Return");
        chosen = waitUntil([&] { return screen.windowRect(dialog).isEmpty(); }, 8s);
    }
    ASSERT_TRUE(chosen) << "the file dialog takes the typed file (screenshot in the artifacts)";
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = screen.grab();
            return markPoints(shot, picture, 0.5, startY, 4) > 40;
        },
        15s))
        << "the added overlay shows in the preview";
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-overlay-added.png")));

    // The overlay dragged down in the preview.
    const auto at = [&](double x, double y) {
        return QPoint(picture.left() + int(x * picture.width()), picture.top() + int(y * picture.height()));
    };
    drag(screen, at(0.5, startY), at(0.5, endY));
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = screen.grab();
            return markPoints(shot, picture, 0.5, endY, 4) > 40 && markPoints(shot, picture, 0.5, clearY, 4) == 0;
        },
        15s))
        << "the overlay follows the drag in the preview";
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-overlay-drag.png")));

    // Apply: the output's own frames carry the overlay at the dragged place.
    const std::optional<QPoint> apply = applyButton(shot, effects);
    ASSERT_TRUE(apply) << "the Apply button";
    screen.click(*apply);
    QImage feed;
    const QRect frame(0, 0, kWidth, kHeight);
    EXPECT_TRUE(waitUntil(
        [&] {
            feed = feedPicture(srtPort);
            return !feed.isNull() && markPoints(feed, frame, 0.5, endY, 3) >= 40 &&
                   markPoints(feed, frame, 0.5, clearY, 3) == 0;
        },
        60s))
        << "the output's frames show the overlay at the dragged place";
    feed.save(artifact(QStringLiteral("output-effects-xvfb-overlay-feed.png")));

    screen.click(croppingTab);
    // "Auto-cropping" on, its guides shown: the framed face's yellow box round the head.
    const QPoint autoCrop = panel + QPoint(263, 171);
    QRect face;
    screen.click(autoCrop); // a switch: clicked once
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = screen.grab();
            face = framedFaceBox(shot, picture);
            if (face.width() < 20 || face.height() < 20)
                return false;
            // Both eyes (white with dark pupils) inside the box's upper half.
            const QRect upper(face.left() + 3, face.top() + 3, face.width() - 6, face.height() / 2);
            const QRect eyes = boxOf(shot, upper, [](QRgb p) { return nearRgb(p, 250, 250, 250, 12); }, 6);
            return eyes.width() > face.width() / 3;
        },
        30s))
        << "auto-crop draws the face box over the face (screenshot in the artifacts)";
    shot.copy(effects).save(artifact(QStringLiteral("output-effects-xvfb-face-guides.png")));
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}
