// The operator's voice in the meeting, through the real program and a real
// sound server: a stored settings document chose the input "vin8" (an
// eight-channel source over the sink "in8") and routed its channel 3 to the
// meeting microphone in "MivoISO managed" mode. The meeting's raw audio of
// the local user is played back on channel 1 of the two-channel sink
// "out2", whose channels the server carries onto two spare channels of
// "in8": one recording of in8's monitor holds both what went in (channel 3)
// and what the meeting heard (the spare channel), sample-aligned, so the
// loop's latency is read from it directly. The same bursts are the voice of
// a participant, Rosa, who talks into a source made like the program's
// input; her voice plays on channel 2 of out2, so the loop is timed against
// a participant's way to the same sink in the same recording. The program
// runs with its windows on a private X server, where the operator hands the
// microphone back to the meeting client on the settings page.

#include "ProgramSupport.h"
#include "ToneMeasures.h"
#include "WindowedShow.h"
#include "XDisplayDriver.h"

#include "support/MeterBars.h"
#include "support/OscTestPeer.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include "misolib/NDIOutput.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;
constexpr int kInputChannel = 2;  // channel 3 of vin8
constexpr int kLoopChannel = 6;   // where out2's first channel lands on in8
constexpr int kRosaChannel = 7;   // and its second, which plays the participant Rosa
constexpr double kToneHz = 1000;
constexpr int kBurstMs = 150;     // a burst of tone every second: the loop's latency is
constexpr int kPeriodMs = 1000;   // read per burst, unambiguous below the gap

const QString kMicDocument = QStringLiteral("/data/MivoISO/MivoISO/cachedData.json");

// A document from an earlier run: out2 chosen as ISO audio device, the engine
// starting with the meeting, vin8 chosen as input (under a number the server
// no longer uses: it is bound again by its name) and its channel 3 routed to
// the meeting microphone.
QByteArray storedDocument(const QString& mode, const QJsonArray& moreStores = {})
{
    const QJsonObject id{{"coreAudio", QJsonObject{{"audioDeviceID", 4242}, {"sourceName", "vin8"}}}};
    QJsonArray visible, matrix;
    for (int c = 0; c < 8; ++c) {
        visible.append(true);
        matrix.append(QJsonArray{c == kInputChannel, false});
    }
    const QJsonObject input{{"id", "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
                            {"cachedName", "vin8"},
                            {"cachedAudioDeviceID", id},
                            {"cachedInputChannelCount", 8},
                            {"deviceRole", "regular"},
                            {"channelVisibility", visible}};
    const QJsonObject audio{{"devices", QJsonArray{QJsonObject{{"deviceName", "OUT2"}, {"deviceID", 0}}}},
                            {"sortOrder", "manual"}};
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    const QJsonObject inputs{{"audioManagementMode", mode}, {"selectedInputDevices", QJsonArray{input}}};
    const QJsonObject routes{{"deviceMatrices", QJsonArray{QJsonObject{{"id", id}, {"matrix", matrix}}}}};
    QJsonArray stores{"audioStore", compact(audio), "captureEngineStore", compact(engine),
                      "audioInputStore", compact(inputs), "meetingMicrophoneRoutingStore", compact(routes)};
    for (const auto& v : moreStores)
        stores.append(v);
    return QJsonDocument(stores).toJson(QJsonDocument::Compact);
}

const QByteArray kMeetingMicShow = R"({
  "meeting": {"number": "555000353", "topic": "Meeting microphone"},
  "localUser": {"name": "MivoISO Control", "role": "host"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false,
     "microphone": "rosa8"}
  ]
})";

// The first sample at or after `from` whose magnitude passes `threshold`.
std::optional<std::size_t> onset(const std::vector<float>& frames, int channels, int channel, std::size_t from, float threshold)
{
    for (std::size_t f = from; f * std::size_t(channels) < frames.size(); ++f)
        if (std::abs(frames[f * std::size_t(channels) + std::size_t(channel)]) > threshold)
            return f;
    return std::nullopt;
}

