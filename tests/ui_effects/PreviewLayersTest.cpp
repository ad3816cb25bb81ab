// The layers over the effects preview, offscreen: the crop box and the
// image-overlay handles driven with the mouse through the preview (which
// hands the pointer to its layers from the top down), the guides, mask and
// face drawing painted into images and probed.

#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"
#include "ui/effects/preview/ProcAmpFaceROIOverlay.h"
#include "ui/effects/preview/ProcAmpFullViewOverlaysView.h"
#include "ui/effects/preview/ProcAmpGuidesOverlayView.h"
#include "ui/effects/preview/ProcAmpImageOverlayInteractionView.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include "misolib/MISOLib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

class PreviewLayersTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        output = MISOLibStreamOutput::create();
        settings = std::make_unique<ProcAmpSettings>(output);
        preview = std::make_unique<ProcAmpPreviewVideoView>(std::make_shared<ProcAmpPreview>());
        crop = new ProcAmpCropRegionOverlay(*settings);
        handles = new ProcAmpImageOverlayInteractionView(*settings, selected);
        preview->setLayer(ProcAmpPreviewVideoView::CropRegion, crop);
        preview->setLayer(ProcAmpPreviewVideoView::ImageOverlayInteraction, handles);
        preview->resize(800, 450); // the picture fills it: layers are 800 × 450 at (0, 0)
        preview->show();
        drainMainThread();
    }
    void TearDown() override
    {
        preview.reset();
        settings.reset();
        output.reset();
        drainMainThread();
        CoreFixture::TearDown();
    }
    static QPoint pt(QPointF p) { return p.toPoint(); }
    void drag(std::initializer_list<QPointF> path)
    {
        auto it = path.begin();
        QTest::mousePress(preview.get(), Qt::LeftButton, {}, pt(*it));
        QPointF last = *it;
        for (++it; it != path.end(); ++it) {
            QTest::mouseMove(preview.get(), pt(*it));
            last = *it;
        }
        QTest::mouseRelease(preview.get(), Qt::LeftButton, {}, pt(last));
    }
    void click(QPointF at) { QTest::mouseClick(preview.get(), Qt::LeftButton, {}, pt(at)); }
    int addOverlay(double x, double y, double scale, double aspect)
    {
        auto items = settings->customImageOverlays.get();
        CustomImageOverlayItem item;
        item.positionX = x;
        item.positionY = y;
        item.scale = scale;
        item.imageAspectRatio = aspect;
        items.push_back(item);
        settings->customImageOverlays = items;
        return int(items.size()) - 1;
    }
    const CustomImageOverlayItem& overlay(int i) { return settings->customImageOverlays.get()[std::size_t(i)]; }

    MISOLibStreamOutputPtr output;
    std::unique_ptr<ProcAmpSettings> settings;
    Observable<std::optional<QUuid>> selected{std::nullopt};
    std::unique_ptr<ProcAmpPreviewVideoView> preview;
    ProcAmpCropRegionOverlay* crop = nullptr;
    ProcAmpImageOverlayInteractionView* handles = nullptr;
};

// ---- crop box ----

TEST_F(PreviewLayersTest, TheTurnedBoxMovesAlongItsOwnAxes)
{
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropScale = 2;
    settings->cropRotation = 90;
    drag({{400, 225}, {400, 230}, {400, 235}}); // 10 points down on screen
    const double cw = 800 / 2.0;
    EXPECT_NEAR(settings->cropPanX.get(), 10 / cw, 1e-9);
    EXPECT_NEAR(settings->cropPanY.get(), 0, 1e-9);
    // Far to the right (the box's down): the pan stops at 0.5.
    drag({{400, 225}, {400, 2000}});
    EXPECT_DOUBLE_EQ(settings->cropPanX.get(), 0.5);
}

