// The Video tab of the real program on a private X server: a new user
// (nothing stored but the Previews arrangement) in the simulated meeting
// sets four outputs over OSC, two following the active speaker and two
// showing chosen participants, starts the capture engine, and opens the
// Video tab with a click. Every tile of the multiview shows a live picture
// (neither black nor one flat colour) that has changed a second later, and
// no alert has come up. The screenshot is kept in the build's artifacts.

#include "WindowedShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QThread>

#include <algorithm>

#include <cmath>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kOutputsTabXvfbShow = R"({
    "meeting": {"number": "81234567890", "topic": "Tiles"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0, "event": "join", "user": "bob", "name": "Bob Ray", "video": true},
        {"time": 0, "event": "join", "user": "cat", "name": "Cat Day", "video": true},
        {"time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control"},
        {"time": 1, "event": "speech", "user": "ann", "duration": 600}
    ]
})";

// What the pixels of `r` say: the share of near-black pixels and the spread of luma.
struct TileLook {
    double blackShare = 1;
    double lumaSpread = 0;
};

TileLook look(const QImage& image, const QRect& r)
{
    int black = 0, n = 0;
    double sum = 0, sum2 = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            const double luma = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            black += luma < 20;
            sum += luma;
            sum2 += luma * luma;
            ++n;
        }
    if (n == 0)
        return {};
    const double mean = sum / n;
    return {double(black) / n, std::sqrt(std::max(0.0, sum2 / n - mean * mean))};
}

double meanDifference(const QImage& a, const QImage& b, const QRect& r)
{
    double diff = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            diff += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++n;
        }
    return n ? diff / n : 0;
}

bool isBackground(QRgb p)
{
    // The window's colour and the page behind the tiles.
    return std::abs(qRed(p) - 34) <= 3 && std::abs(qGreen(p) - 34) <= 3 && std::abs(qBlue(p) - 34) <= 3;
}

// Runs of other than background along one line: the tiles it crosses.
std::vector<std::pair<int, int>> runs(const QImage& image, int fixed, int from, int to, bool horizontal, int minLength)
{
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int i = from; i <= to; ++i) {
        const bool bg = isBackground(horizontal ? image.pixel(i, fixed) : image.pixel(fixed, i));
        if (!bg && start < 0)
            start = i;
        if ((bg || i == to) && start >= 0) {
            const int end = bg ? i - 1 : i;
            if (end - start + 1 >= minLength)
                out.emplace_back(start, end);
            start = -1;
        }
    }
    return out;
}

// The multiview's tiles inside the window's page: the areas of other than
// background colour at least 150 × 80 pixels large.
std::vector<QRect> findTiles(const QImage& screen, const QRect& window)
{
    std::vector<QRect> tiles;
    // The tab page lies below the toolbar and the header, above the bottom bar.
    const int top = window.top() + 100, bottom = window.bottom() - 150;
    for (int y = top; y <= bottom; y += 6) {
        for (const auto& [x0, x1] : runs(screen, y, window.left() + 14, window.right() - 14, true, 150)) {
            const auto down = runs(screen, (x0 + x1) / 2, y, window.bottom() - 130, false, 80);
            if (down.empty() || down.front().first > y)
                continue;
            const QRect r(QPoint(x0, down.front().first), QPoint(x1, down.front().second));
            if (std::none_of(tiles.begin(), tiles.end(), [&](const QRect& t) { return t.intersects(r); }))
                tiles.push_back(r);
        }
    }
    return tiles;
}

} // namespace

