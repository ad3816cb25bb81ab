// Talkback seen on the output cards of the real program on a private X
// server: in a meeting as host with three outputs (Ann on the first, Bob on
// the second, nobody on the third), an OSC client switches talkback on and
// latches channel 2: the second card's talk button turns the accent colour.
// Latching channel 3, whose output shows nobody, leaves a pending latch:
// the third card's talk button turns orange, and the client hears why.
// Holding the second card's talk button with the pointer talks to Bob for
// as long as it is held, and no longer. The screenshots are kept in the
// build's artifacts.

#include "WindowedShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QThread>

#include <cmath>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kTalkbackXvfbShow = R"({
    "meeting": {"number": "81234567892", "topic": "Talkback"},
    "localUser": {"name": "MivoISO Control", "role": "host"},
    "events": [
        {"time": 0, "event": "join", "user": "ann", "name": "Ann Lee", "video": true},
        {"time": 0, "event": "join", "user": "bob", "name": "Bob Ray", "video": true},
        {"time": 0.5, "event": "operator", "action": "start", "displayName": "MivoISO Control"}
    ]
})";

bool isAccent(QRgb p) { return std::abs(qRed(p) - 10) <= 24 && std::abs(qGreen(p) - 132) <= 24 && std::abs(qBlue(p) - 255) <= 24; }

// The pending face: orange at 60 % over the card, or the warning badge's full orange.
bool isOrange(QRgb p)
{
    return qRed(p) >= 150 && qGreen(p) >= 80 && qGreen(p) <= 165 && qBlue(p) <= 70 && qRed(p) - qGreen(p) >= 50;
}

// The box of the pixels of `area` that took the colour between two pictures.
QRect turned(const QImage& before, const QImage& after, const QRect& area, bool (*colour)(QRgb))
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (colour(after.pixel(x, y)) && !colour(before.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The show on screen with Ann on output 1, Bob on output 2, nobody on 3,
// talkback on and its three channels made; empty, or why not.
QString startWithTalkback(WindowedShow& show)
{
    show.program().setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    const QString failed = show.start(kTalkbackXvfbShow, QSize(1600, 900),
                                      {{QStringLiteral("config/MivoISO/MivoISO.ini"),
                                        "[General]\nvideoOutputsTabArrangementView=1\n"}});
    if (!failed.isEmpty())
        return failed;
    Program& program = show.program();
    auto send = [&](const QString& path, const QVariantList& args = {}) { return show.send(path, args); };
    const bool assigned = show.repeatUntil(
        [&] {
            send(QStringLiteral("/mivo/setOutputCount"), {3});
            QThread::msleep(200);
            send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Ann Lee"), 1});
            send(QStringLiteral("/mivo/userName/outputISO"), {QStringLiteral("Bob Ray"), 2});
            int shown = 0;
            for (const auto& row : show.outputRouting(3))
                shown += (row[1].toInt() == 1 || row[1].toInt() == 2) && row[5].toInt() > 1;
            return shown == 2;
        },
        QStringLiteral("81234567892"), 120s);
    if (!assigned)
        return QStringLiteral("the outputs were not assigned: ") + program.output();
    send(QStringLiteral("/mivo/enableTalkback"));
    // The third channel's id comes last.
    if (!program.waitForOutput(QStringLiteral("Talkback: channel created successfully — 'MivoISO 3' (sdkID: talkback-3)"), 30s))
        return QStringLiteral("the channels were not made: ") + program.output();
    return {};
}

// The talk buttons' idle face in the Grid.
bool isTalkFace(QRgb p) { return p == qRgb(64, 64, 68); }

// The show with talkback on, its control window on screen.
class TalkbackXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        const QString failed = startWithTalkback(show_);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        window_ = show_.controlWindow();
        ASSERT_FALSE(window_.isEmpty());
    }
    WindowedShow show_;
    QRect window_;
};

} // namespace

