// The Audio tab against a real sound server: a private PulseAudio with an
// eight- and a two-channel null sink, the simulated meeting speaking in real
// time. The operator ticks the eight-channel sink in the sheet, adds it, sets
// channel 3 to Participant and picks Alice; the sink's monitor carries her
// on channel 3 only, and the table's meters move on 3 and stay at 0 on 4.

#include "AudioTestSupport.h"

#include "ui/audio/AudioDeviceSheet.h"
#include "ui/audio/AudioOutputsTable.h"
#include "ui/audio/AudioOutputsView.h"
#include "ui/audio/AudioTab.h"
#include "ui/audio/AudioTableStyles.h"

#include "misolib/PulseAudioBackend.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "support/PulseAudioServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <set>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;
using namespace std::chrono_literals;

namespace {

class AudioTabPulse : public AudioFixture {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        AudioFixture::SetUp();
        if (HasFatalFailure())
            return;
        AudioTableCollapse::animationMilliseconds() = 0;
        startMeeting();
        alice = addUser(QStringLiteral("Alice"));
        addUser(QStringLiteral("Bob"));
        settle();
        sim().media().setRawDataRightHeld(true);
        manager_->startAudio();
        ASSERT_TRUE(manager_->audioIsStarted());
    }
    void TearDown() override
    {
        AudioTableCollapse::animationMilliseconds() = 250;
        AudioFixture::TearDown();
        pulse_.stop();
    }
    std::shared_ptr<MISOLibAudioBackend> makeBackend() override
    {
        if (!pulse_.start({{QStringLiteral("iso8"), 8, QStringLiteral("ISO_Eight")},
                           {QStringLiteral("iso2"), 2, QStringLiteral("ISO_Two")}}))
            return nullptr;
        std::shared_ptr<MISOLibAudioBackend> backend;
        EXPECT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse_.server().constData())) != nullptr; }, 10s));
        return backend;
    }
    // Lets `ms` of real time pass while the main thread serves its work.
    static void realTime(int ms)
    {
        QElapsedTimer t;
        t.start();
        waitUntil([&] { return t.elapsed() >= ms; }, std::chrono::milliseconds(ms + 1000));
    }

    PulseAudioServer pulse_;
    MivoSDKUserID alice = 0;
};

} // namespace

TEST_F(AudioTabPulse, TickAddAndRouteChannel3ToAParticipantInTheTable)
{
    AudioTab tab(*manager_);
    tab.resize(1400, 900);
    tab.show();
    CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
    AudioDeviceCheckbox* eight = nullptr;
    for (auto* r : sheet->findChildren<AudioDeviceCheckbox*>())
        if (r->nameLabel()->text() == QStringLiteral("ISO_Eight"))
            eight = r;
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->channelLabel()->text(), QStringLiteral("8 output channels"));
    eight->box()->click();
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Add"));
    sheet->confirmButton()->click();
    drainMainThread();
    ASSERT_EQ(lister().devices.get().size(), 1u);
    ASSERT_TRUE(device(0)->ingestor().isPlaying());

    auto* pane = qobject_cast<AudioOutputsView*>(tab.pane());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->deviceTables().size(), 1u);
    AudioOutputsTable* table = pane->deviceTables()[0];
    AudioOutputRow* row3 = table->rows().at(2);
    row3->modePicker()->activated(int(MISOAudioChannelMode::participant));
    AudioOutputSelectionPicker* pick = row3->selectionPicker();
    ASSERT_NE(pick, nullptr);
    const int aliceRow = pick->findText(QStringLiteral("Alice"));
    ASSERT_GT(aliceRow, 0);
    pick->activated(aliceRow);
    EXPECT_EQ(device(0)->outputNodes()[2]->selectionIndex(), int(alice));

    sim().setTalking(alice, true);
    sim().media().syncRoster();

    // Speech reaches the sink once the meeting's audio and the device's
    // buffer are running; then two seconds of it, the meters ticking every 0.1 s.
    ASSERT_TRUE(waitUntil([&] { return device(0)->ingestor().getAllOutputLevels().at(2) > 0; }, 10s));
    std::set<double> seen3, seen4;
    for (int i = 0; i < 20; ++i) {
        realTime(100);
        advance(100ms);
        seen3.insert(table->meterProvider().levelOf(2));
        seen4.insert(table->meterProvider().levelOf(3));
    }
    QStringList values;
    for (double v : seen3)
        values << QString::number(v);
    EXPECT_GE(seen3.size(), 5u) << "channel 3's meter moves: " << values.join(u' ').toStdString();
    EXPECT_EQ(seen4, std::set<double>{0.0}) << "channel 4's meter stays at 0";
    EXPECT_EQ(row3->meter()->value(), table->meterProvider().levelOf(2)) << "the cell shows the provider's level";
    EXPECT_EQ(table->rows().at(3)->meter(), nullptr) << "channel 4 is Off: no meter cell";

    const auto s = pulse_.record(QStringLiteral("iso8"), device(0)->device()->channelPositions(), 1.5);
    std::vector<double> e(8);
    for (std::size_t i = 0; i < s.size(); ++i)
        e[i % 8] += double(s[i]) * s[i];
    for (auto& v : e)
        v = std::sqrt(v / double(s.size() / 8)) * 32768.0; // 16-bit units
    EXPECT_GT(e[2], 100.0) << "Alice on channel 3";
    for (int c : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_LT(e[std::size_t(c)], 1.0) << "channel " << c + 1 << " under 1 LSB RMS";
}

