// The command browser in the real program on an X server of the test's own:
// Settings, OSC, Commands; a search for "ping"; its switch turned off with a
// real click. The engine then drops /mivo/ping sent with oscsend (no pong
// at oscdump, the log says why), the settings document holds the disabled
// command, a restart shows the card switched off (0.52 opacity), and turned
// on again the program answers. The controls are found on the screen's
// pixels: the avatar beside the Settings button, the selected sidebar row,
// the browser's own colours and its blue switches.

#include "ProgramSupport.h"
#include "XDisplayDriver.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kCommandBrowserShow = R"({
  "meeting": {"number": "555000777", "topic": "Browser"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 2, "event": "join", "user": "ann", "name": "Ann Lima", "persistentId": "pid-ann"}
  ]
})";

// The browser's colours as they reach the screen.
const QColor kBlue = QColor::fromRgbF(0.05f, 0.48f, 0.95f);
const int kBackground = 27;  // grey 0.105
const int kRaised = 33;      // grey 0.13
const int kCard = 42;        // grey 0.165

bool near(QColor c, QColor want, int tolerance = 3)
{
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
           std::abs(c.blue() - want.blue()) <= tolerance;
}
bool grey(QColor c, int level, int tolerance = 2) { return near(c, QColor(level, level, level), tolerance); }
bool saturated(QColor c) { return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60; }

// The bounding box of the pixels in `area` for which `match` holds.
QRect boxOf(const QImage& image, QRect area, const std::function<bool(QColor)>& match)
{
    QRect box;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Solid blocks: rows holding a run of at least `run` matching pixels, grouped
// into blocks of consecutive rows, top to bottom.
std::vector<QRect> blocks(const QImage& image, QRect area, const std::function<bool(QColor)>& match, int run)
{
    std::vector<QRect> out;
    area = area.intersected(image.rect());
    int lastRow = -10;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int length = 0;
        QRect rowRun;
        for (int x = area.left(); x <= area.right(); ++x) {
            length = match(image.pixelColor(x, y)) ? length + 1 : 0;
            if (length >= run)
                rowRun = rowRun.united(QRect(x - length + 1, y, length, 1));
        }
        if (rowRun.isNull())
            continue;
        // Rows a few pixels apart belong to one block (a switch's knob splits its track's runs).
        if (y <= lastRow + 4 && !out.empty())
            out.back() = out.back().united(rowRun);
        else
            out.push_back(rowRun);
        lastRow = y;
    }
    return out;
}

