// Presentation settings of an output: name tag, embedded-audio choice,
// tally mirror, and auto-crop switching around the manual crop.

#include "streams/presentation/StreamPresentation.h"

#include "streams/StreamsTestSupport.h"
#include "support/FaceFrame.h"

#include "misolib/StreamModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mivo;

namespace {

// Holds one stream and the binding that carries its presentation settings to the output. The tests
// change the stream's properties and read the result from the output's picture settings or the
// log.
class PresentationTest : public test::StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        stream_ = MISOStream::create(QStringLiteral("Cam 1"));
        // Made after the stream because it attaches to it, and released before it in TearDown.
        binding_ = std::make_unique<PresentationBinding>(stream_);
    }
    void TearDown() override
    {
        binding_.reset();
        stream_.reset();
        StreamsFixture::TearDown();
    }
    MISOLibStreamOutput& out() { return *stream_->outputStream(); }
    // Sets the operator's crop on the committed picture, the state that auto-crop must later give
    // back.
    void setManualCrop(float scale, float x, float y, float rot)
    {
        out().editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.crop.scale = scale;
            p.crop.panX = x;
            p.crop.panY = y;
            p.crop.rotation = rot;
        });
    }

    MISOStreamPtr stream_;
    std::unique_ptr<PresentationBinding> binding_;
};

// The text is the participant's name in the default mode and the override in manual mode. A change
// of mode or override reaches the output by itself, while the test calls syncOverlayName after it
// changes the participant's name.
TEST_F(PresentationTest, NameTagTextFollowsModeOverrideAndParticipant)
{
    // With no participant the placeholder is shown.
    EXPECT_EQ(out().picture().overlayName, QStringLiteral("Participant Name"));
    auto p = MOSCParticipant::make(3);
    p->userName.set(QString());
    stream_->participant.set(p);
    syncOverlayName(*stream_);
    EXPECT_EQ(out().picture().overlayName, QStringLiteral("Participant Name")) << "an empty name";
    p->userName.set(QStringLiteral("Ada"));
    syncOverlayName(*stream_);
    EXPECT_EQ(out().picture().overlayName, QStringLiteral("Ada"));
    stream_->overlayNameMode.set(PANameTagNameMode::manual);
    // Manual mode shows the override even when it is empty; it does not fall back to the
    // placeholder or to the participant's name.
    EXPECT_EQ(out().picture().overlayName, QString()) << "manual with an empty override";
    stream_->overlayNameOverride.set(QStringLiteral("Host"));
    EXPECT_EQ(out().picture().overlayName, QStringLiteral("Host"));
    stream_->showOverlayName.set(true);
    EXPECT_TRUE(out().picture().showOverlayName);
}

// The mode in use and the remembered manual choice are separate values. Coercion rewrites the
// first and leaves the second, so the operator's wish is still known on outputs that cannot carry
// it.
TEST_F(PresentationTest, EmbeddedAudioChoiceIsCoercedAndRemembered)
{
    // Isolated audio on an Active Speaker output becomes the mix; switching back keeps the mix.
    stream_->audioMode.set(MISOAudioMode::ISO);
    stream_->mode.set(MISOStreamInputMode::ActiveSpeaker);
    coerceIllegalISOEmbeddedAudio(*stream_);
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Mix);
    stream_->mode.set(MISOStreamInputMode::Participant);
    coerceIllegalISOEmbeddedAudio(*stream_);
    // Isolated audio would be allowed again here, but the earlier coercion is not undone.
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Mix);

    // The operator's ISO choice on a speaker output: stored as Mix, remembered as ISO.
    stream_->mode.set(MISOStreamInputMode::UniqueSpeaker);
    applyEmbeddedAudioModeChoice(*stream_, MISOAudioMode::ISO);
    // The stored mode is what the output can carry, the remembered one is what was asked for, and
    // making a choice also ends following the default.
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Mix);
    EXPECT_EQ(stream_->lastManuallySelectedAudioMode.get(), MISOAudioMode::ISO);
    EXPECT_FALSE(stream_->useDefaultAudioMode.get());
    // Any later assignment is coerced too.
    stream_->audioMode.set(MISOAudioMode::ISO);
    // No explicit coercion call this time: the assignment itself is corrected.
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Mix);

    // An output without audio turns it off and remembers; default-following streams take the default.
    stream_->mode.set(MISOStreamInputMode::Participant);
    applyEmbeddedAudioModeChoice(*stream_, MISOAudioMode::ISO);
    // The default passed in is Mix, yet the result is Off because the output's ability to take
    // audio is considered first. The remembered ISO choice survives.
    chooseEmbeddedAudioForNewOutput(*stream_, MISOAudioMode::Mix); // the plain output takes no audio
    EXPECT_EQ(stream_->audioMode.get(), MISOAudioMode::Off);
    EXPECT_EQ(stream_->lastManuallySelectedAudioMode.get(), MISOAudioMode::ISO);
}

