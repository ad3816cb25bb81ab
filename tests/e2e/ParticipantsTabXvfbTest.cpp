// The Participants tab of the real program on a private X server, with the
// simulated meeting: two outputs are set over OSC and Bob Ray is put on
// output 1 ("/mivo/userName/outputISO"), then the operator opens the tab
// with a click. On the screenshot every participant of the scenario is
// listed (each row's initials tile in its name's colour) and the check box
// of output 1 is on in Bob Ray's row and nowhere else in that column.

#include "ProgramSupport.h"

#include "participants/ProfilePictureGenerator.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <optional>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kShow = R"({
    "meeting": {"number": "81234567890", "topic": "Roster"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0, "event": "join", "user": "bob", "name": "Bob Ray", "video": true},
        {"time": 0, "event": "join", "user": "cat", "name": "Cat Day", "video": false},
        {"time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control"}
    ]
})";

bool near(QRgb p, const QColor& c, int tolerance = 5)
{
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// The vertical span of the first solid run (at least 14 pixels) of colour
// `c` in the window's picture column at `x`.
std::optional<std::pair<int, int>> run(const QImage& image, int x, int top, int bottom, const QColor& c)
{
    for (int y = top; y <= bottom; ++y) {
        if (!near(image.pixel(x, y), c))
            continue;
        int end = y;
        while (end + 1 <= bottom && near(image.pixel(x, end + 1), c))
            ++end;
        if (end - y + 1 >= 14)
            return std::make_pair(y, end);
        y = end;
    }
    return std::nullopt;
}

// Where a participant's initials tile is: scans columns left to right for its colour.
std::optional<QRect> findTile(const QImage& image, const QRect& area, const QColor& c)
{
    for (int x = area.left(); x < area.left() + 300 && x <= area.right(); ++x)
        if (const auto span = run(image, x, area.top(), area.bottom(), c))
            return QRect(QPoint(x, span->first), QPoint(x + 24, span->second));
    return std::nullopt;
}

// Centres of the filled (checked) boxes: 10 × 10 squares of the accent colour.
std::vector<QPoint> checkedBoxes(const QImage& image, const QRect& area)
{
    const QColor accent(10, 132, 255);
    std::vector<QPoint> out;
    for (int y = area.top(); y <= area.bottom() - 10; y += 2)
        for (int x = area.left(); x <= area.right() - 10; x += 2) {
            bool solid = true;
            for (int dy = 0; dy < 10 && solid; dy += 3)
                for (int dx = 0; dx < 10 && solid; dx += 9)
                    solid = near(image.pixel(x + dx, y + dy), accent, 12);
            if (!solid)
                continue;
            const QPoint centre(x + 5, y + 5);
            if (std::none_of(out.begin(), out.end(), [&](const QPoint& p) { return (p - centre).manhattanLength() < 16; }))
                out.push_back(centre);
        }
    return out;
}

} // namespace

TEST(ParticipantsTabXvfb, TheTabListsTheMeetingAndShowsTheOutputAssignment)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    XvfbServer xvfb;
    const QString display = xvfb.start(QSize(1600, 900));
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    XScreen screen(display);
    ASSERT_TRUE(screen.connected());

    Program program;
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    program.setOscPorts(rx, peer.port());
    program.setEnvironmentValue(QStringLiteral("DISPLAY"), display);
    program.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString scenario = writeFile(program.home() + QStringLiteral("/show.json"), kShow);
    ASSERT_TRUE(program.start({QStringLiteral("--scenario"), scenario}));
    auto send = [&](const QString& path, const QVariantList& args = {}) { return peer.send(rx, path, args); };
    ASSERT_TRUE(waitUntil([&] { return send(QStringLiteral("/mivo/ping"), {1}) && peer.waitFor(QStringLiteral("/mivoosc/pong"), 1s); },
                          45s))
        << program.output().toStdString();

    // Count and assignment are sent again until the meeting is in and
    // output 1 shows Bob Ray (each command is idempotent).
    QString lastRows;
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool startedOverOsc = false;
    const bool assigned = waitUntil(
        [&] {
            if (!startedOverOsc && sinceStart.elapsed() > 30000) {
                startedOverOsc = true;
                send(QStringLiteral("/mivo/startMeeting"), {QStringLiteral("81234567890")});
            }
            send(QStringLiteral("/mivo/setOutputCount"), {2});
            QThread::msleep(200);
            send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Bob Ray"), 1});
            peer.clear();
            send(QStringLiteral("/mivo/getOutputRouting"));
            waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/outputRouting")) >= 2; }, 2s);
            lastRows.clear();
            bool bobOnOne = false;
            for (const auto& m : peer.received())
                if (m.path == QLatin1String("/mivoosc/outputRouting") && m.args.size() >= 9) {
                    for (const auto& v : m.args)
                        lastRows += v.toString() + QLatin1Char(' ');
                    lastRows += QLatin1Char('\n');
                    bobOnOne |= m.args[1].toInt() == 1 && m.args[5].toInt() > 1;
                }
            return bobOnOne;
        },
        120s);
    ASSERT_TRUE(assigned) << lastRows.toStdString() << program.output().toStdString();

    QRect window;
    ASSERT_TRUE(waitUntil([&] { return !(window = screen.windowRect(QStringLiteral("MivoISO Beta"))).isEmpty(); }, 30s));
    const QColor bobColour = MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("Bob Ray"));
    const QRect page = window.adjusted(10, 90, -10, -60);
    QImage shot;
    std::vector<QPoint> boxes;
    // A click on the Participants tab (the fourth of the strip, centred in the toolbar).
    for (int attempt = 0; attempt < 12 && boxes.empty(); ++attempt) {
        const int stripLeft = window.center().x() - (4 * 90 + 3 * 4 + 16) / 2;
        screen.click(QPoint(stripLeft + 3 * 94 + 8 + 45, window.top() + 44 + (attempt % 3) * 8));
        QThread::msleep(1200);
        shot = screen.grab();
        if (findTile(shot, page, bobColour))
            boxes = checkedBoxes(shot, page);
    }
    ASSERT_FALSE(shot.isNull());
    shot.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("participants-tab-xvfb.png")));

    // Every participant of the scenario, and the operator, is listed.
    std::map<QString, QRect> tiles;
    for (const QString name : {"Ann Lee", "Bob Ray", "Cat Day", "MivoISO Control"}) {
        const auto tile = findTile(shot, page, MOSCProfilePictureGenerator::deterministicColor(name));
        ASSERT_TRUE(tile) << name.toStdString() << " is not listed (screenshot in the artifacts)";
        tiles[name] = *tile;
    }
    // Output 1's box is on in Bob's row, the only box on in that column.
    ASSERT_EQ(boxes.size(), 1u) << "checked boxes on screen (screenshot in the artifacts)";
    const QRect bob = tiles.at(QStringLiteral("Bob Ray"));
    EXPECT_GE(boxes[0].y(), bob.top() - 2);
    EXPECT_LE(boxes[0].y(), bob.bottom() + 2);
    // Output 1's column: after the six fixed columns (800 points) from the
    // table's left edge, which lies 7 points before the tile.
    const int outputOneCentre = bob.left() - 7 + 800 + 10;
    EXPECT_NEAR(boxes[0].x(), outputOneCentre, 5);
    program.terminate();
}