TEST_F(PreviewLayersTest, CornersResizeAboutTheFixedOppositeCorner)
{
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropScale = 1.5;
    settings->cropRotation = 30;
    const QPointF tl = crop->cornerPoint(CropHandleCorner::topLeft);
    const QPointF br = crop->cornerPoint(CropHandleCorner::bottomRight);
    // Three quarters of the way to the opposite corner: the box halves, that corner stays.
    drag({tl, tl + (br - tl) * 0.4, tl + (br - tl) * 0.75});
    EXPECT_NEAR(settings->cropScale.get(), 3.0, 0.1) << "scale from the remaining quarter of the diagonal";
    const QPointF brAfter = crop->cornerPoint(CropHandleCorner::bottomRight);
    EXPECT_NEAR(brAfter.x(), br.x(), 1e-6);
    EXPECT_NEAR(brAfter.y(), br.y(), 1e-6);

    settings->cropScale = 1.5;
    settings->cropPanX = 0;
    settings->cropPanY = 0;
    const QPointF tl2 = crop->cornerPoint(CropHandleCorner::topLeft);
    const QPointF br2 = crop->cornerPoint(CropHandleCorner::bottomRight);
    drag({tl2, (tl2 + br2) / 2, br2}); // onto the opposite corner
    EXPECT_DOUBLE_EQ(settings->cropScale.get(), 3.0);
    const QPointF tl3 = crop->cornerPoint(CropHandleCorner::topLeft);
    drag({tl3, tl3 + QPointF(-2, -2), QPointF(-5000, -5000)}); // far outside
    EXPECT_DOUBLE_EQ(settings->cropScale.get(), 1.0);
}

TEST_F(PreviewLayersTest, AFullTurnOfTheKnobRestoresTheRotation)
{
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropRotation = 20;
    const QPointF knob = crop->rotationKnobPoint();
    const QPointF c(400, 225);
    const double r = std::hypot(knob.x() - c.x(), knob.y() - c.y());
    const double a0 = std::atan2(knob.y() - c.y(), knob.x() - c.x());
    QTest::mousePress(preview.get(), Qt::LeftButton, {}, pt(knob));
    for (int i = 1; i <= 36; ++i) {
        const double a = a0 + i * 2 * M_PI / 36;
        QTest::mouseMove(preview.get(), pt(c + QPointF(std::cos(a), std::sin(a)) * r));
        EXPECT_LE(std::abs(settings->cropRotation.get()), 180.0);
    }
    QTest::mouseRelease(preview.get(), Qt::LeftButton, {}, pt(knob));
    EXPECT_NEAR(settings->cropRotation.get(), 20, 1e-9);
    EXPECT_DOUBLE_EQ(settings->cropPanX.get(), 0) << "the knob never moves the box";
    EXPECT_DOUBLE_EQ(settings->cropPanY.get(), 0);
}

TEST_F(PreviewLayersTest, HandlesNeverMoveTheBoxAndAPassiveBoxTakesNothing)
{
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropScale = 2;
    const QPointF knob = crop->rotationKnobPoint();
    drag({knob, knob + QPointF(0, 5), knob + QPointF(30, 40)});
    EXPECT_DOUBLE_EQ(settings->cropPanX.get(), 0);
    EXPECT_DOUBLE_EQ(settings->cropPanY.get(), 0);
    EXPECT_NE(settings->cropRotation.get(), 0);

    settings->cropRotation = 0;
    crop->setInteractive(false); // auto-crop drives the crop
    for (QPointF from : {QPointF(400, 225), crop->rotationKnobPoint(), crop->cornerPoint(CropHandleCorner::topLeft)})
        drag({from, from + QPointF(40, 40)});
    EXPECT_DOUBLE_EQ(settings->cropScale.get(), 2);
    EXPECT_DOUBLE_EQ(settings->cropPanX.get(), 0);
    EXPECT_DOUBLE_EQ(settings->cropRotation.get(), 0);

    crop->setInteractive(true);
    settings->cropPreviewMode = PACropPreviewMode::croppedOutput; // no box at all
    drag({{400, 225}, {450, 260}});
    EXPECT_DOUBLE_EQ(settings->cropPanX.get(), 0);
}

// ---- image-overlay handles ----

TEST_F(PreviewLayersTest, HandlesMapTheOverlayInBothPreviewModes)
{
    const int i = addOverlay(0.25, 0.75, 0.5, 2);
    EXPECT_EQ(handles->overlayCentre(i), QPointF(200, 337.5));
    const QPointF tl = handles->cornerPoint(i, OverlayCorner::topLeft);
    const QPointF br = handles->cornerPoint(i, OverlayCorner::bottomRight);
    EXPECT_EQ(br - tl, QPointF(400, 200));

    settings->customImageOverlays = {};
    const int j = addOverlay(0.5, 0.5, 0.2, 1);
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropScale = 2;
    settings->cropPanX = 0.25;
    EXPECT_EQ(handles->overlayCentre(j), QPointF(500, 225));
    drag({{500, 225}, {510, 225}, {540, 225}});
    EXPECT_NEAR(overlay(j).positionX, 0.6, 1e-12);
    EXPECT_EQ(selected.get(), overlay(j).id) << "a drag selects";
    settings->cropScale = 0.5; // below 1 counts as 1
    settings->cropPanX = 0;
    EXPECT_NEAR(handles->overlayCentre(j).x(), 0.6 * 800, 1e-9);
}

