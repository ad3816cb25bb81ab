// Echo cancellation through a real sound server: the meeting's mix is
// played into a null sink ("speaker"), the server's loopback module carries
// it into the sink whose monitor is our input ("room"), as a room carries a
// loudspeaker into a microphone, and the same mix is the canceller's far end,
// once the meeting's speaker has been found among the server's outputs.
// The voices are espeak-ng's, made at test time: a participant on the
// speaker, the operator straight into the room.

#include "CleaningSignals.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/processing/CaptureCleaning.h"
#include "audio/processing/EchoReferenceMatch.h"

#include "misolib/PulseAudioBackend.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace mivo;
using namespace std::chrono_literals;
using mivo::test::waitUntil;

namespace {

using Sound = std::vector<std::int16_t>;

// A sentence spoken by espeak-ng at 48 kHz, made at test time and scaled to
// `rms`; empty when the tools are missing.
Sound spoken(const QString& folder, const QString& voice, const QString& text, double rms)
{
    const QString wav = folder + QStringLiteral("/") + voice + QStringLiteral(".wav");
    const QString raw = folder + QStringLiteral("/") + voice + QStringLiteral(".raw");
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), wav, text}) != 0
        || QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                                     QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-t"),
                                                     QStringLiteral("raw"), raw})
               != 0)
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    Sound s(std::size_t(bytes.size()) / 2);
    std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    const double now = mivo::test::rmsOf(s, 0, s.size());
    for (auto& v : s)
        v = std::int16_t(std::clamp(std::lround(v * rms / std::max(now, 1.0)), -32768L, 32767L));
    return s;
}

// A sentence played over and over from its start once switched on, into a
// sound-server stream; silence while off. With a port, what it plays is also
// delivered there (the meeting's mix: the canceller's far end).
class Talker final : public MISOLibAudioRenderer {
public:
    Talker(Sound sound, media::AudioSourcePort* port) : sound_(std::move(sound)), port_(port) {}
    void talk(bool on)
    {
        next_.store(0, std::memory_order_relaxed);
        on_.store(on, std::memory_order_release);
    }
    void render(float* out, int frames, int channels) noexcept override
    {
        const bool on = on_.load(std::memory_order_acquire);
        std::size_t next = next_.load(std::memory_order_relaxed);
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, int(block_.size()));
            for (int f = 0; f < n; ++f) {
                block_[std::size_t(f)] = on ? sound_[next++ % sound_.size()] : 0;
                for (int c = 0; c < channels; ++c)
                    out[std::size_t(done + f) * std::size_t(channels) + std::size_t(c)] = block_[std::size_t(f)] / 32768.0f;
            }
            if (port_) {
                media::AudioBlock b;
                b.samples = block_.data();
                b.frames = std::uint32_t(n);
                b.channels = 1;
                b.sampleRate = 48000;
                port_->deliver(b);
            }
            done += n;
        }
        next_.store(next, std::memory_order_relaxed);
    }

private:
    const Sound sound_;
    media::AudioSourcePort* port_;
    std::atomic<bool> on_{false};
    std::atomic<std::size_t> next_{0};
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
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(48000 * 90);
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

