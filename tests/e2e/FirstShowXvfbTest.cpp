// A first show as a new user gives it: the real program from an empty home
// on a private X server at 1350 x 700, a private sound server whose input
// "TalkMic" carries espeak-ng speech, and the simulated meeting with four
// guests, which the operator joins from the window. Every step goes through
// real key and pointer events into the window (XTest), the controls found
// in the program's widget tree (MIVO_WIDGET_TREE):
//  1. the join sheet by keyboard alone: Tab to "Join Meeting", Space, the
//     meeting ID, Tab, the passcode, Return;
//  2. in the settings, two SRT channels made listeners on free ports, the
//     audio management mode "MivoISO Managed" and talkback on; the wheel
//     over a ducking slot scrolls the page and moves no level;
//  3. four outputs on the Video tab's list, each with a guest and its own
//     destination (NDI, NDI HX3 and the two SRT channels), and the capture on;
//  4. on the Audio tab's inputs, TalkMic added, its channel 1 ticked under
//     the meeting microphone and under output 2, output 2's talkback latched.
// The effects are read from the program's own outputs: the routing report
// over OSC, pictures decoded from both SRT listeners, the log of the NDI
// senders and of the meeting asking for the microphone, and the tapes of
// what each guest heard by talkback. A screenshot after each step is kept
// in the build's artifacts ("first-show-*.png").

#include "AudioInputsPane.h"
#include "TalkbackShow.h"
#include "XDisplayDriver.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <array>

using namespace mivo::test;
using namespace mivo::test::talkbackshow;
using namespace mivo::test::voice;
using namespace std::chrono_literals;

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kGuests[4] = {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy"), QStringLiteral("Dee")};

QByteArray firstShowScenario()
{
    QJsonArray events;
    for (const QString& guest : kGuests)
        events.append(QJsonObject{{"time", 0}, {"event", "join"}, {"user", guest.toLower()}, {"name", guest}, {"video", true}});
    const QJsonObject show{{"meeting", QJsonObject{{"number", "81234567890"}, {"passcode", "first"}, {"topic", "First show"}}},
                           {"localUser", QJsonObject{{"name", "MivoISO Operator"}, {"role", "host"}}},
                           {"events", events}};
    return QJsonDocument(show).toJson(QJsonDocument::Compact);
}

// Whether an SRT caller gets pictures from the listener on each port, both
// asked at once: each caller spends seconds probing the stream first.
std::array<bool, 2> srtFeedsDecode(const std::uint16_t (&ports)[2])
{
    std::array<QProcess, 2> ffmpeg;
    for (std::size_t k = 0; k < 2; ++k)
        ffmpeg[k].start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                   QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(ports[k]),
                                                   QStringLiteral("-frames:v"), QStringLiteral("10"), QStringLiteral("-f"),
                                                   QStringLiteral("null"), QStringLiteral("-")});
    std::array<bool, 2> decoded{};
    for (std::size_t k = 0; k < 2; ++k)
        decoded[k] = ffmpeg[k].waitForStarted(5000) && ffmpeg[k].waitForFinished(30000) &&
                     ffmpeg[k].exitStatus() == QProcess::NormalExit && ffmpeg[k].exitCode() == 0;
    return decoded;
}

