// The audio device layer against a real sound server: a private PulseAudio
// with null sinks of 8 and 2 channels; what was played is read back from the
// sinks' monitor sources.

#include "misolib/AudioDevices.h"
#include "misolib/PulseAudioBackend.h"

#include "core/NotificationCenter.h"
#include "core/media/MediaCore.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace mivo;
using namespace std::chrono_literals;
using mivo::test::waitUntil;

namespace {

constexpr int kPulseBlock = kMISOLibAudioRate / 100;

class PulseServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mivo::test::PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, {}}, {QStringLiteral("iso2"), 2, {}}}));
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(serverName())) != nullptr; },
                              10s));
    }
    void TearDown() override
    {
        backend.reset();
        pulse.stop();
    }

    const char* serverName() { return pulse.server().constData(); }
    QString pactl(const QStringList& args) { return pulse.pactl(args); }
    MISOLibAudioDevicePtr sink(const QString& uid)
    {
        for (auto& d : backend->outputDevices())
            if (d->uid() == uid)
                return d;
        return nullptr;
    }

    mivo::test::PulseAudioServer pulse;
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
};

// Reads `seconds` of a device's monitor, with the device's channel map.
std::vector<float> record(mivo::test::PulseAudioServer& pulse, const MISOLibAudioDevice& device, double seconds,
                          const std::function<void()>& started)
{
    return pulse.record(device.uid(), device.channelPositions(), seconds, started);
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

// The first frame of `channel` (of `channels`) louder than -26 dB: where a tone starts.
long onset(const std::vector<float>& frames, int channels, int channel)
{
    for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size(); i += static_cast<std::size_t>(channels))
        if (std::fabs(frames[i]) > 0.05f)
            return static_cast<long>(i / static_cast<std::size_t>(channels));
    return -1L;
}