// A participant's voice on the speaker comes back through the room after 40
// and after 200 ms (the ends of what rooms and sound servers give); the
// operator speaks into the same room meanwhile. With echo cancellation on,
// the echo is at least 20 dB lower once converged (within 40 s: a long delay
// takes the canceller some 15 s to find), and the operator's voice passes: at
// most 10 dB under what it is alone, with no echo to cancel.
TEST_F(CaptureCleaningPulse, EchoIsTwentyDecibelsLowerAtFortyAndTwoHundredMillisecondsAndTheOperatorsVoicePasses)
{
    if (!mivo::test::PulseAudioServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/deps.sh installs it)";
    QTemporaryDir folder;
    const Sound participant = spoken(folder.path(), QStringLiteral("en-us"),
                                     QStringLiteral("Thanks for having me. The numbers this quarter look strong, and the "
                                                    "new studio opens in spring."),
                                     3000);
    const Sound operatorVoice = spoken(folder.path(), QStringLiteral("en-gb+m3"),
                                       QStringLiteral("Camera two, hold that shot. Graphics, stand by for the lower third."),
                                       3000);
    if (participant.empty() || operatorVoice.empty())
        GTEST_SKIP() << "espeak-ng and sox make the voices (scripts/deps.sh installs them)";
    constexpr std::size_t second = 48000;
    for (const int delayMs : {40, 200}) {
        SCOPED_TRACE(std::to_string(delayMs) + " ms");
        mivo::test::PulseAudioServer pulse;
        ASSERT_TRUE(pulse.start({{QStringLiteral("speaker"), 1, {}}, {QStringLiteral("room"), 1, {}}}));
        pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"), QStringLiteral("source=speaker.monitor"),
                     QStringLiteral("sink=room"), QStringLiteral("latency_msec=") + QString::number(delayMs)});
        std::shared_ptr<MISOLibPulseAudioBackend> backend;
        ASSERT_TRUE(waitUntil([&] { return (backend = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; }, 10s));
        MISOLibAudioDevicePtr roomIn, speaker;
        ASSERT_TRUE(waitUntil([&] { return (roomIn = find(backend->inputDevices(), QStringLiteral("room.monitor"))) != nullptr; }, 10s));
        ASSERT_TRUE(speaker = find(backend->outputDevices(), QStringLiteral("speaker")));

        auto core = std::make_shared<media::MediaCore>();
        auto mix = core->addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "Mix"});
        auto recorder = std::make_shared<Recorder>();
        const auto recorderId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "talkback"}, recorder);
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
        auto record = audioin::AudioInputDevice::fromDevice(roomIn);
        captures.startCapture(record);
        auto* port = captures.port(record->cachedAudioDeviceID.get());
        ASSERT_TRUE(port);
        mivo::test::RouteListOwner(*core).audio(port->endpoint(), recorderId, {}, audioin::AudioInputPort::channelKey(0)).apply();

        Talker meeting(participant, &*mix);
        Talker operatorSpeaks(operatorVoice, nullptr);
        auto playing = backend->openStream(*speaker, meeting);
        // The operator is no stream of ours: a client of its own speaks into
        // the room (the program leaves out the monitor of a sink it plays on).
        std::shared_ptr<MISOLibPulseAudioBackend> mouth;
        ASSERT_TRUE(waitUntil([&] { return (mouth = MISOLibPulseAudioBackend::connect(pulse.server().constData())) != nullptr; }, 10s));
        auto speaking = mouth->openStream(*find(mouth->outputDevices(), QStringLiteral("room")), operatorSpeaks);
        ASSERT_TRUE(playing && speaking);
        const auto recordFor = [&](double seconds) {
            const std::size_t from = recorder->count();
            EXPECT_TRUE(waitUntil([&] { return recorder->count() >= from + std::size_t(seconds * second); }, 60s));
            return from;
        };
        // The operator alone, echo cancellation off: the voice as the room gives it.
        ASSERT_TRUE(waitUntil([&] { return recorder->count() >= second; }, 60s));
        operatorSpeaks.talk(true);
        std::size_t at = recordFor(3.5);
        const double voiceAlone = recorder->rms(at + second / 2, at + 3 * second);
        operatorSpeaks.talk(false);
        // The participant alone: what the room carries back.
        meeting.talk(true);
        at = recordFor(6);
        const double off = recorder->rms(at + 2 * second, at + 6 * second);
        ASSERT_GT(off, 300.0) << "the loopback carries no echo";

        cleaning.setEchoCancellation(true);
        ASSERT_EQ(cleaning.cleanedChannels(), 1u);
        ASSERT_TRUE(cleaning.farEndRouted());
        // Converged: the echo of the last 4 s at least 20 dB lower. The
        // canceller finds a long delay by itself, which takes a while.
        at = recorder->count();
        double reduction = 0;
        int converged = 0;
        for (int s = 4; s <= 40 && reduction < 20.0; s += 2) {
            ASSERT_TRUE(waitUntil([&] { return recorder->count() >= at + std::size_t(s) * second; }, 60s));
            reduction = mivo::test::decibels(off, std::max(recorder->rms(at + std::size_t(s - 4) * second, at + std::size_t(s) * second), 1.0));
            converged = s;
        }
        RecordProperty("echoReductionDb" + std::to_string(delayMs), std::to_string(reduction));
        RecordProperty("convergedAfterS" + std::to_string(delayMs), std::to_string(converged));
        EXPECT_GE(reduction, 20.0) << "not converged in 40 s";

        // Both at once: the operator's voice comes through the canceller.
        operatorSpeaks.talk(true);
        at = recordFor(3.5);
        const double voiceThrough = recorder->rms(at + second / 2, at + 3 * second);
        const double voiceLoss = mivo::test::decibels(voiceAlone, std::max(voiceThrough, 1.0));
        RecordProperty("voiceLossDb" + std::to_string(delayMs), std::to_string(voiceLoss));
        EXPECT_LE(voiceLoss, 10.0) << "alone " << voiceAlone << ", through the canceller " << voiceThrough;
        std::printf("echo %d ms: %.1f dB lower within %d s, the operator's voice %.1f dB lower\n", delayMs, reduction,
                    converged, voiceLoss);

        playing.reset();
        speaking.reset();
        captures.stopCapture(record);
        pulse.stop();
    }
}
