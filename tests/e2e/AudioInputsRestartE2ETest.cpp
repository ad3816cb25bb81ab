// Stored audio inputs of every kind across restarts of the real program,
// with a private sound server and the simulated meeting. The settings
// document holds three inputs: the sound server's two-channel source
// "vin2" (its channel 1 plays a sentence spoken by espeak-ng over a steady
// 1 kHz tone, which marks it in the meeting and on talkback), the NDI
// source "STUDIO (Cam 1)" and channel 2 of the AJA card "AJ1". Their
// stand-in senders make a steady tone per channel (300 Hz on the NDI
// source's channel 2, 500 Hz on the card's channel 4) except on channel 1,
// which plays a sentence spoken by espeak-ng, made at test time, in a loop
// (a steady tone is a hum the voice gate rightly keeps closed on). Each
// input routes a speaking channel to the talkback of its own output: vin2's
// channel 1 to Ann's (output 1), the NDI source's to Bob's (output 2), the
// card's to Cy's (output 3). The program starts three times, each time after
// the sound server's sources were renumbered (vin2 reloaded behind a new
// source), on the document it saved the time before, with the meeting
// microphone routed from the next input's tone channel. Each time the
// meeting hears that input's tone (the local user's meeting audio plays on
// the sink "out2"); once talkback opens, every output still has its input
// routed, and each participant's tape holds their own input's sound: Ann's
// vin2's tone with its speech, Bob's the NDI source's sentence, Cy's the
// card's.

#include "ProgramSupport.h"
#include "TalkbackShow.h"
#include "ToneMeasures.h"

#include "support/OscTestPeer.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <string>


using namespace mivo::test;
using namespace std::chrono_literals;

