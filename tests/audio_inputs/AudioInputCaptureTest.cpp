// Capturing inputs: the sound server's sources (a private PulseAudio with an
// 8-channel virtual source over a null sink's monitor) and the virtual
// inputs fed block by block, each open input a source port of the media
// core delivering one block per channel.

#include "InputTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/inputs/AudioInputPort.h"

#include "core/media/AudioLevels.h"
#include "misolib/PulseAudioBackend.h"
#include "misolib/VirtualAudioBackend.h"
#include "support/LogTap.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::audioin;
using namespace std::chrono_literals;
using mivo::test::waitUntil;

namespace {

// Drives sound through two backends and measures what comes out channel by channel. The backend
// lists devices, openCapture feeds one device's interleaved samples into an AudioInputPort, and a
// sink routed from that port collects energy per channel. The capture tests route the port before
// opening the capture, so the first block is already measured. The virtual backend answers at
// once, so its tests check exact counts; the sound server works in its own time, so its tests
// mostly wait for a state with a time limit. The last test lets the capture manager do the opening
// and follows one record through the loss and return of its source.
bool listed(const std::vector<MISOLibAudioDevicePtr>& devices, const QString& uid)
{
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d->uid() == uid; });
}

// Returns null when no device has the uid, so a wait condition can assign the result and test it
// in one step, repeating until the device turns up.
MISOLibAudioDevicePtr find(const std::vector<MISOLibAudioDevicePtr>& devices, const QString& uid)
{
    for (const auto& d : devices)
        if (d->uid() == uid)
            return d;
    return nullptr;
}

// A stream needs a renderer even when only the fact of playing matters. An instance must outlive
// the stream that pulls from it, so the tests declare it first.
class Silence final : public MISOLibAudioRenderer {
public:
    void render(float* out, int frames, int channels) noexcept override
    {
        // The buffer is interleaved, so its length is frames times channels. Both are widened
        // before the multiplication, which keeps the product out of int range.
        std::fill(out, out + std::size_t(frames) * std::size_t(channels), 0.0f);
    }
};

// Member order matters: sinkId is initialised by a call on core that takes sink, so both must be
// declared, and therefore built, before it.
struct Rig {
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<mivo::test::ChannelEnergySink> sink = std::make_shared<mivo::test::ChannelEnergySink>();
    media::EndpointId sinkId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "energy"}, sink);
};

TEST(AudioInputVirtual, FedBlocksArriveAsOneBlockPerChannelAndMonitorsOfPlayedDevicesHide)
{
    // With the clock off, blocks arrive only through feed(), which is what lets the counts below
    // be exact.
    MISOLibVirtualAudioBackend backend(MISOLibVirtualAudioBackend::standardDevices(), /*clocked*/ false);
    int changes = 0;
    backend.setInputsChangedHandler([&] { ++changes; });
    backend.plugInput({QStringLiteral("desk8"), QStringLiteral("Desk"), 8});
    // The second argument names the output this monitor belongs to. That link is what hides the
    // input while the output plays.
    backend.plugInput({QStringLiteral("virtual-stereo.monitor"), QStringLiteral("Monitor of stereo"), 2},
                      QStringLiteral("virtual-stereo"));
    EXPECT_EQ(changes, 2);
    const auto inputs = backend.inputDevices();
    ASSERT_TRUE(listed(inputs, QStringLiteral("virtual-stereo.monitor")));
    EXPECT_TRUE(backend.outputDevices().front()->outputChannelCount() > 0);

    Rig rig;
    auto desk = find(inputs, QStringLiteral("desk8"));
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->inputChannelCount(), 8);
    AudioInputPort port(rig.core, AudioDeviceIdentifier::coreAudio(desk->audioDeviceID(), desk->uid()), "Desk",
                        media::PersistentDevice);
    rig.sink->routeFrom(*rig.core, rig.sinkId, port, 8);
    // Declared after the port it writes into, so on any early return the capture is destroyed
    // before the port.
    auto capture = backend.openCapture(*desk, port);
    ASSERT_TRUE(capture);
    for (int block = 0; block < 20; ++block) {
        // The last argument moves on by one block each round (0, 480, 960 and so on), so the tone
        // carries on across block borders instead of restarting.
        const auto s = mivo::test::toneOnChannel(8, 3, kMISOLibCaptureFrames, 8000, 1000, std::size_t(block) * 480);
        // feed() takes a size in bytes, two per 16-bit sample: 480 frames of 8 channels are 3840
        // samples, or 7680 bytes.
        ASSERT_TRUE(backend.feed(desk->uid(), s.data(), std::uint32_t(s.size() * 2)));
    }
    // Twenty blocks of 480 samples make 9600 on each channel, silent ones included: a quiet
    // channel still gets its blocks, and its energy is exactly zero because nothing leaks over
    // from channel 3.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(rig.sink->blocks(c), 20u) << c;
        EXPECT_EQ(rig.sink->samples(c), 20u * 480u) << c;
        if (c != 3) {
            EXPECT_EQ(rig.sink->rms(c), 0.0) << c;
            EXPECT_EQ(port.level(c), 0.0f) << c;
        }
    }
    // A sine's RMS is its amplitude divided by the square root of two, here 8000 / 1.4142 =
    // 5656.9; the tolerance takes up rounding to whole samples.
    EXPECT_NEAR(rig.sink->rms(3), 8000 / std::sqrt(2.0), 5);
    EXPECT_NEAR(port.level(3), media::levelForRms(8000 / std::sqrt(2.0), 60), 0.01);
    EXPECT_EQ(port.channelCount(), 8);

    // While we play on the stereo device its monitor is no input.
    Silence silence;
    auto playing = backend.openStream(*backend.outputDevices().front(), silence);
    ASSERT_TRUE(playing);
    EXPECT_FALSE(listed(backend.inputDevices(), QStringLiteral("virtual-stereo.monitor")));
    // Closing the stream brings the monitor back by the very next listing, with no wait.
    playing.reset();
    EXPECT_TRUE(listed(backend.inputDevices(), QStringLiteral("virtual-stereo.monitor")));

    capture.reset();
    EXPECT_FALSE(backend.feed(desk->uid(), nullptr, 0)); // a closed capture is never called
}

