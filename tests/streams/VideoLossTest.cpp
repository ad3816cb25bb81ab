// The video-loss picture of outputs: global and per-output settings, what is
// pushed to the output object per mode, profile pictures, the image check,
// expected-loss lines and the library's loss reports.

#include "streams/videoloss/StreamVideoLoss.h"

#include "streams/colorbars/MOSCColorBarsGenerator.h"
#include "streams/StreamsTestSupport.h"

#include "participants/ProfilePictureGenerator.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/StreamModel.h"

#include "core/NotificationCenter.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mivo;

namespace {

// Two streams, A and B, each with its own output, under an installed VideoLossController. Tests
// change the global settings and read the result straight from the library model of each output.
// Avatars come from a map that a test fills in, so no real profile pictures are needed.
class VideoLossTest : public test::StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        // A copy of the shared sources, taken before the avatar lookup is replaced, so that
        // TearDown can put the whole set back.
        saved_ = VideoLossSources::shared();
        // The lambda holds this fixture's address and sits in a process-wide object, so it must be
        // gone before the fixture is. An ID missing from the map means no avatar, which leads to
        // the initials tile.
        VideoLossSources::shared().avatarPath = [this](std::int64_t id) -> std::optional<QString> {
            const auto it = avatars_.find(id);
            return it == avatars_.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        model_ = StreamManagerModel::create();
        // Installed before the streams join the list, so the controller has to pick up streams
        // that are appended later.
        controller_ = VideoLossController::install(model_);
        a_ = MISOStream::create(QStringLiteral("A"));
        b_ = MISOStream::create(QStringLiteral("B"));
        model_->append(a_);
        model_->append(b_);
    }
    void TearDown() override
    {
        // The controller goes first, while the model and the streams it works on still exist.
        controller_.reset();
        model_.reset();
        a_.reset();
        b_.reset();
        // Without this the shared sources would keep a lambda that points at a destroyed fixture,
        // and the next avatar lookup would read freed memory.
        VideoLossSources::shared() = saved_;
        MOSCColorBarsGenerator::resetCachedColorBarsImageURL();
        StreamsFixture::TearDown();
    }
    // A reference into the current output's model; it must be fetched again if a stream is given
    // another output.
    static MISOLibStreamModel& lib(const MISOStreamPtr& s) { return s->outputStream()->model(); }
    // Writes a solid blue picture and returns its path, or an empty string if saving fails. The
    // blue is what the avatar check looks for later.
    static QString writeImage(const QString& path, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::blue);
        return img.save(path) ? path : QString();
    }

    VideoLossSources saved_;
    // Avatar file by participant ID; read at each lookup, so a change here counts from the next
    // picture built.
    std::map<std::int64_t, QString> avatars_;
    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<VideoLossController> controller_;
    MISOStreamPtr a_, b_;
};

