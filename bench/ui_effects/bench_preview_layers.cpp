// The effects preview with every layer on, against the bare preview: one
// repaint of the preview (the picture and, above it, the guides with a
// mask, the full-view crop box with its handles, the face overlay with
// auto-crop guides, the full-view name tag and image, and the handles of a
// selected image), with and without one handle drag step before it. The
// layers draw into their pixmaps only when their inputs change; a picture's
// first repaint blends their combined picture over it, later repaints of
// the same picture copy the kept result, and a drag step redraws no kept
// picture: the dragged overlay's handles (with the overlay) are drawn over
// the kept result. The "ratio" counter is the process's CPU time per repaint
// over the bare repaint's (measured in the same run). The "NewPicture" pair repaints for a new
// video picture each time, as the live preview does for every frame that
// arrives; their ratio is over the bare repaint of a new picture.

#include "../BenchCpu.h"
#include "../BenchGuiMain.h"
#include "ui/effects/preview/PreviewOverlayImages.h"
#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"
#include "ui/effects/preview/ProcAmpFaceROIOverlay.h"
#include "ui/effects/preview/ProcAmpFullViewOverlaysView.h"
#include "ui/effects/preview/ProcAmpGuidesOverlayView.h"
#include "ui/effects/preview/ProcAmpImageOverlayInteractionView.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <functional>

using namespace mivo;
using namespace mivo::ui;

namespace {

// The library renders the preview at the size of the view's picture box
// (929 × 522 in a 930 × 523 view), so it is drawn unscaled.
constexpr QSize kPictureSize(929, 522);

QImage previewPicture()
{
    QImage img(kPictureSize, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, kPictureSize.width(), kPictureSize.height());
    g.setColorAt(0, QColor(40, 60, 90));
    g.setColorAt(1, QColor(200, 150, 120));
    p.fillRect(img.rect(), g);
    return img;
}

double& bareMicros()
{
    static double us = 0;
    return us;
}

double& bareNewPictureMicros()
{
    static double us = 0;
    return us;
}

// Two pictures that differ, shown in turn: each repaint is for a new picture.
const std::array<QImage, 2>& newPictures()
{
    static const std::array<QImage, 2> pictures = [] {
        std::array<QImage, 2> p{previewPicture(), previewPicture()};
        p[1].invertPixels();
        return p;
    }();
    return pictures;
}

struct Scene {
    QTemporaryDir dir;
    MISOStreamPtr stream = MISOStream::create(QStringLiteral("bench"), MISOLibStreamOutput::create());
    ProcAmpSettings settings{stream->outputStream()};
    Observable<std::optional<QUuid>> selected{std::nullopt};
    mivo::ui::PreviewOverlayImages fullViewCache;
    ProcAmpPreviewVideoView view{nullptr};
    ProcAmpImageOverlayInteractionView* handles = nullptr;

