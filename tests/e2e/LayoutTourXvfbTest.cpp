// Every view of the real program as an operator sees it, on a display of
// the control window's minimum size (1350 x 700) and on a full-HD one: the
// program's layout tour opens each main tab, each settings page and each
// window in turn and reviews it from its widget tree: no text cut short
// without a tooltip, no widget past its window or the screen, no control on
// another or out of a click's reach. Both displays run at once, one program
// start each; the pictures are kept in the build's artifacts.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <memory>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The operator's stored show: four outputs (one per participant mode and
// the active speaker), the capture engine starting with the meeting.
QByteArray storedShow()
{
    QJsonArray streams;
    const std::pair<const char*, int> outputs[] = {{"Stage Left", 0}, {"Stage Right", 0}, {"Speaker", 2}, {"Screen", 1}};
    for (const auto& [name, mode] : outputs)
        streams.append(QJsonObject{{"name", name}, {"mode", mode}, {"enabled", true}});
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", streams}}),
                              QStringLiteral("captureEngineStore"), compact(engine)};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

struct TourRun {
    QSize screen;
    XvfbServer xvfb;
    Program program;
    QString folder;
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
        run->folder = artifactsDir() + QStringLiteral("/layout-tour-%1x%2").arg(run->screen.width()).arg(run->screen.height());
        QDir(run->folder).removeRecursively();
        ASSERT_FALSE(writeFile(run->program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json"), storedShow())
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
        EXPECT_FALSE(QDir(run->folder).entryList({QStringLiteral("*.png")}).isEmpty());
    }
    for (auto& run : runs)
        run->program.terminate();
}