// Walks through six of the modes and compares three things per output: the library mode, the
// picture URL and the ready-made image. Profile pictures are left to a test of their own.
TEST_F(VideoLossTest, EachModePushesItsLibraryModeAndPicture)
{
    QTemporaryDir dir;
    const QString still = writeImage(dir.filePath(QStringLiteral("still.png")), QSize(64, 36));
    model_->globalVideoLoss->setVideoOffImageURL(QUrl::fromLocalFile(still));
    model_->globalVideoLoss->setDisplayOutputNameOnImage(true);
    // Also the expected URL of Black, Transparent and Freeze: these modes show no file, yet the
    // test card is still pushed along with them.
    const auto testcard = VideoLossSources::shared().testcardPath();
    ASSERT_TRUE(testcard) << "the test card ships with the program";
    EXPECT_FALSE(QImage(*testcard).isNull());

    // One row per mode: what the operator chooses, the library mode it becomes and the URL that
    // goes with it.
    struct Case {
        MISOVideoLossMode mode;
        int libMode;
        std::optional<QString> url;
    };
    // Image, Testcard and ColorBars all become the library's image mode and are told apart by the
    // URL alone. A check of the library mode would not notice if they were mixed up.
    const Case cases[] = {
        {MISOVideoLossMode::Black, MISOLibVideoLossModeBlack, testcard},
        {MISOVideoLossMode::Transparent, MISOLibVideoLossModeTransparent, testcard},
        {MISOVideoLossMode::Image, MISOLibVideoLossModeImage, QUrl::fromLocalFile(still).toString()},
        {MISOVideoLossMode::Testcard, MISOLibVideoLossModeImage, testcard},
        {MISOVideoLossMode::Freeze, MISOLibVideoLossModeFreeze, testcard},
        {MISOVideoLossMode::ColorBars, MISOLibVideoLossModeImage, MOSCColorBarsGenerator::cachedColorBarsImageURL()->toString()},
    };
    for (const auto& c : cases) {
        model_->globalVideoLoss->setVideoLossMode(c.mode);
        for (const auto& s : {a_, b_}) {
            EXPECT_EQ(lib(s).videoLossMode.get(), c.libMode) << int(c.mode);
            EXPECT_EQ(lib(s).videoLossUrl.get(), c.url) << int(c.mode);
            // The ready-made image belongs to the profile-picture mode; here a leftover one would
            // compete with the URL.
            EXPECT_FALSE(lib(s).videoLossCGImage.get()) << int(c.mode);
            EXPECT_TRUE(lib(s).displayNameOnOutput.get()) << int(c.mode);
        }
    }
    // A still image deleted after it was chosen pushes no file.
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::Image);
    QFile::remove(still);
    // Deleting a file changes no setting, so the push is asked for directly. The chosen URL stays
    // in the settings, but the output gets none.
    applyVideoLoss(*a_, *model_, false);
    EXPECT_FALSE(lib(a_).videoLossUrl.get());
}

TEST_F(VideoLossTest, PerOutputSettingsApplyOnlyWhileSwitchedOn)
{
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::Black);
    // Gives A its own settings object; a_->videoLoss is used on the next line and B never receives
    // one.
    materializeVideoLossIfNeeded(*a_, *model_);
    a_->videoLoss->setVideoLossMode(MISOVideoLossMode::Freeze);
    // Off: A still shows the global choice.
    EXPECT_EQ(lib(a_).videoLossMode.get(), MISOLibVideoLossModeBlack);
    // The switch alone is enough to push A's stored choice; nothing is assigned to A again. B has
    // no settings of its own and stays with the global Black.
    model_->setPerOutputVideoLossEnabled(true);
    EXPECT_EQ(lib(a_).videoLossMode.get(), MISOLibVideoLossModeFreeze);
    EXPECT_EQ(lib(b_).videoLossMode.get(), MISOLibVideoLossModeBlack);
    // A global change reaches only the outputs without their own settings.
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::Transparent);
    EXPECT_EQ(lib(a_).videoLossMode.get(), MISOLibVideoLossModeFreeze);
    EXPECT_EQ(lib(b_).videoLossMode.get(), MISOLibVideoLossModeTransparent);
    model_->setPerOutputVideoLossEnabled(false);
    // A returns to the global choice as it is now, Transparent, and not to the Black that applied
    // when its own copy was made.
    EXPECT_EQ(lib(a_).videoLossMode.get(), MISOLibVideoLossModeTransparent);
    // Materialising again keeps the existing own copy.
    const auto own = a_->videoLoss;
    materializeVideoLossIfNeeded(*a_, *model_);
    // Compares pointers, so a new object with equal values would fail too: the operator's own
    // choice (Freeze) must survive a second call.
    EXPECT_EQ(a_->videoLoss, own);
}

