// The NDI input stand-ins: the finder's sources announced and withdrawn,
// formats no sender makes refused, the receiver's moving picture with its
// frame counter (strides and range honoured), one tone per channel, and
// exact sample counts against a source clock that runs fast or slow, fed
// into an audio input of the media core.

#include "InputTestSupport.h"

#include "audio/inputs/AudioInputCaptureManager.h"

#include "core/NotificationCenter.h"
#include "core/media/AudioLevels.h"
#include "misolib/NDIInput.h"
#include "misolib/NDIOutput.h"
#include "misolib/VirtualAudioBackend.h"
#include "support/AllocationCounter.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace std::chrono_literals;
using Format = MISOLibNDIInput::Format;

namespace {

class NDIInputStandIn : public mivo::test::CoreFixture {
protected:
    rt::MediaTimePoint t0 = rt::MediaTimePoint{} + std::chrono::hours(1);
    MISOLibNDISourceInfoPtr source = std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam 1)"),
                                                                            QStringLiteral("10.0.0.7:5961"));
};

TEST_F(NDIInputStandIn, SourcesAreAnnouncedAndWithdrawnWithAListChange)
{
    int changes = 0;
    auto watch = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOLibNDISourceListDidChangeNotification),
                                                          [&](const Notification&) { ++changes; });
    auto& finder = MISOLibNDISourceFinder::sharedFinder();
    finder.announce(QStringLiteral("STUDIO (Cam 1)"), QStringLiteral("10.0.0.7:5961"));
    finder.announce(QStringLiteral("STUDIO (Cam 1)"), QStringLiteral("10.0.0.7:5961")); // nothing new
    finder.announce(QStringLiteral("DESK"), QStringLiteral("10.0.0.8:5961"));
    mivo::test::drainMainThread();
    ASSERT_EQ(finder.sources().size(), 2u);
    EXPECT_EQ(finder.sources()[0]->machine, QStringLiteral("STUDIO"));
    EXPECT_EQ(finder.sources()[1]->machine, QStringLiteral("DESK"));
    finder.withdraw(QStringLiteral("STUDIO (Cam 1)"));
    finder.withdraw(QStringLiteral("nobody"));
    mivo::test::drainMainThread();
    EXPECT_EQ(finder.sources().size(), 1u);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(MISOLibNDIInput::kStandInNote.contains(QStringLiteral("Simulated")));
    EXPECT_TRUE(MISOLibNDIStandIn().versionLines().join(QLatin1Char('\n')).contains(QStringLiteral("receivers make a test picture")));
}