namespace mivo::test::inputsrestart {

constexpr int kRate = 48000;
const QString kNumber = QStringLiteral("81234567877");
const QString kDocument = QStringLiteral("/data/MivoISO/MivoISO/cachedData.json");
const QString kNdiName = QStringLiteral("STUDIO (Cam 1)");

// One input as stored: its identifier, record, the channel that carries its
// tone to the meeting (0-based), that tone, the channel that feeds the
// talkback of `output`, and what it says there (empty: vin2, told by its tone).
struct StoredInput {
    const char* kind; // the identifier's case
    QJsonObject id;
    QJsonObject record;
    int channel;
    double hz;
    int output;
    const char* participant;
    int talkbackChannel;
    QString sentence;
};

QJsonArray allVisible(int channels)
{
    QJsonArray a;
    for (int c = 0; c < channels; ++c)
        a.append(true);
    return a;
}

std::vector<StoredInput> storedInputs(std::uint32_t vin2Number)
{
    const QJsonObject server{{"coreAudio", QJsonObject{{"audioDeviceID", qint64(vin2Number)}, {"sourceName", "vin2"}}}};
    const QJsonObject ndi{{"ndi", QJsonObject{{"fullName", kNdiName}}}};
    const QJsonObject aja{{"aja", QJsonObject{{"persistentIDToken", "s:AJ1"}, {"channelIndex", 2}}}};
    auto record = [](const char* uuid, const char* name, const QJsonObject& id, int channels, const char* role) {
        return QJsonObject{{"id", uuid},           {"cachedName", name},          {"cachedAudioDeviceID", id},
                           {"cachedInputChannelCount", channels}, {"deviceRole", role}, {"channelVisibility", allVisible(channels)}};
    };
    QJsonObject ndiRecord = record("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C02", "STUDIO (Cam 1)", ndi, 2, "virtualNDI");
    ndiRecord[QStringLiteral("ndiSource")] = QJsonObject{{"fullName", kNdiName}, {"urlAddress", "10.0.0.7:5961"}};
    return {
        {"coreAudio", server, record("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C01", "vin2", server, 2, "regular"), 0, 1000, 0, "Ann", 0, {}},
        {"ndi", ndi, ndiRecord, 1, 300, 1, "Bob", 0,
         QStringLiteral("Bob, this is the studio. Camera one, hold your shot, please. Thank you.")},
        {"aja", aja, record("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C03", "Card 1 · In 2", aja, 8, "virtualAJA"), 3, 500, 2, "Cy", 0,
         QStringLiteral("Cy, on the card. Pan left, slowly, and stop on the guest at the desk.")},
    };
}

// Routes `channel` of the input `id` (of `channels` channels) to the meeting microphone, and nothing else.
QJsonObject meetingMicRoute(const QJsonObject& id, int channels, int channel)
{
    QJsonArray matrix;
    for (int c = 0; c < channels; ++c)
        matrix.append(QJsonArray{c == channel, false});
    return QJsonObject{{"deviceMatrices", QJsonArray{QJsonObject{{"id", id}, {"matrix", matrix}}}}};
}

// The first document: the three inputs, their talkback routes, out2 as ISO
// audio device, three outputs, and the meeting microphone routed from `first`.
QByteArray firstDocument(const std::vector<StoredInput>& inputs, const StoredInput& first)
{
    QJsonArray records, talkback;
    for (const auto& in : inputs) {
        records.append(in.record);
        QJsonArray perChannel;
        for (int c = 0; c < in.record.value(QStringLiteral("cachedInputChannelCount")).toInt(); ++c)
            perChannel.append(c == in.talkbackChannel ? QJsonArray{talkbackshow::outputID(in.output)} : QJsonArray{});
        talkback.append(QJsonObject{{"id", in.id}, {"routes", perChannel}});
    }
    const QJsonObject audio{{"devices", QJsonArray{QJsonObject{{"deviceName", "OUT2"}, {"deviceID", 0}}}}, {"sortOrder", "manual"}};
    const QJsonObject inputStore{{"audioManagementMode", "mivoIsoManaged"}, {"selectedInputDevices", records}};
    return talkbackshow::threeOutputsDocument(
        {"audioStore", compact(audio), "audioInputStore", compact(inputStore), "audioInputRoutingStore",
         compact(QJsonObject{{"deviceChannelRoutes", talkback}}), "meetingMicrophoneRoutingStore",
         compact(meetingMicRoute(first.id, first.record.value(QStringLiteral("cachedInputChannelCount")).toInt(), first.channel))});
}

// The document the program saved, with the meeting microphone routed from
// `next` instead, under the identifier the program stored for it.
QByteArray withMeetingMicFrom(const QByteArray& saved, const StoredInput& next, QString* why)
{
    QJsonArray stores = QJsonDocument::fromJson(saved).array();
    QJsonObject id;
    int channels = 0;
    for (qsizetype i = 0; i + 1 < stores.size(); i += 2)
        if (stores[i].toString() == QLatin1String("audioInputStore"))
            for (const QJsonValue& r : QJsonDocument::fromJson(stores[i + 1].toString().toUtf8()).object().value(QStringLiteral("selectedInputDevices")).toArray()) {
                const QJsonObject stored = r.toObject().value(QStringLiteral("cachedAudioDeviceID")).toObject();
                if (stored.contains(QLatin1String(next.kind))) {
                    id = stored;
                    channels = r.toObject().value(QStringLiteral("cachedInputChannelCount")).toInt();
                }
            }
    if (id.isEmpty()) {
        *why = QStringLiteral("the saved document lost the %1 input:\n%2").arg(QLatin1String(next.kind), QString::fromUtf8(saved));
        return {};
    }
    for (qsizetype i = 0; i + 1 < stores.size(); i += 2) {
        if (stores[i].toString() == QLatin1String("meetingMicrophoneRoutingStore"))
            stores[i + 1] = compact(meetingMicRoute(id, channels, next.channel));
    }
    return QJsonDocument(stores).toJson(QJsonDocument::Compact);
}

// The stand-ins play the WAV files `ndiSound` and `cardSound` on their first channel.
QByteArray scenario(const QString& ndiSound, const QString& cardSound)
{
    const QJsonArray events{
        QJsonObject{{"time", 0}, {"event", "ndiAnnounce"}, {"name", kNdiName}, {"url", "10.0.0.7:5961"}, {"sound", ndiSound}},
        QJsonObject{{"time", 0}, {"event", "sdiPlug"}, {"maker", "aja"}, {"id", "AJ1"}, {"name", "Card 1"}, {"channels", 2}, {"sound", cardSound}},
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "ann"}, {"name", "Ann"}, {"video", true}},
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "bob"}, {"name", "Bob"}, {"video", true}},
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "cy"}, {"name", "Cy"}, {"video", true}},
        QJsonObject{{"time", 0.5}, {"event", "operator"}, {"action", "start"}, {"displayName", "MivoISO Control"}}};
    return QJsonDocument(QJsonObject{{"meeting", QJsonObject{{"number", kNumber}, {"topic", "Inputs"}}},
                                     {"localUser", QJsonObject{{"name", "MivoISO Control"}, {"role", "host"}}},
                                     {"events", events}})
        .toJson(QJsonDocument::Compact);
}

