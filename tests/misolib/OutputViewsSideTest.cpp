// What the output views read of the library: embedded-audio levels after
// the output's gain stamped on the media clock, the preview source (shared,
// sized by its largest view, nothing made while nobody holds it), SDI
// channel numbers, the formats an AJA channel cannot take while its sibling
// plays, the driver version, and the encoder answer.

#include "OutputTestSupport.h"

#include "misolib/AudioDevices.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/PreviewSource.h"
#include "misolib/SDIOutputs.h"
#include "misolib/SRTSender.h"
#include "misolib/StandardKinds.h"
#include "misolib/VideoEncoder.h"

#include "core/NotificationCenter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

class OutputViewsSideTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), 1280, 720, 30));
    }
    std::shared_ptr<ProbeOutput> started(bool audio = false)
    {
        auto out = ProbeOutput::make(audio);
        out->routes().setMediaClock(&clock);
        out->restartStream();
        return out;
    }

    rt::ManualMediaClock clock;
    LaneStepper lane{clock};
};

// A stereo packet of 10 ms: a sine of RMS `rmsLeft` on the left, `rmsRight` on the right.
std::vector<std::int16_t> tone(double rmsLeft, double rmsRight)
{
    std::vector<std::int16_t> s(960);
    for (int i = 0; i < 480; ++i) {
        const double phase = std::sin(2 * M_PI * 1000.0 * i / 48000.0) * std::sqrt(2.0);
        s[std::size_t(2 * i)] = std::int16_t(std::lround(std::clamp(phase * rmsLeft, -32768.0, 32767.0)));
        s[std::size_t(2 * i + 1)] = std::int16_t(std::lround(std::clamp(phase * rmsRight, -32768.0, 32767.0)));
    }
    return s;
}

MISOLibAudioDataStruct packetOf(const std::vector<std::int16_t>& samples, std::uint8_t channels = 2)
{
    MISOLibAudioDataStruct p;
    p.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    p.size = samples.size() * 2;
    p.channels = channels;
    p.sampleRate = 48000;
    return p;
}

} // namespace

TEST_F(OutputViewsSideTest, LevelsFollowTheAudioAfterTheOutputsGainOnTheMediaClock)
{
    auto out = started(true);
    ASSERT_TRUE(lane.started());
    MISOLibEmbeddedAudioSink& audio = out->embeddedAudio();
    EXPECT_EQ(audio.lastAudioUpdate(), 0.0) << "never had audio";
    EXPECT_EQ(audio.leftRMS(), 0.0f);

    const auto loud = tone(16000, 160);
    std::thread([&] { audio.audioLoop(packetOf(loud)); }).join();
    EXPECT_NEAR(audio.leftRMS(), 20.0f, 0.05f);
    EXPECT_NEAR(audio.rightRMS(), misoLibAudioLevelForRMS(160), 0.1f);
    const double stamped = audio.lastAudioUpdate();
    EXPECT_DOUBLE_EQ(stamped, std::chrono::duration<double>(clock.now().time_since_epoch()).count());
    EXPECT_DOUBLE_EQ(audio.mediaClockSeconds(), stamped);

    // The stamp moves with the media clock, not the wall clock.
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_NEAR(audio.mediaClockSeconds() - stamped, 1.5, 1e-9);
    audio.audioLoop(packetOf(loud));
    EXPECT_NEAR(audio.lastAudioUpdate() - stamped, 1.5, 1e-9);

    // A level is kept at most every 40 ms of media time; arrival is stamped always.
    out->model().audioGainReduction.set(MISOLibAudioChannelGainMinus20dB);
    clock.advance(std::chrono::milliseconds(10));
    audio.audioLoop(packetOf(loud));
    EXPECT_NEAR(audio.leftRMS(), 20.0f, 0.05f) << "10 ms after the last level";
    EXPECT_NEAR(audio.lastAudioUpdate() - stamped, 1.51, 1e-9);
    const auto next = [&] { clock.advance(std::chrono::milliseconds(50)); };
    // After the gain: -20 dB takes 20 dB off a full-scale tone (90 dB span on 0..20).
    next();
    audio.audioLoop(packetOf(loud));
    EXPECT_NEAR(audio.leftRMS(), 20.0f - 20.0f * 20.0f / 90.0f, 0.1f);
    out->model().audioGainReduction.set(MISOLibAudioChannelGainMute);
    next();
    audio.audioLoop(packetOf(loud));
    EXPECT_EQ(audio.leftRMS(), 0.0f);

    // Mono feeds both sides; a malformed packet changes nothing.
    out->model().audioGainReduction.set(MISOLibAudioChannelGainUnity);
    std::vector<std::int16_t> mono(480);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = std::int16_t(std::lround(std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0) * std::sqrt(2.0) * 1600));
    next();
    audio.audioLoop(packetOf(mono, 1));
    EXPECT_NEAR(audio.leftRMS(), misoLibAudioLevelForRMS(1600), 0.1f);
    EXPECT_NEAR(audio.rightRMS(), audio.leftRMS(), 1e-6f);
    MISOLibAudioDataStruct broken = packetOf(loud);
    broken.size = 2; // less than one frame
    const float before = audio.leftRMS();
    next();
    audio.audioLoop(broken);
    EXPECT_EQ(audio.leftRMS(), before);
    out->destroy();
}