TEST_F(NDIInputStandIn, FormatsNoSenderMakesAreRefused)
{
    const auto with = [](auto change) {
        Format f;
        change(f);
        return f;
    };
    const Format bad[] = {
        with([](Format& f) { f.width = 0; }),        with([](Format& f) { f.height = 721; }),
        with([](Format& f) { f.width = -1920; }),    with([](Format& f) { f.fps = 0; }),
        with([](Format& f) { f.audioRate = 0; }),    with([](Format& f) { f.audioRate = 192001; }),
        with([](Format& f) { f.audioChannels = 0; }), with([](Format& f) { f.audioChannels = 65; }),
        with([](Format& f) { f.clockPpm = 1e9; }),
    };
    for (const auto& f : bad) {
        QString why;
        EXPECT_FALSE(MISOLibNDIInput::make(source, f, t0, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_FALSE(MISOLibNDIInput::make(nullptr, Format{}, t0));
    EXPECT_TRUE(MISOLibNDIInput::make(source, Format{}, t0));
}

TEST_F(NDIInputStandIn, ThePictureMovesAndCountsItsFramesInItsRange)
{
    for (const bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange ? "full range" : "limited range");
        Format f;
        f.width = 320;
        f.height = 180;
        f.fullRange = fullRange;
        f.paddedStride = 32;
        auto rx = MISOLibNDIInput::make(source, f, t0);
        ASSERT_TRUE(rx);
        std::vector<MISOLibNDIInput::State> states;
        rx->setStateCallback([&](MISOLibNDIInput::State s) { states.push_back(s); });
        int checked = 0;
        int lowest = 255, highest = 0;
        std::vector<std::uint8_t> previous;
        rx->setVideoCallback([&](const I420View& p, std::int64_t n) {
            EXPECT_EQ(p.strideY, 352);
            EXPECT_EQ(p.strideU, 176);
            // The counter reads the frame's number.
            const int units = MISOLibNDIInput::readCounterDigit(p, 0, fullRange);
            const int tens = MISOLibNDIInput::readCounterDigit(p, 1, fullRange);
            EXPECT_EQ(units, int(n % 10)) << n;
            EXPECT_EQ(tens, int(n / 10 % 10)) << n;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    lowest = std::min<int>(lowest, p.y[y * p.strideY + x]);
                    highest = std::max<int>(highest, p.y[y * p.strideY + x]);
                }
            std::vector<std::uint8_t> row(p.y + 100 * p.strideY, p.y + 100 * p.strideY + p.width);
            EXPECT_NE(row, previous); // the bar moved
            previous = row;
            ++checked;
        });
        rx->pump(t0 + 1s);
        EXPECT_EQ(checked, 31); // frames 0 to 30 are due within the first second
        EXPECT_EQ(lowest, fullRange ? 0 : 16);
        EXPECT_EQ(highest, fullRange ? 255 : 235);
        EXPECT_EQ(states, std::vector<MISOLibNDIInput::State>{MISOLibNDIInput::State::Receiving});
        const QImage preview = rx->preview();
        EXPECT_EQ(preview.size(), QSize(40, 22));
        EXPECT_EQ(qRed(preview.pixel(0, 20)), qGreen(preview.pixel(0, 20)));
#if MIVO_COUNTS_ALLOCATIONS
        // Making and handing over pictures, sound and previews allocates nothing.
        rx->setVideoCallback([](const I420View&, std::int64_t) {});
        rx->setAudioCallback([](const QString&, const std::int16_t*, std::uint32_t, int, int) {});
        EXPECT_EQ(mivo::test::allocationsDuring([&] { rx->pump(t0 + 1500ms); }), 0);
        rx->setVideoCallback([&](const I420View&, std::int64_t) { ++checked; });
#endif
        rx->sourceLost();
        const int before = checked;
        rx->pump(t0 + 2s);
        EXPECT_EQ(checked, before); // nothing after the source is gone
        EXPECT_EQ(states.back(), MISOLibNDIInput::State::NoSource);
    }
}

// A receiver draws only what changed from one frame to the next; the picture
// it hands over is the one it would draw afresh for that frame, whichever
// digits of the counter turned over.
TEST_F(NDIInputStandIn, APictureDrawnFromTheLastIsThePictureDrawnAfresh)
{
    Format f;
    f.width = 320;
    f.height = 180;
    f.paddedStride = 32;
    const auto frames = rt::MediaCadence::frames(f.fps);
    const auto planes = [&](const I420View& p) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < p.height; ++y)
            out.insert(out.end(), p.y + y * p.strideY, p.y + y * p.strideY + p.width);
        for (int y = 0; y < p.height / 2; ++y) {
            out.insert(out.end(), p.u + y * p.strideU, p.u + y * p.strideU + p.width / 2);
            out.insert(out.end(), p.v + y * p.strideV, p.v + y * p.strideV + p.width / 2);
        }
        return out;
    };
    auto running = MISOLibNDIInput::make(source, f, t0);
    ASSERT_TRUE(running);
    std::vector<std::uint8_t> drawnOn;
    std::int64_t wanted = -1;
    running->setVideoCallback([&](const I420View& p, std::int64_t n) {
        if (n == wanted)
            drawnOn = planes(p);
    });
    std::int64_t pumped = 0;
    for (const std::int64_t n : {1, 9, 10, 11, 99, 100, 101, 1000, 1234, 10000}) {
        SCOPED_TRACE(n);
        wanted = n;
        for (; pumped <= n; ++pumped)
            running->pump(frames.due(t0, pumped));
        auto fresh = MISOLibNDIInput::make(source, f, t0);
        fresh->setWantsVideo(false);
        fresh->setWantsPreview(false);
        fresh->pump(frames.due(t0, n - 1));
        fresh->setWantsVideo(true);
        std::vector<std::uint8_t> drawnAfresh;
        fresh->setVideoCallback([&](const I420View& p, std::int64_t) { drawnAfresh = planes(p); });
        fresh->pump(frames.due(t0, n));
        ASSERT_FALSE(drawnAfresh.empty());
        EXPECT_TRUE(drawnOn == drawnAfresh);
    }
}