class AudioInputsRestartE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseAudioServer::available() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            GTEST_SKIP() << "pulseaudio, sox and espeak-ng are needed (scripts/deps.sh installs them)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("in2"), 2, {}}, {QStringLiteral("out2"), 2, QStringLiteral("OUT2")}}));
        vin2 = talkbackshow::addTwoChannelInput(pulse, &vin2Module);
        ASSERT_NE(vin2, 0u);
    }
    void TearDown() override
    {
        if (player) {
            player->kill();
            player->waitForFinished();
        }
    }

    // `in`'s sentence spoken into `name`.wav (as espeak-ng makes it, for the
    // stand-in) and into `name`.raw at 48 kHz (to judge what was heard by).
    void speak(const StoredInput& in, const QString& name)
    {
        QProcess p;
        p.setWorkingDirectory(home.path());
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("espeak-ng -w %1.wav \"%2\" && sox %1.wav -r 48000 -c 1 -b 16 "
                                                                            "-e signed -t raw %1.raw")
                                                                 .arg(name, in.sentence)});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        sentences[in.participant] = talkbackshow::readTape(home.path(), name);
        ASSERT_GT(sentences[in.participant].size(), std::size_t(kRate)) << in.sentence.toStdString();
    }

    // vin2 goes, a new source comes, vin2 comes back: under another number.
    void renumber(int round)
    {
        pulse.pactl({QStringLiteral("unload-module"), vin2Module});
        pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                     QStringLiteral("source_name=decoy%1").arg(round), QStringLiteral("channels=2")});
        const std::uint32_t before = vin2;
        vin2 = talkbackshow::addTwoChannelInput(pulse, &vin2Module);
        ASSERT_NE(vin2, 0u);
        ASSERT_NE(vin2, before);
    }
    // Into channel 1 of in2 for 120 s: a sentence in a loop (a second's pause
    // after each) over a steady 1 kHz tone somewhat louder than the voice, so
    // that the tone is most of its energy (the meeting hears vin2 by it) while
    // the voice opens the gate (a tone alone rightly keeps it shut). Made by
    // espeak-ng and sox.
    void playToneAndSpeech()
    {
        QProcess p;
        p.setWorkingDirectory(pulse.folder());
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("espeak-ng -w ann.wav \"Ann, this is the gallery. Stand by for the next question, then look to camera "
                                "two.\" && sox ann.wav -r 48000 -c 1 -b 16 -e signed ann48.wav gain -n -6 pad 0 1 repeat 40 && "
                                "sox -n -r 48000 -c 1 -b 16 -e signed annTone.wav synth 120 sine 1000 vol 0.2 && sox -m -v 1 ann48.wav -v 1 annTone.wav -t raw "
                                "tone.raw trim 0 120")});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        const voice::Samples mix = talkbackshow::readTape(pulse.folder(), QStringLiteral("tone"));
        ASSERT_GT(mix.size(), std::size_t(kRate) * 100);
        player = std::make_unique<QProcess>();
        ASSERT_TRUE(talkbackshow::playIntoChannelOne(pulse, mix, QStringLiteral("toneAndSpeech.raw"), *player));
    }

    // One run: starts the program, hears `micInput` in the meeting, opens
    // talkback to the three outputs, sees each has its input routed, and
    // quits; the participants' tapes are in `tapes`. Also sees that the
    // program says nothing was dropped.
    void run(const StoredInput& micInput, const QString& tapes)
    {
        Program program(home.path());
        const std::uint16_t rx = freeUdpPort();
        program.setOscPorts(rx, peer.port());
        program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
        program.setEnvironmentValue(QStringLiteral("MIVO_SIM_TALKBACK_TAPES"), tapes);
        const QString show = writeFile(home.path() + QStringLiteral("/show.json"),
                                       scenario(home.filePath(QStringLiteral("ndi.wav")), home.filePath(QStringLiteral("card.wav"))));
        ASSERT_FALSE(show.isEmpty());
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), show}));
        const auto log = [&] {
            program.waitForOutput(QStringLiteral("\u0001"), 100ms); // reads what it wrote so far
            return program.output().right(6000).toStdString();
        };
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("found a previously orphaned audio device - OUT2"), 60s)) << log();
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[CaptureEngine] setState: OFF -> RUNNING"), 60s)) << log();
        const auto send = [&](const QString& path, const QVariantList& args = {}) { return peer.send(rx, path, args); };
        // Talkback opens later, on outputs that show their participants.
        send(QStringLiteral("/mivo/disableTalkback"));
        const QString names[3] = {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")};
        const bool assigned = waitUntil(
            [&] {
                peer.clear();
                for (int k = 0; k < 3; ++k)
                    send(QStringLiteral("/mivo/userName/outputISO"), {names[k], k + 1});
                send(QStringLiteral("/mivo/getOutputRouting"));
                waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/outputRouting")) >= 3; }, 2s);
                int shown = 0;
                for (const auto& m : peer.received())
                    shown += m.path == QLatin1String("/mivoosc/outputRouting") && m.args.size() >= 9 && m.args[5].toInt() > 1;
                return shown == 3;
            },
            60s);
        ASSERT_TRUE(assigned) << log();

        // The meeting hears the routed input: the local user's meeting audio on out2's channel 1.
        send(QStringLiteral("/mivo/me/audioISO"), {1});
        send(QStringLiteral("/mivo/me/unMute"));
        std::vector<float> heard;
        const bool meetingHears = waitUntil(
            [&] {
                heard = pulse.record(QStringLiteral("out2"), PulseAudioServer::defaultPositions(2), 2.0);
                return toneShare(heard, 2, 0, micInput.hz) > 0.5 && channelRms(heard, 2, 0) > 0.01;
            },
            30s);
        EXPECT_TRUE(meetingHears) << "the meeting never heard the " << micInput.kind << " input's " << micInput.hz
                                  << " Hz (tone share " << toneShare(heard, 2, 0, micInput.hz) << ", rms "
                                  << channelRms(heard, 2, 0) << ")\n"
                                  << log();

        // Talkback: the three outputs latched while it is off, then on, so
        // that each voice gate starts with its input's sound.
        const auto seen = [&](const QString& line) {
            program.waitForOutput(QStringLiteral("\u0001"), 100ms);
            return program.output().count(line);
        };
        const QString activated = QStringLiteral("AdvancedTB: activated as consumer for ");
        const QString resolved = QStringLiteral("Talkback: auto-resolved pending latch");
        const auto activatedBefore = seen(activated), resolvedBefore = seen(resolved);
        for (int k = 1; k <= 3; ++k)
            send(QStringLiteral("/mivo/latchTalkbackChannel"), {k});
        send(QStringLiteral("/mivo/enableTalkback"));
        ASSERT_TRUE(waitUntil([&] { return seen(activated) > activatedBefore; }, 30s)) << log();
        ASSERT_TRUE(waitUntil([&] { return seen(resolved) >= resolvedBefore + 3; }, 30s)) << log();
        // Every output's talkback still has its input routed after the restart.
        peer.clear();
        send(QStringLiteral("/mivo/getTalkbackChannelStatus"));
        waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/talkbackChannelStatus")) >= 3; }, 5s);
        std::set<int> routed;
        for (const auto& m : peer.received())
            if (m.path == QLatin1String("/mivoosc/talkbackChannelStatus") && m.args.size() >= 3 && m.args[2].toInt() == 1)
                routed.insert(m.args[0].toInt());
        EXPECT_EQ(routed, (std::set<int>{1, 2, 3})) << "an output lost its talkback input\n" << log();
        // Long enough for a sentence or two of each input.
        QElapsedTimer talked;
        talked.start();
        waitUntil([&] { return talked.elapsed() > 5000; }, 6s);
        EXPECT_EQ(program.terminate(), 0) << log();
        for (const char* dropped : {"dropped the stored input", "stored entry"})
            EXPECT_FALSE(program.output().contains(QLatin1String(dropped))) << log();
    }

    // What `in`'s participant heard on talkback: their input's tone and
    // speech or its sentence, not another's.
    void expectTalkbackHeard(const QString& tapes, const StoredInput& in)
    {
        const voice::Samples tape = talkbackshow::readTape(tapes, QString::fromLatin1(in.participant));
        EXPECT_GT(tape.size(), std::size_t(kRate / 2)) << in.participant << " heard no talkback from the " << in.kind << " input";
        EXPECT_GT(talkbackshow::rmsOf(tape, 0, tape.size()), 300.0) << in.participant << "'s talkback is nearly silent";
        if (in.sentence.isEmpty()) {
            EXPECT_GT(toneShare(tape, 1, 0, in.hz), 0.5) << in.participant << "'s talkback is not the " << in.kind << " input's "
                                                           << in.hz << " Hz";
            return;
        }
        EXPECT_LT(toneShare(tape, 1, 0, 1000), 0.1) << in.participant << " heard vin2's tone";
        for (const auto& [who, sentence] : sentences) {
            const double match = loopMatch(tape, sentence);
            if (who == in.participant)
                EXPECT_GT(match, 0.85) << in.participant << "'s talkback is not the " << in.kind << " input's sentence";
            else
                EXPECT_LT(match, 0.7) << in.participant << "'s talkback follows " << who << "'s sentence";
        }
    }

    PulseAudioServer pulse;
    OscTestPeer peer;
    QTemporaryDir home;
    QString vin2Module;
    std::uint32_t vin2 = 0;
    std::unique_ptr<QProcess> player;
    std::map<std::string, voice::Samples> sentences; // by participant, at 48 kHz
};

} // namespace mivo::test::inputsrestart