TEST_F(OutputViewsSideTest, APreviewSourceIsSharedSizedByItsLargestViewAndCostsNothingOnceLetGo)
{
    auto out = started();
    ASSERT_TRUE(lane.started());
    const auto frame = PackedFrame::flat(1280, 720, kRed);
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step(3));
    EXPECT_EQ(out->preview().previewViewPictures(), 0u) << "no source, no picture";
    EXPECT_EQ(out->preview().previewView(), nullptr);

    auto a = out->preview().openPreviewView();
    auto b = out->preview().openPreviewView();
    EXPECT_EQ(a, b) << "one source per output object";
    EXPECT_EQ(out->preview().previewView(), a);
    // The largest view's size at the output's aspect (filled when a pixel or two away), at most the output's own.
    const struct {
        QSize wanted, made;
    } sizes[] = {
        {{800, 450}, {800, 450}}, {{395, 222}, {395, 222}},   {{397, 222}, {394, 222}},  {{200, 100}, {177, 100}},
        {{300, 400}, {300, 168}}, {{4000, 3000}, {1280, 720}}, {{0, 0}, {1280, 720}} /* no size: kept */,
    };
    for (const auto& c : sizes) {
        a->setWantedSize(c.wanted);
        EXPECT_EQ(a->pictureSize(), c.made) << c.wanted.width() << " x " << c.wanted.height();
    }

    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(out->preview().previewViewPictures(), 1u);
    const QImage& picture = a->latest();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1280, 720));
    const QColor centre = picture.pixelColor(640, 360);
    EXPECT_GT(centre.red(), 200) << "converted to RGB on the lane";
    EXPECT_LT(centre.green(), 60);

    // Every picture of a 30 fps output.
    const std::uint64_t made = out->preview().previewViewPictures();
    for (int i = 0; i < 30; ++i) {
        frame.sendTo(*out);
        ASSERT_TRUE(lane.step());
    }
    EXPECT_EQ(out->preview().previewViewPictures(), made + 30);

    // Gone with the last holder: the lane makes no more pictures.
    a.reset();
    EXPECT_NE(out->preview().previewView(), nullptr);
    b.reset();
    EXPECT_EQ(out->preview().previewView(), nullptr);
    const std::uint64_t atRelease = out->preview().previewViewPictures();
    ASSERT_TRUE(lane.step(10));
    EXPECT_EQ(out->preview().previewViewPictures(), atRelease);
    auto again = out->preview().openPreviewView();
    frame.sendTo(*out);
    ASSERT_TRUE(lane.step());
    EXPECT_EQ(out->preview().previewViewPictures(), atRelease + 1);
    again.reset();
    out->destroy();
}

TEST_F(OutputViewsSideTest, APreviewMakesAtMostThirtyPicturesASecondWhateverTheOutputsRateAndJitter)
{
    // One second of lane cycles, every other one waking `late` after its due time.
    const struct {
        double fps;
        rt::MediaDuration late;
        std::uint64_t pictures;
    } cases[] = {
        {30, {}, 30},
        {30, std::chrono::milliseconds(5), 30}, // 28 ms between some cycles: still every picture
        {25, {}, 25},
        {60, {}, 30},
        {60, std::chrono::milliseconds(3), 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), 1280, 720, c.fps));
        auto out = started();
        LaneStepper steady(clock, c.fps);
        ASSERT_TRUE(steady.started());
        const auto frame = PackedFrame::flat(1280, 720, kRed);
        frame.sendTo(*out);
        auto source = out->preview().openPreviewView();
        ASSERT_TRUE(steady.step(2));
        const std::uint64_t before = out->preview().previewViewPictures();
        const rt::MediaTimePoint start = clock.now();
        const int cycles = int(std::lround(c.fps));
        for (int i = 0; i < cycles; ++i) {
            frame.sendTo(*out); // a new frame for each cycle: a repeated one makes no picture
            clock.advance(start + (i + 1) * steady.period() + (i % 2 ? rt::MediaDuration{} : c.late) - clock.now());
            ASSERT_TRUE(clock.waitForSleepers(1));
        }
        EXPECT_EQ(out->preview().previewViewPictures() - before, c.pictures);
        source.reset();
        out->destroy();
    }
}