class CommandBrowserE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        display = xvfb.start(QSize(1600, 1000));
        ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
        ASSERT_TRUE(dump.started());
        rx = freeUdpPort();
        scenario = writeFile(dir.filePath("show.json"), kCommandBrowserShow);
        x = std::make_unique<XDisplayDriver>(display);
        ASSERT_TRUE(x->isOpen());
    }

    std::unique_ptr<Program> start(const QString& home = {})
    {
        auto program = std::make_unique<Program>(home);
        program->setEnvironmentValue("DISPLAY", display);
        program->setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
        program->setEnvironmentValue("MIVO_LOG_STDERR", "1");
        program->setOscPorts(rx, dump.port());
        EXPECT_TRUE(program->start({"--scenario", scenario}));
        EXPECT_TRUE(program->waitForOutput("[SimMeeting] entered meeting", 90s)) << program->output().toStdString();
        return program;
    }

    // Settings (beside the avatar), the OSC page, its Commands tab; a search for "ping".
    // Returns the browser's area.
    QRect openBrowserAndSearchPing(const QString& shotPrefix)
    {
        QImage screen;
        QRect avatar;
        x->waitForScreen(
            [&](const QImage& s) {
                avatar = boxOf(s, QRect(900, 15, 700, 60), [](QColor c) { return c.red() < 110 && c.green() > 120 && c.blue() > 120; });
                return avatar.width() > 20;
            },
            30s);
        EXPECT_GT(avatar.width(), 20) << "no avatar beside the Settings button";
        x->click(QPoint(avatar.left() - 45, avatar.center().y()));
        std::optional<QRect> settings;
        x->waitForScreen([&](const QImage&) { return (settings = x->windowRect("Settings")).has_value(); }, 20s);
        if (!settings) {
            ADD_FAILURE() << "the settings window did not open";
            return {};
        }
        // The selected sidebar row (General) gives the rows' height; OSC is the seventh row.
        QRect selected;
        x->waitForScreen(
            [&](const QImage& s) {
                selected = boxOf(s, QRect(settings->left() + 200, settings->top(), 1, 300), saturated);
                return selected.height() > 10;
            },
            20s);
        x->click(QPoint(settings->left() + 100, selected.top() + 6 * selected.height() + selected.height() / 2));
        // The page's tab picker, centred over the page: its right half is "Commands".
        const QRect host(settings->left() + 232, settings->top(), settings->width() - 232, settings->height());
        QRect picker;
        x->waitForScreen(
            [&](const QImage& s) {
                picker = boxOf(s, QRect(host.center().x() - 200, host.top() + 2, 400, 40), [](QColor c) {
                    return c.red() > 60 && !saturated(c);
                });
                return picker.width() > 80;
            },
            20s);
        x->click(QPoint(picker.center().x() + picker.width() / 4, picker.center().y()));
        // The browser's raised header band, and the search field inside it.
        QRect field;
        x->waitForScreen(
            [&](const QImage& s) {
                screen = s;
                const int column = host.left() + 18 + 60;
                for (int y = picker.bottom() + 2; y < host.bottom(); ++y)
                    if (grey(s.pixelColor(host.left() + 6, y), kRaised) && grey(s.pixelColor(column, y + 20), kBackground, 3)) {
                        field = boxOf(s, QRect(column, y, 1, 60), [](QColor c) { return grey(c, kBackground, 3); });
                        return field.height() >= 20;
                    }
                return false;
            },
            20s);
        EXPECT_GE(field.height(), 20) << "no search field";
        screen.save(artifactsDir() + "/" + shotPrefix + "-commands.png");
        x->click(QPoint(host.left() + 18 + 150, field.center().y()));
        x->type("ping");
        QThread::msleep(500);
        x->grab().save(artifactsDir() + "/" + shotPrefix + "-typed.png");
        return host;
    }

    // The enable switches that are on, top to bottom (only whole ones).
    std::vector<QRect> onSwitches(const QImage& screen, const QRect& browser)
    {
        std::vector<QRect> out;
        for (const QRect& b : blocks(screen, QRect(browser.left() + 400, browser.top() + 90, browser.width() - 420,
                                                   browser.height() - 100),
                                     [](QColor c) { return near(c, kBlue, 6); }, 10))
            if (b.height() >= 12 && b.width() >= 16 && b.bottom() < browser.bottom() - 2)
                out.push_back(b);
        return out;
    }

    QTemporaryDir dir;
    XvfbServer xvfb;
    QString display;
    OscDumpProcess dump;
    std::uint16_t rx = 0;
    QString scenario;
    std::unique_ptr<XDisplayDriver> x;
};

} // namespace

