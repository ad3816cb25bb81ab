// Every view of the real program as an operator sees it, on a display of
// the control window's minimum size (1350 x 700) and on a full-HD one: the
// program's layout tour opens each main tab, each settings page and each
// window, sheet and open popup in turn and reviews it from its widget tree
// and its picture: no text an operator must read (a widget's or one it
// paints itself) cut short, tooltip or not, nothing behind a sideways scroll
// bar, no widget past its window or the screen, no text under 3:1 against its
// background, no control on another or out of a click's reach; and, Tab
// walked through the control window at each tab and the settings window at
// each page, no stop without a mark in the focus colour (each control's
// pixels focused and unfocused). The show runs (an SRT channel, a
// recording, talkback), so statuses and charts carry data. Both displays run
// at once, one program start each; the pictures are kept in the build's
// artifacts, in layout-tour/<size>/.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include "misolib/Resolution.h"
#include "misolib/SRTOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <memory>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The operator's stored show, running: four outputs (one per participant
// mode and the active speaker), the speaker's on an SRT channel listening on
// `srtPort` and recorded into `recordings` (the tour starts the recording
// from its popover before anything else), one audio input, talkback on and the
// capture engine starting with the meeting, so that statuses, meters and
// charts carry data when the tour passes.
QByteArray storedShow(std::uint16_t srtPort, const QString& recordings)
{
    MISOLibSRTOutputSettings srt;
    srt.port = srtPort;
    srt.mode = SRTModeListener;
    srt.ip_address = QStringLiteral("127.0.0.1");
    srt.latency = 120;
    // Small pictures: two programs encode at once on a shared machine.
    srt.resolution = namedResolution(QStringLiteral("Tour"), 320, 180, 25);
    auto channel = MISOLibSRTOutput::make(srt, QStringLiteral("Stage feed"));
    channel->output().model().resolution.set(srt.resolution);
    QJsonArray streams;
    const std::pair<const char*, int> outputs[] = {{"Stage Left", 0}, {"Stage Right", 0}, {"Speaker", 2}, {"Screen", 1}};
    for (const auto& [name, mode] : outputs) {
        // The participant outputs take guests by themselves, so that their
        // talk and message buttons are there.
        QJsonObject stream{{"name", name}, {"mode", mode}, {"enabled", true}, {"isAutoAssign", mode == 0}};
        if (QLatin1String(name) == QLatin1String("Speaker"))
            stream.insert(QStringLiteral("outputStream"), channel->output().archiveBase64());
        streams.append(stream);
    }
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonObject srtStore{{"outputs", QJsonArray{QString::fromLatin1(channel->archive().toBase64())}}};
    const QJsonObject recording{{"outputDirectory", recordings},
                                {"selectedStreamNames", QJsonArray{QStringLiteral("Speaker")}},
                                {"selectNewOutputsByDefault", false}};
    const QJsonObject talkback{{"isTalkbackEnabled", true}};
    // One chosen input, so that the inputs pane shows its rows under the
    // turned column titles (the device is not on this machine: its rows say so).
    const QJsonObject deviceID{{"coreAudio", QJsonObject{{"audioDeviceID", 4242}, {"sourceName", "tour_mic"}}}};
    const QJsonObject input{{"id", "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E"},
                            {"cachedName", "Studio Mic"},
                            {"cachedAudioDeviceID", deviceID},
                            {"cachedInputChannelCount", 2},
                            {"deviceRole", "regular"},
                            {"channelVisibility", QJsonArray{true, true}}};
    const QJsonObject inputs{{"audioManagementMode", "mivoIsoManaged"}, {"selectedInputDevices", QJsonArray{input}}};
    const QJsonArray document{QStringLiteral("audioInputStore"), compact(inputs),
                              QStringLiteral("srtStore"), compact(srtStore),
                              QStringLiteral("streamStore"), compact(QJsonObject{{"streams", streams}}),
                              QStringLiteral("captureEngineStore"), compact(engine),
                              QStringLiteral("diskRecordingStore"), compact(recording),
                              QStringLiteral("talkbackStore"), compact(talkback)};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

struct TourRun {
    QSize screen;
    XvfbServer xvfb;
    Program program;
    QString folder;
    QTemporaryDir recordings;
};

} // namespace

