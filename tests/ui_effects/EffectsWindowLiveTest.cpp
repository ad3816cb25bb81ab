// The effects window's second half over a live output, offscreen, with the
// real model, output object and lane: the full-view crop box and the image
// overlay handles driven with the mouse change the preview and, after
// Apply, the output's own frames. A screenshot of the window with these
// pages goes to the build's artifacts.

#include "ui/effects/pages/PACroppingPage.h"
#include "ui/effects/pages/PAOverlaysPage.h"
#include "ui/effects/window/ProcAmpAdjustmentView.h"
#include "ui/effects/pages/ProcAmpControlsPanel.h"
#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"
#include "ui/effects/preview/ProcAmpImageOverlayInteractionView.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"
#include "ui/effects/window/ProcAmpSettingsWindowController.h"

#include "streams/StreamManagerModel.h"
#include "streams/presentation/StreamPresentation.h"

#include "misolib/MISOLib.h"

#include "core/settings/PersistenceManager.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

using Controller = mivo::ui::ProcAmpSettingsWindowController;

// A camera whose left half is dark and right half bright, a frame every 10 ms from its own thread.
class SplitCamera {
public:
    static constexpr int kW = 640, kH = 360;
    // Fills the brightness plane completely before the thread starts; nothing writes to the
    // buffers afterwards, so the thread can read them without a lock.
    explicit SplitCamera(MISOLibStreamOutputPtr out) : out_(std::move(out))
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                y_[std::size_t(y * kW + x)] = x < kW / 2 ? 40 : 200;
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                // The size is one full plane plus two quarter planes: 230400 + 2 x 57600 = 345600
                // bytes. The height is passed before the width, and one buffer serves as both
                // colour planes because they are equal.
                out_->onYUV420RawDataReceived(std::uint64_t(y_.size() + 2 * uv_.size()), kH, kW, y_.data(), uv_.data(),
                                              uv_.data(), 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

private:
    MISOLibStreamOutputPtr out_;
    std::vector<std::uint8_t> y_ = std::vector<std::uint8_t>(kW * kH);
    // In 4:2:0 each colour plane has a quarter of the pixels, and 128 is the neutral value, so the
    // picture is pure grey.
    std::vector<std::uint8_t> uv_ = std::vector<std::uint8_t>(kW * kH / 4, 128);
    // Declared last so that it is destroyed first: the jthread destructor requests a stop and
    // joins before the buffers and the output go away.
    std::jthread thread_;
};

// Mean grey over a box given as fractions of the picture.
double grey(const QImage& img, QRectF box)
{
    // With no picture yet the result is -1, so a wait for a bright box keeps waiting until a frame
    // arrives.
    if (img.isNull())
        return -1;
    double sum = 0;
    int n = 0;
    // Every second pixel in both directions is enough for a mean: the box 0.1 to 0.4 by 0.3 to 0.7
    // of a 640 x 360 frame takes 96 x 72 samples.
    for (int y = int(box.top() * img.height()); y < int(box.bottom() * img.height()); y += 2)
        for (int x = int(box.left() * img.width()); x < int(box.right() * img.width()); x += 2, ++n)
            sum += qGray(img.pixel(x, y));
    return n ? sum / n : -1;
}

// The limits are loose because a frame's colours shift a little in conversion. Both fractions must
// stay below 1, since 1.0 would address one pixel past the edge.
bool blueAt(const QImage& img, QPointF at)
{
    if (img.isNull())
        return false;
    const QRgb p = img.pixel(int(at.x() * img.width()), int(at.y() * img.height()));
    return qBlue(p) > 150 && qRed(p) < 90 && qGreen(p) < 90;
}

// Runs the real effects window on one stream that is registered with the shared manager and bound
// for presentation. The accessors go through the controller's current session, so they are valid
// only after Controller::show().
class EffectsWindowLiveTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        MISOLib::sharedManager().propertiesModel().rendererType = 1;
        Controller::installHooks(hooks);
        stream = MISOStream::create(QStringLiteral("MivoISO 1"), MISOLibStreamOutput::create());
        StreamManagerModel::shared().append(stream);
        binding = std::make_unique<PresentationBinding>(stream);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The services are reset while the stream and its binding still exist; then the binding
        // goes before the stream it was built on.
        resetAllServices();
        binding.reset();
        stream.reset();
        drainMainThread();
        overlayDialogs() = PAOverlayDialogs::standard();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    ProcAmpAdjustmentView& content() { return *Controller::sessionController()->content(); }
    ProcAmpSettings& model() { return content().settings(); }
    QImage previewPicture() { return Controller::sessionController()->livePreview().latest(); }
    // Mouse drag over the preview widget, in picture fractions.
    void dragOnPreview(QPointF from, QPointF to)
    {
        auto* preview = content().preview();
        const QRect r = preview->pictureRect();
        // Fractions are mapped into the picture's rectangle, not the widget's, so bars around the
        // picture do not shift the drag.
        auto at = [&](QPointF f) { return QPoint(r.x() + int(f.x() * r.width()), r.y() + int(f.y() * r.height())); };
        QTest::mousePress(preview, Qt::LeftButton, {}, at(from));
        // Four moves give the drag intermediate positions: from 0.5 to 0.75 it passes 0.5625,
        // 0.625 and 0.6875.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(preview, at(from + (to - from) * (i / 4.0)));
        QTest::mouseRelease(preview, Qt::LeftButton, {}, at(to));
    }

    SettingsDocumentHooks hooks;
    MISOStreamPtr stream;
    std::unique_ptr<PresentationBinding> binding;
    QTemporaryDir dir;
};