TEST_F(CommandBrowserE2E, SwitchingPingOffDropsItAcrossARestartUntilItIsOnAgain)
{
    auto program = start();
    const QRect browser = openBrowserAndSearchPing("oscbrowser-e2e");
    // Every catalogue row is linked to a command the engine registered.
    EXPECT_TRUE(program->waitForOutput("linked to the OSC engine", 20s));
    const auto counts = QRegularExpression(QStringLiteral(R"(\[CommandBrowser\] (\d+) catalogue commands, (\d+) linked)"))
                            .match(program->output());
    ASSERT_TRUE(counts.hasMatch()) << program->output().mid(program->output().indexOf("[CommandBrowser]"), 400).toStdString();
    EXPECT_GE(counts.captured(1).toInt(), 200);
    EXPECT_EQ(counts.captured(2), counts.captured(1));
    // Three cards match: addPin (its description), ping and pong; ping's is the second switch.
    std::vector<QRect> switches;
    QImage screen;
    ASSERT_TRUE(x->waitForScreen(
        [&](const QImage& s) {
            screen = s;
            switches = onSwitches(s, browser);
            return switches.size() >= 2 && switches[0].top() > browser.top() + 100;
        },
        20s))
        << "switches found: " << switches.size();
    const QRect ping = switches[1];
    x->click(ping.center());
    x->moveTo(QPoint(browser.left() + 100, browser.bottom() - 10)); // off the card: no hover colour
    // The card dims to 0.52: its background over the list's reads 27 + 0.52 × (42 − 27).
    const int dimmed = int(std::lround(kBackground + 0.52 * (kCard - kBackground)));
    const QPoint cardSample(ping.left() - 40, ping.center().y());
    ASSERT_TRUE(x->waitForScreen(
        [&](const QImage& s) {
            screen = s;
            const auto on = onSwitches(s, browser);
            const bool pingOn = std::any_of(on.begin(), on.end(), [&](const QRect& r) { return r.intersects(ping); });
            return !pingOn && grey(s.pixelColor(cardSample), dimmed, 2);
        },
        20s))
        << "card colour " << screen.pixelColor(cardSample).name().toStdString();
    screen.save(artifactsDir() + "/oscbrowser-e2e-ping-off.png");

    // The engine drops the command: the log says so, and no pong reaches oscdump.
    ASSERT_TRUE(oscsend(rx, {"/mivo/ping", "i", "7"}));
    ASSERT_TRUE(program->waitForOutput("message: ping is disabled", 20s)) << program->output().right(3000).toStdString();
    EXPECT_FALSE(dump.waitFor("/mivoosc/pong", 1500ms)) << dump.text().toStdString();
    // The switch saved the settings document at once.
    const QString document = program->home() + "/data/MivoISO/MivoISO/cachedData.json";
    EXPECT_TRUE(storeOf(document, "oscStore").value("disabledCommands").toArray().contains("Incoming Command|ping"))
        << compact(storeOf(document, "oscStore")).toStdString();
    ASSERT_EQ(program->terminate(), 0);

    // After a restart the card shows off: its switch is grey, the card at 0.52.
    auto again = start(program->home());
    const QRect browser2 = openBrowserAndSearchPing("oscbrowser-e2e-restart");
    QRect off;
    ASSERT_TRUE(x->waitForScreen(
        [&](const QImage& s) {
            screen = s;
            switches = onSwitches(s, browser2);
            if (switches.empty() || switches[0].top() < browser2.top() + 100)
                return false;
            // The grey switch below addPin's blue one: its dimmed track.
            std::vector<QRect> tracks = blocks(
                s, QRect(switches[0].left() - 4, switches[0].bottom() + 20, 40, browser2.bottom() - switches[0].bottom() - 24),
                [](QColor c) { return c.red() > 44 && c.red() < 62 && !saturated(c); }, 8);
            std::erase_if(tracks, [](const QRect& r) { return r.height() < 8; }); // a card's edge is one line
            if (tracks.empty())
                return false;
            off = tracks.front();
            return grey(s.pixelColor(off.left() - 40, off.center().y()), dimmed, 2);
        },
        30s))
        << "switches " << switches.size();
    screen.save(artifactsDir() + "/oscbrowser-e2e-after-restart.png");
    EXPECT_FALSE(again->output().contains("message: ping is disabled"));
    ASSERT_TRUE(oscsend(rx, {"/mivo/ping", "i", "8"}));
    ASSERT_TRUE(again->waitForOutput("message: ping is disabled", 20s));

    // On again: the program answers.
    x->click(QPoint(off.center().x(), off.center().y()));
    x->moveTo(QPoint(browser2.left() + 100, browser2.bottom() - 10));
    ASSERT_TRUE(x->waitForScreen(
        [&](const QImage& s) {
            const auto on = onSwitches(s, browser2);
            return std::any_of(on.begin(), on.end(), [&](const QRect& r) { return r.intersects(off.adjusted(-4, -4, 4, 4)); });
        },
        20s));
    ASSERT_TRUE(oscsend(rx, {"/mivo/ping", "i", "9"}));
    EXPECT_TRUE(dump.waitFor("/mivoosc/pong i", 20s)) << dump.text().toStdString();
    x->grab().save(artifactsDir() + "/oscbrowser-e2e-ping-on.png");
    EXPECT_EQ(again->terminate(), 0);
}