using mivo::test::inputsrestart::AudioInputsRestartE2E;

TEST_F(AudioInputsRestartE2E, EveryStoredInputIsHeardInTheMeetingAndOnItsTalkbackAfterTheServerRenumberedItsSources)
{
    using namespace mivo::test::inputsrestart;
    const auto inputs = storedInputs(vin2);
    ASSERT_FALSE(writeFile(home.path() + kDocument, firstDocument(inputs, inputs[0])).isEmpty());
    speak(inputs[1], QStringLiteral("ndi"));
    speak(inputs[2], QStringLiteral("card"));
    playToneAndSpeech();
    if (HasFatalFailure())
        return;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(inputs[k].kind);
        renumber(int(k));
        if (HasFatalFailure())
            return;
        if (k > 0) {
            QFile saved(home.path() + kDocument);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            QString why;
            const QByteArray next = withMeetingMicFrom(saved.readAll(), inputs[k], &why);
            ASSERT_FALSE(next.isEmpty()) << why.toStdString();
            ASSERT_FALSE(writeFile(home.path() + kDocument, next).isEmpty());
        }
        QTemporaryDir tapes;
        run(inputs[k], tapes.path());
        if (HasFatalFailure())
            return;
        for (const auto& in : inputs) {
            SCOPED_TRACE(in.participant);
            expectTalkbackHeard(tapes.path(), in);
        }
    }
}
