// Echo cancellation through a real sound server: the meeting's mix is
// played into a null sink ("speaker"), the server's loopback module carries
// it into the sink whose monitor is our input ("room"), as a room carries a
// loudspeaker into a microphone, and the same mix is the canceller's far end,
// once the meeting's speaker has been found among the server's outputs.

#include "CleaningSignals.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/processing/CaptureCleaning.h"
#include "audio/processing/EchoReferenceMatch.h"

#include "misolib/PulseAudioBackend.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace std::chrono_literals;
using mivo::test::waitUntil;

namespace {

// The meeting's mix: speech-like sound, played on the speaker and delivered
// into the mix source in the same call.
class MeetingMix final : public MISOLibAudioRenderer {
public:
    explicit MeetingMix(media::AudioSourcePort& port) : port_(port) {}
    void render(float* out, int frames, int channels) noexcept override
    {
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, int(block_.size()));
            for (int f = 0; f < n; ++f) {
                block_[std::size_t(f)] = mivo::test::syllables(noise_, next_++, 48000, 4000);
                for (int c = 0; c < channels; ++c)
                    out[std::size_t(done + f) * std::size_t(channels) + std::size_t(c)] = block_[std::size_t(f)] / 32768.0f;
            }
            media::AudioBlock b;
            b.samples = block_.data();
            b.frames = std::uint32_t(n);
            b.channels = 1;
            b.sampleRate = 48000;
            port_.deliver(b);
            done += n;
        }
    }

private:
    media::AudioSourcePort& port_;
    mivo::test::NoiseSource noise_{5};
    std::uint64_t next_ = 0;
    std::array<std::int16_t, 4800> block_{};
};

// What the listeners of channel 1 hear, into memory made beforehand.
class Recorder final : public media::AudioSink {
public:
    media::Delivery consumeAudio(const media::AudioBlock& b, const media::AudioRouteSettings&) noexcept override
    {
        std::size_t n = count_.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < b.frames && n < samples_.size(); ++i)
            samples_[n++] = b.samples[std::size_t(i) * b.channels];
        count_.store(n, std::memory_order_release);
        return media::Delivery::Taken;
    }
    std::size_t count() const { return count_.load(std::memory_order_acquire); }
    // RMS of [from, to) once recorded.
    double rms(std::size_t from, std::size_t to) const
    {
        return mivo::test::rmsOf(samples_, from, std::min(to, count()));
    }

private:
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(48000 * 60);
    std::atomic<std::size_t> count_{0};
};

MISOLibAudioDevicePtr find(const std::vector<MISOLibAudioDevicePtr>& devices, const QString& uid)
{
    for (const auto& d : devices)
        if (d->uid() == uid)
            return d;
    return nullptr;
}

} // namespace

class CaptureCleaningPulse : public mivo::test::CoreFixture {};

TEST_F(CaptureCleaningPulse, EchoOfTheMeetingMixIsAtLeastTwentyDecibelsLowerWithEchoCancellationOn)
{
    if (!mivo::test::PulseAudioServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
    mivo::test::PulseAudioServer pulse;
    ASSERT_TRUE(pulse.start({{QStringLiteral("speaker"), 1, {}}, {QStringLiteral("room"), 1, {}}}));
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"), QStringLiteral("source=speaker.monitor"),
                 QStringLiteral("sink=room"), QStringLiteral("latency_msec=60")});
    std::shared_ptr<MISOLibPulseAudioBackend> backend;
    ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; }, 10s));
    MISOLibAudioDevicePtr room, speaker;
    ASSERT_TRUE(waitUntil([&] { return (room = find(backend->inputDevices(), QStringLiteral("room.monitor"))) != nullptr; }, 10s));
    ASSERT_TRUE(speaker = find(backend->outputDevices(), QStringLiteral("speaker")));

    auto core = std::make_shared<media::MediaCore>();
    auto mix = core->addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "Mix"});
    auto recorder = std::make_shared<Recorder>();
    const auto recorderId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "talkback"}, recorder);
    {
        audioin::AudioInputCaptureManager captures(backend, core);
        auto& cleaning = captures.cleaning();
        cleaning.setFarEndSource(mix->id());
        // The reference comes from the look-up of the meeting's speaker among
        // the server's outputs, as the program does it; the speaker is the
        // server's first sink, which it numbers 0.
        std::vector<audioproc::OutputDeviceRecord> outputs;
        for (const auto& d : backend->outputDevices())
            outputs.push_back({d->uid(), d->name(), d->audioDeviceID()});
        EXPECT_EQ(speaker->audioDeviceID(), 0u);
        const auto match = audioproc::resolveSpeaker(speaker->uid(), speaker->name(), outputs, std::nullopt);
        ASSERT_EQ(match.audioDeviceID, std::optional<std::uint32_t>(speaker->audioDeviceID())) << "the speaker is found";
        cleaning.setReferenceAvailable(true);
        auto record = audioin::AudioInputDevice::fromDevice(room);
        captures.startCapture(record);
        auto* port = captures.port(record->cachedAudioDeviceID.get());
        ASSERT_TRUE(port);
        core->setAudioRoute(port->endpoint(), recorderId, {}, audioin::AudioInputPort::channelKey(0));
        core->publish();

        MeetingMix meeting(*mix);
        auto playing = backend->openStream(*speaker, meeting);
        ASSERT_TRUE(playing);
        constexpr std::size_t second = 48000;
        // Echo cancellation off: what the room carries back, once it flows.
        ASSERT_TRUE(waitUntil([&] { return recorder->count() >= 4 * second; }, 60s));
        const double off = recorder->rms(2 * second, 4 * second);
        ASSERT_GT(off, 300.0) << "the loopback carries no echo";

        cleaning.setEchoCancellation(true);
        ASSERT_EQ(cleaning.cleanedChannels(), 1u);
        ASSERT_TRUE(cleaning.farEndRouted());
        const std::size_t on = recorder->count();
        ASSERT_TRUE(waitUntil([&] { return recorder->count() >= on + 7 * second; }, 90s));
        const double after = recorder->rms(on + 5 * second, on + 7 * second);
        const double reduction = mivo::test::decibels(off, std::max(after, 1.0));
        RecordProperty("echoReductionDb", std::to_string(reduction));
        EXPECT_GE(reduction, 20.0) << "off " << off << ", on " << after;
        playing.reset();
        captures.stopCapture(record);
    }
    pulse.stop();
}