// Per burst that went in on channel 3, the time until it came out on
// `channel`, in milliseconds.
std::vector<double> latencies(const std::vector<float>& frames, int channel)
{
    std::vector<double> out;
    const std::size_t gap = std::size_t(kRate) * (kPeriodMs - kBurstMs) / 1000 / 2;
    std::size_t from = 0;
    while (auto in = onset(frames, 8, kInputChannel, from, 0.05f)) {
        // A burst the recording began in the middle of has no onset to time.
        const bool whole = *in >= std::size_t(kRate) / 200;
        if (auto back = onset(frames, 8, channel, *in, 0.02f); whole && back && *back < *in + 2 * gap)
            out.push_back(double(*back - *in) * 1000.0 / kRate);
        from = *in + std::size_t(kRate) * kBurstMs / 1000 + gap; // past this burst, before the next
    }
    return out;
}

// Where the widget named `objectName` sits in its window, from the list of
// texts the program writes beside a screenshot ("text<TAB>name<TAB>x,y,w,h").
QRect widgetRect(const QString& listFile, const QString& objectName)
{
    QFile f(listFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || QString::fromUtf8(fields[1]) != objectName)
            continue;
        const QList<QByteArray> box = fields[2].split(',');
        if (box.size() == 4)
            return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
    }
    return {};
}

// What the program logged so far (its output is read while waiting on it).
QString logOf(Program& program)
{
    program.waitForOutput(QStringLiteral("\u0001"), 200ms);
    return program.output();
}

class MeetingMicE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("in8"), 8, {}}}));
        // vin8 is the operator's input; Rosa talks into rosa8, made the same
        // way, so that her voice and the operator's reach the meeting alike.
        for (const char* source : {"vin8", "rosa8"})
            pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                         QStringLiteral("source_name=") + QLatin1String(source), QStringLiteral("master=in8.monitor"),
                         QStringLiteral("channels=8")});
        // out2 plays onto the last two channels of in8.
        const auto positions = PulseAudioServer::defaultPositions(8);
        pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-sink"), QStringLiteral("sink_name=out2"),
                     QStringLiteral("master=in8"), QStringLiteral("channels=2"),
                     QStringLiteral("master_channel_map=%1,%2").arg(positionName(positions[6]), positionName(positions[7])),
                     QStringLiteral("channel_map=front-left,front-right"), QStringLiteral("remix=no"),
                     QStringLiteral("sink_properties=device.description=OUT2")});
        show = writeFile(home.path() + QStringLiteral("/show.json"), kMeetingMicShow);
        ASSERT_FALSE(show.isEmpty());
    }
    void TearDown() override
    {
        if (player) {
            player->kill();
            player->waitForFinished();
        }
    }
    static QString positionName(int position);

    // Starts the program on the stored document and routes the local user's
    // voice to channel 1 of out2, Rosa's to channel 2, once the meeting's raw
    // audio flows and Rosa is in the meeting.
    void start(Program& program, const QString& mode, const QJsonArray& moreStores = {})
    {
        program.setOscPorts(rx, client.port());
        program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
        ASSERT_FALSE(writeFile(program.home() + kMicDocument, storedDocument(mode, moreStores)).isEmpty());
        ASSERT_TRUE(program.start({QStringLiteral("--scenario"), show}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - OUT2"), 60s))
            << program.output().right(4000).toStdString();
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s))
            << program.output().right(4000).toStdString();
        // Rosa joins a second after the operator's start, a fifth of a second
        // after the simulated meeting connects: the engine can be running
        // before she is in, and a name not in the meeting is refused.
        ASSERT_TRUE(listed(QStringLiteral("Rosa"))) << program.output().right(4000).toStdString();
        ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/audioISO"), {1}));
        ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/userName/audioISO"), {QStringLiteral("Rosa"), 2}));
        // The operator joins muted; the show begins with the microphone open.
        ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/unMute")));
    }
    // Whether the participant `name` is in the meeting, asked over OSC
    // ("/mivo/list") once a second for up to a minute.
    bool listed(const QString& name)
    {
        const auto inList = [&] {
            for (const auto& m : client.received())
                if (m.path == QLatin1String("/mivoosc/user/list") && m.args.value(1).toString() == name)
                    return true;
            return false;
        };
        for (int ask = 0; ask < 60; ++ask) {
            client.send(rx, QStringLiteral("/mivo/list"));
            if (waitUntil(inList, 1s))
                return true;
        }
        return false;
    }
    // The program's windows on a private X server, its log on standard
    // error; the display's name, or empty when the server did not start.
    QString showOn(Program& program)
    {
        const QString display = xvfb.start(QSize(1600, 900));
        if (!display.isEmpty()) {
            program.setDisplay(display);
            program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
        }
        return display;
    }
    // Bursts of a 1 kHz tone `burstMs` long on channel 3 of in8 (and the
    // same on channel 1, the one Rosa talks into), every second, for
    // `seconds`, from the server's own playback client.
    void playBursts(int seconds, int burstMs = kBurstMs)
    {
        std::vector<std::int16_t> s(std::size_t(seconds) * kRate * 8);
        for (std::size_t f = 0; f < s.size() / 8; ++f)
            if (f % (kRate * kPeriodMs / 1000) < std::size_t(kRate * burstMs / 1000))
                s[f * 8] = s[f * 8 + kInputChannel] =
                    std::int16_t(8000 * std::sin(2 * std::numbers::pi * kToneHz * double(f) / kRate));
        const QString file = pulse.folder() + QStringLiteral("/bursts.raw");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
        out.close();
        player = std::make_unique<QProcess>();
        player->start(QStringLiteral("pacat"), {QStringLiteral("--server=") + QString::fromUtf8(pulse.server()),
                                                QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--device=in8"),
                                                QStringLiteral("--channels=8"), QStringLiteral("--rate=48000"),
                                                QStringLiteral("--format=s16le"), file});
        ASSERT_TRUE(player->waitForStarted());
    }
    // Three seconds of in8 as it plays (its default channel positions).
    std::vector<float> listen() { return pulse.record(QStringLiteral("in8"), PulseAudioServer::defaultPositions(8), 3.0); }
    // Listens until the meeting's copy of the bursts is heard (or the deadline passes).
    bool hearLoop(std::vector<float>* heard, std::chrono::seconds deadline)
    {
        return waitUntil(
            [&] {
                *heard = listen();
                return toneShare(*heard, 8, kLoopChannel, kToneHz) > 0.5 && channelRms(*heard, 8, kLoopChannel) > 0.01;
            },
            deadline);
    }

    PulseAudioServer pulse;
    XvfbServer xvfb;
    OscTestPeer client;
    const std::uint16_t rx = freeUdpPort();
    QTemporaryDir home;
    QString show;
    std::unique_ptr<QProcess> player;
};