TEST_F(PresentationTest, AutoCropOnThenOffRestoresTheManualCropExactly)
{
    // Four distinct values, none of them a neutral setting, so that a field which is swapped or
    // skipped on restore is noticed.
    setManualCrop(1.5f, 0.1f, -0.2f, 90.0f);
    takeLog();
    stream_->autoCropEnabled.set(true);
    // A second snapshot taken once the tracker has moved the crop would replace the operator's
    // values with the tracker's, so enabling twice must count as one switch. The log count at the
    // end checks the same.
    stream_->autoCropEnabled.set(true); // one snapshot only
    ASSERT_TRUE(stream_->manualCropSnapshot);
    EXPECT_TRUE(stream_->autoCropEngine->isTracking());
    // The tracker moves the crop.
    const auto frame = test::faceFrame(1920, 1080, 0, {{0.6f, 0.1f, 0.8f, 0.5f}});
    // Several frames, so the tracker has time to move towards a face whose centre, at 0.7, lies
    // right of the middle.
    for (int i = 0; i < 10; ++i)
        stream_->autoCropEngine->ingest(frame, stream_->name.get(), autoCropParams(*stream_), *out().routes().livePose());
    // Proves that the crop has moved; without this the restore checks below could pass with
    // nothing to restore.
    EXPECT_NE(out().picture().crop.panX, 0.1f);
    stream_->autoCropEnabled.set(false);
    EXPECT_FALSE(stream_->manualCropSnapshot);
    EXPECT_FLOAT_EQ(out().picture().crop.scale, 1.5f);
    EXPECT_FLOAT_EQ(out().picture().crop.panX, 0.1f);
    EXPECT_FLOAT_EQ(out().picture().crop.panY, -0.2f);
    EXPECT_FLOAT_EQ(out().picture().crop.rotation, 90.0f);
    // The preview picture gets the manual crop back as well, although only the committed one was
    // edited.
    const auto preview = out().picture(MISOLibPictureTarget::preview).crop;
    EXPECT_FLOAT_EQ(preview.scale, 1.5f);
    EXPECT_FLOAT_EQ(preview.panX, 0.1f);
    EXPECT_FLOAT_EQ(preview.panY, -0.2f);
    EXPECT_FLOAT_EQ(preview.rotation, 90.0f);
    const auto log = takeLog();
    EXPECT_EQ(count(log, 3, QStringLiteral("[AutoCrop] 'Cam 1' enabled")), 1);
    EXPECT_EQ(count(log, 3, QStringLiteral("[AutoCrop] 'Cam 1' disabled")), 1);
}

// The frame thread keeps feeding the tracker while the operator switches
// auto-crop off: once the switch returns, the manual crop stays.
TEST_F(PresentationTest, SwitchingOffStopsTrackingBeforeTheManualCropReturns)
{
    // Repeated because the overlap of the two threads differs from round to round, and one round
    // might miss a bad ordering.
    for (int round = 0; round < 20; ++round) {
        setManualCrop(1.0f, 0.0f, 0.0f, 0.0f);
        stream_->autoCropEnabled.set(true);
        // The settings and the name are read here, before the thread starts, so the frame thread
        // does not read the stream's properties while this thread changes them.
        const AutoCropSettings params = autoCropParams(*stream_);
        const QString name = QStringLiteral("Cam 1");
        std::atomic<bool> stop{false};
        std::atomic<int> steps{0};
        // Captures locals by reference, so it must be joined before the round ends. The assertions
        // come after the join, because an early return with a running thread would terminate the
        // process.
        std::thread frames([&] {
            const auto frame = test::faceFrame(1920, 1080, 0, {{0.7f, 0.1f, 0.9f, 0.6f}});
            while (!stop.load()) {
                stream_->autoCropEngine->ingest(frame, name, params, *out().routes().livePose());
                steps.fetch_add(1);
            }
        });
        // Waits until at least five frames have gone through, so the switch happens while tracking
        // is under way.
        while (steps.load() < 5)
            std::this_thread::yield();
        stream_->autoCropEnabled.set(false);
        const int atSwitch = steps.load();
        // The first of these five steps may have begun before the switch, but the later ones begin
        // after it, so a tracker that still wrote to the crop would be caught.
        while (steps.load() < atSwitch + 5)
            std::this_thread::yield();
        stop = true;
        frames.join();
        ASSERT_FLOAT_EQ(out().picture().crop.scale, 1.0f) << round;
        ASSERT_FLOAT_EQ(out().picture().crop.panX, 0.0f) << round;
        ASSERT_FLOAT_EQ(out().picture().crop.panY, 0.0f) << round;
    }
    // Runs what the rounds queued for the main thread while the stream still exists.
    test::drainMainThread();
}