TEST_F(OutputViewsSideTest, APreviewMakesAPictureOnlyWhenTheOutputsPictureMayHaveChanged)
{
    auto out = started();
    ASSERT_TRUE(lane.started());
    const auto red = PackedFrame::flat(1280, 720, kRed);
    auto source = out->preview().openPreviewView();
    red.sendTo(*out);
    ASSERT_TRUE(lane.step());
    ASSERT_FALSE(out->probe().inLoss());
    // Each step in turn, from the state the one before left: the lane's
    // cycles, with a frame or without, and the pictures they make.
    const struct {
        const char* what;
        bool frame;
        bool forceLoss;
        int cycles;
        std::uint64_t pictures;
    } steps[] = {
        {"the last frame shown again", false, false, 5, 0},
        {"a new frame each cycle", true, false, 3, 3},
        {"the loss picture comes", false, true, 1, 1},
        {"the loss picture stays", false, false, 4, 0},
        {"a frame ends the loss", true, false, 1, 1},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.what);
        if (c.forceLoss)
            out->forceVideoLossMode();
        const std::uint64_t before = out->preview().previewViewPictures();
        for (int i = 0; i < c.cycles; ++i) {
            if (c.frame)
                red.sendTo(*out);
            ASSERT_TRUE(lane.step());
        }
        EXPECT_EQ(out->preview().previewViewPictures() - before, c.pictures);
    }
    EXPECT_FALSE(source->latest().isNull());
    source.reset();
    out->destroy();
}

// The intake makes the views' small picture while it copies a frame in; the
// lane makes it itself when the frame came before the view's size, and when
// the Program picture is not the frame as it came (a crop). Either way the
// view shows the same picture.
TEST_F(OutputViewsSideTest, APreviewShowsTheSamePictureWhicheverSideMadeItsSmallCopy)
{
    auto out = started();
    ASSERT_TRUE(lane.started());
    // Every byte its own, so that a pixel from the wrong place shows.
    PackedFrame frame = PackedFrame::flat(1280, 720, kGrey);
    std::uint32_t seed = 99;
    for (auto& b : frame.bytes)
        b = std::uint8_t(16 + ((seed = seed * 1664525u + 1013904223u) >> 24) % 220);
    auto source = out->preview().openPreviewView();
    const struct {
        const char* what;
        QSize size;          // the view's size, set after the frame came in
        bool cropped;        // the output zooms in
        bool fromIntake;     // the picture came from the intake's small copy
        bool sameAsPrevious; // the same picture as the step before
    } steps[] = {
        {"the frame came before the view's size", {320, 180}, false, false, false},
        {"the next one: made at the intake", {320, 180}, false, true, true},
        {"another size, after the frame", {400, 225}, false, false, false},
        {"the intake's again", {400, 225}, false, true, true},
        {"a crop: the lane's picture", {400, 225}, true, false, false},
    };
    QImage previous;
    for (const auto& c : steps) {
        SCOPED_TRACE(c.what);
        if (c.cropped) {
            out->editPicture(MISOLibPictureTarget::committed, [](MISOLibPictureSettings& p) { p.crop = {2, 0, 0, 0}; });
            drainMainThread();
        }
        frame.sendTo(*out);
        source->setWantedSize(c.size);
        const std::uint64_t fromIntake = out->preview().previewViewPicturesFromIntake();
        const std::uint64_t made = out->preview().previewViewPictures();
        ASSERT_TRUE(lane.step());
        EXPECT_EQ(out->preview().previewViewPictures() - made, 1u);
        EXPECT_EQ(out->preview().previewViewPicturesFromIntake() - fromIntake, c.fromIntake ? 1u : 0u);
        const QImage picture = source->latest().copy();
        ASSERT_EQ(picture.size(), c.size);
        EXPECT_EQ(picture == previous, c.sameAsPrevious);
        previous = picture;
    }
    source.reset();
    out->destroy();
}

