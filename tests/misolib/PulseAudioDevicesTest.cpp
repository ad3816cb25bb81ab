// The audio device layer against a real sound server: a private PulseAudio
// with null sinks of 8 and 2 channels; what was played is read back from the
// sinks' monitor sources.

#include "misolib/AudioDevices.h"
#include "misolib/PulseAudioBackend.h"

#include "core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace mivo;
using namespace std::chrono_literals;
using mivo::test::waitUntil;

namespace {

constexpr int kBlock = kMISOLibAudioRate / 100;

class PulseServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (binary.isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(dir.isValid());
        socket = dir.filePath(QStringLiteral("native"));
        server = QStringLiteral("unix:") + socket;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir.filePath(QStringLiteral("pulse")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(binary, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                               QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                               QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
                               QStringLiteral("-L"),
                               QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                               QStringLiteral("-L"), sinkModule(QStringLiteral("iso8"), 8), QStringLiteral("-L"),
                               sinkModule(QStringLiteral("iso2"), 2)});
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 10s)) << "the server made no socket";
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(serverName())) != nullptr; },
                              10s));
    }
    void TearDown() override
    {
        backend.reset();
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    static QString sinkModule(const QString& name, int channels)
    {
        return QStringLiteral("module-null-sink sink_name=%1 rate=48000 channels=%2").arg(name).arg(channels);
    }
    const char* serverName()
    {
        serverBytes = server.toUtf8();
        return serverBytes.constData();
    }
    // Runs pactl against the private server; its standard output.
    QString pactl(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server} + args);
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    MISOLibAudioDevicePtr sink(const QString& uid)
    {
        for (auto& d : backend->outputDevices())
            if (d->uid() == uid)
                return d;
        return nullptr;
    }

    QTemporaryDir dir;
    QString socket;
    QString server;
    QByteArray serverBytes;
    QProcess process;
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
};

// Reads `seconds` of a device's monitor, with the device's channel map.
std::vector<float> record(const char* server, const MISOLibAudioDevice& device, double seconds,
                          const std::function<void()>& started)
{
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kMISOLibAudioRate, static_cast<std::uint8_t>(device.outputChannelCount())};
    pa_channel_map map{};
    map.channels = spec.channels;
    for (int i = 0; i < device.outputChannelCount(); ++i)
        map.map[i] = static_cast<pa_channel_position_t>(device.channelPositions()[static_cast<std::size_t>(i)]);
    const QByteArray source = (device.uid() + QStringLiteral(".monitor")).toUtf8();
    int error = 0;
    pa_simple* s = pa_simple_new(server, "audio device test", PA_STREAM_RECORD, source.constData(), "monitor", &spec,
                                 &map, nullptr, &error);
    EXPECT_NE(s, nullptr) << pa_strerror(error);
    if (!s)
        return {};
    // The sink settles its latency for the new monitor stream first; what
    // is measured starts after that.
    std::vector<float> out(static_cast<std::size_t>(kMISOLibAudioRate) * spec.channels);
    for (int i = 0; i < 2; ++i)
        if (pa_simple_read(s, out.data(), out.size() * sizeof(float), &error) != 0)
            ADD_FAILURE() << pa_strerror(error);
    started();
    const auto frames = static_cast<std::size_t>(seconds * kMISOLibAudioRate);
    out.assign(frames * spec.channels, 0.0f);
    const bool ok = pa_simple_read(s, out.data(), out.size() * sizeof(float), &error) == 0;
    EXPECT_TRUE(ok) << pa_strerror(error);
    pa_simple_free(s);
    return out;
}

