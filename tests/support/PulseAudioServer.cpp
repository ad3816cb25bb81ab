/*
 * Runs a pulseaudio child process that keeps its socket, runtime and state in a temporary folder,
 * and talks to it in two ways: through the pactl tool for control and through libpulse's simple
 * API for recording. start() comes first, since it sets the socket address that pactl() and
 * record() connect to. Failures are reported as non-fatal test failures, so callers still get a
 * return value and must expect it to be empty or incomplete.
 */
#include "support/PulseAudioServer.h"

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace mivo::test {

using namespace std::chrono_literals;

namespace {
// The rate sinkArguments() gives the sinks too, so a recording needs no resampling.
constexpr int kRate = 48000;
}

// Stops the child while the folder holding its socket still exists; the members go only
// afterwards.
PulseAudioServer::~PulseAudioServer() { stop(); }

bool PulseAudioServer::available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

// A sink "out" with two channels gives "sink_name=out rate=48000 channels=2"; the description is
// added only when there is one.
QString PulseAudioServer::sinkArguments(const Sink& sink)
{
    QString args = QStringLiteral("sink_name=%1 rate=48000 channels=%2").arg(sink.name).arg(sink.channels);
    if (!sink.description.isEmpty())
        args += QStringLiteral(" sink_properties=device.description=%1").arg(sink.description);
    return args;
}

bool PulseAudioServer::start(const std::vector<Sink>& sinks)
{
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    EXPECT_TRUE(dir_.isValid());
    const QString socket = dir_.filePath(QStringLiteral("native"));
    server_ = (QStringLiteral("unix:") + socket).toUtf8();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("pulse")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
    // An address inherited from the user's session must not reach the child.
    env.remove(QStringLiteral("PULSE_SERVER"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // With -n the default startup script is skipped, so only the modules named here by -L are
    // loaded. The negative idle time keeps the server running while no client is connected.
    QStringList args{QStringLiteral("-n"),
                     QStringLiteral("--daemonize=no"),
                     QStringLiteral("--system=no"),
                     QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--log-level=error"),
                     QStringLiteral("--log-target=stderr"),
                     QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket};
    // Each -L takes a module and its arguments as one string, so they are joined into a single
    // list entry.
    for (const auto& sink : sinks)
        args << QStringLiteral("-L") << QStringLiteral("module-null-sink ") + sinkArguments(sink);
    process_.start(binary, args);
    if (!process_.waitForStarted(5000)) {
        ADD_FAILURE() << "pulseaudio did not start";
        return false;
    }
    // A started process has not necessarily loaded its modules yet; the socket appears once the
    // protocol module has.
    if (!waitUntil([&] { return QFile::exists(socket); }, 10s)) {
        ADD_FAILURE() << "the server made no socket";
        return false;
    }
    // Answers once pactl can talk to it.
    const bool up = waitUntil(
        [&] {
            // Every try needs a fresh process. A pactl that hangs counts as a failed try after 5
            // s, and the overall limit is checked only between tries.
            QProcess p;
            p.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + QString::fromUtf8(server_), QStringLiteral("info")});
            return p.waitForFinished(5000) && p.exitCode() == 0;
        },
        10s);
    EXPECT_TRUE(up) << "the server does not answer";
    return up;
}

void PulseAudioServer::stop()
{
    stopChildProcess(process_);
}

// Blocks for up to 10 s. A failed command is recorded as a test failure, but whatever it printed
// is still returned.
QString PulseAudioServer::pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + QString::fromUtf8(server_)} + args);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first map picks the channels out of the master by position, the second names those of the
// new source, so the master needs front-left and front-right. Meant to be passed to pactl().
QStringList PulseAudioServer::remapSourceArguments(const QString& name, const QString& master)
{
    return {QStringLiteral("load-module"),
            QStringLiteral("module-remap-source"),
            QStringLiteral("source_name=") + name,
            QStringLiteral("master=") + master,
            QStringLiteral("channels=2"),
            QStringLiteral("master_channel_map=front-left,front-right"),
            QStringLiteral("channel_map=front-left,front-right")};
}

// Where no standard layout has that many channels, libpulse takes the largest smaller one and
// fills up with auxiliary positions.
std::vector<int> PulseAudioServer::defaultPositions(int channels)
{
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);
    return std::vector<int>(map.map, map.map + map.channels);
}

std::vector<float> PulseAudioServer::record(const QString& sink, const std::vector<int>& positions, double seconds,
                                            const std::function<void()>& started)
{
    // The number of positions sets the channel count, and their order is the order of samples
    // within a frame.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, static_cast<std::uint8_t>(positions.size())};
    pa_channel_map map{};
    map.channels = spec.channels;
    for (std::size_t i = 0; i < positions.size(); ++i)
        map.map[i] = static_cast<pa_channel_position_t>(positions[i]);
    const QByteArray source = (sink + QStringLiteral(".monitor")).toUtf8();
    int error = 0;
    pa_simple* s = pa_simple_new(server_.constData(), "audio test", PA_STREAM_RECORD, source.constData(), "monitor",
                                 &spec, &map, nullptr, &error);
    EXPECT_NE(s, nullptr) << pa_strerror(error);
    // The expectation above does not leave the function, so a failed connection has to return
    // here, with nothing recorded.
    if (!s)
        return {};
    // The sink settles its latency for the new monitor stream first; what
    // is measured starts after that.
    std::vector<float> out(static_cast<std::size_t>(kRate) * spec.channels);
    // Reads block until the buffer is full; it holds one second, so two seconds are thrown away.
    for (int i = 0; i < 2; ++i)
        if (pa_simple_read(s, out.data(), out.size() * sizeof(float), &error) != 0)
            ADD_FAILURE() << pa_strerror(error);
    if (started)
        started();
    // Half a second is 24000 frames, or 48000 floats in stereo; a fraction of a frame is dropped.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    out.assign(frames * spec.channels, 0.0f);
    // After a failed read the vector still has its full length, with silence where nothing was
    // written.
    const bool ok = pa_simple_read(s, out.data(), out.size() * sizeof(float), &error) == 0;
    EXPECT_TRUE(ok) << pa_strerror(error);
    pa_simple_free(s);
    return out;
}

} // namespace mivo::test
