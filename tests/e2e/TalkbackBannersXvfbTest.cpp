// Talkback's warning banners as the operator sees them, in the real program
// on a private X server at 1350 x 700 with a private sound server and the
// simulated meeting. "vin2" is chosen, its channel 1 routed to output 2's
// talkback, channel 2 to nothing; the Audio tab is on its inputs. Read from
// the program's widget tree (MIVO_WIDGET_TREE), with a few controls clicked
// through XTest:
// - latching output 3 (no input) shows the no-routing banner at once, between
//   the tab's header and the channel rows, covering neither; closed, it comes
//   back when the output is latched anew; routing channel 2 to output 3 hides
//   it after its five-second tail;
// - speaking into channel 1 while muted shows the muted-microphone banner;
//   unmuting hides it at once; closed, it stays away while the operator stays
//   muted, and comes back when the microphone is unmuted and muted again;
// - switching talkback off takes the no-routing banner at once and the
//   muted-microphone banner after its tail (the voice ends with the session).
// Screenshots are kept in the build's artifacts.

#include "TalkbackShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace mivo::test;
using namespace mivo::test::talkbackshow;
using namespace mivo::test::voice;
using namespace std::chrono_literals;

namespace {

const QString kBannersNumber = QStringLiteral("81234567858");
const QString kNoRoutingBanner = QStringLiteral("No audio input is routed to an active talkback output");
const QString kMutedBanner = QStringLiteral("You must be unmuted to use Talkback");

// The strip showing `message`, when one does.
std::optional<Shown> bannerStrip(const Tree& t, const QString& message)
{
    const auto text = t.withText(message);
    return text ? around(t, QStringLiteral("::TalkbackWarningBanner"), text->rect()) : std::nullopt;
}

class TalkbackBannersXvfb : public TalkbackShowTest {};

} // namespace