TEST_F(EffectsWindowLiveTest, TheCropBoxAndAnOverlayDraggedInThePreviewReachTheOutputAfterApply)
{
    Controller::show(stream);
    drainMainThread();
    ASSERT_TRUE(Controller::sessionController());
    Controller& c = *Controller::sessionController();
    c.window()->resize(1250, 720);
    const auto out = stream->outputStream();
    // A second tap, on the output itself, lets the test tell what the preview shows from what is
    // sent out.
    const auto onAir = out->preview().openPreviewTap();
    SplitCamera camera(out);
    // Both boxes keep clear of the dark and bright border at 0.5, so small shifts do not mix the
    // two greys.
    const QRectF leftHalf(0.1, 0.3, 0.3, 0.4), rightHalf(0.6, 0.3, 0.3, 0.4);
    ASSERT_TRUE(waitUntil([&] { return grey(previewPicture(), rightHalf) > 150 && grey(onAir->latest(), rightHalf) > 150; },
                          std::chrono::seconds(10)));

    // Full view, and the crop box dragged with the mouse onto the bright half.
    content().panel()->setSelectedTab(PAControlsTab::cropping);
    // At scale 2 the crop box is half as wide as the picture, so it can be moved to cover one half
    // of the camera's frame.
    model().cropScale = 2;
    content().panel()->croppingPage()->previewModeSegment(PACropPreviewMode::fullView)->click();
    drainMainThread();
    dragOnPreview({0.5, 0.5}, {0.75, 0.5});
    // The drag covers 0.25 of the picture and the box is 0.5 wide, so the pan is 0.25 / 0.5 = 0.5,
    // and the box now spans 0.5 to 1.0.
    EXPECT_NEAR(model().cropPanX.get(), 0.5, 0.02) << "a quarter of the picture is half a crop width";
    advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(waitUntil([&] { return grey(previewPicture(), leftHalf) < 80; }, std::chrono::seconds(10)))
        << "full view shows the whole frame";
    content().panel()->croppingPage()->previewModeSegment(PACropPreviewMode::croppedOutput)->click();
    advance(std::chrono::milliseconds(50));
    // The crop maps x to 0.5 + 0.5x, so the box from 0.1 to 0.4 now shows the camera's 0.55 to
    // 0.70, which is bright.
    EXPECT_TRUE(waitUntil([&] { return grey(previewPicture(), leftHalf) > 150; }, std::chrono::seconds(10)))
        << "the cropped preview shows the bright half only: " << grey(previewPicture(), leftHalf);
    // The same box is still dark in the output: the drag changed the model, and nothing has been
    // applied.
    EXPECT_LT(grey(onAir->latest(), leftHalf), 80) << "the output, not yet";

    // An image overlay added on the Overlays page, made small, dragged to the right in the preview.
    QImage blue(64, 64, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    const QString file = dir.filePath("logo.png");
    ASSERT_TRUE(blue.save(file));
    overlayDialogs().openImages = [&](QWidget*) { return std::optional<QList<QUrl>>({QUrl::fromLocalFile(file)}); };
    content().panel()->setSelectedTab(PAControlsTab::overlays);
    content().panel()->overlaysPage()->addButton()->click();
    ASSERT_EQ(model().customImageOverlays.get().size(), 1u);
    // The list is copied, changed and assigned back as a whole, so the change goes through the
    // property.
    auto items = model().customImageOverlays.get();
    items[0].scale = 0.1;
    model().customImageOverlays = items;
    drainMainThread();
    // A new overlay sits in the centre, so the press at 0.5, 0.5 lands on it; the drag takes it
    // left and down.
    dragOnPreview({0.5, 0.5}, {0.25, 0.75});
    EXPECT_NEAR(model().customImageOverlays.get()[0].positionX, 0.25, 0.01);
    EXPECT_NEAR(model().customImageOverlays.get()[0].positionY, 0.75, 0.01);
    EXPECT_EQ(content().selectedOverlayID.get(), model().customImageOverlays.get()[0].id) << "the drag selected it";
    drainMainThread();
    saveScreenshot(*c.window(), QStringLiteral("output-effects-window-overlays"));

    QTest::mouseClick(content().panel()->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return blueAt(onAir->latest(), {0.25, 0.75}) && grey(onAir->latest(), leftHalf) > 150; },
                          std::chrono::seconds(10)))
        << "the output's own frames: the crop and the overlay where it was dragged";
    // The old place must be free of blue, which rules out an overlay that is drawn at its starting
    // position.
    EXPECT_FALSE(blueAt(onAir->latest(), {0.5, 0.5}));

    // Full view with guides and a mask over the live picture, for the operator's eye.
    content().panel()->setSelectedTab(PAControlsTab::cropping);
    // Guides and mask are set in the window's own state, not in the settings model that was
    // applied.
    c.uiState().activeGuides = {GuideOverlay::thirdsGrid, GuideOverlay::personSilhouette};
    c.uiState().aspectRatioOverlay = AspectRatioOverlay::nineSixteen;
    content().panel()->croppingPage()->previewModeSegment(PACropPreviewMode::fullView)->click();
    advance(std::chrono::milliseconds(50));
    // The whole frame comes at once; the overlay list reaches the lane's preview a rebuild later.
    EXPECT_TRUE(waitUntil([&] {
        // Queued work has to run between the polls, since the overlay list arrives with a later
        // rebuild.
        QCoreApplication::processEvents();
        return grey(previewPicture(), leftHalf) < 80 && !blueAt(previewPicture(), {0.25, 0.75}) &&
               content().preview()->paintedPictures() > 0;
    }, std::chrono::seconds(10))) << "in full view the library leaves the overlays to the window";
    // One more display tick and a drain come before the screenshot, so that it shows the view
    // after the mode change.
    content().preview()->displayTick();
    drainMainThread();
    saveScreenshot(*c.window(), QStringLiteral("output-effects-window-cropping"));
}

} // namespace
