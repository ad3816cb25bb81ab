// The Participants tab of the real program on a private X server, with the
// simulated meeting: two outputs are set over OSC and Dan Fox is put on
// output 1 ("/mivo/userName/outputISO"), then the operator opens the tab
// with a click. On the screenshot every participant of the scenario is
// listed (each row's initials tile in its name's colour) and the check box
// of output 1 is on in Dan Fox's row, the only box on.

#include "WindowedShow.h"

#include "participants/ProfilePictureGenerator.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kParticipantsTabXvfbShow = R"({
    "meeting": {"number": "81234567890", "topic": "Roster"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0, "event": "join", "user": "dan", "name": "Dan Fox", "video": true},
        {"time": 0, "event": "join", "user": "kim", "name": "Kim Park", "video": false},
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

// Centres of the filled (checked) boxes: clusters of the accent colour
// about 13 pixels square (the tick inside is white).
std::vector<QPoint> checkedBoxes(const QImage& image, const QRect& area)
{
    const QColor accent(10, 132, 255);
    std::vector<QRect> found;
    for (int y = area.top(); y <= area.bottom() - 16; ++y)
        for (int x = area.left(); x <= area.right() - 16; ++x) {
            if (!near(image.pixel(x, y), accent, 12) ||
                std::any_of(found.begin(), found.end(), [&](const QRect& r) { return r.adjusted(-2, -2, 2, 2).contains(x, y); }))
                continue;
            // The accent pixels of the 18 × 18 block from here.
            int count = 0;
            QRect box;
            for (int dy = 0; dy < 18; ++dy)
                for (int dx = -4; dx < 14; ++dx)
                    if (near(image.pixel(x + dx, y + dy), accent, 12)) {
                        ++count;
                        box |= QRect(x + dx, y + dy, 1, 1);
                    }
            if (count >= 70 && box.width() >= 11 && box.width() <= 16 && box.height() >= 11 && box.height() <= 16)
                found.push_back(box);
        }
    std::vector<QPoint> out;
    for (const QRect& r : found)
        out.push_back(r.center());
    return out;
}

} // namespace

TEST(ParticipantsTabXvfb, TheTabListsTheMeetingAndShowsTheOutputAssignment)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    std::set<QRgb> colours;
    for (const QString name : {"Ann Lee", "Dan Fox", "Kim Park", "Sim Operator"})
        colours.insert(MOSCProfilePictureGenerator::deterministicColor(name).rgb());
    ASSERT_EQ(colours.size(), 4u) << "each row's tile is told apart by its colour";

    WindowedShow show;
    const QString failed = show.start(kParticipantsTabXvfbShow);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    // Count and assignment are sent again until the meeting is in and
    // output 1 shows Dan Fox (each command is idempotent).
    QString lastRows;
    const bool assigned = show.repeatUntil(
        [&] {
            show.send(QStringLiteral("/mivo/setOutputCount"), {2});
            QThread::msleep(200);
            show.send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Dan Fox"), 1});
            lastRows.clear();
            bool danOnOne = false;
            for (const auto& row : show.outputRouting(2)) {
                for (const auto& v : row)
                    lastRows += v.toString() + QLatin1Char(' ');
                lastRows += QLatin1Char('\n');
                danOnOne |= row[1].toInt() == 1 && row[5].toInt() > 1;
            }
            return danOnOne;
        },
        QStringLiteral("81234567890"), 120s);
    ASSERT_TRUE(assigned) << lastRows.toStdString() << show.program().output().toStdString();

    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    const QRect page = window.adjusted(10, 90, -10, -60);
    const QColor danColour = MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("Dan Fox"));
    std::vector<QPoint> boxes;
    // A click on the Participants tab until Dan's row and a ticked box show.
    const QImage shot = show.openTab(3, [&](const QImage& image) {
        boxes = findTile(image, page, danColour) ? checkedBoxes(image, page) : std::vector<QPoint>{};
        return !boxes.empty();
    });
    ASSERT_FALSE(shot.isNull());
    shot.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("participants-tab-xvfb.png")));

    // Every participant of the scenario is listed (their tiles take three
    // palette colours that no other row has: the signed-in operator's is
    // another).
    std::map<QString, QRect> tiles;
    for (const QString name : {"Ann Lee", "Dan Fox", "Kim Park"}) {
        const auto tile = findTile(shot, page, MOSCProfilePictureGenerator::deterministicColor(name));
        ASSERT_TRUE(tile) << name.toStdString() << " is not listed (screenshot in the artifacts)";
        tiles[name] = *tile;
    }
    // Output 1's box is on in Dan's row, the only box on in that column.
    ASSERT_EQ(boxes.size(), 1u) << "checked boxes on screen (screenshot in the artifacts)";
    const QRect dan = tiles.at(QStringLiteral("Dan Fox"));
    EXPECT_GE(boxes[0].y(), dan.top() - 2);
    EXPECT_LE(boxes[0].y(), dan.bottom() + 2);
    // Output 1's column: after the six fixed columns (800 points, more where
    // "Output Assignment" needs more room for its heading) from the table's
    // left edge, which lies 6 points before the picture.
    const int outputOneCentre = dan.left() - 6 + 800 + 10;
    EXPECT_GE(boxes[0].x(), outputOneCentre - 5);
    EXPECT_LE(boxes[0].x(), outputOneCentre + 30);
    show.program().terminate();
}