// A clock stepped by the media runtime's own cadence (times rounded down to
// the nanosecond) finds each frame and each audio block due at its own step:
// one at a time, never none and then two, for rates whose period is no whole
// number of nanoseconds.
TEST_F(NDIInputStandIn, EachFrameAndBlockIsDueAtItsCadenceStep)
{
    struct Case {
        int fps;
        int audioRate;
    };
    for (const Case c : {Case{30, 48000}, Case{24, 22050}, Case{60, 44100}, Case{25, 8000}}) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.audioRate << " Hz");
        Format f;
        f.width = 64;
        f.height = 36;
        f.fps = c.fps;
        f.audioRate = c.audioRate;
        auto rx = MISOLibNDIInput::make(source, f, t0);
        ASSERT_TRUE(rx);
        rx->setAudioCallback([](const QString&, const std::int16_t*, std::uint32_t, int, int) {});
        const auto frames = rt::MediaCadence::frames(c.fps);
        const int block = c.audioRate / 100;
        const auto blocks = rt::MediaCadence::audioBlocks(block, c.audioRate);
        for (std::int64_t n = 0; n <= 3 * c.fps; ++n) {
            rx->pump(frames.due(t0, n));
            ASSERT_EQ(rx->framesDelivered(), n + 1) << "frame " << n;
        }
        for (std::int64_t k = 3 * 100 + 1; k <= 4 * 100; ++k) {
            rx->pump(blocks.due(t0, k));
            ASSERT_EQ(rx->samplesDelivered(), k * block) << "block " << k;
        }
    }
}