// Sends packets into input items at the meeting's pace (10 ms each): silence
// for the first `silentPackets`, then a sine per source.
class Feeder {
public:
    struct Source {
        MISOLibAudioInputItem* item;
        double hz;
        double amplitude;
        double rightHz = 0; // a stereo source when set
        double rightAmplitude = 0;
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
        std::vector<std::int16_t> samples(2 * kPulseBlock);
        auto due = std::chrono::steady_clock::now();
        for (std::int64_t packet = 0; !stop_; ++packet) {
            for (const auto& s : sources_) {
                const int channels = s.rightHz > 0 ? 2 : 1;
                const auto tone = [&](double hz, double amplitude, int f) {
                    const double t = static_cast<double>(packet * kPulseBlock + f) / kMISOLibAudioRate;
                    return packet < silent_ ? std::int16_t(0)
                                            : static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
                };
                for (int f = 0; f < kPulseBlock; ++f) {
                    samples[static_cast<std::size_t>(f * channels)] = tone(s.hz, s.amplitude, f);
                    if (channels == 2)
                        samples[static_cast<std::size_t>(f * 2 + 1)] = tone(s.rightHz, s.rightAmplitude, f);
                }
                MISOLibAudioDataStruct d;
                d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
                d.size = std::size_t(kPulseBlock * channels) * 2;
                d.channels = std::uint8_t(channels);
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

// The routes in the media core from a render node to the device's channels
// carry each channel's gain, pan and delay; what the sink's monitor records
// follows them: a table of routes of one stereo source (left 450 Hz, right
// 650 Hz at half the level) against the plain route on channel 1.
TEST_F(PulseServer, GainPanAndDelaySetOnARouteChangeWhatTheSinkRecords)
{
    auto device = sink(QStringLiteral("iso8"));
    ASSERT_TRUE(device);
    auto& core = media::MediaCore::shared();
    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(device);
    ASSERT_TRUE(ingestor.isPlaying());
    auto outs = ingestor.outputItems();
    const auto node = ingestor.inputItems()[0];
    struct Row {
        const char* what;
        int channel;
        media::AudioRouteSettings settings;
    } rows[] = {
        {"plain: both sides mixed", 0, {}},
        {"-6 dB", 1, {.gain = MISOLibAudioChannelGainHelper::linearFactor(MISOLibAudioChannelGainMinus6dB)}},
        {"hard left", 2, {.pan = -1.0f}},
        {"hard right", 3, {.pan = 1.0f}},
        {"40 ms later", 4, {.delay = std::chrono::milliseconds(40)}},
    };
    mivo::test::RouteListOwner routes(core);
    for (const Row& r : rows)
        routes.audio(node->sourceEndpoint(), outs[std::size_t(r.channel)]->endpoint(), r.settings);
    const media::ApplyReport applied = routes.apply();
    ASSERT_TRUE(applied.ok()) << applied.refused.size() << " route(s) refused";

    std::unique_ptr<Feeder> feeder;
    const auto frames = record(pulse, *device, 2.0, [&] {
        feeder = std::make_unique<Feeder>(std::vector<Feeder::Source>{{node.get(), 450, 12000, 650, 6000}}, 50);
    });
    feeder.reset();
    ASSERT_FALSE(frames.empty());
    const std::size_t from = frames.size() / 8 - kMISOLibAudioRate / 2; // the last half second
    const double left = 12000.0 / 32768 / std::sqrt(2.0), right = left / 2;
    const double plain = rms(frames, 8, 0, from);
    EXPECT_NEAR(plain, std::sqrt(left * left + right * right) / 2, 0.1 * left) << "the mean of both sides";
    EXPECT_NEAR(rms(frames, 8, 1, from) / plain,
                MISOLibAudioChannelGainHelper::linearFactor(MISOLibAudioChannelGainMinus6dB), 0.03);
    EXPECT_NEAR(rms(frames, 8, 2, from), left, 0.1 * left);
    EXPECT_NEAR(rms(frames, 8, 3, from), right, 0.1 * right);
    for (int c : {5, 6, 7})
        EXPECT_LT(rms(frames, 8, c), 1e-4) << "channel " << c + 1;
    ASSERT_GE(onset(frames, 8, 0), 0);
    EXPECT_NEAR(onset(frames, 8, 4) - onset(frames, 8, 0), kMISOLibAudioRate / 25, kMISOLibAudioRate / 200)
        << "40 ms, within 5 ms";
    ingestor.setDevice(nullptr);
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
    const auto frames = record(pulse, *device, 2.5, [&] {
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
    ASSERT_GE(onset(frames, 8, 2), 0);
    ASSERT_GE(onset(frames, 8, 7), 0);
    EXPECT_NEAR(onset(frames, 8, 7) - onset(frames, 8, 2), kMISOLibAudioRate / 4, kMISOLibAudioRate / 100);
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

// An input captured with no output device beside it: the restarted server is
// reconnected to while the dead capture is still held, the inputs' listeners
// are told on the loss and on the return, and the input captures again.
TEST_F(PulseServer, InputCapturesAgainAfterTheServerRestartsWhileItsDeadCaptureIsHeld)
{
    struct Counter : MISOLibAudioCaptureReceiver {
        std::atomic<int> blocks{0};
        void captured(const std::int16_t*, std::uint32_t, int, int) noexcept override { ++blocks; }
    };
    std::atomic<int> inputsTold{0};
    backend->setInputsChangedHandler([&] { ++inputsTold; });
    // A capture of the source as the server lists it now.
    auto capture = [&](Counter& into) -> std::unique_ptr<MISOLibAudioStream> {
        for (auto& d : backend->inputDevices())
            if (d->uid() == QStringLiteral("iso2.monitor"))
                return backend->openCapture(*d, into);
        return nullptr;
    };
    Counter first;
    auto dead = capture(first);
    ASSERT_TRUE(dead);
    ASSERT_TRUE(waitUntil([&] { return first.blocks.load() > 0; }, 10s));

    const int toldBefore = inputsTold.load();
    pulse.stop();
    ASSERT_TRUE(waitUntil([&] { return !backend->isConnected(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return inputsTold.load() > toldBefore; }, 10s)) << "the loss was not told to the inputs";
    EXPECT_FALSE(dead->isRunning());

    ASSERT_TRUE(pulse.start({{QStringLiteral("iso8"), 8, {}}, {QStringLiteral("iso2"), 2, {}}}));
    const int toldLost = inputsTold.load();
    ASSERT_TRUE(waitUntil([&] { return backend->reconnect(); }, 10s)) << "refused while the dead capture is held";
    EXPECT_TRUE(backend->isConnected());
    EXPECT_TRUE(waitUntil([&] { return inputsTold.load() > toldLost; }, 10s)) << "the return was not told to the inputs";

    Counter second;
    auto live = capture(second);
    ASSERT_TRUE(live) << "the source is not listed or refused a capture";
    EXPECT_TRUE(waitUntil([&] { return second.blocks.load() > 0; }, 10s));
    dead.reset(); // the lost server's loop goes with its last stream
    live.reset();
    backend->setInputsChangedHandler({});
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

// Every stream is served on the audio loop's thread, which asks for
// real-time scheduling once the loop runs.
TEST_F(PulseServer, TheAudioLoopThreadAsksForRealtimeScheduling)
{
    EXPECT_TRUE(test::waitForRealtimeThread(0));
}