TEST_F(TalkbackBannersXvfb, BannersFollowLatchRoutingMicrophoneAndSessionAndCoverNoControl)
{
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    const QString failed =
        show.start(scenario(kBannersNumber), QSize(1350, 700),
                   {{QStringLiteral("config/MivoISO/MivoISO.ini"), "[General]\naudioTabSelectedView=0\n"},
                    {QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), vin2Document(source)}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const auto log = [&] {
        program.waitForOutput(QStringLiteral("\u0001"), 1ms); // reads what it wrote so far
        return program.output().right(6000).toStdString();
    };
    ASSERT_TRUE(assignParticipants(show, kBannersNumber)) << log();
    show.send(QStringLiteral("/mivo/me/unMute"));
    show.send(QStringLiteral("/mivo/enableTalkback"));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("(sdkID: talkback-3)"), 30s)) << log();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("AdvancedTB: activated as consumer for 1 device(s)"), 30s)) << log();

    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    Tree tree(treePath);
    const auto click = [&](const Shown& s) { return show.screen().click(s.rect().center()); };
    const auto showing = [](const QString& message) { return [message](const Tree& t) { return bannerStrip(t, message).has_value(); }; };
    const auto gone = [](const QString& message) { return [message](const Tree& t) { return !bannerStrip(t, message); }; };
    // How long after `since` the tree first showed `pred` (-1: not within `timeout`).
    const auto secondsUntil = [&](const QElapsedTimer& since, const std::function<bool(const Tree&)>& pred, std::chrono::seconds timeout) {
        return tree.waitFor(pred, timeout) ? double(since.elapsed()) / 1000.0 : -1.0;
    };
    // The tree is written twice a second: "at once" is within its period and some load.
    constexpr double kAtOnce = 1.5;
    const auto latch = [&](int output, bool on) {
        return waitUntil(
            [&] {
                show.send(on ? QStringLiteral("/mivo/latchTalkbackChannel") : QStringLiteral("/mivo/unLatchTalkbackChannel"), {output});
                const auto flags = latchStatus(show);
                return int(flags.size()) >= output && (flags[std::size_t(output - 1)] == 1) == on;
            },
            30s);
    };

    show.openTab(2, [&](const QImage&) { return tree.read() && channelRow(tree, 2); });
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return channelRow(t, 1) && channelRow(t, 2); }, 30s))
        << "the input's channels never showed\n" << log();
    ASSERT_TRUE(tree.read());
    EXPECT_FALSE(bannerStrip(tree, kNoRoutingBanner) || bannerStrip(tree, kMutedBanner)) << "a banner before any cause";

    // 1. Output 3 latched without an input: the no-routing banner at once.
    ASSERT_TRUE(latch(3, true)) << log();
    QElapsedTimer latched;
    latched.start();
    const double shownAfter = secondsUntil(latched, showing(kNoRoutingBanner), 10s);
    const QImage latchedShot = show.screen().grab();
    saveScreenArtifact(latchedShot, window, QStringLiteral("talkback-banners-no-routing.png"));
    ASSERT_GE(shownAfter, 0) << "no no-routing banner after latching output 3\n" << log();
    EXPECT_LE(shownAfter, kAtOnce) << "the no-routing banner came " << shownAfter << " s after the latch";

    // Where it sits: under the header's controls, over the channel rows, covering none of them.
    const QRect banner = bannerStrip(tree, kNoRoutingBanner)->rect();
    std::vector<std::pair<QString, QRect>> controls;
    for (const QString& text : {QStringLiteral("Update Input Devices"), QStringLiteral("Collapse All"), QStringLiteral("Expand All")})
        if (const auto c = tree.withText(text))
            controls.emplace_back(text, c->rect());
    for (const Shown& s : tree.all(QStringLiteral("SegmentedPickerButton")))
        if (s.window() == kControlWindow && s.rect().bottom() < banner.bottom())
            controls.emplace_back(QStringLiteral("selector ") + s.text(), s.rect());
    for (int n : {1, 2})
        controls.emplace_back(QStringLiteral("Channel %1's row").arg(n), channelRow(tree, n)->rect());
    EXPECT_GE(controls.size(), 7u) << "the header's controls were not all found";
    for (const auto& [name, rect] : controls)
        EXPECT_FALSE(rect.intersects(banner)) << name.toStdString() << " lies under the no-routing banner (talkback-banners-no-routing.png)";

    // Closed, it stays away; latched anew, it is back.
    const auto close = [&](const QString& message) {
        return waitUntil(
            [&] {
                const auto s = tree.read() ? bannerStrip(tree, message) : std::nullopt;
                if (!s)
                    return true;
                const auto buttons = tree.all(QStringLiteral("QToolButton"), s->rect());
                for (const Shown& b : buttons)
                    if (b.o.value(QStringLiteral("name")).toString() == QLatin1String("bannerClose"))
                        click(b);
                return tree.waitFor(gone(message), 2s);
            },
            10s);
    };
    ASSERT_TRUE(close(kNoRoutingBanner)) << "the no-routing banner did not close";
    ASSERT_TRUE(latch(3, false));
    ASSERT_TRUE(tree.read());
    EXPECT_FALSE(bannerStrip(tree, kNoRoutingBanner)) << "the closed banner came back without a new cause";
    ASSERT_TRUE(latch(3, true));
    latched.restart();
    const double backAfter = secondsUntil(latched, showing(kNoRoutingBanner), 10s);
    EXPECT_GE(backAfter, 0) << "the closed no-routing banner did not come back when output 3 was latched again\n" << log();
    EXPECT_LE(backAfter, kAtOnce);

    // 2. Channel 2 routed to output 3: the banner goes after its tail.
    const auto box = [&](const Tree& t) {
        const auto row = channelRow(t, 2);
        return row ? routeBox(t, *row, 3) : std::nullopt;
    };
    QElapsedTimer routed;
    ASSERT_TRUE(waitUntil([&] {
        if (!tree.waitFor([&](const Tree& t) { return box(t) && box(t)->enabled(); }, 5s))
            return false;
        if (box(tree)->checked())
            return true;
        click(*box(tree));
        routed.start();
        return tree.waitFor([&](const Tree& t) { return box(t) && box(t)->checked(); }, 3s);
    }, 30s)) << "output 3's box in channel 2's row\n" << log();
    ASSERT_TRUE(routed.isValid()) << "output 3's box was ticked before the test ticked it";
    const double routedGone = secondsUntil(routed, gone(kNoRoutingBanner), 20s);
    EXPECT_GE(routedGone, 3.5) << "the no-routing banner went before its tail";
    EXPECT_GE(routedGone, 0) << "the no-routing banner stayed after output 3 had an input\n" << log();
    EXPECT_LE(routedGone, 10.0);

    // 3. Muted, the operator speaks into channel 1: the muted-microphone banner.
    const auto setMic = [&](bool on) {
        show.peer().clear();
        show.send(on ? QStringLiteral("/mivo/me/unMute") : QStringLiteral("/mivo/me/mute"));
        return show.peer().waitFor(on ? QStringLiteral("/mivoosc/me/unMute") : QStringLiteral("/mivoosc/me/mute"), 10s);
    };
    ASSERT_TRUE(setMic(false)) << log();
    QProcess player;
    ASSERT_TRUE(playIntoChannelOne(pulse, speech(40.0, 11), QStringLiteral("banners.raw"), player));
    ASSERT_TRUE(tree.waitFor(showing(kMutedBanner), 20s)) << "no muted-microphone banner\n" << log();
    saveScreenArtifact(show.screen().grab(), window, QStringLiteral("talkback-banners-muted.png"));

    // Unmuted: gone at once, the speech going on.
    ASSERT_TRUE(setMic(true)) << log();
    QElapsedTimer unmuted;
    unmuted.start();
    const double unmutedGone = secondsUntil(unmuted, gone(kMutedBanner), 10s);
    EXPECT_GE(unmutedGone, 0) << "the muted-microphone banner stayed after unmuting\n" << log();
    EXPECT_LE(unmutedGone, kAtOnce) << "the muted-microphone banner went " << unmutedGone << " s after unmuting";

    // Muted again it is back; closed, it stays away while the operator stays muted.
    ASSERT_TRUE(setMic(false));
    ASSERT_TRUE(tree.waitFor(showing(kMutedBanner), 10s)) << "no muted-microphone banner on muting again\n" << log();
    ASSERT_TRUE(close(kMutedBanner)) << "the muted-microphone banner did not close";
    QElapsedTimer closed;
    closed.start();
    bool stayedAway = true;
    while (closed.elapsed() < 2500) {
        stayedAway = stayedAway && (!tree.read() || !bannerStrip(tree, kMutedBanner));
        QThread::msleep(200);
    }
    EXPECT_TRUE(stayedAway) << "the closed banner came back while the operator stayed muted";
    // The microphone on and off again: the banner comes back.
    ASSERT_TRUE(setMic(true));
    ASSERT_TRUE(setMic(false));
    EXPECT_TRUE(tree.waitFor(showing(kMutedBanner), 10s)) << "the closed banner did not come back on muting anew\n" << log();

    // 4. Output 1 (no input) latched too, then talkback off: the no-routing
    //    banner at once, the muted-microphone one with its tail.
    ASSERT_TRUE(latch(1, true)) << log();
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return bannerStrip(t, kNoRoutingBanner) && bannerStrip(t, kMutedBanner); }, 10s))
        << "not both banners\n" << log();
    saveScreenArtifact(show.screen().grab(), window, QStringLiteral("talkback-banners-both.png"));
    show.send(QStringLiteral("/mivo/disableTalkback"));
    QElapsedTimer off;
    off.start();
    const double offNoRouting = secondsUntil(off, gone(kNoRoutingBanner), 10s);
    const double offAll = secondsUntil(off, [&](const Tree& t) { return !bannerStrip(t, kNoRoutingBanner) && !bannerStrip(t, kMutedBanner); }, 20s);
    saveScreenArtifact(show.screen().grab(), window, QStringLiteral("talkback-banners-off.png"));
    EXPECT_GE(offNoRouting, 0) << "the no-routing banner stayed after talkback was switched off\n" << log();
    EXPECT_LE(offNoRouting, kAtOnce);
    EXPECT_GE(offAll, 0) << "a banner stayed after talkback was switched off\n" << log();
    EXPECT_LE(offAll, 5.0 + 3.0) << "past the muted-microphone banner's tail";
    std::printf("[ measured ] no-routing shown %.2f s after the latch, gone %.2f s after the routing; muted-microphone gone %.2f s "
                "after unmuting; after talkback off: no-routing %.2f s, all %.2f s\n",
                shownAfter, routedGone, unmutedGone, offNoRouting, offAll);
    player.kill();
    player.waitForFinished(5000);
    ASSERT_EQ(program.terminate(), 0);
}