// Fast and slow source clocks (200 ppm either way) over five minutes with one
// tone a channel, and over ten hours of media time on one channel: exactly as
// many samples as the source made, every one delivered as whole blocks, the
// meters right at the end.
TEST_F(NDIInputStandIn, AudioFollowsTheSourceClockExactlyWithOneToneAChannel)
{
    struct Run {
        std::int64_t seconds;
        int channels;
        std::chrono::seconds step; // as a clock-driven thread would wake
    };
#if defined(MIVO_UNDER_TSAN)
    // One thread only: under ThreadSanitizer the ten hours would cost minutes and show nothing more.
    const std::vector<Run> runs{{300, 3, 10s}};
#else
    const std::vector<Run> runs{{300, 3, 10s}, {10 * 3600, 1, 60s}};
#endif
    for (const Run& run : runs)
        for (const double ppm : {200.0, -200.0}) {
            SCOPED_TRACE(testing::Message() << run.seconds << " s, " << ppm << " ppm");
            const int n = run.channels;
            Format f;
            f.width = 16;
            f.height = 8;
            f.fps = 1;
            f.audioRate = 8000;
            f.audioChannels = n;
            f.clockPpm = ppm;
            auto rx = MISOLibNDIInput::make(source, f, t0);
            ASSERT_TRUE(rx);
            auto core = std::make_shared<media::MediaCore>();
            auto sink = std::make_shared<mivo::test::ChannelEnergySink>();
            const auto sinkId = core->addSink({"test-sink", media::Medium::Audio, media::Role::Sink, "energy"}, sink);
            audioin::AudioInputPort port(core, audioin::AudioDeviceIdentifier::ndi(source->fullName), "Cam 1",
                                         media::Network | media::StandIn | media::Named);
            sink->routeFrom(*core, sinkId, port, n);
            std::array<std::int64_t, 3> crossings{};
            std::array<std::int16_t, 3> last{};
            const bool countCrossings = n > 1; // the tones' pitch: on the short run only
            rx->setVideoCallback([](const I420View&, std::int64_t) {});
            rx->setAudioCallback([&](const QString& name, const std::int16_t* s, std::uint32_t bytes, int rate, int channels) {
                EXPECT_EQ(name, source->fullName);
                for (std::uint32_t i = 0; countCrossings && i < bytes / 2; ++i) {
                    const std::size_t c = i % std::uint32_t(n);
                    crossings[c] += (last[c] < 0) != (s[i] < 0);
                    last[c] = s[i];
                }
                port.captured(s, bytes, rate, channels);
            });
            for (auto t = t0; t <= t0 + std::chrono::seconds(run.seconds); t += run.step)
                rx->pump(t);
            const std::int64_t made = std::int64_t(run.seconds * 8000.0L * (1.0L + ppm * 1e-6L)) / 80 * 80;
            EXPECT_EQ(rx->samplesDelivered(), made);
            for (int c = 0; c < n; ++c) {
                EXPECT_EQ(std::int64_t(sink->samples(c)), made) << c;
                EXPECT_EQ(std::int64_t(sink->blocks(c)), made / 80) << c;
                EXPECT_NEAR(port.level(c), media::levelForRms(6000 / std::sqrt(2.0), media::kInputLevelRangeDb), 0.05) << c;
                // 200, 300 and 400 Hz: twice as many sign changes a second.
                if (countCrossings) {
                    EXPECT_NEAR(double(crossings[std::size_t(c)]) / (double(made) / 8000), 2 * (200.0 + 100 * c), 2.0) << c;
                }
            }
            EXPECT_EQ(rx->framesDelivered(), std::int64_t(double(run.seconds) * (1.0 + ppm * 1e-6)) + 1);
        }
}

// A source announced with a sound plays it on its first channels, looped
// on the source's clock from wherever a block starts, brought to the
// receiver's rate; its other channels keep their tones, and delivery
// allocates nothing.
TEST_F(NDIInputStandIn, ASourceAnnouncedWithASoundPlaysItInALoopOnItsFirstChannels)
{
    auto sound = std::make_shared<media::PcmSound>();
    sound->rate = 24000;
    sound->channels = 1;
    for (int i = 0; i < 6000; ++i) // a quarter second, no two neighbours alike
        sound->samples.push_back(std::int16_t((i * 37) % 20000 - 10000));
    auto& finder = MISOLibNDISourceFinder::sharedFinder();
    finder.announce(source->fullName, source->urlAddress, sound);
    ASSERT_EQ(finder.sources().size(), 1u);
    EXPECT_EQ(finder.sources()[0]->standInSound, sound);
    finder.announce(source->fullName, source->urlAddress, nullptr); // the same source, its sound taken away
    EXPECT_FALSE(finder.sources()[0]->standInSound);
    finder.announce(source->fullName, source->urlAddress, sound);

    Format f;
    f.width = 16;
    f.height = 8;
    f.audioChannels = 3;
    auto withSound = MISOLibNDIInput::make(finder.sources()[0], f, t0);
    auto tonesOnly = MISOLibNDIInput::make(source, f, t0);
    ASSERT_TRUE(withSound && tonesOnly);
    std::vector<std::int16_t> played, tones;
    played.reserve(48000 * 3 + 480 * 3);
    tones.reserve(played.capacity());
    const auto keep = [](std::vector<std::int16_t>& into) {
        return [&into](const QString&, const std::int16_t* s, std::uint32_t bytes, int, int) { into.insert(into.end(), s, s + bytes / 2); };
    };
    withSound->setAudioCallback(keep(played));
    tonesOnly->setAudioCallback(keep(tones));
    for (auto* rx : {withSound.get(), tonesOnly.get()})
        rx->setVideoCallback([](const I420View&, std::int64_t) {});
    withSound->pump(t0 + 10ms);
#if MIVO_COUNTS_ALLOCATIONS
    EXPECT_EQ(mivo::test::allocationsDuring([&] { withSound->pump(t0 + 1000ms); }), 0);
#else
    withSound->pump(t0 + 1000ms);
#endif
    tonesOnly->pump(t0 + 1000ms);
    ASSERT_EQ(played.size(), std::size_t(48000 * 3));
    ASSERT_EQ(tones.size(), played.size());

    const std::vector<std::int16_t> loop = media::resampled(*sound, 48000);
    ASSERT_EQ(loop.size(), 12000u);
    int mismatches = 0, tonesKept = 0;
    for (std::size_t frame = 0; frame < 48000; ++frame) {
        mismatches += played[frame * 3] != loop[frame % loop.size()];
        tonesKept += played[frame * 3 + 1] == tones[frame * 3 + 1] && played[frame * 3 + 2] == tones[frame * 3 + 2];
    }
    EXPECT_EQ(mismatches, 0) << "channel 1 is the sound, four times over";
    EXPECT_EQ(tonesKept, 48000) << "channels 2 and 3 keep their tones";
    EXPECT_NE(tones[0 * 3 + 0], played[0]);
}