TEST_F(TalkbackXvfb, ALatchedChannelsButtonTakesTheAccentColourAndAPendingOneOrange)
{
    WindowedShow& show = show_;
    Program& program = show.program();
    auto send = [&](const QString& path, const QVariantList& args = {}) { return show.send(path, args); };
    const QRect window = window_;
    // The Grid: the talk buttons are drawn once the cards are.
    const QImage before = show.openTab(1, [&](const QImage& shot) {
        QRect talk;
        for (int x = window.left(); x < window.right(); x += 4)
            for (int y = window.top() + 100; y < window.bottom() - 100; y += 4)
                if (isTalkFace(shot.pixel(x, y)))
                    talk |= QRect(x, y, 1, 1);
        return !talk.isEmpty();
    });
    ASSERT_FALSE(before.isNull());
    const QRect page = window.adjusted(10, 90, -10, -60);
    const int column = page.width() / 4; // four cards a row

    send(QStringLiteral("/mivo/latchTalkbackChannel"), {2});
    QRect accent;
    QImage latched;
    ASSERT_TRUE(waitUntil([&] {
        QThread::msleep(300);
        latched = show.screen().grab();
        accent = turned(before, latched, page, isAccent);
        return accent.width() >= 20 && accent.height() >= 18;
    }, 10s)) << program.output().toStdString();
    latched.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("talkback-xvfb-latched.png")));

    show.peer().clear();
    send(QStringLiteral("/mivo/latchTalkbackChannel"), {3});
    QRect orange;
    QImage pending;
    ASSERT_TRUE(waitUntil([&] {
        QThread::msleep(300);
        pending = show.screen().grab();
        orange = turned(latched, pending, page, isOrange);
        return orange.width() >= 20 && orange.height() >= 18;
    }, 10s)) << program.output().toStdString();
    pending.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("talkback-xvfb-pending.png")));

    // One button each, in the second and the third card.
    EXPECT_LE(accent.height(), 30) << "one button high";
    EXPECT_GE(accent.center().x(), page.left() + column);
    EXPECT_LT(accent.center().x(), page.left() + 2 * column);
    EXPECT_LE(orange.height(), 34) << "one button high (with its badge)";
    EXPECT_GE(orange.center().x(), page.left() + 2 * column);
    EXPECT_LT(orange.center().x(), page.left() + 3 * column);
    EXPECT_TRUE(show.peer().waitFor(QStringLiteral("/mivoosc/oscErrors"), 5s)) << "the client hears why the latch waits";
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("Please assign a participant to the stream to use Talkback"), 5s));
    program.terminate();
}

TEST_F(TalkbackXvfb, HoldingATalkButtonTalksForAsLongAsItIsHeld)
{
    WindowedShow& show = show_;
    Program& program = show.program();
    const QRect page = window_.adjusted(10, 90, -10, -60);
    const int column = page.width() / 4; // four cards a row
    // Bob's card is the second: its talk button, once the card is drawn. The
    // face's grey also turns up in a few edge pixels of text and frames while
    // the button still has its waiting face: only a solid face counts (the
    // button is about 55 x 23, some 300 samples at every second pixel).
    auto talkIn = [&](const QImage& picture) {
        QRect talk;
        int samples = 0;
        for (int x = page.left() + column; x < page.left() + 2 * column; x += 2)
            for (int y = page.top(); y < page.bottom(); y += 2)
                if (isTalkFace(picture.pixel(x, y))) {
                    talk |= QRect(x, y, 1, 1);
                    ++samples;
                }
        return samples >= 150 ? talk : QRect();
    };
    // The button takes its usable face once the strip knows the channel (it may take a while under load).
    QImage shot;
    const bool found = waitUntil([&] {
        shot = show.openTab(1, [&](const QImage& picture) { return talkIn(picture).width() >= 20; });
        return talkIn(shot).width() >= 20;
    }, 90s);
    shot.copy(window_).save(QDir(artifactsDir()).filePath(QStringLiteral("talkback-xvfb-hold.png")));
    ASSERT_TRUE(found) << program.output().toStdString();
    const QRect talk = talkIn(shot);

    const QString opened = QStringLiteral("Talkback: channel activated 'MivoISO 2'");
    const QString closed = QStringLiteral("Talkback: channel deactivated 'MivoISO 2'");
    // What the program has written so far (read afresh).
    auto written = [&] {
        program.waitForOutput(opened, 1ms);
        return program.output();
    };
    // The strip takes presses once it knows the channel is usable.
    ASSERT_TRUE(show.pressUntilLogged(talk.center(), opened, 30s))
        << "talk button at " << talk.center().x() << "," << talk.center().y() << "\n"
        << program.output().toStdString();
    // Held for two seconds (the operator's hold, not a delay of the program): still open.
    QThread::msleep(2000);
    {
        const QString out = written();
        EXPECT_LT(out.lastIndexOf(closed), out.lastIndexOf(opened)) << "the channel closed under a held button";
    }
    ASSERT_TRUE(show.screen().releaseButton());
    EXPECT_TRUE(waitUntil([&] {
        const QString out = written();
        return out.lastIndexOf(closed) > out.lastIndexOf(opened);
    }, 20s)) << program.output().toStdString();
    program.terminate();
}