QString MeetingMicE2E::positionName(int position)
{
    // The names pactl takes, for the positions a default eight-channel map uses.
    static const std::pair<int, const char*> names[] = {
        {1, "front-left"}, {2, "front-right"}, {3, "front-center"}, {4, "rear-center"}, {5, "rear-left"},
        {6, "rear-right"}, {7, "lfe"}, {8, "front-left-of-center"}, {9, "front-right-of-center"},
        {10, "side-left"}, {11, "side-right"}};
    for (const auto& [p, name] : names)
        if (p == position)
            return QString::fromLatin1(name);
    return QStringLiteral("aux%1").arg(position - 12);
}

} // namespace

TEST_F(MeetingMicE2E, TheRoutedChannelIsTheOperatorsVoiceUntilMutedOrHandedBackToTheClient)
{
    // Windowed, so that the operator's own control hands the microphone back.
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    Program program(home.path());
    const QString display = showOn(program);
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    XDisplayDriver x(display);
    ASSERT_TRUE(x.isOpen());
    // The settings window opens on "Audio Inputs and Talkback" by itself; the
    // list of its widgets beside its picture says where the mode picker is.
    const QString settingsShot = home.path() + QStringLiteral("/settings.png");
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT"), settingsShot);
    program.setEnvironmentValue(QStringLiteral("MIVO_SCREENSHOT_SETTINGS_PAGE"), QStringLiteral("4"));
    start(program, QStringLiteral("mivoIsoManaged"));
    if (HasFatalFailure())
        return;
    playBursts(120);
    if (HasFatalFailure())
        return;

    // What went in on channel 3 is what the meeting hears from the operator.
    std::vector<float> heard;
    ASSERT_TRUE(hearLoop(&heard, 60s)) << "the meeting never heard the input (tone share "
                                       << toneShare(heard, 8, kLoopChannel, kToneHz) << ")\n"
                                       << logOf(program).right(6000).toStdString();
    // The same bursts as Rosa's voice, on out2's second channel.
    EXPECT_GT(toneShare(heard, 8, kRosaChannel, kToneHz), 0.5) << "Rosa's voice never reached out2\n"
                                                              << logOf(program).right(6000).toStdString();
    // The loop's latency against the participant's, over the same bursts:
    // the way into the meeting through the program costs at most 30 ms more
    // than a participant's own.
    std::vector<double> loop, rosa;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            heard = listen();
        for (auto [channel, into] : {std::pair{kLoopChannel, &loop}, std::pair{kRosaChannel, &rosa}}) {
            const auto more = latencies(heard, channel);
            into->insert(into->end(), more.begin(), more.end());
        }
    }
    ASSERT_GE(loop.size(), 5u) << "the loop lost bursts";
    ASSERT_GE(rosa.size(), 5u) << "Rosa's voice lost bursts";
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("[ latency ] sound server -> program -> simulated meeting -> ISO audio -> sound server: median %.1f ms "
                "over %zu bursts (min %.1f, max %.1f)\n",
                median(loop), loop.size(), *std::min_element(loop.begin(), loop.end()), *std::max_element(loop.begin(), loop.end()));
    std::printf("[ latency ] sound server -> simulated participant -> ISO audio -> sound server: median %.1f ms "
                "over %zu bursts (min %.1f, max %.1f)\n",
                median(rosa), rosa.size(), *std::min_element(rosa.begin(), rosa.end()), *std::max_element(rosa.begin(), rosa.end()));
    RecordProperty("meetingMicLoopLatencyMs", int(std::lround(median(loop))));
    RecordProperty("participantVoiceLatencyMs", int(std::lround(median(rosa))));
    EXPECT_LE(median(loop), median(rosa) + 30);

    // Muted in the meeting: the operator's voice is silent there, while the input still plays.
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/mute")));
    ASSERT_TRUE(waitUntil(
        [&] {
            heard = listen();
            return channelRms(heard, 8, kLoopChannel) < 1e-4;
        },
        30s))
        << "still heard after the mute: rms " << channelRms(heard, 8, kLoopChannel) << "\n" << logOf(program).right(4000).toStdString();
    EXPECT_GT(channelRms(heard, 8, kInputChannel), 0.01) << "the input went on playing";

    // Unmuted, then handed back to the meeting client on the settings page:
    // the meeting has its own microphone again and no longer hears the input.
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/unMute")));
    ASSERT_TRUE(hearLoop(&heard, 30s)) << "not heard again after the unmute\n" << logOf(program).right(4000).toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("screenshot saved: ") + settingsShot, 30s))
        << logOf(program).right(4000).toStdString();
    const QRect picker = widgetRect(settingsShot + QStringLiteral(".txt"), QStringLiteral("audioManagementMode"));
    ASSERT_FALSE(picker.isEmpty()) << "no mode picker on the settings page";
    std::optional<QRect> settings;
    ASSERT_TRUE(x.waitForScreen([&](const QImage&) { return (settings = x.windowRect(QStringLiteral("Settings"))).has_value(); }, 20s));
    const QString ownMicrophone = QStringLiteral("[AudioInputMgr] Deregistered (hardware mic active)");
    const auto handedBackBefore = logOf(program).count(ownMicrophone);
    x.click(settings->topLeft() + picker.center());
    QThread::msleep(500);
    x.key("Up"); // "Mivo Managed (default)" is the first choice
    x.key("Return");
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("syncRawAudioInputState | mode=mivoManaged source=0"), 30s))
        << "the mode picker did not hand the microphone back\n" << logOf(program).right(4000).toStdString();
    EXPECT_TRUE(waitUntil([&] { return logOf(program).count(ownMicrophone) > handedBackBefore; }, 10s))
        << "the meeting client did not get its own microphone back";
    ASSERT_TRUE(waitUntil(
        [&] {
            heard = listen();
            return channelRms(heard, 8, kLoopChannel) < 1e-3;
        },
        30s))
        << "still heard in the meeting client's mode: rms " << channelRms(heard, 8, kLoopChannel) << "\n"
        << logOf(program).right(4000).toStdString();
    EXPECT_GT(channelRms(heard, 8, kInputChannel), 0.01) << "the input went on playing";
    EXPECT_LT(toneShare(heard, 8, kLoopChannel, kToneHz), 0.1);
    EXPECT_EQ(program.terminate(), 0);
}