TEST_F(VideoLossTest, ProfilePictureModeShowsTheParticipantsTileOrThePlainBackground)
{
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    // Switched on so that the check below proves the mode overrides it, and not merely that the
    // flag was off.
    model_->globalVideoLoss->setDisplayOutputNameOnImage(true);
    // Without a participant: the plain background.
    auto image = lib(a_).videoLossCGImage.get();
    ASSERT_TRUE(image);
    // The picture is built at 1920 x 1080, which makes (960, 540) the middle of the frame in the
    // checks that follow.
    EXPECT_EQ(image->size(), QSize(1920, 1080));
    EXPECT_EQ(image->pixelColor(960, 540), MOSCProfilePictureGenerator::backgroundColor());
    EXPECT_FALSE(lib(a_).videoLossUrl.get());
    EXPECT_FALSE(lib(a_).displayNameOnOutput.get()) << "never the output name over a profile picture";
    EXPECT_EQ(lib(a_).videoLossMode.get(), MISOLibVideoLossModeImage);

    auto ann = MOSCParticipant::make(7);
    ann->userName.set(QStringLiteral("abc"));
    a_->participant.set(ann);
    // Builds A's picture anew for the participant just set. The image read earlier is a separate
    // value, so it has to be fetched again afterwards.
    updateProfilePictureVideoLossURL(*a_, *model_);
    image = lib(a_).videoLossCGImage.get();
    ASSERT_TRUE(image);
    // The initials tile in the name's colour, in the middle of the frame.
    EXPECT_EQ(image->pixelColor(840, 420).rgb(), MOSCProfilePictureGenerator::deterministicColor(QStringLiteral("abc")).rgb());

    // An avatar replaces the initials; with the override on, the chosen initials colour.
    QTemporaryDir dir;
    // The key is the ID that the participant above was made with.
    avatars_[7] = writeImage(dir.filePath(QStringLiteral("a.png")), QSize(10, 10));
    updateProfilePictureVideoLossURL(*a_, *model_);
    // Solid blue in the middle shows that the avatar has taken the place of the tile.
    EXPECT_EQ(lib(a_).videoLossCGImage.get()->pixelColor(960, 540).rgb(), QColor(Qt::blue).rgb());
    // The avatar has to go first, since it would cover the initials tile whose colour is tested
    // next.
    avatars_.clear();
    // The colour is set before the override is switched on. With a colour present the switch fills
    // in no default, so red is what the tile must show.
    model_->globalVideoLoss->setProfilePictureInitialsBgColor(VideoLossColor{1, 0, 0, 1});
    model_->globalVideoLoss->setProfilePictureOverrideInitialsBgColor(true);
    a_->participant.set(ann);
    updateProfilePictureVideoLossURL(*a_, *model_);
    // The same point as in the initials check above, 120 pixels left of and above the middle; now
    // red instead of the colour derived from the name.
    EXPECT_EQ(lib(a_).videoLossCGImage.get()->pixelColor(840, 420).rgb(), QColor(Qt::red).rgb());

    // Leaving the mode drops the picture.
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::Black);
    EXPECT_FALSE(lib(a_).videoLossCGImage.get());
}

TEST_F(VideoLossTest, ARefusedGlobalImageKeepsThePreviousOneAndAcceptancesAreBounded)
{
    QTemporaryDir dir;
    // Exactly the largest size allowed, so the limit itself is still accepted.
    const QString ok = writeImage(dir.filePath(QStringLiteral("ok.png")), QSize(3840, 2160));
    // Only the width is over the limit. The area, 8,000,000 pixels, is below the 8,294,400 of the
    // accepted picture, so a check by area would let it through.
    const QString big = writeImage(dir.filePath(QStringLiteral("big.png")), QSize(4000, 2000));
    QStringList alerts;
    controller_->showAlert = [&](const QString& m) { alerts << m; };

    controller_->setVideoOffImageURL(QUrl::fromLocalFile(ok));
    EXPECT_EQ(model_->globalVideoLoss->videoOffImageURL(), QUrl::fromLocalFile(ok));
    controller_->setVideoOffImageURL(QUrl::fromLocalFile(big));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Video loss image cannot be larger than 3840x2160")});
    EXPECT_EQ(model_->globalVideoLoss->videoOffImageURL(), QUrl::fromLocalFile(ok)) << "the valid image stays";
    // An unreadable file is refused the same way; the same path again changes nothing.
    controller_->setVideoOffImageURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_EQ(alerts.size(), 2);
    controller_->setVideoOffImageURL(QUrl::fromLocalFile(ok));
    // Still two: choosing the accepted file again raises no alert.
    EXPECT_EQ(alerts.size(), 2);
    // Clearing is always allowed.
    controller_->setVideoOffImageURL(std::nullopt);
    EXPECT_FALSE(model_->globalVideoLoss->videoOffImageURL());

    // A file replaced by a too large picture after it was accepted is checked again.
    EXPECT_TRUE(controller_->validateAndCacheVideoOffImageURL(QUrl::fromLocalFile(ok)));
    // Same path, new content: 4000 pixels wide and only 10 high, so it breaks the width limit
    // alone.
    writeImage(ok, QSize(4000, 10));
    // An earlier acceptance of the path must not answer for the new content.
    EXPECT_FALSE(controller_->validateAndCacheVideoOffImageURL(QUrl::fromLocalFile(ok)));

    // Five more files than the limit, each at its own path, so that the list of acceptances would
    // overflow if it could grow freely.
    for (int i = 0; i < int(VideoLossController::kAcceptedImageLimit) + 5; ++i) {
        const QString p = writeImage(dir.filePath(QStringLiteral("s%1.png").arg(i)), QSize(8, 8));
        EXPECT_TRUE(controller_->validateAndCacheVideoOffImageURL(QUrl::fromLocalFile(p)));
    }
    // Every file was accepted, yet the count stops at the limit: a full list refuses no picture,
    // it only remembers fewer of them.
    EXPECT_EQ(controller_->acceptedImageCount(), VideoLossController::kAcceptedImageLimit);
    // The store loader goes through the same check.
    ASSERT_TRUE(model_->validateVideoOffImageURL);
    // The model's hook refuses the same oversized file that the controller refused.
    EXPECT_FALSE(model_->validateVideoOffImageURL(QUrl::fromLocalFile(big)));
}

