// The effects preview with every layer on, against the bare preview: one
// repaint of the preview (the picture and, above it, the guides with a
// mask, the full-view crop box with its handles, the face overlay with
// auto-crop guides, the full-view name tag and image, and the handles of a
// selected image), with and without one handle drag step before it. The
// layers draw into their pixmaps only when their inputs change, so a
// repaint for a new picture only copies them; a drag step redraws only the
// dragged overlay's old and new places in the layers that show it, and
// only that area of the composed picture. The "ratio" counter is the time over the
// bare repaint's (measured in the same run).

#include "../BenchGuiMain.h"
#include "ui/effects/OverlayImageCache.h"
#include "ui/effects/ProcAmpCropRegionOverlay.h"
#include "ui/effects/ProcAmpFaceROIOverlay.h"
#include "ui/effects/ProcAmpFullViewOverlaysView.h"
#include "ui/effects/ProcAmpGuidesOverlayView.h"
#include "ui/effects/ProcAmpImageOverlayInteractionView.h"
#include "ui/effects/ProcAmpPreviewVideoView.h"

#include "streams/MISOStream.h"
#include "video/procamp/ProcAmpSettings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>

using namespace mivo;
using namespace mivo::ui;

namespace {

QImage previewPicture()
{
    QImage img(930, 523, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 930, 523);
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

struct Scene {
    QTemporaryDir dir;
    MISOStreamPtr stream = MISOStream::create(QStringLiteral("bench"), MISOLibStreamOutput::create());
    ProcAmpSettings settings{stream->outputStream()};
    Observable<std::optional<QUuid>> selected{std::nullopt};
    mivo::ui::OverlayImageCache fullViewCache;
    ProcAmpPreviewVideoView view{nullptr};
    ProcAmpImageOverlayInteractionView* handles = nullptr;

    explicit Scene(bool layers)
    {
        view.resize(930, 523);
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

void repaint(ProcAmpPreviewVideoView& view, QImage& target)
{
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
}

void BM_PreviewRepaintBare(benchmark::State& state)
{
    Scene scene(false);
    QImage target(scene.view.size(), QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        repaint(scene.view, target);
        ++n;
    }
    bareMicros() = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / double(n);
}
BENCHMARK(BM_PreviewRepaintBare)->Unit(benchmark::kMicrosecond);

void report(benchmark::State& state, std::chrono::steady_clock::time_point start, std::int64_t n)
{
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / double(n);
    if (bareMicros() > 0)
        state.counters["ratio"] = us / bareMicros();
}

void BM_PreviewRepaintAllLayers(benchmark::State& state)
{
    Scene scene(true);
    QImage target(scene.view.size(), QImage::Format_ARGB32_Premultiplied);
    repaint(scene.view, target); // the layers' pixmaps
    const auto start = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        repaint(scene.view, target);
        ++n;
    }
    report(state, start, n);
}
BENCHMARK(BM_PreviewRepaintAllLayers)->Unit(benchmark::kMicrosecond);

void BM_PreviewRepaintAllLayersWithHandleDragStep(benchmark::State& state)
{
    Scene scene(true);
    QImage target(scene.view.size(), QImage::Format_ARGB32_Premultiplied);
    repaint(scene.view, target);
    const QPointF centre = scene.handles->overlayCentre(0);
    scene.handles->pointerPress(centre);
    std::int64_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.handles->pointerMove(centre + QPointF(n % 2 ? 4 : 8, 2)); // one drag step
        repaint(scene.view, target);
        ++n;
    }
    report(state, start, n);
    scene.handles->pointerRelease(centre);
}
BENCHMARK(BM_PreviewRepaintAllLayersWithHandleDragStep)->Unit(benchmark::kMicrosecond);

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
