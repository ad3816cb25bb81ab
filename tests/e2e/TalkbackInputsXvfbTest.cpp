// Talkback set up and used from the window alone, in the real program on a
// private X server with a private sound server and the simulated meeting:
// the operator is host, Ann, Bob and Cy are on outputs 1 to 3, talkback is
// on. On the Audio tab's inputs the operator adds the two-channel input
// "TalkMic" through the device sheet, ticks outputs 2 and 3 in channel 1's
// row and latches output 2 in the latch row; speech played into channel 1
// lights channel 1's meter (moving between two grabs 300 ms apart, channel
// 2's dark). On the Video tab the operator holds Cy's talk button for two
// seconds while the speech goes on. Muted in the meeting, the operator
// speaks again: the muted-microphone banner shows over the inputs, and goes
// five seconds after the speech stops. The simulated meeting's tapes show
// what each participant heard: Bob the speech, Cy about the two held
// seconds, Ann nothing. The controls are found in the program's widget tree
// (MIVO_WIDGET_TREE) and driven with XTest; the screenshots are kept in the
// build's artifacts.

#include "AudioInputsPane.h"
#include "TalkbackShow.h"

#include "support/MeterBars.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace mivo::test;
using namespace mivo::test::talkbackshow;
using namespace mivo::test::voice;
using namespace std::chrono_literals;

namespace {

const QString kInputsNumber = QStringLiteral("81234567857");
const QString kMutedText = QStringLiteral("You must be unmuted to use Talkback");

class TalkbackInputsXvfb : public TalkbackShowTest {};

} // namespace