class FirstShowXvfb : public TalkbackShowTest {
protected:
    // The log so far, for failure messages (less the routing reports the test asks for).
    std::string log()
    {
        program.waitForOutput(QStringLiteral("\u0001"), 1ms);
        QStringList lines = program.output().split(QLatin1Char('\n'));
        lines.removeIf([](const QString& l) { return l.contains(QStringLiteral("outputRouting")); });
        return lines.join(QLatin1Char('\n')).right(6000).toStdString();
    }
    void shot(const char* step)
    {
        saveScreenArtifact(show.screen().grab(), window, QStringLiteral("first-show-%1.png").arg(QLatin1String(step)));
    }
    void click(const Shown& s) { x->click(s.rect().center()); }
    // Chooses `wanted` in the picker `find` gives by keyboard: a click opens
    // its menu, the choice is typed (the menu finds the entry as typed) and
    // taken with Return. No other entry is chosen on the way: a guest or an
    // SRT channel that another output has would move over. A picker that is
    // rebuilt as the meeting settles is found afresh each time.
    bool choose(const std::function<std::optional<Shown>(const Tree&)>& find, const QString& wanted)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!tree->waitFor([&](const Tree& t) { return find(t) && find(t)->enabled(); }, 10s))
                return false;
            if (find(*tree)->text() == wanted)
                return true;
            click(*find(*tree));
            QThread::msleep(400);
            x->type(wanted);
            x->key("Return");
            if (tree->waitFor([&](const Tree& t) { return find(t) && find(t)->text() == wanted; }, 3s))
                return true;
            // A menu left open is closed (Escape elsewhere would close the settings window).
            if (tree->read() && !tree->all(QStringLiteral("QComboBoxPrivateContainer")).empty())
                x->key("Escape");
        }
        return false;
    }
    // Clicks the check box `find` gives until it shows ticked, giving each
    // click `settle` to show (a switch that starts the capture turns on once
    // the engine runs: a second click meanwhile would stop it).
    bool tick(const std::function<std::optional<Shown>(const Tree&)>& find, std::chrono::seconds settle = 3s)
    {
        return waitUntil(
            [&] {
                if (!tree->waitFor([&](const Tree& t) { return find(t) && find(t)->enabled(); }, 5s))
                    return false;
                if (find(*tree)->checked())
                    return true;
                click(*find(*tree));
                return tree->waitFor([&](const Tree& t) { return find(t) && find(t)->checked(); }, settle);
            },
            30s + settle);
    }
    // Types `text` over what the line edit `find` gives holds, then Return
    // (the tree does not show what a field holds: the effect is checked later).
    bool enter(const std::function<std::optional<Shown>(const Tree&)>& find, const QString& text)
    {
        if (!tree->waitFor([&](const Tree& t) { return find(t).has_value(); }, 10s))
            return false;
        // Typed only once the field has the keyboard: a row rebuilt by the
        // last choice may take a moment to settle.
        const bool focused = waitUntil(
            [&] {
                click(*find(*tree));
                return tree->waitFor([&](const Tree& t) { return find(t) && find(t)->focused(); }, 2s);
            },
            10s);
        if (!focused)
            return false;
        x->key("a", true);
        x->type(text);
        x->key("Return");
        return true;
    }

    void TearDown() override
    {
        if (!HasFailure() || !x)
            return;
        shot("failed");
        program.waitForOutput(QStringLiteral("\u0001"), 1ms);
        QFile out(QDir(artifactsDir()).filePath(QStringLiteral("first-show-failed.log")));
        if (out.open(QIODevice::WriteOnly))
            out.write(program.output().toUtf8());
    }

    std::unique_ptr<XDisplayDriver> x;
    std::unique_ptr<Tree> tree;
    QRect window;
};

} // namespace