TEST(LayoutTourXvfb, EveryViewIsReadableAndInReachAt1350x700AndAt1920x1080)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    std::array<std::unique_ptr<TourRun>, 2> runs;
    const QSize screens[] = {QSize(1350, 700), QSize(1920, 1080)};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto& run = runs[i] = std::make_unique<TourRun>();
        run->screen = screens[i];
        const QString display = run->xvfb.start(run->screen);
        ASSERT_FALSE(display.isEmpty()) << run->xvfb.errors().toStdString();
        run->folder = artifactsDir() + QStringLiteral("/layout-tour/%1x%2").arg(run->screen.width()).arg(run->screen.height());
        QDir(run->folder).removeRecursively();
        ASSERT_FALSE(writeFile(run->program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"), storedShow(freeUdpPort(), run->recordings.path()))
                         .isEmpty());
        run->program.setDisplay(display);
        run->program.setOscPorts(freeUdpPort(), freeUdpPort());
        run->program.setEnvironmentValue(QStringLiteral("MIVO_LAYOUT_TOUR"), run->folder);
        // The review reads the widget tree; the pictures need only the time to paint.
        run->program.setEnvironmentValue(QStringLiteral("MIVO_LAYOUT_TOUR_SETTLE_MS"), QStringLiteral("500"));
        ASSERT_TRUE(run->program.start({})) << "the built-in meeting, with windows";
    }
    for (auto& run : runs) {
        const QString size = QStringLiteral("%1x%2").arg(run->screen.width()).arg(run->screen.height());
        ASSERT_TRUE(run->program.waitForOutput(QStringLiteral("layout tour: "), 90s))
            << size.toStdString() << ": the tour never began\n" << run->program.output().right(3000).toStdString();
        ASSERT_TRUE(run->program.waitForOutput(QStringLiteral(" views, "), 150s))
            << size.toStdString() << ": the tour did not end\n" << run->program.output().right(3000).toStdString();
        const QRegularExpression done(QStringLiteral(R"(layout tour: (\d+) views, (\d+) findings)"));
        const auto m = done.match(run->program.output());
        ASSERT_TRUE(m.hasMatch());
        // Four tabs, two more arrangements, nine settings pages and the command list, and the windows.
        EXPECT_GE(m.captured(1).toInt(), 21) << size.toStdString() << "\n" << run->program.output().right(3000).toStdString();
        QFile findings(run->folder + QStringLiteral("/findings.txt"));
        const QString text = findings.open(QIODevice::ReadOnly) ? QString::fromUtf8(findings.readAll()) : QString();
        EXPECT_EQ(m.captured(2).toInt(), 0) << size.toStdString() << ":\n" << text.toStdString();
        // The sheets and popups are toured too, each photographed while open.
        const QStringList pictures = QDir(run->folder).entryList({QStringLiteral("*.png")});
        // The tabs are seen as the operator sees them: the window maximised
        // to the display, not left at its first size on a larger one.
        for (const QString& tab : pictures.filter(QRegularExpression(QStringLiteral("^tab-(meeting|video|audio|participants)\\.png$"))))
            EXPECT_EQ(QImage(run->folder + QLatin1Char('/') + tab).size(), run->screen) << size.toStdString() << ": " << tab.toStdString();
        for (const char* open : {"recording-popover.png", "meeting-join-sheet.png", "meeting-events-sheet.png",
                                 "meeting-end-choices.png", "tab-audio-inputs.png", "tab-video-picker-list.png",
                                 "tab-video-chat-popover.png"})
            EXPECT_TRUE(pictures.contains(QLatin1String(open))) << size.toStdString() << ": no " << open;
        // The recording ran through the tour (started from its popover, first of all).
        EXPECT_FALSE(QDir(run->recordings.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
            << size.toStdString() << ": nothing was recorded";
    }
    for (auto& run : runs)
        run->program.terminate();
}
