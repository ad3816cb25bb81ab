// The video-loss page's logic: which settings it edits, the output menu,
// the image check; and the preview's pictures, pixel by pixel at the
// page's 400 × 225 (an 800 × 450 bitmap).

#include "ui/outputsettings/VideoLossPageModel.h"
#include "ui/outputsettings/VideoLossPreview.h"

#include "participants/ProfilePictureGenerator.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Holds a stream manager with its video-loss controller installed, and wraps the global settings'
// change handler so that tests can count how often it is called. The page is built by each test,
// because some of them need streams or the per-output switch in place before it opens.
class VideoLossPageTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        model = StreamManagerModel::create();
        controller = VideoLossController::install(model);
        // Read after the controller is installed, so the wrapper passes each change on to whatever
        // handler is there by then; it may be empty, hence the check before the call.
        auto apply = model->globalVideoLoss->onChange;
        model->globalVideoLoss->onChange = [this, apply] {
            ++globalApplies;
            if (apply)
                apply();
        };
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the page and the controller both work on the
        // model.
        page.reset();
        controller.reset();
        model.reset();
        CoreFixture::TearDown();
    }
    MISOStreamPtr add(const QString& name)
    {
        auto s = MISOStream::create(name);
        model->append(s);
        return s;
    }

    std::shared_ptr<StreamManagerModel> model;
    std::shared_ptr<VideoLossController> controller;
    std::unique_ptr<VideoLossPageModel> page;
    int globalApplies = 0;
};

