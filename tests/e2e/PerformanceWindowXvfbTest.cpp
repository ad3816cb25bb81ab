// The performance window of the real program on a private X server: the
// simulated meeting, four outputs set up over OSC, the window opened on its
// Outputs page with a capture by the screenshot hook; the picture is kept in
// the build's artifacts and checked for its rows and the charts' lines.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kPerformanceWindowXvfbShow = R"({
  "meeting": {"number": "555000777", "topic": "Performance"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "ada", "name": "Ada Guest", "persistentId": "pid-ada"},
    {"time": 1, "event": "join", "user": "bo", "name": "Bo Host", "persistentId": "pid-bo"}
  ]
})";

bool oscsend(std::uint16_t port, const QStringList& pathTypesAndValues)
{
    QProcess p;
    p.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("127.0.0.1"), QString::number(port)} + pathTypesAndValues);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Pixels within a few steps of `rgb`.
int pixelsNear(const QImage& image, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) <= 12 && std::abs(qGreen(p) - qGreen(rgb)) <= 12 &&
                std::abs(qBlue(p) - qBlue(rgb)) <= 12)
                ++n;
        }
    return n;
}

TEST(PerformanceWindowXvfb, TheWindowShowsFourOutputsWithTheirChartsDuringACapture)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    XvfbServer xvfb;
    const QString display = xvfb.start(QSize(1600, 1100)); // the window opens at (150, 150), 1340 x 910
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    const std::uint16_t rx = freeUdpPort();
    QTemporaryDir dir;
    const QString scenario = writeFile(dir.filePath(QStringLiteral("show.json")), kPerformanceWindowXvfbShow);
    const QString shot = artifactsDir() + QStringLiteral("/performance-window-xvfb.png");
    QFile::remove(shot);

    Program program;
    program.setOscPorts(rx, dump.port());
    program.setEnvironmentValue(QStringLiteral("DISPLAY"), display);
    program.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT"), shot);
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_SCENE"), QStringLiteral("performance"));
    // The picture is taken on the test's cue, once the outputs are set up
    // and have run for a while, not after a delay long enough for the
    // slowest machine.
    const QString cue = dir.filePath(QStringLiteral("take-picture"));
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_WHEN"), cue);
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_QUIT"), QStringLiteral("1"));
    ASSERT_TRUE(program.start({QStringLiteral("--scenario"), scenario}));

    // Four outputs, two of them following Ada and Bo, and the engine on.
    ASSERT_TRUE(dump.waitFor(QStringLiteral("\"pid-bo\""), 60s)) << program.output().toStdString();
    const auto fourOutputs = [&] { return dump.text().contains(QStringLiteral("/mivoosc/outputRouting iiTssisss 4 4 ")); };
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/setOutputCount"), QStringLiteral("i"), QStringLiteral("4")}));
    for (int tries = 0; tries < 30 && !fourOutputs(); ++tries) {
        ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/getOutputRouting")}));
        waitUntil(fourOutputs, 1s);
    }
    ASSERT_TRUE(fourOutputs()) << dump.text().toStdString();
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/userName/outputISO"), QStringLiteral("si"), QStringLiteral("Ada Guest"), QStringLiteral("1")}));
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/userName/outputISO"), QStringLiteral("si"), QStringLiteral("Bo Host"), QStringLiteral("2")}));
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/startISOEngine")}));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/engineState i 1"), 30s)) << dump.text().toStdString();
    // The charts draw what the capture sampled, once a second, from the
    // machine as it runs: a dozen samples of the running engine.
    QThread::sleep(12);
    ASSERT_FALSE(writeFile(cue, {}).isEmpty());

    ASSERT_TRUE(program.waitForOutput(QStringLiteral("screenshot saved: "), 120s)) << program.output().right(4000).toStdString();
    const QRegularExpression scene(QStringLiteral(R"(screenshot scene: (\d+) output rows, (\d+) charts, (\d+) system samples)"));
    const auto m = scene.match(program.output());
    ASSERT_TRUE(m.hasMatch()) << program.output().right(4000).toStdString();
    EXPECT_EQ(m.captured(1).toInt(), 4);
    EXPECT_EQ(m.captured(2).toInt(), 12) << "two unfolded rows of six charts";
    EXPECT_GE(m.captured(3).toInt(), 10);

    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_EQ(image.width(), 1340);
    EXPECT_EQ(image.height(), 910);
    // The charts' lines: incoming resolution (green), engine latency (pink), outgoing frame rate (mint).
    EXPECT_GT(pixelsNear(image, qRgb(0x30, 0xD1, 0x58)), 100);
    EXPECT_GT(pixelsNear(image, qRgb(0xFF, 0x37, 0x5F)), 100);
    EXPECT_GT(pixelsNear(image, qRgb(0x66, 0xD4, 0xCF)), 100);
    program.terminate();
}

} // namespace