TEST_F(OutputViewsSideTest, SDIChannelsKnowTheirNumberAndAnAJAChannelRefusesUHDWhileItsSiblingPlays)
{
    auto kinds = registerStandardOutputKinds(MISOLib::sharedManager());
    int cardStates = 0;
    auto sub = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOLibAJACardStateChangedNotification),
                                                        [&](const Notification&) { ++cardStates; });
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 2, true});
    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card B"), 700, {}, 2, true});
    const auto aja = kinds.sdi->destinations(SDIMaker::AJA);
    const auto bmd = kinds.sdi->destinations(SDIMaker::BMD);
    ASSERT_EQ(aja.size(), 2u);
    ASSERT_EQ(bmd.size(), 2u);
    EXPECT_EQ(aja[0]->destination().outputIndex(), 1);
    EXPECT_EQ(aja[1]->destination().outputIndex(), 2);
    EXPECT_EQ(bmd[1]->destination().outputIndex(), 2);
    EXPECT_EQ(MISOLibStreamOutput::create()->destination().outputIndex(), 0) << "no device channel";

    EXPECT_TRUE(aja[0]->destination().availableResolutionsConstrainedByHardware());
    EXPECT_FALSE(bmd[0]->destination().availableResolutionsConstrainedByHardware());
    const auto formats = aja[0]->destination().availableResolutions();
    const auto uhd = std::find_if(formats.begin(), formats.end(), [](const auto& r) { return r.height > 1080; });
    const auto hd = std::find_if(formats.begin(), formats.end(), [](const auto& r) { return r.height == 1080; });
    ASSERT_NE(uhd, formats.end());
    ASSERT_NE(hd, formats.end());
    EXPECT_FALSE(aja[0]->destination().unavailabilityReasonForResolution(*uhd)) << "the sibling is idle";

    // Channel 2 plays: channel 1 cannot take UHD, HD stays free; the card says its state changed.
    const int before = cardStates;
    auto playing = MISOLib::sharedManager().makeOutputWith(aja[1], *hd, QString());
    ASSERT_TRUE(playing);
    EXPECT_GT(cardStates, before);
    const auto reason = aja[0]->destination().unavailabilityReasonForResolution(*uhd);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->contains(QStringLiteral("channel 2 is in use"))) << reason->toStdString();
    EXPECT_FALSE(aja[0]->destination().unavailabilityReasonForResolution(*hd));
    EXPECT_FALSE(bmd[0]->destination().unavailabilityReasonForResolution(*uhd)) << "no pairing on the other maker's cards";

    const int beforeStop = cardStates;
    playing->destroy();
    EXPECT_GT(cardStates, beforeStop);
    EXPECT_FALSE(aja[0]->destination().unavailabilityReasonForResolution(*uhd));
    MISOLib::sharedManager().teardown();
}

TEST_F(OutputViewsSideTest, TheDriverVersionIsNoneUntilADeviceReportsOne)
{
    auto kinds = registerStandardOutputKinds(MISOLib::sharedManager());
    EXPECT_FALSE(MISOLib::sharedManager().getBMDDesktopVideoVersion()) << "no devices";
    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card B"), 700, {}, 1, true});
    EXPECT_FALSE(MISOLib::sharedManager().getBMDDesktopVideoVersion()) << "a stand-in has no driver";
    kinds.sdi->setDriverVersion(SDIMaker::BMD, QStringLiteral("12.9"));
    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card C"), 900, {}, 1, true});
    EXPECT_EQ(MISOLib::sharedManager().getBMDDesktopVideoVersion(), QStringLiteral("12.9"));
    kinds.sdi->setDriverVersion(SDIMaker::AJA, QStringLiteral("17.0"));
    EXPECT_EQ(MISOLib::sharedManager().getBMDDesktopVideoVersion(), QStringLiteral("12.9")) << "per maker";
    MISOLib::sharedManager().teardown();
}

TEST_F(OutputViewsSideTest, HardwareEncodingIsReportedOnlyForTheEncoderTheSenderOpens)
{
    for (int preset : {SRTEncodingPresetH264Main, SRTEncodingPresetH264Compatible, SRTEncodingPresetHEVC,
                       SRTEncodingPresetHEVCCompatible}) {
        const int codec = srtPresetCodec(preset);
        const AVCodec* encoder = avcodec_find_encoder_by_name(srtVideoEncoderName(preset));
        ASSERT_NE(encoder, nullptr) << srtVideoEncoderName(preset);
        const bool hardware = (encoder->capabilities & AV_CODEC_CAP_HARDWARE) != 0;
        EXPECT_EQ(MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(codec), hardware) << preset;
    }
    // Today's senders encode in software.
    EXPECT_FALSE(MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(MISOLibVideoCodecH264));
    EXPECT_FALSE(MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(MISOLibVideoCodecHEVC));
    EXPECT_EQ(srtPresetCodec(SRTEncodingPresetHEVC), MISOLibVideoCodecHEVC);
}