TEST_F(PreviewLayersTest, CornersScaleUniformlyAndTheKnobTurnsContinuously)
{
    // 120 × 160 points at the centre: the top-right corner 100 points from it.
    const int i = addOverlay(0.5, 0.5, 0.15, 0.75);
    selected = overlay(i).id;
    ASSERT_EQ(handles->cornerPoint(i, OverlayCorner::topRight), QPointF(460, 145));
    drag({{460, 145}, {475, 125}, {490, 105}}); // 150 points out along the same ray
    EXPECT_NEAR(overlay(i).scale, 0.15 * 1.5, 1e-12);
    EXPECT_EQ(handles->overlayCentre(i), QPointF(400, 225)) << "the centre stays";

    // The knob straight above the centre, then a quarter turn counter-clockwise and past the leftward ray.
    auto items = settings->customImageOverlays.get();
    items[0].scale = 0.15;
    settings->customImageOverlays = items;
    const QPointF knob = handles->knobPoint(i);
    QTest::mousePress(preview.get(), Qt::LeftButton, {}, pt(knob));
    QTest::mouseMove(preview.get(), QPoint(300, 125));
    QTest::mouseMove(preview.get(), QPoint(296, 225));
    EXPECT_NEAR(overlay(i).rotation, 90, 1e-9);
    QTest::mouseMove(preview.get(), QPoint(300, 325)); // below the leftward ray
    EXPECT_NEAR(overlay(i).rotation, 135, 1e-9);
    QTest::mouseMove(preview.get(), QPoint(400, 425)); // straight down: the clamp
    EXPECT_NEAR(overlay(i).rotation, 180, 1e-9);
    QTest::mouseMove(preview.get(), QPoint(300, 325)); // and back
    EXPECT_NEAR(overlay(i).rotation, 135, 1e-9);
    QTest::mouseRelease(preview.get(), Qt::LeftButton, {}, QPoint(300, 325));
    EXPECT_NEAR(overlay(i).positionX, 0.5, 1e-12);
}

TEST_F(PreviewLayersTest, ClicksToggleTheSelectionAndEmptyAreaChangesNothing)
{
    const int a = addOverlay(0.2, 0.5, 0.2, 1); // x 80 … 240
    const int b = addOverlay(0.3, 0.5, 0.2, 1); // x 160 … 320: over a
    click({100, 225}); // only a
    EXPECT_EQ(selected.get(), overlay(a).id);
    click({200, 225}); // both: the later one
    EXPECT_EQ(selected.get(), overlay(b).id);
    click({200, 225});
    EXPECT_EQ(selected.get(), std::nullopt);
    click({100, 225});
    click({700, 60}); // empty
    EXPECT_EQ(selected.get(), overlay(a).id);

    auto items = settings->customImageOverlays.get();
    items[std::size_t(a)].isVisible = false; // no handle
    settings->customImageOverlays = items;
    click({100, 225});
    EXPECT_EQ(selected.get(), overlay(a).id);
    EXPECT_EQ(handles->item(7).url, QUrl::fromLocalFile(QStringLiteral("/dev/null"))) << "a stale index reads a placeholder";

    handles->setBypass(true);
    click({200, 225});
    EXPECT_EQ(selected.get(), overlay(a).id) << "nothing can be picked in bypass";
}

TEST_F(PreviewLayersTest, EachDragStepPushesAndNoStepCommits)
{
    const int i = addOverlay(0.5, 0.5, 0.2, 1);
    drainMainThread();
    const auto pushes = settings->overlayPushes();
    drag({{400, 225}, {410, 225}, {420, 225}, {430, 225}});
    EXPECT_GE(settings->overlayPushes(), pushes + 3);
    EXPECT_EQ(settings->commits(), 0u);
    EXPECT_NEAR(overlay(i).positionX, 0.5 + 30.0 / 800, 1e-12);
}