// The capture manager opens an NDI input through a stand-in receiver of its
// own, releases it when the finder stops listing the source and opens it
// again when the source is back.
TEST_F(NDIInputStandIn, AnNDIInputFollowsItsSourceList)
{
    rt::ManualMediaClock clock(t0);
    auto core = std::make_shared<media::MediaCore>();
    audioin::AudioInputCaptureManager captures(
        std::make_shared<MISOLibVirtualAudioBackend>(std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{}, false), core,
        &clock);
    auto& finder = MISOLibNDISourceFinder::sharedFinder();
    auto record = audioin::AudioInputDevice::fromNDI(source);
    const auto id = record->cachedAudioDeviceID.get();
    mivo::test::LogTap log;
    log.take();

    captures.startCapture(record); // not on the network yet
    EXPECT_FALSE(captures.isRunning(id));
    finder.announce(source->fullName, source->urlAddress);
    ASSERT_TRUE(captures.isRunning(id));
    EXPECT_EQ(captures.channelCount(id), 2);
    const auto reading = core->read(captures.port(id)->endpoint());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->descriptor->capabilities, std::uint32_t(media::Network | media::StandIn | media::Named));

    // The receiver's thread delivers what falls due on the media clock.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(100ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    const float expected = media::levelForRms(6000 / std::sqrt(2.0), media::kInputLevelRangeDb);
    EXPECT_NEAR(captures.level(id, 0), expected, 0.05);
    EXPECT_NEAR(captures.level(id, 1), expected, 0.05);

    finder.withdraw(source->fullName);
    EXPECT_FALSE(captures.isRunning(id));
    finder.announce(source->fullName, source->urlAddress);
    EXPECT_TRUE(captures.isRunning(id));
    captures.stopCapture(record);
    EXPECT_FALSE(captures.isRunning(id));
    const auto lines = log.take();
    EXPECT_EQ(mivo::test::LogTap::count(lines, 2, QStringLiteral("AudioInputCapture: NDI source not yet discovered (0 source(s) known)")), 1);
    EXPECT_EQ(mivo::test::LogTap::count(lines, 3, QStringLiteral("AudioInputCapture: NDI source no longer discovered")), 1);
    EXPECT_EQ(mivo::test::LogTap::count(lines, 3, QStringLiteral("AudioInputCapture: retrying NDI audio (NDI source list changed)")), 2);
}

} // namespace