TEST_F(FirstShowXvfb, ANewUserJoinsByKeyboardSendsFourOutputsToFourDestinationsAndTalksBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "espeak-ng, sox and ffmpeg are needed (scripts/deps.sh installs them)";
    QTemporaryDir sounds;
    const Samples talk = madeSound(sounds.path(), QStringLiteral("speech"),
                                   QStringLiteral("espeak-ng -w speech.wav \"Camera two, stay on the guest. Ben, you are next after this.\""
                                                  " && sox speech.wav -r 48000 -c 1 -b 16 -e signed -t raw speech.raw"));
    ASSERT_FALSE(talk.empty());

    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
    program.setEnvironmentValue(QStringLiteral("MIVO_KEYCHAIN"), QStringLiteral("memory"));
    // Nothing stored: the home is empty but for the scenario.
    const QString failed = show.start(firstShowScenario(), QSize(1350, 700));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    x = std::make_unique<XDisplayDriver>(show.display());
    ASSERT_TRUE(x->isOpen());
    tree = std::make_unique<Tree>(treePath);
    window = show.controlWindow();
    ASSERT_FALSE(window.isEmpty());
    Tree& t = *tree;
    const auto named = [](const QString& name, const QString& under = {}, const QString& cls = {}) {
        return [=](const Tree& tr) { return tr.find(name, under, cls); };
    };

    // 1. Join by keyboard alone.
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return tr.withText(QStringLiteral("Join Meeting"), kControlWindow).has_value(); }, 60s)) << log();
    shot("0-new-user");
    // A click on the status line (a text, no control) brings the keyboard to the window, as it would
    // to the one in front; the window manager that would do that at its first showing is missing here.
    ASSERT_TRUE(t.find(QStringLiteral("meetingStatusText")));
    click(*t.find(QStringLiteral("meetingStatusText")));
    const auto joinButton = [](const Tree& tr) {
        const auto f = tr.focused();
        return f && f->o.value(QStringLiteral("name")).toString() == QStringLiteral("Join Meeting") &&
               f->o.value(QStringLiteral("path")).toString().contains(QStringLiteral("MeetingButtonGroup"));
    };
    bool onJoin = false;
    for (int tab = 0; tab < 12 && !onJoin; ++tab) {
        x->key("Tab");
        onJoin = t.waitFor(joinButton, 1s);
    }
    ASSERT_TRUE(onJoin) << "Tab never reached Join Meeting";
    x->key("space");
    const QString pane = QStringLiteral("Meeting Info pane");
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) {
        const auto f = tr.focused();
        return f && f->o.value(QStringLiteral("name")).toString() == QStringLiteral("Meeting ID") &&
               f->o.value(QStringLiteral("path")).toString().contains(pane);
    }, 10s)) << "the sheet did not open with the meeting ID field focused";
    x->type(QStringLiteral("812 3456 7890"));
    x->key("Tab");
    x->type(QStringLiteral("first"));
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) {
        const auto join = tr.find(QStringLiteral("Join"), QStringLiteral("JoinSheetFooter"));
        return join && join->enabled();
    }, 10s));
    shot("1-join-sheet");
    x->key("Return");
    ASSERT_TRUE(t.waitFor([](const Tree& tr) {
        const auto status = tr.find(QStringLiteral("meetingStatusText"));
        return !tr.find(QStringLiteral("JoinMeetingSheet")) && status && status->text() == QStringLiteral("Connected to: 812 3456 7890");
    }, 40s)) << "not in the meeting after Return\n" << log();
    shot("2-in-meeting");

    // 2. The settings: two SRT listeners, the audio management mode, talkback.
    const std::uint16_t srtPorts[2] = {freeUdpPort(), freeUdpPort()};
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) { return tr.find(QStringLiteral("SettingsButton")).has_value(); }, 5s));
    click(*t.find(QStringLiteral("SettingsButton")));
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return tr.withText(QStringLiteral("NDI and SRT"), kSettings).has_value(); }, 10s));
    click(*t.withText(QStringLiteral("NDI and SRT"), kSettings));
    const auto channelFields = [](const Tree& tr, const QString& name) {
        std::vector<Shown> out;
        for (const Shown& s : tr.all(QStringLiteral("QLineEdit")))
            if (s.o.value(QStringLiteral("name")).toString() == name)
                out.push_back(s);
        return out;
    };
    for (std::size_t made = 0; made < 2; ++made) {
        const auto addChannel = [&](const Tree& tr) {
            const auto b = tr.find(QStringLiteral("addChannelButton"));
            return b && window.contains(b->rect()) ? b : std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] {
            x->scroll(window.center(), 10);
            return t.waitFor([&](const Tree& tr) { return addChannel(tr).has_value(); }, 1s);
        }, 20s)) << "no Add Channel on screen";
        // The page may still be settling from the wheel: clicked again until the row is there.
        ASSERT_TRUE(waitUntil([&] {
            if (t.read() && channelFields(t, QStringLiteral("portField")).size() == made + 1)
                return true;
            if (addChannel(t))
                click(*addChannel(t));
            return t.waitFor([&](const Tree& tr) { return channelFields(tr, QStringLiteral("portField")).size() == made + 1; }, 2s);
        }, 20s)) << "Add Channel made no channel " << made + 1;
    }
    x->scroll(window.center(), 10);
    QThread::msleep(1000); // the widget tree is written twice a second: the rows' new places
    for (std::size_t c = 0; c < 2; ++c) {
        const auto modePicker = [c](const Tree& tr) {
            std::vector<Shown> pickers;
            for (const Shown& s : tr.all(QStringLiteral("QComboBox")))
                if (s.o.value(QStringLiteral("name")).toString() == QStringLiteral("modePicker"))
                    pickers.push_back(s);
            return c < pickers.size() ? std::optional<Shown>(pickers[c]) : std::nullopt;
        };
        ASSERT_TRUE(choose(modePicker, QStringLiteral("Listener"))) << "channel " << c + 1 << " never became a listener\n" << log();
        const auto port = [&, c](const Tree& tr) {
            const auto fields = channelFields(tr, QStringLiteral("portField"));
            return c < fields.size() ? std::optional<Shown>(fields[c]) : std::nullopt;
        };
        ASSERT_TRUE(enter(port, QString::number(srtPorts[c]))) << "channel " << c + 1 << "'s port\n" << log();
    }
    shot("3-two-srt-listeners");
    click(*t.withText(QStringLiteral("Audio Inputs and Talkback"), kSettings));
    ASSERT_TRUE(choose(named(QStringLiteral("audioManagementMode")), QStringLiteral("MivoISO Managed"))) << log();
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return tr.find(QStringLiteral("enableTalkback")).has_value(); }, 5s));
    ASSERT_TRUE(tick(named(QStringLiteral("enableTalkback")))) << "talkback never came on\n" << log();
    shot("4-talkback-settings");
    // The wheel over a ducking slot's track scrolls the page; no level moves (as OSC reads them back).
    const auto duckingTracks = [](const Tree& tr) {
        std::vector<Shown> tracks;
        for (const Shown& s : tr.all(QStringLiteral("QSlider")))
            if (s.o.value(QStringLiteral("path")).toString().contains(QStringLiteral("TalkbackDuckingVolumeSliders")))
                tracks.push_back(s);
        return tracks;
    };
    std::optional<Shown> track;
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) {
        for (const Shown& s : duckingTracks(tr))
            if (!s.o.value(QStringLiteral("cut")).toBool())
                return (track = s).has_value();
        return false;
    }, 5s)) << "no ducking slot on screen";
    const int firstTop = duckingTracks(t).front().rect().top();
    x->scroll(track->rect().center(), 3);
    EXPECT_TRUE(t.waitFor([&](const Tree& tr) { return duckingTracks(tr).front().rect().top() < firstTop; }, 5s))
        << "the page did not scroll under the wheel";
    show.peer().clear();
    show.send(QStringLiteral("/mivo/getTalkbackChannelDucking"));
    ASSERT_TRUE(show.peer().waitFor(QStringLiteral("/mivoosc/talkbackChannelDucking"), 5s));
    for (const auto& m : show.peer().received())
        if (m.path == QLatin1String("/mivoosc/talkbackChannelDucking")) {
            std::vector<int> levels;
            for (const QVariant& v : m.args)
                levels.push_back(v.toInt());
            EXPECT_EQ(levels, std::vector<int>(16, 40)) << "a ducking level moved under the wheel";
        }
    x->key("Escape");
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return !tr.find(QStringLiteral("SettingsWindow")); }, 10s)) << "Escape left the settings open";

    // 3. Four outputs on the Video tab's list, a guest and a destination each, and the capture on.
    show.openTab(1, [&](const QImage&) { return t.read() && t.find(QStringLiteral("numberOfOutputs")); });
    ASSERT_TRUE(choose(named(QStringLiteral("numberOfOutputs")), QStringLiteral("4")));
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return tr.withText(QStringLiteral("List"), kControlWindow).has_value(); }, 5s));
    click(*t.withText(QStringLiteral("List"), kControlWindow));
    const auto rowPicker = [](const QString& cell, std::size_t row) {
        return [=](const Tree& tr) -> std::optional<Shown> {
            std::vector<Shown> pickers;
            for (const Shown& s : tr.all(QStringLiteral("::TablePicker")))
                if (s.o.value(QStringLiteral("path")).toString().endsWith(cell))
                    pickers.push_back(s);
            if (cell == QStringLiteral("OutputSelectionPicker"))
                pickers = tr.all(QStringLiteral("::OutputSelectionPicker"));
            return row < pickers.size() ? std::optional<Shown>(pickers[row]) : std::nullopt;
        };
    };
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) { return rowPicker(QStringLiteral("OutputDevicePicker"), 3)(tr).has_value(); }, 10s))
        << "the list has no four rows";
    // "SRT Device 2" first: a search that missed its last letters would take
    // "SRT Device", which is then no other output's yet.
    const QString destinations[4] = {QStringLiteral("NDI"), QStringLiteral("SRT Device 2"), QStringLiteral("NDI HX3"),
                                     QStringLiteral("SRT Device")};
    for (std::size_t row = 0; row < 4; ++row) {
        ASSERT_TRUE(choose(rowPicker(QStringLiteral("OutputSelectionPicker"), row), kGuests[row]))
            << "output " << row + 1 << " never showed " << kGuests[row].toStdString() << "\n" << log();
        ASSERT_TRUE(choose(rowPicker(QStringLiteral("OutputDevicePicker"), row), destinations[row]))
            << "output " << row + 1 << " never went to " << destinations[row].toStdString() << "\n" << log();
    }
    ASSERT_TRUE(tick(named(QStringLiteral("captureSwitch")), 20s)) << "the capture never came on\n" << log();
    QString lastRows;
    const bool live = waitUntil(
        [&] {
            int running = 0;
            lastRows.clear();
            for (const auto& row : show.outputRouting(4)) {
                running += row[5].toInt() > 1 && row[8].toString().contains(QStringLiteral(" fps in")) &&
                           !row[8].toString().contains(QStringLiteral(" 0.0 fps"));
                lastRows += row[3].toString() + QStringLiteral(": ") + row[8].toString() + QLatin1Char('\n');
            }
            return running == 4;
        },
        45s);
    shot("5-four-outputs");
    ASSERT_TRUE(live) << "not every output has its guest's frames:\n" << lastRows.toStdString() << log();
    for (const char* kind : {"MISOLibNDIOutput", "MISOLibNDIHX3Output", "MISOLibSRTOutput"})
        EXPECT_TRUE(program.waitForOutput(QStringLiteral("': configuring ") + QLatin1String(kind), 5s)) << "no output sends by " << kind;
    const auto decoded = srtFeedsDecode(srtPorts);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_TRUE(decoded[k]) << "no pictures from the SRT listener on " << srtPorts[k];

    // 4. The microphone into the meeting and a talkback latch, on the Audio tab's inputs.
    const QString add = QStringLiteral("Add Input Devices");
    show.openTab(2, [&](const QImage&) { return t.read() && t.withText(QStringLiteral("Inputs"), kControlWindow); });
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return tr.withText(QStringLiteral("Inputs"), kControlWindow).has_value(); }, 10s));
    click(*t.withText(QStringLiteral("Inputs"), kControlWindow));
    ASSERT_TRUE(t.waitFor([&](const Tree& tr) { return tr.withText(add, kControlWindow).has_value(); }, 10s)) << "no Add Input Devices";
    const auto talkMicBox = [](const Tree& tr) {
        const auto name = tr.withText(QStringLiteral("TalkMic"), kInputDeviceSheet);
        const auto row = name ? around(tr, QStringLiteral("::AudioDeviceCheckbox"), name->rect()) : std::nullopt;
        const auto boxes = row ? tr.all(QStringLiteral("QCheckBox"), row->rect()) : std::vector<Shown>{};
        return boxes.empty() ? std::nullopt : std::optional<Shown>(boxes.front());
    };
    click(*t.withText(add, kControlWindow));
    ASSERT_TRUE(tick(talkMicBox)) << "the device sheet never offered TalkMic\n" << log();
    click(*t.withText(QStringLiteral("Add"), kInputDeviceSheet));
    ASSERT_TRUE(t.waitFor([](const Tree& tr) { return channelRow(tr, 1).has_value(); }, 30s)) << "TalkMic's channels never showed\n" << log();
    for (std::size_t cell : {std::size_t(0), std::size_t(2)}) {
        const auto box = [cell](const Tree& tr) {
            const auto row = channelRow(tr, 1);
            return row ? routeBox(tr, *row, cell) : std::nullopt;
        };
        ASSERT_TRUE(tick(box)) << (cell == 0 ? "the meeting microphone" : "output 2") << " in channel 1's row\n" << log();
    }
    // The operator unmutes in the meeting (the Audio button under the return
    // feed; a click that muted is undone by the next): a latch waits for that.
    ASSERT_TRUE(waitUntil([&] {
        const auto audio = t.read() ? t.find(QStringLiteral("Audio"), QStringLiteral("ReturnFeed")) : std::nullopt;
        if (!audio)
            return false;
        show.peer().clear();
        click(*audio);
        return show.peer().waitFor(QStringLiteral("/mivoosc/me/unMute"), 5s);
    }, 30s)) << "the operator never unmuted\n" << log();
    const auto latched = [&] {
        show.peer().clear();
        show.send(QStringLiteral("/mivo/getLatchTalkbackStatus"));
        if (!show.peer().waitFor(QStringLiteral("/mivoosc/latchTalkbackStatus"), 2s))
            return false;
        for (const auto& m : show.peer().received())
            if (m.path == QLatin1String("/mivoosc/latchTalkbackStatus") && m.args.size() >= 2)
                return m.args[1].toInt() == 1 && m.args[0].toInt() == 0;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto latches = leftToRight(t.read() ? t.all(QStringLiteral("::TalkbackButton")) : std::vector<Shown>{});
        if (latches.size() != 4)
            return false;
        if (latched())
            return true;
        click(latches[1]);
        return waitUntil(latched, 3s);
    }, 60s)) << "output 2 never latched\n" << log();
    // The operator speaks.
    QProcess player;
    ASSERT_TRUE(playIntoChannelOne(pulse, concat({silence(0.3), talk, silence(0.5), talk, silence(0.3)}), QStringLiteral("talk.raw"), player));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("onMicStartSend | SDK wants audio frames"), 20s)) << "the meeting never asked for the microphone";
    QThread::msleep(1500);
    shot("6-microphone-and-talkback");
    ASSERT_TRUE(player.waitForFinished(60000));
    EXPECT_EQ(program.terminate(), 0);

    // What each guest heard by talkback: Bob, on the latched output 2, the speech; the others nothing.
    const Samples bob = readTape(tapes.path(), QStringLiteral("Bob"));
    EXPECT_GE(double(bob.size()) / kRate, 0.5 * double(talk.size()) / kRate) << "Bob heard less than half the speech";
    EXPECT_GT(rmsOf(bob, 0, bob.size()), 300.0) << "Bob's tape holds no speech";
    for (const QString& other : {kGuests[0], kGuests[2], kGuests[3]})
        EXPECT_TRUE(readTape(tapes.path(), other).empty()) << other.toStdString() << " heard talkback";
}