// Gives each test its own server with an 8-channel sink (in8), a stereo sink (out2) and a source
// (vin8) fed from in8's monitor, so whatever is played into in8 can be captured from vin8.
class AudioInputPulse : public mivo::test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        if (!mivo::test::PulseAudioServer::available())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(pulse.start({{QStringLiteral("in8"), 8, {}}, {QStringLiteral("out2"), 2, {}}}));
        pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-virtual-source"),
                     QStringLiteral("source_name=vin8"), QStringLiteral("master=in8.monitor"),
                     QStringLiteral("channels=8")});
        // The server may not accept clients yet, so connecting is repeated until it yields a
        // backend, which the condition stores in the member.
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; },
                              10s));
    }
    // GoogleTest runs this after a skipped or failed SetUp too, when backend may still be null.
    // The client is dropped before its server is stopped.
    void TearDown() override
    {
        backend.reset();
        pulse.stop();
        CoreFixture::TearDown();
    }

    // Plays `seconds` of a tone on channel `loud` of the 8-channel sink
    // through the server's own playback client.
    std::unique_ptr<QProcess> playTone(int loud, double seconds, double amplitude)
    {
        // The frame count assumes the 48000 Hz passed to pacat below: 4 seconds give 192000
        // frames, or 1536000 samples over 8 channels.
        const auto s = mivo::test::toneOnChannel(8, loud, std::size_t(seconds * 48000), amplitude);
        const QString file = pulse.folder() + QStringLiteral("/tone.raw");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
        f.close();
        auto p = std::make_unique<QProcess>();
        // A raw file has no header, so channels, rate and format must describe exactly what was
        // written above; a mismatch would move the tone to other channels or change its pitch.
        p->start(QStringLiteral("pacat"), {QStringLiteral("--server=") + QString::fromUtf8(pulse.server()),
                                           QStringLiteral("--playback"), QStringLiteral("--raw"),
                                           QStringLiteral("--device=in8"), QStringLiteral("--channels=8"),
                                           QStringLiteral("--rate=48000"), QStringLiteral("--format=s16le"), file});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    mivo::test::PulseAudioServer pulse;
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
};

TEST_F(AudioInputPulse, ToneOnOneChannelOfAnEightChannelSourceArrivesOnThatChannelOnly)
{
    MISOLibAudioDevicePtr vin;
    ASSERT_TRUE(waitUntil([&] { return (vin = find(backend->inputDevices(), QStringLiteral("vin8"))) != nullptr; }, 10s));
    EXPECT_EQ(vin->inputChannelCount(), 8);
    EXPECT_TRUE(vin->isInput());

    Rig rig;
    AudioInputPort port(rig.core, AudioDeviceIdentifier::coreAudio(vin->audioDeviceID(), vin->uid()), "vin8",
                        media::PersistentDevice);
    rig.sink->routeFrom(*rig.core, rig.sinkId, port, 8);
    auto capture = backend->openCapture(*vin, port);
    ASSERT_TRUE(capture);
    const double amplitude = 8000;
    // Started once the capture is open. The 4 seconds leave ample room for the 50 loud blocks
    // awaited next, which take half a second at 10 ms each.
    auto player = playTone(3, 4.0, amplitude);
    // Half a second into the tone: energy on channel 3, and its meter right.
    ASSERT_TRUE(waitUntil([&] { return rig.sink->loudBlocks(3) >= 50; }, 20s));
    const float expected = media::levelForRms(amplitude / std::sqrt(2.0), 60);
    EXPECT_NEAR(port.level(3), expected, 0.5);
    for (int c = 0; c < 8; ++c) {
        if (c != 3) {
            // Sound that went through a real server is held to a small limit, not to the exact
            // zero of the virtual test.
            EXPECT_LT(rig.sink->rms(c), 1.0) << "channel " << c;
        }
    }
    // Only a floor, far below the tone's 5657, since the capture opened before the tone began and
    // silence may be averaged in.
    EXPECT_GT(rig.sink->rms(3), 1000.0);
    // 10 ms fragments at 48 kHz.
    EXPECT_EQ(rig.sink->samples(0) % 480, 0u);
    capture.reset();
    // The player may still have seconds of tone left. It is killed and waited for, so the QProcess
    // is not destroyed with its process running.
    player->kill();
    player->waitForFinished();
}

