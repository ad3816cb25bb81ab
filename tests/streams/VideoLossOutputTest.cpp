// The video-loss picture chosen for a followed participant, as the output's
// lane really shows it: frames flow, the camera goes off, and the probed
// output picture becomes the participant's profile tile, the colour bars or
// the test card.

#include "streams/following/StreamBehaviours.h"

#include "streams/StreamsTestSupport.h"

#include "OutputTestSupport.h"

#include "meeting/session/Neighbours.h"
#include "participants/ProfilePictureGenerator.h"

#include "misolib/FrameOps.h"
#include "misolib/PropertiesModel.h"

#include <gtest/gtest.h>

using namespace mivo;

namespace {

class VideoLossOutputTest : public test::OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().videoLossTime.set(0.15);
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(namedResolution(QStringLiteral("test"), 320, 180, 30));
        out_ = test::ProbeOutput::make();
        out_->routes().setMediaClock(&clock_);
        model_ = StreamManagerModel::create();
        FollowServices none;
        none.activeSpeakerUserID = [] { return 0u; };
        none.activeShare = [](int) { return 0u; };
        none.participantWithMivoID = [](std::int64_t) { return MOSCParticipantPtr(); };
        none.spotlitUsers = none.galleryOrder = [] { return std::vector<std::int32_t>{}; };
        none.updateGallery = [] {};
        none.audioRenderNodeParticipants = [] { return std::vector<std::int64_t>{}; };
        behaviours_ = StreamBehaviours::install(model_, none);
        stream_ = MISOStream::create(QStringLiteral("Cam"), out_);
        model_->append(stream_);
        out_->restartStream();
        ASSERT_TRUE(lane_.started());
    }
    void TearDown() override
    {
        out_->destroy();
        behaviours_ = {};
        stream_.reset();
        model_.reset();
        out_.reset();
        resetMeetingNeighbours();
        OutputFixture::TearDown();
    }
    // The output picture at a point of the 1920 x 1080 loss picture.
    YuvPixel at(int x, int y) { return out_->probe().pixel((x + 0.5) / 1920.0, (y + 0.5) / 1080.0); }
    static YuvPixel yuv(const QColor& c) { return rgbToYuv(c.red(), c.green(), c.blue(), ColorMatrix::Rec601); }

    rt::ManualMediaClock clock_;
    test::LaneStepper lane_{clock_};
    std::shared_ptr<test::ProbeOutput> out_;
    std::shared_ptr<StreamManagerModel> model_;
    StreamBehaviours behaviours_;
    MISOStreamPtr stream_;
};