TEST_F(VideoLossTest, ExpectedLossLinesAndLibraryReports)
{
    // Drops the lines written during set-up, so that the exact counts below hold.
    takeLog();
    auto ann = MOSCParticipant::make(12);
    a_->participant.set(ann);
    exitExpectedVideoLoss(*a_, QStringLiteral("video resumed"));
    EXPECT_TRUE(takeLog().empty()) << "no line without an active loss";

    // Three calls give four lines. The first opens an episode (TRIGGER, then ENTER), the second
    // falls inside it and writes only a TRIGGER with newEpisode=false, and the third closes it
    // with RECOVER.
    enterExpectedVideoLoss(*a_, QStringLiteral("camera off"));
    enterExpectedVideoLoss(*a_, QStringLiteral("camera turned off"));
    exitExpectedVideoLoss(*a_, QStringLiteral("camera turned on"));
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].second, QStringLiteral("[VideoLoss] TRIGGER 'A' part={E}12{/E} reason=camera off newEpisode=true"));
    EXPECT_EQ(log[1].second, QStringLiteral("[VideoLoss] EXPECTED ENTER 'A' part={E}12{/E} reason=camera off mode=Participant"));
    EXPECT_EQ(log[2].second,
              QStringLiteral("[VideoLoss] TRIGGER 'A' part={E}12{/E} reason=camera turned off newEpisode=false"));
    // The reason in brackets is the one that opened the episode, "camera off"; the later "camera
    // turned off" did not replace it.
    EXPECT_EQ(log[3].second, QStringLiteral("[VideoLoss] EXPECTED RECOVER 'A' part={E}12{/E} reason=camera turned on "
                                            "(was: camera off)"));
    EXPECT_EQ(log[3].first, 3);

    // Reports of the library: only a loss of one of our outputs is marked.
    const auto post = [](const MISOLibStreamOutputPtr& out, QVariant inLoss) {
        // std::any gives a value back only as the exact type stored. The parameter type makes this
        // the library's output pointer, whatever the caller passed. The sent rate is deliberately
        // text that is not a number.
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification), std::any(out),
                                          {{QString::fromLatin1(MISOLibStreamVideoLossInLossKey), inLoss},
                                           {QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey), 29.97},
                                           {QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey), QStringLiteral("x")}});
    };
    // Of the three reports only this one is a loss on an output that belongs to a stream. The
    // second reports a recovery, and the third comes from an output outside the list.
    post(a_->outputStream(), true);
    post(a_->outputStream(), false);
    post(MISOLibStreamOutput::create(), true);
    const auto reports = takeLog();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 2);
    // The stream's state at the time of the report is written out: a participant is set but the
    // camera was never switched on. The text "x" ends up as 0.00 instead of suppressing the line.
    EXPECT_EQ(reports[0].second, QStringLiteral("[VideoLoss] app marker 'A': mode=Participant assigned=true "
                                                "participantVideoIsOn=false rcvdFPS=29.97 sentFPS=0.00"));
}

} // namespace