// A pick in a row applies to the channel even when the row already showed
// it, heard on the sink's monitor: a route sent over OSC and then Off picked
// in the row (which showed Off all along) silences channel 3; a mute sent
// over OSC and then 0 dB picked (shown all along) brings Alice back. The
// row's live text comes with each OSC change and goes with the pick.
TEST_F(AudioTabPulse, APickAppliesEvenWhenUnchangedOnTheSoundServer)
{
    choose({QStringLiteral("iso8")});
    ASSERT_TRUE(device(0)->ingestor().isPlaying());
    AudioOutputsTable table(lister(), device(0));
    AudioOutputRow* row = table.rows().at(2);
    sim().setTalking(alice, true);
    sim().media().syncRoster();
    const std::vector<int> positions = device(0)->device()->channelPositions();
    // Channel 3's RMS (16-bit units) in 0.5 s of the monitor, read again until
    // `wanted` holds for it (the server's buffer still plays what came before
    // a change for a moment) or 10 s have passed; the last reading.
    const auto channel3Until = [&](const std::function<bool(double)>& wanted) {
        double rms = -1;
        waitUntil(
            [&] {
                const auto s = pulse_.record(QStringLiteral("iso8"), positions, 0.5);
                double e = 0;
                for (std::size_t i = 2; i < s.size(); i += 8)
                    e += double(s[i]) * s[i];
                rms = std::sqrt(e / double(std::max<std::size_t>(1, s.size() / 8))) * 32768.0;
                return wanted(rms);
            },
            10s);
        return rms;
    };
    const auto loud = [](double rms) { return rms > 100.0; };
    const auto silent = [](double rms) { return rms < 1.0; };

    // Routed over OSC: Alice plays, the row still shows Off and says what plays.
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    EXPECT_GT(channel3Until(loud), 100.0) << "Alice on channel 3 after the OSC route";
    table.meterTick();
    EXPECT_EQ(row->modePicker()->currentIndex(), int(MISOAudioChannelMode::off));
    EXPECT_EQ(row->liveText(), QString::fromUtf8("Live: Participant \u2013 Alice"));
    // Off picked in the row that showed Off: silence, and the live text goes.
    row->modePicker()->activated(int(MISOAudioChannelMode::off));
    EXPECT_LT(channel3Until(silent), 1.0) << "channel 3 under 1 LSB RMS after Off was picked";
    table.meterTick();
    EXPECT_TRUE(row->liveText().isEmpty());

    // Mix picked: Alice again; muted over OSC: silence with "Live gain: Mute".
    row->modePicker()->activated(int(MISOAudioChannelMode::mix));
    ASSERT_NE(row->gainPicker(), nullptr);
    EXPECT_GT(channel3Until(loud), 100.0) << "Alice on channel 3 in the mix";
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {OscValue::int32(3), OscValue::string("Mute")});
    EXPECT_LT(channel3Until(silent), 1.0) << "channel 3 under 1 LSB RMS after the OSC mute";
    table.meterTick();
    EXPECT_EQ(row->liveText(), QStringLiteral("Live gain: Mute"));
    EXPECT_EQ(row->gainPicker()->currentText(), QStringLiteral("0 dB"));
    // 0 dB picked in the row that showed 0 dB: Alice is heard again.
    row->gainPicker()->activated(int(MISOLibAudioChannelGainUnity));
    EXPECT_GT(channel3Until(loud), 100.0) << "Alice back on channel 3 after 0 dB was picked";
    table.meterTick();
    EXPECT_TRUE(row->liveText().isEmpty());
}

// The device sheet's outputs side follows a sink the server reloads with
// another channel count while the sheet is open: its row says the new count.
TEST_F(AudioTabPulse, ASinkReloadedWithAnotherChannelCountIsListedWithItInTheOpenSheet)
{
    const auto load = [&](int channels) {
        return pulse_.pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink")} +
                            PulseAudioServer::sinkArguments({QStringLiteral("late"), channels, QStringLiteral("Late_Sink")})
                                .split(u' '));
    };
    AudioTab tab(*manager_);
    tab.show();
    CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
    const auto shown = [&] {
        for (auto* r : sheet->findChildren<AudioDeviceCheckbox*>())
            if (r->nameLabel()->text() == QStringLiteral("Late_Sink"))
                return r->channelLabel()->text();
        return QString();
    };
    QString module = load(2);
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("2 output channels"); }, 10s)) << shown().toStdString();
    pulse_.pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return shown().isEmpty(); }, 10s)) << shown().toStdString();
    module = load(4);
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("4 output channels"); }, 10s)) << shown().toStdString();
    sheet->reject();
}