// The bounding box of the pixels of `color` (within `tolerance`) inside `area`.
QRect extentOf(const QImage& image, const QColor& color, QRect area, int tolerance = 40)
{
    // Starts as a null rectangle, which uniting ignores, so the first match alone sets the box.
    // Without a match it stays empty, and callers check for that before using its centre.
    // Coordinates are bitmap pixels, not the page's points.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The tolerance applies to the sum of the three channel differences. Against white,
            // (245, 240, 240) differs by 10 + 15 + 15 = 40 and still counts, which takes in the
            // lighter part of smoothed glyph edges.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                tolerance)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

TEST_F(VideoLossPageTest, ThePageEditsTheGlobalSettingsOrTheChosenOutputsOwn)
{
    auto a = add(QStringLiteral("Cam A"));
    auto b = add(QStringLiteral("Cam B"));
    add(QStringLiteral("Cam C"));
    // Changed before the counter is zeroed, so that what this change applies is not blamed on
    // opening the page.
    model->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    globalApplies = 0;

    page = std::make_unique<VideoLossPageModel>(model);
    page->shown();
    EXPECT_EQ(page->targetID(), QStringLiteral("global"));
    EXPECT_EQ(page->editingSettings(), model->globalVideoLoss);
    EXPECT_EQ(globalApplies, 0) << "opening the page applies nothing";

    // The page is already open when the switch is turned on. It selects the first output and gives
    // it a copy of the global values; an output not yet chosen has no settings of its own.
    model->setPerOutputVideoLossEnabled(true);
    EXPECT_EQ(page->selectedStreamID.get(), a->id);
    ASSERT_TRUE(a->videoLoss);
    EXPECT_TRUE(a->videoLoss->sameValues(*model->globalVideoLoss));
    EXPECT_EQ(page->editingSettings(), a->videoLoss);
    EXPECT_EQ(page->targetID(), a->id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(page->outputMenuLabel(), QStringLiteral("Cam A"));
    page->editingSettings()->setProfilePictureSize(0.5);
    EXPECT_DOUBLE_EQ(model->globalVideoLoss->profilePictureSize(), 0.3) << "an edit changes only that output";

    EXPECT_FALSE(b->videoLoss);
    page->chooseOutput(b->id);
    ASSERT_TRUE(b->videoLoss);
    EXPECT_EQ(page->editingSettings(), b->videoLoss);

    // Turning the switch off sends the page back to the global settings but discards nothing, so
    // the 0.5 edited above is there again afterwards.
    model->setPerOutputVideoLossEnabled(false);
    EXPECT_EQ(page->editingSettings(), model->globalVideoLoss);
    model->setPerOutputVideoLossEnabled(true);
    EXPECT_DOUBLE_EQ(a->videoLoss->profilePictureSize(), 0.5) << "copies survive the switch";

    // The output removed is the chosen one. The selection falls back to the first in the list, not
    // to the neighbour that followed it.
    model->remove(b);
    EXPECT_EQ(page->selectedStreamID.get(), a->id) << "the chosen output went: the first remaining one";
}

TEST_F(VideoLossPageTest, WithoutOutputsThePerOutputPageEditsTheGlobalSettings)
{
    // Per-output editing with nothing to choose from must still give the page settings to work on,
    // so it falls back to the global ones. The first output added is then selected and given its
    // copy without any further step.
    model->setPerOutputVideoLossEnabled(true);
    page = std::make_unique<VideoLossPageModel>(model);
    page->shown();
    EXPECT_EQ(page->targetID(), QStringLiteral("none"));
    EXPECT_EQ(page->outputMenuLabel(), QStringLiteral("No outputs"));
    EXPECT_EQ(page->editingSettings(), model->globalVideoLoss);
    auto first = add(QStringLiteral("First"));
    EXPECT_EQ(page->selectedStreamID.get(), first->id);
    EXPECT_TRUE(first->videoLoss);
}

TEST_F(VideoLossPageTest, ImagesLargerThan3840By2160AreRefused)
{
    QTemporaryDir dir;
    // Writes a real image file, because chooseImage takes a URL and has to find the size from what
    // it points to.
    auto write = [&](const QString& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path);
    };
    page = std::make_unique<VideoLossPageModel>(model);
    // The limit is inclusive. Each refused image is one pixel over in a single direction, so width
    // and height have to be checked separately.
    const QUrl fits = write(QStringLiteral("uhd.png"), 3840, 2160);
    EXPECT_TRUE(page->chooseImage(fits));
    EXPECT_EQ(model->globalVideoLoss->videoOffImageURL(), fits);
    EXPECT_FALSE(page->chooseImage(write(QStringLiteral("wide.png"), 3841, 2160)));
    EXPECT_FALSE(page->chooseImage(write(QStringLiteral("tall.png"), 3840, 2161)));
    EXPECT_EQ(model->globalVideoLoss->videoOffImageURL(), fits) << "the previous image stays";
}

TEST(VideoLossControls, DelayCasesAndSizeSteps)
{
    EXPECT_EQ(videoLossDelayModeFor(0), VideoLossDelayMode::low);
    EXPECT_EQ(videoLossDelayModeFor(0.75), VideoLossDelayMode::medium);
    EXPECT_EQ(videoLossDelayModeFor(1.5), VideoLossDelayMode::high);
    EXPECT_DOUBLE_EQ(videoLossDelaySeconds(VideoLossDelayMode::high), 2.0);
    // Fifteen steps run from 0.1 to 0.8, that is 0.7 / 14 = 0.05 each, so 0.3 is step (0.3 - 0.1)
    // / 0.05 = 4. A size beyond the range, such as 2.0, is held at the last step.
    EXPECT_DOUBLE_EQ(profilePictureSizeForStep(0), 0.1);
    EXPECT_DOUBLE_EQ(profilePictureSizeForStep(14), 0.8);
    EXPECT_EQ(profilePictureSizeStep(0.3), 4);
    EXPECT_EQ(profilePictureSizeStep(2.0), 14);
}

TEST(VideoLossPreviewPicture, TheProfileFrameFollowsThePagesNumbers)
{
    // The bitmap has two pixels per point. The side is 0.3 × 450 = 135, which centred leaves (800
    // - 135) / 2 = 332.5 on the left and (450 - 135) / 2 = 157.5 above and below. The name may
    // take 0.8 of the width, 640.
    const auto g = profilePreviewGeometry(400, 225, 0.3);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 450);
    EXPECT_DOUBLE_EQ(g.side, 135);
    // (332.5, 157.5) from the bottom-left is the same in Qt's top-left coordinates here.
    EXPECT_DOUBLE_EQ(g.square.left(), 332.5);
    EXPECT_DOUBLE_EQ(g.square.bottom(), 450 - 157.5);
    EXPECT_NEAR(g.cornerRadius, 16.2, 1e-9);
    EXPECT_NEAR(g.initialsPixels, 56.7, 1e-9);
    EXPECT_NEAR(g.namePixels, 20.25, 1e-9);
    EXPECT_NEAR(g.nameTop - g.square.bottom(), 10.8, 1e-9);
    EXPECT_DOUBLE_EQ(g.nameMaxWidth, 640);

    ProfilePreviewInput in;
    in.name = QStringLiteral("Ann Lima");
    in.background = QColor(36, 36, 36);
    in.forceInitials = true;
    const QImage image = drawProfilePicturePreview(in, 400, 225);
    ASSERT_EQ(image.size(), QSize(800, 450));
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2.0);
    // Rebuilt from its 8-bit value, since comparing two QColors also compares their colour model
    // and finer components.
    const QColor tile = QColor(MOSCProfilePictureGenerator::deterministicColor(in.name).rgb());
    // The samples lie a few pixels either side of the edges at 332.5 and 157.5, clear of the
    // smoothed border. Pixel (334, 159) is within the square but about 20 from the corner arc's
    // centre at (348.7, 173.7), beyond the radius of 16.2, so the background shows.
    EXPECT_EQ(image.pixelColor(330, 225), QColor(36, 36, 36)) << "left of the square";
    EXPECT_EQ(QColor(image.pixelColor(336, 225).rgb()), tile) << "inside its left edge";
    EXPECT_EQ(image.pixelColor(400, 155), QColor(36, 36, 36)) << "above the square";
    EXPECT_EQ(QColor(image.pixelColor(400, 160).rgb()), tile);
    EXPECT_EQ(image.pixelColor(334, 159), QColor(36, 36, 36)) << "the rounded corner";
    // The initials are centred by their outlines.
    const QRect initials = extentOf(image, Qt::white, QRect(333, 158, 134, 134));
    ASSERT_FALSE(initials.isEmpty());
    EXPECT_NEAR(initials.center().x(), 400, 2.0);
    EXPECT_NEAR(initials.center().y(), 225, 2.0);
    // The name's glyphs start 10.8 below the square.
    const QRect name = extentOf(image, Qt::white, QRect(0, 293, 800, 157));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_NEAR(name.top(), 303.3, 1.5);
    EXPECT_NEAR(name.center().x(), 400, 2.0);

    in.name = QString(80, QLatin1Char('W'));
    const QString cut = fittedPreviewName(in.name, g.namePixels, g.nameMaxWidth);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LT(cut.size(), in.name.size());
    // The upper bound leaves one pixel for rounding over 640; the lower one makes sure the name is
    // not cut much shorter than the space allows.
    const QRect longName = extentOf(drawProfilePicturePreview(in, 400, 225), Qt::white, QRect(0, 293, 800, 157));
    EXPECT_LE(longName.width(), 641);
    EXPECT_GT(longName.width(), 560);
}