TEST_F(AudioInputPulse, TheMonitorOfASinkWePlayOnIsNeverAnInput)
{
    ASSERT_TRUE(waitUntil([&] { return listed(backend->inputDevices(), QStringLiteral("out2.monitor")); }, 10s));
    // Atomic because the handler may run on another thread than the one reading the count.
    std::atomic<int> changes{0};
    backend->setInputsChangedHandler([&] { ++changes; });
    Silence silence;
    auto out2 = find(backend->outputDevices(), QStringLiteral("out2"));
    ASSERT_TRUE(out2);
    auto playing = backend->openStream(*out2, silence);
    ASSERT_TRUE(playing);
    // The list must be right as soon as openStream returns; only the change notice, checked
    // further down, is given time. The monitor of in8 stays, as nothing is played there by this
    // backend.
    EXPECT_FALSE(listed(backend->inputDevices(), QStringLiteral("out2.monitor")));
    EXPECT_TRUE(listed(backend->inputDevices(), QStringLiteral("in8.monitor")));
    EXPECT_TRUE(waitUntil([&] { return changes.load() > 0; }, 5s));
    playing.reset();
    EXPECT_TRUE(listed(backend->inputDevices(), QStringLiteral("out2.monitor")));
    // A source loaded later is told.
    const int before = changes.load();
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=late")});
    EXPECT_TRUE(waitUntil([&] { return changes.load() > before && listed(backend->inputDevices(), QStringLiteral("late.monitor")); }, 10s));
    // The handler refers to a local counter while the backend lives on in the fixture, so it is
    // taken out before the counter goes.
    backend->setInputsChangedHandler({});
}

TEST_F(AudioInputPulse, AReloadedSourceIsBoundAgainByNameWithOneReconnectNotice)
{
    const QStringList remap = mivo::test::PulseAudioServer::remapSourceArguments(QStringLiteral("remap2"), QStringLiteral("in8.monitor"));
    // pactl prints the number of the loaded module, which is needed to unload it again.
    QString module = pulse.pactl(remap);
    MISOLibAudioDevicePtr source;
    ASSERT_TRUE(waitUntil([&] { return (source = find(backend->inputDevices(), QStringLiteral("remap2"))) != nullptr; }, 10s));
    EXPECT_EQ(source->inputChannelCount(), 2);

    AudioInputCaptureManager captures(backend, std::make_shared<media::MediaCore>());
    auto record = AudioInputDevice::fromDevice(source);
    // Read afresh on each call: the manager writes a new device number into the record after a
    // reload, and a copy taken earlier would ask about the old one.
    const auto id = [&] { return record->cachedAudioDeviceID.get(); };
    captures.startCapture(record);
    ASSERT_TRUE(captures.isRunning(id()));
    EXPECT_EQ(captures.channelCount(id()), 2);
    const std::uint32_t first = source->audioDeviceID();
    mivo::test::LogTap log;
    // Empties the tap, so the count at the end covers only what is logged from the reload on.
    log.take();

    pulse.pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return !captures.isRunning(id()); }, 10s));
    EXPECT_FALSE(record->isConnected());
    // The same arguments give the source its old name but a new number, so only a match by name
    // can find it.
    module = pulse.pactl(remap);
    ASSERT_TRUE(waitUntil([&] { return captures.isRunning(id()); }, 10s));
    EXPECT_NE(id().as<AudioDeviceIdentifier::CoreAudio>()->audioDeviceID, first); // the new number, written back
    EXPECT_EQ(id().as<AudioDeviceIdentifier::CoreAudio>()->sourceName, QStringLiteral("remap2"));
    EXPECT_EQ(captures.channelCount(id()), 2);
    // Later list changes (another sink) bring no second notice.
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=other")});
    EXPECT_TRUE(waitUntil([&] { return listed(backend->inputDevices(), QStringLiteral("other.monitor")); }, 10s));
    // The condition never holds, making this a fixed 300 ms pause: a notice that should not come
    // cannot be waited for, only given time to appear.
    mivo::test::waitUntil([] { return false; }, 300ms); // the manager reconciles that change too
    EXPECT_EQ(mivo::test::LogTap::count(log.take(), 3, QStringLiteral("AudioInputCapture: reconnected")), 1);
    captures.stopCapture(record);
}

} // namespace