double rms(const std::vector<float>& frames, int channels, int channel, std::size_t from = 0)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel);
         i < frames.size(); i += static_cast<std::size_t>(channels), ++n)
        sum += double(frames[i]) * frames[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Sends packets into input items at the meeting's pace (10 ms each): silence
// for the first `silentPackets`, then a sine per source.
class Feeder {
public:
    struct Source {
        MISOLibAudioInputItem* item;
        double hz;
        double amplitude;
    };
    Feeder(std::vector<Source> sources, int silentPackets) : sources_(std::move(sources)), silent_(silentPackets)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        std::vector<std::int16_t> samples(kBlock);
        auto due = std::chrono::steady_clock::now();
        for (std::int64_t packet = 0; !stop_; ++packet) {
            for (const auto& s : sources_) {
                for (int f = 0; f < kBlock; ++f) {
                    const double t = static_cast<double>(packet * kBlock + f) / kMISOLibAudioRate;
                    samples[static_cast<std::size_t>(f)] =
                        packet < silent_ ? 0
                                         : static_cast<std::int16_t>(s.amplitude * std::sin(2 * std::numbers::pi * s.hz * t));
                }
                MISOLibAudioDataStruct d;
                d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
                d.size = samples.size() * 2;
                d.channels = 1;
                d.sampleRate = kMISOLibAudioRate;
                s.item->ingestData(d, false);
            }
            due += 10ms;
            std::this_thread::sleep_until(due); // the packets' own pace, as the meeting sends them
        }
    }
    std::vector<Source> sources_;
    const int silent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(PulseServer, ListsEverySinkWithItsChannelCount)
{
    MISOLibAudioDeviceFinder finder(backend);
    const auto devices = finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->uid(), QStringLiteral("iso8"));
    EXPECT_EQ(devices[0]->outputChannelCount(), 8);
    EXPECT_EQ(devices[0]->channelPositions().size(), 8u);
    EXPECT_EQ(devices[1]->uid(), QStringLiteral("iso2"));
    EXPECT_EQ(devices[1]->outputChannelCount(), 2);
    EXPECT_FALSE(devices[0]->name().isEmpty());
    // The same objects while the sinks stay.
    EXPECT_EQ(finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput)[0], devices[0]);
}

// Channel 3 is the device's third channel: what its output item plays is
// heard there only, with the gain reduction and delay set on the items.
TEST_F(PulseServer, EachChannelIsHeardOnItsOwnDeviceChannelOnly)
{
    auto device = sink(QStringLiteral("iso8"));
    ASSERT_TRUE(device);
    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(device);
    ASSERT_TRUE(ingestor.isPlaying());
    auto outs = ingestor.outputItems();
    auto ins = ingestor.inputItems();
    ASSERT_EQ(outs.size(), 8u);
    outs[2]->setInputItem(ins[0].get()); // channel 3: A
    outs[4]->setInputItem(ins[1].get()); // channel 5: B at -6 dB
    outs[4]->setGainReduction(MISOLibAudioChannelGainMinus6dB);
    outs[7]->setInputItem(ins[0].get()); // channel 8: A again, 0.25 s later
    outs[7]->setDelay(0.25f);

    std::unique_ptr<Feeder> feeder;
    // Half a second of silence first, so the tone starts well after playback
    // did and the delayed copy's start can be seen (frequencies with no whole
    // number of periods in the delay).
    const auto frames = record(serverName(), *device, 2.5, [&] {
        feeder = std::make_unique<Feeder>(
            std::vector<Feeder::Source>{{ins[0].get(), 450, 12000}, {ins[1].get(), 650, 12000}}, 50);
    });
    // Levels while the tone still plays (a stopped intake soon reads 0).
    const float levelA = ingestor.getLevelForOutput(2);
    const float levelUnused = ingestor.getLevelForOutput(0);
    feeder.reset();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(ins[0]->droppedPackets(), 0u);
    EXPECT_EQ(ins[0]->skippedFrames(), 0u);

    // The last second, when every channel (the delayed one too) plays.
    const std::size_t from = frames.size() / 8 - kMISOLibAudioRate;
    const double a = rms(frames, 8, 2, from);
    const double b = rms(frames, 8, 4, from);
    const double sine = 12000.0 / 32768 / std::sqrt(2.0);
    EXPECT_NEAR(a, sine, sine * 0.15);
    EXPECT_NEAR(b / a, MISOLibAudioChannelGainHelper::linearFactor(MISOLibAudioChannelGainMinus6dB), 0.05);
    EXPECT_NEAR(rms(frames, 8, 7, from), sine, sine * 0.15);
    for (int c : {0, 1, 3, 5, 6})
        EXPECT_LT(rms(frames, 8, c), 1e-4) << "channel " << c + 1;

    // The delayed copy starts a quarter second after the first (an underflow
    // of the real server's requests may add a few frames of silence).
    auto onset = [&](int channel) {
        for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size(); i += 8)
            if (std::fabs(frames[i]) > 0.05f)
                return static_cast<long>(i / 8);
        return -1L;
    };
    ASSERT_GE(onset(2), 0);
    ASSERT_GE(onset(7), 0);
    EXPECT_NEAR(onset(7) - onset(2), kMISOLibAudioRate / 4, kMISOLibAudioRate / 100);
    EXPECT_GT(levelA, 15.0f);
    EXPECT_FLOAT_EQ(levelUnused, 0.0f);
    ingestor.setDevice(nullptr);
}