TEST(OutputsTabXvfb, TheMultiviewShowsEveryOutputLiveAndANewUserSeesNoAlert)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    WindowedShow show;
    // The operator's one stored preference: the Previews arrangement.
    const QString failed = show.start(kOutputsTabXvfbShow, QSize(1600, 900),
                                      {{QStringLiteral("config/MivoISO/MivoISO.ini"),
                                        "[General]\nvideoOutputsTabArrangementView=0\n"}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    XScreen& screen = show.screen();
    Program& program = show.program();
    auto send = [&](const QString& path, const QVariantList& args = {}) { return show.send(path, args); };

    QString lastRows;
    // Participants are found once the meeting is in (later on a loaded
    // machine): count, modes and assignments are sent again until both
    // participant outputs show one; each command is idempotent.
    const bool assigned = show.repeatUntil(
        [&] {
            send(QStringLiteral("/mivo/setOutputCount"), {4});
            QThread::msleep(200);
            send(QStringLiteral("/mivo/setOutputMode"), {1, QStringLiteral("Active Speaker")});
            send(QStringLiteral("/mivo/setOutputMode"), {2, QStringLiteral("Active Speaker")});
            send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Bob Ray"), 3});
            send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Cat Day"), 4});
            int assigned = 0;
            lastRows.clear();
            for (const auto& row : show.outputRouting(4)) {
                assigned += (row[1].toInt() == 3 || row[1].toInt() == 4) && row[5].toInt() > 1;
                for (const auto& v : row)
                    lastRows += v.toString() + QLatin1Char(' ');
                lastRows += QLatin1Char('\n');
            }
            return assigned == 2;
        },
        QStringLiteral("81234567890"), 120s);
    if (!assigned)
        screen.grab().save(QDir(artifactsDir()).filePath(QStringLiteral("outputs-tab-xvfb-unassigned.png")));
    ASSERT_TRUE(assigned) << lastRows.toStdString() << program.output().toStdString();
    send(QStringLiteral("/mivo/startISOEngine"));
    // The start comes right after the assignments, as from show control:
    // the capture check answered before the host role must not hold it back.
    ASSERT_TRUE(waitUntil(
        [&] {
            int live = 0;
            lastRows.clear();
            for (const auto& row : show.outputRouting(4)) {
                live += row[8].toString().contains(QStringLiteral(" fps in")) &&
                        !row[8].toString().contains(QStringLiteral(" 0.0 fps"));
                lastRows += row[8].toString() + QLatin1Char('\n');
            }
            return live == 4;
        },
        45s))
        << lastRows.toStdString()
        << (program.waitForOutput(QStringLiteral("\u0001"), 2s), program.output().toStdString());

    // The window, then a click on the Video tab.
    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    std::vector<QRect> tiles;
    // Looked at once every tile shows its first picture: a tile put on
    // screen a moment ago under load may still be waiting for it.
    const QImage first = show.openTab(1, [&](const QImage& shot) {
        tiles = findTiles(shot, window);
        return tiles.size() == 4 && std::all_of(tiles.begin(), tiles.end(), [&](const QRect& t) {
                   return look(shot, t.adjusted(4, 4, -4, -4)).blackShare < 0.9;
               });
    });
    ASSERT_FALSE(first.isNull());
    first.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("outputs-tab-xvfb.png")));
    ASSERT_EQ(tiles.size(), 4u) << "the Video tab's multiview with four tiles (screenshot in the artifacts)";

    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TileLook l = look(first, tiles[i].adjusted(4, 4, -4, -4));
        EXPECT_LT(l.blackShare, 0.9) << "tile " << i << " is black";
        EXPECT_GT(l.lumaSpread, 4.0) << "tile " << i << " is one flat colour";
    }
    QThread::msleep(1000);
    const QImage later = screen.grab();
    later.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("outputs-tab-xvfb-later.png")));
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_GT(meanDifference(first, later, tiles[i].adjusted(4, 4, -4, -4)), 0.5) << "tile " << i << " did not change";

    // A new user: no warning about the SDI driver, nor any other alert.
    const auto titles = screen.mappedWindowTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("MivoISO Beta")), 1);
    EXPECT_EQ(titles.size(), 1u) << "another window is open";
    program.terminate();
}
