/*
 * Prepares, drives and measures a talkback meeting run against a private sound server. SetUp
 * starts the server and puts the sound server's address and the tape folder in the program's
 * environment, so a test must start the show after it. The JSON builders supply the scenario and
 * the stored settings, and assignParticipants and latchStatus then talk to the running program
 * over OSC. Sound travels from playIntoChannelOne into the sink "in2", through its monitor to the
 * source "vin2". What came out is read back with readTape and judged with rmsOf, once the program
 * has quit and written its tapes.
 */
#include "TalkbackShow.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include "misolib/NDIOutput.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

namespace mivo::test::talkbackshow {

QByteArray scenario(const QString& number)
{
    const QJsonArray events{
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "ann"}, {"name", "Ann"}, {"video", true}},
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "bob"}, {"name", "Bob"}, {"video", true}},
        QJsonObject{{"time", 0}, {"event", "join"}, {"user", "cy"}, {"name", "Cy"}, {"video", true}},
        QJsonObject{{"time", 0.5}, {"event", "operator"}, {"action", "start"}, {"displayName", "MivoISO Control"}}};
    const QJsonObject show{{"meeting", QJsonObject{{"number", number}, {"topic", "Talkback"}}},
                           {"localUser", QJsonObject{{"name", "MivoISO Control"}, {"role", "host"}}},
                           {"events", events}};
    return QJsonDocument(show).toJson(QJsonDocument::Compact);
}

// The index is 0-based but the id ends in index + 1, so outputID(1) ends in 2 and belongs to "Out
// 2". The fixed part leaves room for one final digit, which holds for indexes 0 to 8. Routes refer
// to outputs by this text, so streams and routes must both take it from here.
QString outputID(int index) { return QStringLiteral("0b5d1a6e-5f3c-4d0e-9a51-00000000000%1").arg(index + 1); }

QByteArray threeOutputsDocument(const QJsonArray& moreStores)
{
    QJsonArray streams;
    for (int k = 0; k < 3; ++k) {
        const QString name = QStringLiteral("Out %1").arg(k + 1);
        streams.append(QJsonObject{{"id", outputID(k)}, {"name", name}, {"mode", 0}, {"enabled", true},
                                   {"outputStream", MISOLibNDIOutput::make(name)->archiveBase64()}});
    }
    const QJsonObject engine{{"autoStartOnMeetingJoin", true}, {"alwaysRequestStreamPermissionFromHost", false}};
    // The document is one flat array in which each store's name is followed by its JSON as text.
    // An entry of moreStores without its partner would shift every later pair.
    QJsonArray stores{"streamStore", compact(QJsonObject{{"streams", streams}}), "captureEngineStore", compact(engine)};
    for (const auto& s : moreStores)
        stores.append(s);
    return QJsonDocument(stores).toJson(QJsonDocument::Compact);
}

QByteArray vin2Document(std::uint32_t source)
{
    // The same id object goes into the chosen input and into its routes, so both stores name the
    // same device. It carries the server's number for the source, so a document built for one
    // number does not match the source loaded again under another.
    const QJsonObject id{{"coreAudio", QJsonObject{{"audioDeviceID", qint64(source)}, {"sourceName", "vin2"}}}};
    const QJsonObject input{{"id", "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C55"}, {"cachedName", "vin2"},
                            {"cachedAudioDeviceID", id},                     {"cachedInputChannelCount", 2},
                            {"deviceRole", "regular"},                       {"channelVisibility", QJsonArray{true, true}}};
    const QJsonObject inputs{{"audioManagementMode", "mivoManaged"}, {"selectedInputDevices", QJsonArray{input}}};
    // The outer routes array has one entry per channel and each entry lists output ids: channel 1
    // holds outputID(1), which is "Out 2", and channel 2 holds an empty list.
    const QJsonObject routes{{"deviceChannelRoutes",
                              QJsonArray{QJsonObject{{"id", id}, {"routes", QJsonArray{QJsonArray{outputID(1)}, QJsonArray{}}}}}}};
    return threeOutputsDocument({"audioInputStore", compact(inputs), "audioInputRoutingStore", compact(routes)});
}

std::vector<int> latchStatus(WindowedShow& show)
{
    // Replies are kept by the peer, so older ones are dropped first; otherwise the loop below
    // could return flags from an earlier request.
    show.peer().clear();
    show.send(QStringLiteral("/mivo/getLatchTalkbackStatus"));
    if (!show.peer().waitFor(QStringLiteral("/mivoosc/latchTalkbackStatus"), 2s))
        return {};
    for (const auto& m : show.peer().received())
        if (m.path == QLatin1String("/mivoosc/latchTalkbackStatus")) {
            std::vector<int> flags;
            for (const auto& a : m.args)
                flags.push_back(a.toInt());
            return flags;
        }
    return {};
}