TEST_F(PulseServer, UnpluggedSinkLeavesAndComesBackUnderItsName)
{
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=plug"), QStringLiteral("rate=48000"),
                                  QStringLiteral("channels=4")});
    ASSERT_FALSE(module.isEmpty());
    std::atomic<int> changes{0};
    struct Delegate : MISOLibAudioDeviceManagerDelegate {
        std::atomic<int>& n;
        explicit Delegate(std::atomic<int>& c) : n(c) {}
        void devicesChanged() override { ++n; }
    } delegate(changes);
    MISOLibAudioDeviceFinder finder(backend);
    finder.setDelegate(&delegate);
    int posted = 0; // on the main thread
    auto sub = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibAudioDevicesDidChangeNotification), [&](const Notification&) { ++posted; });
    auto present = [&] {
        for (auto& d : finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput))
            if (d->uid() == QStringLiteral("plug"))
                return d;
        return MISOLibAudioDevicePtr{};
    };
    const auto before = present();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->outputChannelCount(), 4);
    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(before);
    ASSERT_TRUE(ingestor.isPlaying());

    pactl({QStringLiteral("unload-module"), module});
    EXPECT_TRUE(waitUntil([&] { return changes.load() > 0; }, 10s)) << "no event for the unplug";
    EXPECT_FALSE(present());
    EXPECT_TRUE(waitUntil([&] { return !ingestor.isPlaying(); }, 10s));

    const int seen = changes.load();
    pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=plug"),
           QStringLiteral("rate=48000"), QStringLiteral("channels=4")});
    EXPECT_TRUE(waitUntil([&] { return changes.load() > seen; }, 10s)) << "no event for the replug";
    EXPECT_TRUE(waitUntil([&] { return posted >= 2; }, 10s)) << "the change was not posted";
    const auto after = present();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name(), before->name());
    EXPECT_EQ(after->uid(), before->uid());
    EXPECT_NE(after, before);
    ingestor.setDevice(after);
    EXPECT_TRUE(ingestor.isPlaying());
    EXPECT_EQ(ingestor.outputItems().size(), 4u);
    ingestor.setDevice(nullptr);
}

TEST(PulseAudioBackend, NoServerGivesTheVirtualDevices)
{
    QTemporaryDir dir;
    const QByteArray nowhere = (QStringLiteral("unix:") + dir.filePath(QStringLiteral("none"))).toUtf8();
    EXPECT_EQ(MISOLibPulseAudioBackend::connect(nowhere.constData()), nullptr);
    auto backend = MISOLibAudioBackend::makeDefault(nowhere.constData());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->backendName(), QStringLiteral("virtual"));
    EXPECT_FALSE(backend->outputDevices().empty());
}

} // namespace