TEST_F(TalkbackInputsXvfb, TheOperatorRoutesLatchesAndHoldsFromTheWindowAndIsToldOfTheMutedMicrophone)
{
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    // The Video tab's Grid, and the Audio tab on its inputs.
    const QString failed =
        show.start(scenario(kInputsNumber), QSize(1600, 900),
                   {{QStringLiteral("config/MivoISO/MivoISO.ini"), "[General]\nvideoOutputsTabArrangementView=1\naudioTabSelectedView=0\n"},
                    {QStringLiteral("data/MivoISO/MivoISO/cachedData.json"), threeOutputsDocument()}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const auto log = [&] {
        program.waitForOutput(QStringLiteral("\u0001"), 1ms); // reads what it wrote so far
        return program.output().right(6000).toStdString();
    };
    ASSERT_TRUE(assignParticipants(show, kInputsNumber)) << log();
    show.send(QStringLiteral("/mivo/me/unMute"));
    show.send(QStringLiteral("/mivo/enableTalkback"));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("(sdkID: talkback-3)"), 30s)) << log();
    // Output 3's channel, by the name the program gave it.
    const auto third = QRegularExpression(QStringLiteral("channel created successfully .* '([^']+)' \\(sdkID: talkback-3\\)"))
                           .match(program.output());
    ASSERT_TRUE(third.hasMatch()) << log();
    const QString thirdOpened = QStringLiteral("Talkback: channel activated '%1'").arg(third.captured(1));
    const QString thirdClosed = QStringLiteral("Talkback: channel deactivated '%1'").arg(third.captured(1));

    const QRect window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    Tree tree(treePath);
    const auto click = [&](const Shown& s) { return show.screen().click(s.rect().center()); };

    // 1. The Audio tab's inputs, the device sheet by its Add button, the input ticked and added.
    const QString add = QStringLiteral("Add Input Devices");
    show.openTab(2, [&](const QImage&) { return tree.read() && tree.withText(add, kControlWindow); });
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return t.withText(add, kControlWindow).has_value(); }, 10s)) << "no Add button";
    const auto ticked = [&](const Tree& t) {
        const auto name = t.withText(QStringLiteral("TalkMic"), kInputDeviceSheet);
        const auto row = name ? around(t, QStringLiteral("::AudioDeviceCheckbox"), name->rect()) : std::nullopt;
        const auto boxes = row ? t.all(QStringLiteral("QCheckBox"), row->rect()) : std::vector<Shown>{};
        return boxes.empty() ? std::nullopt : std::optional<Shown>(boxes.front());
    };
    ASSERT_TRUE(waitUntil([&] {
        if (!tree.waitFor([&](const Tree& t) { return t.withText(add, kControlWindow) || ticked(t); }, 5s))
            return false;
        if (!ticked(tree))
            click(*tree.withText(add, kControlWindow));
        return tree.waitFor([&](const Tree& t) { return ticked(t).has_value(); }, 5s);
    }, 60s)) << "the sheet never listed TalkMic\n" << log();
    ASSERT_TRUE(waitUntil([&] {
        if (!tree.read() || !ticked(tree))
            return false;
        if (ticked(tree)->checked())
            return true;
        click(*ticked(tree));
        return tree.waitFor([&](const Tree& t) { return ticked(t) && ticked(t)->checked(); }, 3s);
    }, 30s));
    const auto confirm = tree.withText(QStringLiteral("Add"), kInputDeviceSheet);
    ASSERT_TRUE(confirm);
    click(*confirm);
    ASSERT_TRUE(tree.waitFor([](const Tree& t) { return channelRow(t, 1) && channelRow(t, 2); }, 30s))
        << "the input's channels never showed\n" << log();

    // 2. Channel 1 routed to outputs 2 and 3, output 2 latched.
    for (std::size_t output : {2, 3}) {
        const auto box = [&](const Tree& t) { const auto row = channelRow(t, 1); return row ? routeBox(t, *row, output) : std::nullopt; };
        ASSERT_TRUE(waitUntil([&] {
            if (!tree.waitFor([&](const Tree& t) { return box(t) && box(t)->enabled(); }, 5s))
                return false;
            if (box(tree)->checked())
                return true;
            click(*box(tree));
            return tree.waitFor([&](const Tree& t) { return box(t) && box(t)->checked(); }, 3s);
        }, 60s)) << "output " << output << "'s box in channel 1's row\n" << log();
    }
    const auto latchStatus = [&] {
        const auto flags = talkbackshow::latchStatus(show);
        return flags.size() >= 2 && flags[1] == 1;
    };
    ASSERT_TRUE(waitUntil([&] {
        if (!tree.read())
            return false;
        const auto latches = leftToRight(tree.all(QStringLiteral("::TalkbackButton")));
        if (latches.size() != 3)
            return false;
        if (latchStatus()) // a click that latched late is not undone
            return true;
        click(latches[1]);
        return waitUntil(latchStatus, 3s);
    }, 60s)) << "output 2 never latched\n" << log();

    // 3. Speech on channel 1: its meter lit and moving, channel 2's dark.
    const Samples firstSpeech = speech(4.0);
    QProcess player;
    ASSERT_TRUE(playIntoChannelOne(pulse, concat({silence(0.3), firstSpeech, silence(0.3)}), QStringLiteral("first.raw"), player));
    ASSERT_TRUE(tree.read());
    ASSERT_TRUE(channelRow(tree, 1) && channelRow(tree, 2));
    std::optional<Shown> m1, m2;
    for (const Shown& m : tree.all(QStringLiteral("::AudioTableMeterCell"))) {
        if (channelRow(tree, 1)->rect().contains(m.rect()))
            m1 = m;
        if (channelRow(tree, 2)->rect().contains(m.rect()))
            m2 = m;
    }
    ASSERT_TRUE(m1 && m2) << "no meters in the channels' rows";
    const QRect gauge1 = m1->rect(), gauge2 = m2->rect();
    QImage first, second;
    const auto moved = [&] {
        int changed = 0;
        for (int y = gauge1.top(); y <= gauge1.bottom(); ++y)
            for (int x = gauge1.left(); x <= gauge1.right(); ++x)
                changed += first.pixel(x, y) != second.pixel(x, y);
        return changed > 0 && litGaugePixels(first, gauge1) > 0 && litGaugePixels(second, gauge1) > 0;
    };
    // Speech falls silent between words and a tick can come late under load:
    // pairs are taken until one shows the meter lit in both and moved.
    const bool lit = waitUntil([&] {
        first = show.screen().grab();
        QThread::msleep(300);
        second = show.screen().grab();
        return moved();
    }, 20s);
    saveScreenArtifact(first, window, QStringLiteral("talkback-inputs-xvfb-meters-1.png"));
    saveScreenArtifact(second, window, QStringLiteral("talkback-inputs-xvfb-meters-2.png"));
    EXPECT_TRUE(lit) << "channel 1's meter not lit and moving (screenshots talkback-inputs-xvfb-meters-*.png)";
    EXPECT_EQ(litGaugePixels(first, gauge2) + litGaugePixels(second, gauge2), 0) << "channel 2's meter lit";
    ASSERT_TRUE(player.waitForFinished(30000));

    // 4. Cy's talk button held for two seconds while the operator speaks.
    const auto strips = [](const Tree& t) {
        const auto buttons = leftToRight(t.all(QStringLiteral("::TalkbackButton")));
        return buttons.size() == 3 && buttons[2].enabled() ? std::optional<Shown>(buttons[2]) : std::nullopt;
    };
    show.openTab(1, [&](const QImage&) { return tree.read() && strips(tree); });
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return strips(t).has_value(); }, 60s)) << "no talk buttons on the Video tab";
    ASSERT_TRUE(playIntoChannelOne(pulse, speech(20.0, 3), QStringLiteral("second.raw"), player));
    QThread::msleep(500); // the operator is speaking when the button goes down
    // The cards settle as they are laid out: the button is pressed where two
    // readings of the widget tree in a row place it.
    QRect talk;
    const bool talking = waitUntil([&] {
        const QRect before = talk;
        talk = tree.read() && strips(tree) ? strips(tree)->rect() : QRect();
        if (talk.isEmpty() || talk != before) {
            QThread::msleep(600);
            return false;
        }
        return show.pressUntilLogged(talk.center(), thirdOpened, 10s);
    }, 60s);
    QElapsedTimer held;
    held.start();
    // While held (or why not): Cy's button in the accent colour.
    saveScreenArtifact(show.screen().grab(), window, QStringLiteral("talkback-inputs-xvfb-hold.png"));
    ASSERT_TRUE(talking) << "Cy's talk button at " << talk.center().x() << "," << talk.center().y()
                         << " (screenshot talkback-inputs-xvfb-hold.png)\n" << log();
    QThread::msleep(2000 - std::min<qint64>(held.elapsed(), 2000)); // the operator's hold, not a delay of the program
    ASSERT_TRUE(show.screen().releaseButton());
    const double heldSeconds = double(held.elapsed()) / 1000.0;
    EXPECT_TRUE(waitUntil([&] {
        program.waitForOutput(QStringLiteral("\u0001"), 1ms);
        return program.output().lastIndexOf(thirdClosed) > program.output().lastIndexOf(thirdOpened);
    }, 20s)) << "output 3's channel stayed open after the release\n" << log();

    player.kill();
    player.waitForFinished(5000);

    // 5. Muted, the operator speaks: the banner over the inputs, until five seconds after the speech.
    show.peer().clear();
    show.send(QStringLiteral("/mivo/me/mute"));
    show.peer().waitFor(QStringLiteral("/mivoosc/me/mute"), 10s);
    show.openTab(2, [&](const QImage&) { return tree.read() && channelRow(tree, 1); });
    const Samples last = speech(2.5, 5);
    const auto syl = syllables(last);
    ASSERT_TRUE(playIntoChannelOne(pulse, last, QStringLiteral("third.raw"), player));
    const auto banner = [](const Tree& t) { return t.withText(kMutedText, kControlWindow).has_value(); };
    const bool shown = tree.waitFor(banner, 20s);
    saveScreenArtifact(show.screen().grab(), window, QStringLiteral("talkback-inputs-xvfb-muted.png"));
    ASSERT_TRUE(shown) << "no muted-microphone banner\n" << log();
    ASSERT_TRUE(player.waitForFinished(30000));
    QElapsedTimer sinceSpeech;
    sinceSpeech.start();
    // The speech stopped at its last syllable, a little before the player did.
    const double lead = double(last.size() - syl.back().second) / kRate;
    ASSERT_TRUE(tree.waitFor([&](const Tree& t) { return !banner(t); }, 30s)) << "the banner stayed\n" << log();
    const double gone = double(sinceSpeech.elapsed()) / 1000.0 + lead;
    EXPECT_GE(gone, 4.0) << "the banner went " << gone << " s after the speech";
    EXPECT_LE(gone, 15.0) << "the banner went " << gone << " s after the speech";
    ASSERT_EQ(program.terminate(), 0);

    // What each participant heard.
    const Samples bob = readTape(tapes.path(), QStringLiteral("Bob"));
    const Samples cy = readTape(tapes.path(), QStringLiteral("Cy"));
    EXPECT_TRUE(readTape(tapes.path(), QStringLiteral("Ann")).empty()) << "Ann heard talkback";
    const auto voiced = syllables(firstSpeech);
    EXPECT_GE(bob.size(), voiced.back().second - voiced.front().first) << "Bob heard less than the first speech";
    EXPECT_GT(rmsOf(bob, 0, bob.size()), 300.0) << "Bob's tape holds no speech";
    const double cySeconds = double(cy.size()) / kRate;
    std::printf("[ measured ] banner gone %.2f s after the speech; Cy heard %.2f s of a %.2f s hold\n", gone, cySeconds,
                heldSeconds);
    EXPECT_GE(cySeconds, 1.5) << "Cy heard less than the held two seconds";
    // The hold as the test saw it (from the channel's opening in the log to
    // the release), the gate's one-second tail, and time for the log and
    // the release to get through on a loaded machine.
    EXPECT_LE(cySeconds, heldSeconds + 1.0 + 1.5) << "Cy heard past the release and the gate's tail (held " << heldSeconds << " s)";
    EXPECT_GT(rmsOf(cy, 0, cy.size()), 300.0) << "Cy's tape holds no speech";
}