    explicit Scene(bool layers)
    {
        view.resize(930, 523);
        if (view.pictureRect().size() != kPictureSize)
            qFatal("the picture box is not %dx%d", kPictureSize.width(), kPictureSize.height());
        view.showPicture(previewPicture());
        if (!layers)
            return;
        QImage logo(256, 128, QImage::Format_ARGB32);
        logo.fill(QColor(0, 90, 200, 220));
        const QString file = dir.filePath(QStringLiteral("logo.png"));
        logo.save(file);
        CustomImageOverlayItem item = CustomImageOverlayItem::make(QUrl::fromLocalFile(file));
        item.scale = 0.25;
        settings.customImageOverlays = {item};
        settings.overlayLayerOrder = {OverlayLayer::nameTag(), OverlayLayer::customImage(item.id)};
        settings.showNameTag = true;
        settings.previewFallbackOverlayName = QStringLiteral("Participant Name");
        settings.overlaySubtitle = QStringLiteral("Subtitle");
        settings.cropPreviewMode = PACropPreviewMode::fullView;
        settings.cropScale = 1.5;
        settings.cropRotation = 5;
        selected = item.id;
        settings.editingOverlayID = item.id; // the window keeps it with the selection
        stream->autoCropShowGuides = true;
        stream->autoCropEnabled = true;
        stream->autoCropExtendHorizontal = true;
        stream->autoCropOverscanHorizontal = 0.2;
        stream->autoCropEngine->faceRects = {{0.4, 0.2, 0.55, 0.5}, {0.7, 0.3, 0.8, 0.5}};
        stream->autoCropEngine->faceCount = 2;
        auto* guides = new ProcAmpGuidesOverlayView;
        PAGuidesInput in;
        in.activeGuides = {kAllGuideOverlays.begin(), kAllGuideOverlays.end()};
        in.aspectRatio = AspectRatioOverlay::nineSixteen;
        in.cropPreviewMode = PACropPreviewMode::fullView;
        in.cropScale = 1.5;
        in.cropRotation = 5;
        guides->setInput(in);
        view.setLayer(ProcAmpPreviewVideoView::Guides, guides);
        auto* crop = new ProcAmpCropRegionOverlay(settings);
        crop->setInteractive(true); // handles drawn too
        view.setLayer(ProcAmpPreviewVideoView::CropRegion, crop);
        view.setLayer(ProcAmpPreviewVideoView::FaceROI,
                      new ProcAmpFaceROIOverlay(stream, settings, [] { return QSizeF(1920, 1080); }));
        view.setLayer(ProcAmpPreviewVideoView::FullViewOverlays, new ProcAmpFullViewOverlaysView(settings, fullViewCache));
        handles = new ProcAmpImageOverlayInteractionView(settings, selected);
        view.setLayer(ProcAmpPreviewVideoView::ImageOverlayInteraction, handles);
        view.show();
    }
};

// Repaints the scene's preview once per iteration, `step(n)` first; the
// time of one, in microseconds. A scene with layers is painted once before
// (the layers' pixmaps).
double repaints(benchmark::State& state, Scene& scene, const std::function<void(std::int64_t)>& step = {})
{
    QImage target(scene.view.size(), QImage::Format_ARGB32_Premultiplied);
    auto repaint = [&] {
        scene.view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    };
    if (scene.handles)
        repaint();
    // The whole process's CPU time (Qt may hand parts of a large blend to its
    // own threads), not the wall clock: on a busy machine the wall clock also
    // counts the time the thread waited for a core.
    const double start = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (step)
            step(n);
        repaint();
        ++n;
    }
    return (bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start) * 1e6 / double(n);
}

void report(benchmark::State& state, double us, double bare)
{
    if (bare > 0)
        state.counters["ratio"] = us / bare;
}

void showNewPicture(Scene& scene, std::int64_t n) { scene.view.showPicture(newPictures()[std::size_t(n % 2)]); }

void BM_PreviewRepaintBare(benchmark::State& state)
{
    Scene scene(false);
    bareMicros() = repaints(state, scene);
}
BENCHMARK(BM_PreviewRepaintBare)->Unit(benchmark::kMicrosecond);

void BM_PreviewRepaintAllLayers(benchmark::State& state)
{
    Scene scene(true);
    report(state, repaints(state, scene), bareMicros());
}
BENCHMARK(BM_PreviewRepaintAllLayers)->Unit(benchmark::kMicrosecond);

void BM_PreviewRepaintAllLayersWithHandleDragStep(benchmark::State& state)
{
    Scene scene(true);
    const QPointF centre = scene.handles->overlayCentre(0);
    scene.handles->pointerPress(centre);
    const double us = repaints(state, scene, [&](std::int64_t n) {
        scene.handles->pointerMove(centre + QPointF(n % 2 ? 4 : 8, 2)); // one drag step
    });
    report(state, us, bareMicros());
    scene.handles->pointerRelease(centre);
}
BENCHMARK(BM_PreviewRepaintAllLayersWithHandleDragStep)->Unit(benchmark::kMicrosecond);

void BM_PreviewRepaintBareNewPicture(benchmark::State& state)
{
    Scene scene(false);
    bareNewPictureMicros() = repaints(state, scene, [&](std::int64_t n) { showNewPicture(scene, n); });
}
BENCHMARK(BM_PreviewRepaintBareNewPicture)->Unit(benchmark::kMicrosecond);

void BM_PreviewRepaintAllLayersNewPicture(benchmark::State& state)
{
    Scene scene(true);
    report(state, repaints(state, scene, [&](std::int64_t n) { showNewPicture(scene, n); }), bareNewPictureMicros());
}
BENCHMARK(BM_PreviewRepaintAllLayersNewPicture)->Unit(benchmark::kMicrosecond);

// The drag step alone: the model's writes and the push to the output's preview set.
void BM_HandleDragStepOnly(benchmark::State& state)
{
    Scene scene(true);
    const QPointF centre = scene.handles->overlayCentre(0);
    scene.handles->pointerPress(centre);
    std::int64_t n = 0;
    for (auto _ : state)
        scene.handles->pointerMove(centre + QPointF(n++ % 2 ? 4 : 8, 2));
    scene.handles->pointerRelease(centre);
}
BENCHMARK(BM_HandleDragStepOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp<QApplication>(argc, argv);
}