// The preview keeps a picture with its layers for the repaints after its
// first: every repaint must show exactly what painting the picture and the
// layers afresh shows, after a layer change (whole or one drag step's area)
// and after a new picture.
TEST_F(PreviewLayersTest, RepaintsOfAKeptPictureShowWhatAFreshPaintShows)
{
    QImage picture(800, 450, QImage::Format_RGB32);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 800; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropScale = 1.5;
    crop->setInteractive(true);
    const int i = addOverlay(0.3, 0.4, 0.2, 2);
    selected = overlay(i).id;
    auto render = [&] {
        QImage img(preview->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::red);
        preview->render(&img);
        return img;
    };
    // Painted afresh: the picture shown anew (a copy, so no kept image matches it).
    auto fresh = [&](const QImage& pic) {
        preview->showPicture(pic.copy());
        return render();
    };
    preview->showPicture(picture);
    const QImage first = render();
    EXPECT_EQ(render(), first) << "the kept picture";
    EXPECT_NE(first.pixel(20, 20), picture.pixel(20, 20)) << "dimmed outside the crop box";

    settings->cropPanX = 0.2; // the crop box and its dim, whole
    const QImage panned = render();
    EXPECT_NE(panned, first);
    EXPECT_EQ(panned, fresh(picture));
    EXPECT_EQ(render(), panned);

    const QPointF c = handles->overlayCentre(0);
    handles->pointerPress(c);
    handles->pointerMove(c + QPointF(12, 6)); // one drag step: its area only
    const QImage stepped = render();
    handles->pointerRelease(c + QPointF(12, 6));
    EXPECT_NE(stepped, panned);
    EXPECT_EQ(stepped, fresh(picture));
    // The same as a preview whose layers were never changed in parts.
    ProcAmpPreviewVideoView scratch(std::make_shared<ProcAmpPreview>());
    auto* scratchCrop = new ProcAmpCropRegionOverlay(*settings);
    scratchCrop->setInteractive(true);
    scratch.setLayer(ProcAmpPreviewVideoView::CropRegion, scratchCrop);
    scratch.setLayer(ProcAmpPreviewVideoView::ImageOverlayInteraction,
                     new ProcAmpImageOverlayInteractionView(*settings, selected));
    scratch.resize(preview->size());
    scratch.show();
    scratch.showPicture(picture);
    QImage fromScratch(scratch.size(), QImage::Format_ARGB32_Premultiplied);
    fromScratch.fill(Qt::red);
    scratch.render(&fromScratch);
    EXPECT_EQ(render(), fromScratch);

    QImage other = picture.copy();
    other.invertPixels();
    preview->showPicture(other);
    const QImage next = render();
    EXPECT_EQ(render(), next);
    EXPECT_EQ(next, fresh(other));
    EXPECT_NE(next, stepped);
}