bool assignParticipants(WindowedShow& show, const QString& number)
{
    QString seen = QStringLiteral("no routing report");
    const bool assigned = show.repeatUntil(
        [&] {
            const QString names[3] = {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")};
            // Outputs are numbered from 1 in this message, so k = 0 puts Ann on output 1. The
            // assignments are sent again on every attempt, since an earlier one may have come
            // before the participant had joined.
            for (int k = 0; k < 3; ++k)
                show.send(QStringLiteral("/mivo/userName/outputISO"), {names[k], k + 1});
            int shown = 0;
            QStringList rows;
            for (const auto& row : show.outputRouting(3)) {
                shown += row[5].toInt() > 1;
                QStringList fields;
                for (const auto& f : row)
                    fields << f.toString();
                rows << fields.join(u',');
            }
            // An empty report does not replace the last one with rows, so the message after a
            // timeout shows the latest useful state.
            if (!rows.isEmpty())
                seen = rows.join(QStringLiteral(" | "));
            return shown == 3;
        },
        number, 120s);
    if (!assigned)
        std::printf("[ show ] waited for three routing rows with a user (field 6 over 1); last seen: %s\n", qPrintable(seen));
    return assigned;
}

void TalkbackShowTest::TearDown()
{
    // Passed and skipped tests end here, leaving no log behind.
    if (!HasFailure())
        return;
    // The program's whole log, kept beside the screenshots and its tail printed.
    program.waitForOutput(QStringLiteral("\u0001"), 1ms);
    // Taken after the short wait above, which is there to read pending output, so the log includes
    // the program's last lines.
    const QString log = program.output();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2-failed.log").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QFile out(QDir(artifactsDir()).filePath(name));
    if (out.open(QIODevice::WriteOnly))
        out.write(log.toUtf8());
    std::printf("[ program log ] %lld characters, kept as %s; its last 40000:\n%s\n[ end of program log ]\n", qlonglong(log.size()),
                qPrintable(out.fileName()), qPrintable(log.right(40000)));
}

void TalkbackShowTest::SetUp()
{
    if (!XvfbServer::installed() || !PulseAudioServer::available())
        GTEST_SKIP() << "Xvfb or pulseaudio is not installed (scripts/deps.sh installs them)";
    ASSERT_TRUE(pulse.start({{QStringLiteral("in2"), 2, {}}}));
    // The virtual source records from in2's monitor, so the server must already be running with
    // that sink.
    source = addTwoChannelInput(pulse);
    ASSERT_NE(source, 0u) << "vin2 is not among the server's sources";
    program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
    program.setEnvironmentValue(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(pulse.server()));
    program.setEnvironmentValue(QStringLiteral("MIVO_SIM_TALKBACK_TAPES"), tapes.path());
}

std::uint32_t addTwoChannelInput(PulseAudioServer& pulse, QString* module)
{
    const QString loaded = pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"), QStringLiteral("source_name=vin2"),
                 QStringLiteral("master=in2.monitor"), QStringLiteral("channels=2"),
                 QStringLiteral("source_properties=device.description=TalkMic")});
    if (module)
        *module = loaded;
    // Each line of the short list is tab-separated with the number first and the name second: a
    // line starting "7", tab, "vin2" gives 7. The name is compared whole, so in2.monitor does not
    // match.
    for (const QString& line : pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split(u'\n'))
        if (line.section(u'\t', 1, 1) == QLatin1String("vin2"))
            return line.section(u'\t', 0, 0).toUInt();
    return 0;
}

bool playIntoChannelOne(PulseAudioServer& pulse, const voice::Samples& samples, const QString& name, QProcess& player)
{
    // Left and right samples alternate, and the zero fill keeps channel 2 silent: mono 5, 7
    // becomes 5, 0, 7, 0.
    std::vector<std::int16_t> frames(samples.size() * 2, 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        frames[2 * i] = samples[i];
    const QString raw = QDir(pulse.folder()).filePath(name);
    QFile out(raw);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 2));
    // Closing flushes the samples to disk before pacat opens the file.
    out.close();
    player.start(QStringLiteral("pacat"), {QStringLiteral("--server=") + QString::fromUtf8(pulse.server()), QStringLiteral("--playback"),
                                           QStringLiteral("--raw"), QStringLiteral("--device=in2"), QStringLiteral("--channels=2"),
                                           QStringLiteral("--rate=48000"), QStringLiteral("--format=s16le"), raw});
    // Returns once pacat is running, not when the sound has ended; the caller waits for or kills
    // the player before using it again.
    return player.waitForStarted();
}

voice::Samples madeSound(const QString& dir, const QString& name, const QString& command)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return readTape(dir, name);
}

voice::Samples readTape(const QString& folder, const QString& participant)
{
    QFile f(QDir(folder).filePath(participant + QStringLiteral(".raw")));
    voice::Samples s;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray b = f.readAll();
        // Two bytes make a sample and an odd last byte is dropped, so 7 bytes give 3 samples. A
        // missing file leaves the result empty, just like a participant who heard nothing.
        s.resize(std::size_t(b.size()) / 2);
        if (!s.empty())
            std::memcpy(s.data(), b.constData(), s.size() * 2);
    }
    return s;
}

double rmsOf(const voice::Samples& s, std::size_t from, std::size_t to)
{
    double e = 0;
    // The end is clamped to the recording, so the mean covers samples that exist; an empty range
    // gives 0 instead of dividing by zero. For samples 3 and 4 the sum is 25, the mean 12.5 and
    // the result about 3.54.
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to; ++i)
        e += double(s[i]) * s[i];
    return to > from ? std::sqrt(e / double(to - from)) : 0;
}

} // namespace mivo::test::talkbackshow