// The operator's window on a private X server: an output shows the local
// user with ISO embedded audio. While the tone plays into the routed
// channel its level bars stand green; once the operator is muted in the
// meeting they stand still at nothing. A screenshot of each is kept.
TEST_F(MeetingMicE2E, UnderXvfbTheLocalUsersOutputMetersFollowTheInputUntilMuted)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    Program program(home.path());
    const QString display = showOn(program);
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    XScreen screen(display);
    ASSERT_TRUE(screen.connected());
    // The Video tab shows its outputs as cards.
    ASSERT_FALSE(writeFile(program.home() + QStringLiteral("/config/MivoISO/MivoISO.ini"),
                           "[General]\nvideoOutputsTabArrangementView=1\n")
                     .isEmpty());
    const auto ndi = mivo::MISOLibNDIOutput::make(QStringLiteral("Desk NDI"));
    const QJsonObject output{{"name", "Desk NDI"},       {"mode", 0},
                             {"enabled", true},          {"audioMode", 1},
                             {"useDefaultAudioMode", false}, {"outputStream", ndi->archiveBase64()}};
    start(program, QStringLiteral("mivoIsoManaged"),
          QJsonArray{"streamStore", compact(QJsonObject{{"streams", QJsonArray{output}}})});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/outputISO"), {1}));
    playBursts(120, kPeriodMs); // a steady tone
    if (HasFatalFailure())
        return;

    QRect window;
    ASSERT_TRUE(waitUntil([&] { return !(window = screen.windowRect(QStringLiteral("MivoISO Beta"))).isEmpty(); }, 30s));
    const QRect page = window.adjusted(10, 90, -10, -120);
    // The Video tab (the second of four in the toolbar's centre), until its card's bars show the tone.
    QImage playing;
    std::vector<int> bars;
    for (int attempt = 0; attempt < 20 && bars.size() < 2; ++attempt) {
        const int stripLeft = window.center().x() - (4 * 90 + 3 * 4 + 16) / 2;
        screen.click(QPoint(stripLeft + 94 + 8 + 45, window.top() + 44 + (attempt % 3) * 8));
        playing = grabUntil(screen, [&](const QImage& shot) { return greenBars(shot, page).size() >= 2; }, 1500ms);
        bars = greenBars(playing, page);
    }
    ASSERT_FALSE(playing.isNull());
    playing.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("meeting-mic-output-tone.png")));
    ASSERT_GE(bars.size(), 2u) << "the local user's output shows no level while the tone plays (screenshot in the artifacts)\n"
                               << logOf(program).right(4000).toStdString();

    // Muted in the meeting: the bars fall and stay down.
    ASSERT_TRUE(client.send(rx, QStringLiteral("/mivo/me/mute")));
    QImage muted, later;
    ASSERT_TRUE(waitUntil(
        [&] {
            muted = screen.grab();
            QThread::msleep(1000);
            later = screen.grab();
            return greenBars(muted, page).empty() && greenBars(later, page).empty();
        },
        30s))
        << "the bars still move after the mute (screenshot in the artifacts)";
    later.copy(window).save(QDir(artifactsDir()).filePath(QStringLiteral("meeting-mic-output-muted.png")));
    EXPECT_EQ(program.terminate(), 0);
}