// The face count label is part of the face layer's picture, shown with the
// face guides only.
TEST_F(PreviewLayersTest, TheFaceCountIsDrawnIntoTheFaceLayerWithTheFaceGuides)
{
    const MISOStreamPtr stream = MISOStream::create(QStringLiteral("MivoISO 1"), MISOLibStreamOutput::create());
    ProcAmpFaceROIOverlay faces(stream, *settings, [] { return QSizeF(1920, 1080); });
    stream->autoCropEngine->faceCount = 2;
    auto drawn = [&] {
        QImage img(320, 180, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        faces.render(p, QSizeF(320, 180));
        return img;
    };
    stream->autoCropEnabled = true;
    stream->autoCropShowGuides = true;
    stream->autoCropShowFaceGuides = false;
    EXPECT_FALSE(faces.countShown());
    EXPECT_EQ(qAlpha(drawn().pixel(16, 10)), 0);
    stream->autoCropShowFaceGuides = true;
    ASSERT_TRUE(faces.countShown());
    EXPECT_EQ(faces.countLabel()->text(), QStringLiteral("2 faces"));
    const QImage img = drawn();
    EXPECT_NEAR(qAlpha(img.pixel(16, 10)), 140, 3) << "the label's background at (8, 8)";
    int white = 0;
    for (int x = 8; x < 8 + faces.countLabel()->width(); ++x)
        for (int y = 8; y < 8 + faces.countLabel()->height(); ++y)
            white += qRed(img.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(white, 10) << "its text";
    EXPECT_FALSE(faces.countLabel()->isVisible()) << "no widget of its own to paint on every repaint";
}

// In full view the overlay being edited is drawn by the handles layer only
// (the library leaves it out of its own preview the same way): half opaque,
// it shows half opaque, not drawn twice; once no longer edited, the full-view
// layer draws it, once.
TEST_F(PreviewLayersTest, AnOverlayBeingEditedIsDrawnOnceInFullView)
{
    QTemporaryDir dir;
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString file = dir.filePath(QStringLiteral("blue.png"));
    ASSERT_TRUE(blue.save(file));
    mivo::ui::PreviewOverlayImages cache;
    preview->setLayer(ProcAmpPreviewVideoView::FullViewOverlays, new ProcAmpFullViewOverlaysView(*settings, cache));
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    CustomImageOverlayItem item = CustomImageOverlayItem::make(QUrl::fromLocalFile(file));
    item.scale = 0.2;
    item.imageAspectRatio = 1;
    item.opacity = 0.5;
    settings->customImageOverlays = {item};
    settings->overlayLayerOrder = {OverlayLayer::customImage(item.id)};
    QImage black(800, 450, QImage::Format_RGB32);
    black.fill(Qt::black);
    preview->showPicture(black);
    auto blueAtCentre = [&] {
        QImage img(preview->size(), QImage::Format_ARGB32_Premultiplied);
        preview->render(&img);
        return qBlue(img.pixel(handles->overlayCentre(0).toPoint()));
    };
    selected = item.id;
    settings->editingOverlayID = item.id;
    EXPECT_NEAR(blueAtCentre(), 128, 4) << "edited";
    selected = std::nullopt;
    settings->editingOverlayID = std::nullopt;
    EXPECT_NEAR(blueAtCentre(), 128, 4) << "not edited";
}

// ---- drawings ----

QImage painted(QSize size, const std::function<void(QPainter&)>& draw)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw(p);
    return img;
}

// A widget that draws one kept square through PAPrerendered at (20, 10) of itself.
class PrerenderedSquare : public QWidget {
public:
    using QWidget::QWidget;
    PAPrerendered drawing;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.translate(20, 10);
        drawing.draw(p, QRectF(0, 0, 12, 12), 1, [](QPainter& dp) { dp.fillRect(QRectF(0, 0, 12, 12), Qt::red); });
    }
};

TEST(PreviewDrawingTest, AKeptDrawingLandsWhereItsWidgetSitsInTheWindow)
{
    // Painted as part of its window (the preview sits below the window's
    // header and banners), the square must not be shifted a second time by
    // the widget's own place: it was once drawn at twice the offset.
    QWidget window;
    window.resize(300, 200);
    auto* square = new PrerenderedSquare(&window);
    square->setGeometry(60, 40, 100, 100);
    for (int pass = 0; pass < 2; ++pass) { // the second pass copies the kept pixels
        const QImage shot = window.grab().toImage();
        const auto red = [&](int x, int y) { return shot.pixel(x, y) == qRgb(255, 0, 0); };
        EXPECT_TRUE(red(60 + 20 + 6, 40 + 10 + 6)) << "pass " << pass;
        EXPECT_FALSE(red(60 + 60 + 20 + 6, 40 + 40 + 10 + 6)) << "pass " << pass;
    }
}

TEST(PreviewDrawingTest, TheAspectMaskShadesOnlyOutsideItsShape)
{
    const QRectF g(0, 0, 320, 180);
    EXPECT_EQ(paAspectMaskRect(g, AspectRatioOverlay::nineSixteen).size(), QSizeF(101.25, 180));
    EXPECT_EQ(paAspectMaskRect(g, AspectRatioOverlay::oneOne).size(), QSizeF(180, 180));
    EXPECT_EQ(paAspectMaskRect(g, AspectRatioOverlay::fourThree).size(), QSizeF(240, 180));
    PAGuidesInput in;
    in.aspectRatio = AspectRatioOverlay::nineSixteen;
    const QImage img = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    EXPECT_NEAR(qAlpha(img.pixel(20, 90)), 0.35 * 255, 2) << "left strip";
    EXPECT_NEAR(qAlpha(img.pixel(300, 20)), 0.35 * 255, 2) << "right strip";
    EXPECT_EQ(qAlpha(img.pixel(160, 20)), 0) << "inside the mask, no top strip";
    // Nothing at all without guides and mask.
    in.aspectRatio = AspectRatioOverlay::none;
    in.cropPreviewMode = PACropPreviewMode::fullView;
    const QImage empty = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    for (int x = 0; x < 320; x += 7)
        for (int y = 0; y < 180; y += 7)
            ASSERT_EQ(qAlpha(empty.pixel(x, y)), 0);
}