TEST_F(PresentationTest, ResetAndModifiedCheck)
{
    EXPECT_FALSE(autoCropSettingsModified(*stream_));
    stream_->autoCropTargetSize.set(0.5505);
    // The comparison tolerates a small difference: 0.5505 still counts as unmodified, 0.552 does
    // not.
    EXPECT_FALSE(autoCropSettingsModified(*stream_));
    stream_->autoCropTargetSize.set(0.552);
    EXPECT_TRUE(autoCropSettingsModified(*stream_));
    setManualCrop(2.0f, 0.3f, 0.0f, 0.0f);
    stream_->autoCropEnabled.set(true);
    stream_->autoCropExtendHorizontal.set(true);
    stream_->autoCropOverscanHorizontal.set(0.2);
    // The overscan applies only on an axis that is extended, so the vertical one stays 0 here.
    EXPECT_DOUBLE_EQ(effectiveOverscanX(*stream_), 0.2);
    EXPECT_DOUBLE_EQ(effectiveOverscanY(*stream_), 0.0);
    // As if the tracker had moved it.
    out().editPicture(MISOLibPictureTarget::committed, [](MISOLibPictureSettings& p) { p.crop.panX = 0.9f; });
    // The reset also ends auto-crop, which brings back the manual pan of 0.3 in place of the
    // simulated 0.9.
    resetAutoCropSettings(*stream_);
    EXPECT_FALSE(autoCropSettingsModified(*stream_));
    EXPECT_FLOAT_EQ(out().picture().crop.panX, 0.3f);

    // A new person re-seeds tracking only while auto-crop is on.
    const int resets = stream_->autoCropEngine->resetCount();
    resetAutoCropTrackerForSourceChange(*stream_);
    // The tracker's state is cleared even with auto-crop off, but tracking does not start.
    EXPECT_EQ(stream_->autoCropEngine->resetCount(), resets + 1);
    EXPECT_FALSE(stream_->autoCropEngine->isTracking());
    stream_->autoCropEnabled.set(true);
    // Stopped by hand, so that the tracking seen below can only have been started by the source
    // change.
    stream_->autoCropEngine->stopTracking();
    resetAutoCropTrackerForSourceChange(*stream_);
    EXPECT_TRUE(stream_->autoCropEngine->isTracking());
}

// The output's model is the source and the stream's flags are copies that arrive on the main
// thread, so the queue has to be drained before a new value can be read.
TEST_F(PresentationTest, TallyMirrorsOnlyRealChangesOnTheNextTurn)
{
    int programChanges = 0;
    // The subscription is kept in a local so that the observer stays attached until the end of the
    // test.
    Subscription sub = stream_->tallyOnProgram.observe([&](bool, bool) { ++programChanges; });
    out().model().tallyOnProgram.set(true);
    EXPECT_FALSE(stream_->tallyOnProgram.get()) << "delivered on the next turn";
    test::drainMainThread();
    EXPECT_TRUE(stream_->tallyOnProgram.get());
    out().model().tallyOnPreview.set(true);
    test::drainMainThread();
    EXPECT_TRUE(stream_->tallyOnPreview.get());
    // The later preview change must not notify the program flag a second time.
    EXPECT_EQ(programChanges, 1);
}

TEST_F(PresentationTest, FaceRegionsAreFilteredRotatedAndOrderedByArea)
{
    const float nan = std::nanf("");
    // Boxes are left, top, right, bottom. The one with NaN and the one of zero width are dropped,
    // and the one starting at -1 is clipped to 0, which leaves three with areas 0.0625, 0.16 and
    // 0.0625.
    const auto f = test::faceFrame(100, 100, 90,
                                   {{0.5f, 0.5f, 0.75f, 0.75f}, {nan, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0.9f},
                                    {-1, 0.2f, 0.4f, 0.6f}, {0.25f, 0.25f, 0.5f, 0.5f}});
    AutoCropFaceSet r;
    autocrop::collectFaces(f, r);
    ASSERT_EQ(r.count, 3u);
    // Largest first (0..0.4 × 0.2..0.6 turned by 90°), equal areas in their order.
    EXPECT_NEAR(r[0].left, 0.4, 1e-7);
    EXPECT_NEAR(r[0].top, 0.0, 1e-7);
    // The two equal boxes keep their input order: the first has left = 1 - 0.75 = 0.25, the other
    // 1 - 0.5 = 0.5.
    EXPECT_DOUBLE_EQ(r[1].left, 0.25);
    EXPECT_DOUBLE_EQ(r[2].left, 0.5);
    // The blend is exponential with a time constant of 0.07, so one time constant covers 1 - 1/e,
    // about 63% of the way.
    EXPECT_NEAR(autocrop::overlayBlend(0.07), 1 - std::exp(-1.0), 1e-12);

    // A frame without faces is logged once.
    takeLog();
    const auto empty = test::faceFrame(1920, 1080, 0, {});
    stream_->autoCropEngine->ingest(empty, QStringLiteral("Cam 1"), {}, *out().routes().livePose());
    stream_->autoCropEngine->ingest(empty, QStringLiteral("Cam 1"), {}, *out().routes().livePose());
    test::drainMainThread();
    EXPECT_EQ(count(takeLog(), 3, QStringLiteral("[AutoCrop] 'Cam 1' faceCount=0 (sender may not publish ROI)")), 1);
}

} // namespace