TEST(VideoLossPreviewPicture, OverrideColoursPicturesAndNames)
{
    ProfilePreviewInput in;
    in.name = QStringLiteral("Ben Ode");
    in.background = Qt::black;
    in.initialsBg = QColor(10, 200, 30);
    in.showName = false;
    // Pixel (336, 225) lies just inside the square's left edge, away from the centred initials, so
    // it shows the fill and not a glyph.
    EXPECT_EQ(drawProfilePicturePreview(in, 400, 225).pixelColor(336, 225).rgb(),
              MOSCProfilePictureGenerator::deterministicColor(in.name).rgb())
        << "override off: the name's colour";
    in.overrideInitialsBg = true;
    EXPECT_EQ(drawProfilePicturePreview(in, 400, 225).pixelColor(336, 225), QColor(10, 200, 30));
    // Far smaller than the square, so it must be scaled up for its colour to reach the sampled
    // edge. It also takes precedence over the override colour, which is still on.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 20, 20));
    in.picture = picture;
    EXPECT_EQ(drawProfilePicturePreview(in, 400, 225).pixelColor(336, 225), QColor(200, 20, 20))
        << "the picture fills the square";

    // A known participant gives its name, and one without a name gives an empty text instead of
    // borrowing the user's. ID 0 takes the third argument even if a name is supplied. With neither
    // a participant nor that text, the fixed title is used.
    EXPECT_EQ(previewParticipantName(7, QStringLiteral("Cat"), QStringLiteral("Me")), QStringLiteral("Cat"));
    EXPECT_EQ(previewParticipantName(7, std::nullopt, QStringLiteral("Me")), QString());
    EXPECT_EQ(previewParticipantName(0, QStringLiteral("Cat"), QStringLiteral("Me")), QStringLiteral("Me"));
    EXPECT_EQ(previewParticipantName(std::nullopt, std::nullopt, QString()), QStringLiteral("MivoISO Meeting"));
}