TEST(PreviewDrawingTest, FullViewGuidesFrameTheCropAndTurnAboutTheVideoCentre)
{
    PAGuidesInput in;
    in.activeGuides = {GuideOverlay::centerLines};
    in.cropPreviewMode = PACropPreviewMode::fullView;
    in.cropScale = 2;
    in.cropPanX = 0.5;
    EXPECT_EQ(paGuideRect({320, 180}, in), QRectF(160, 45, 160, 90)) << "reaches the video's right edge";
    in.cropScale = 0.5;
    EXPECT_EQ(paGuideRect({320, 180}, in), QRectF(160, 0, 320, 180)) << "scale below 1 counts as 1";
    in.cropScale = 2;
    in.cropRotation = 90;
    // The vertical centre line at x = 240 turns about (160, 90) into a horizontal line at y = 170.
    const QImage img = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    EXPECT_GT(qAlpha(img.pixel(180, 170)), 60);
    EXPECT_EQ(qAlpha(img.pixel(240, 100)), 0);
    in.cropRotation = 0.001; // ignored
    const QImage straight = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    EXPECT_GT(qAlpha(straight.pixel(240, 100)), 60);
}

TEST(PreviewDrawingTest, ADeletedCustomSilhouetteFallsBackToTheBuiltInOne)
{
    PAGuidesInput in;
    in.activeGuides = {GuideOverlay::personSilhouette};
    const QImage builtIn = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    in.customFramingGuideURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/guide.png"));
    const QImage fallback = painted({320, 180}, [&](QPainter& p) { drawGuides(p, {320, 180}, in); });
    EXPECT_EQ(builtIn, fallback);
    EXPECT_FALSE(builtInPersonFrameGuide().isNull());
}

TEST(PreviewDrawingTest, TheFaceOverlayTintsMarginsAndFramesFaces)
{
    PAFaceOverlayInput in;
    in.videoSize = {1920, 1080};
    in.cropPanX = 0.2; // scale 1: a fifth of the window lies past the frame's right edge
    const QSize s(320, 180);
    QImage img = painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); });
    EXPECT_GT(qRed(img.pixel(300, 90)), 100);
    EXPECT_EQ(qAlpha(img.pixel(250, 90)), 0);
    in.cropPanX = 0;

    // Overscan 0.7 is drawn as 0.5; without the extend switch, not at all.
    in.autoCropEnabled = in.showGuides = true;
    in.showTargetSizeGuide = in.showFaceGuides = false;
    in.extendHorizontal = true;
    in.overscanHorizontal = 0.7;
    const QImage wide = painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); });
    in.overscanHorizontal = 0.5;
    EXPECT_EQ(wide, painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); }));
    in.extendHorizontal = false;
    EXPECT_EQ(qAlpha(painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); }).pixel(20, 90)), 0);

    in.showFaceGuides = true;
    in.faces = {{0.1, 0.1, 0.3, 0.5}, {0.6, 0.2, 0.8, 0.6}};
    img = painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); });
    const QRgb framed = img.pixel(int(0.1 * 320), int(0.3 * 180)), other = img.pixel(int(0.8 * 320), int(0.4 * 180));
    EXPECT_GT(qRed(framed), 200);
    EXPECT_LT(qBlue(framed), 60) << "the framed face is yellow";
    EXPECT_GT(qBlue(other), 150) << "another face is white";
    EXPECT_EQ(faceCountText(1), QStringLiteral("1 face"));
    EXPECT_EQ(faceCountText(2), QStringLiteral("2 faces"));
    EXPECT_EQ(faceCountText(0), QStringLiteral("0 faces"));
    // Tight crop in the cropped-output preview: a face outside draws nothing.
    in.cropScale = 3;
    in.faces = {{0.0, 0.0, 0.05, 0.05}};
    img = painted(s, [&](QPainter& p) { drawFaceOverlay(p, s, in); });
    for (int x = 0; x < 320; x += 3)
        ASSERT_EQ(qAlpha(img.pixel(x, 1)), 0);
}

} // namespace