TEST_F(VideoLossOutputTest, CameraOffShowsTheChosenLossPictureOfTheFollowedParticipant)
{
    auto cat = MOSCParticipant::make(42);
    cat->userName.set(QStringLiteral("Cat Stevens"));
    cat->videoIsOn.set(true);
    cat->isOnline.set(true);
    const auto frame = test::PackedFrame::flat(320, 180, test::kGreen);

    struct Case {
        MISOVideoLossMode mode;
        // Probe points of the 1920 x 1080 picture and the colour expected there.
        std::vector<std::pair<QPoint, QColor>> probes;
    };
    const Case cases[] = {
        {MISOVideoLossMode::ProfilePicture,
         {{QPoint(840, 420), MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("Cat Stevens"))},
          {QPoint(100, 100), MOSCProfilePictureGenerator::backgroundColor()}}},
        {MISOVideoLossMode::ColorBars, {{QPoint(60, 300), QColor(104, 104, 104)}, {QPoint(1000, 300), QColor(0, 191, 0)}}},
        {MISOVideoLossMode::Testcard, {{QPoint(2, 540), Qt::white}, {QPoint(60, 30), QColor(40, 40, 40)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        model_->globalVideoLoss->setVideoLossMode(c.mode);
        stream_->participant.set(cat);
        cat->videoIsOn.set(true);
        test::drainMainThread(); // the main thread prepares the loss picture
        frame.sendTo(*out_);
        ASSERT_TRUE(lane_.step());
        ASSERT_FALSE(out_->probe().inLoss());
        EXPECT_TRUE(test::near(at(960, 540), test::kGreen));

        // The camera goes off: no more frames, and the follower forces the loss picture.
        cat->videoIsOn.set(false);
        test::drainMainThread();
        EXPECT_TRUE(stream_->expectedLossActive());
        ASSERT_TRUE(lane_.step());
        EXPECT_TRUE(out_->probe().inLoss());
        for (const auto& [point, colour] : c.probes)
            EXPECT_TRUE(test::near(at(point.x(), point.y()), yuv(colour), 10)) << point.x() << "," << point.y();
        // And it stays after the library's own loss time.
        ASSERT_TRUE(lane_.step(6));
        EXPECT_TRUE(out_->probe().inLoss());
        EXPECT_TRUE(test::near(at(c.probes[0].first.x(), c.probes[0].first.y()), yuv(c.probes[0].second), 10));
        stream_->participant.set(nullptr);
        stream_->exitExpectedVideoLoss(QStringLiteral("test"));
    }
}

} // namespace

namespace {

// The stream's output object is replaced (the operator picks another
// destination, or a stored SRT channel is relinked at start-up): the new
// object shows the stream's loss picture and runs, carries its name tag,
// reports its tally to the stream, and gets an embedded audio the mode allows.
TEST_F(VideoLossOutputTest, ANewOutputObjectTakesTheLossPictureNameTagTallyAndAudio)
{
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ColorBars);
    stream_->overlayNameMode.set(PANameTagNameMode::manual);
    stream_->overlayNameOverride.set(QStringLiteral("Stage Left"));
    stream_->showOverlayName.set(true);
    stream_->mode.set(MISOStreamInputMode::ActiveSpeaker);
    stream_->useDefaultAudioMode.set(false);
    stream_->lastManuallySelectedAudioMode.set(MISOAudioMode::ISO);
    test::drainMainThread();
    const auto bars = out_->model().videoLossUrl.get();
    ASSERT_TRUE(bars.has_value());

    auto next = test::ProbeOutput::make(/*audio=*/true);
    next->routes().setMediaClock(&clock_);
    stream_->setOutputStream(next);
    test::drainMainThread();
    EXPECT_TRUE(next->amRunning()) << "started with its loss picture";
    EXPECT_EQ(next->model().videoLossMode.get(), int(MISOLibVideoLossModeImage));
    EXPECT_EQ(next->model().videoLossUrl.get(), bars);
    EXPECT_EQ(next->picture().overlayName, QStringLiteral("Stage Left"));
    EXPECT_TRUE(next->picture().showOverlayName);
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Mix) << "one participant's audio cannot follow the speaker";

    next->model().tallyOnProgram.set(true);
    test::drainMainThread();
    EXPECT_TRUE(stream_->tallyOnProgram.get()) << "the tally is read from the new object";
    next->model().tallyOnProgram.set(false);
    next->model().tallyOnPreview.set(true);
    test::drainMainThread();
    EXPECT_FALSE(stream_->tallyOnProgram.get());
    EXPECT_TRUE(stream_->tallyOnPreview.get());

    // A profile-picture mode set later reaches the new object, not the old one.
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    test::drainMainThread();
    EXPECT_TRUE(next->model().videoLossCGImage.get() != nullptr);
    next->destroy();
}

// A stream added to the list after the behaviours were installed (as the
// stored document's are) shows the global loss picture from the start.
TEST_F(VideoLossOutputTest, AStreamAddedLaterGetsTheGlobalLossPicture)
{
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ColorBars);
    const auto bars = out_->model().videoLossUrl.get();
    ASSERT_TRUE(bars.has_value());
    auto later = test::ProbeOutput::make();
    model_->append(MISOStream::create(QStringLiteral("Restored"), later));
    EXPECT_EQ(later->model().videoLossMode.get(), int(MISOLibVideoLossModeImage));
    EXPECT_EQ(later->model().videoLossUrl.get(), bars);
    later->destroy();
}

} // namespace
