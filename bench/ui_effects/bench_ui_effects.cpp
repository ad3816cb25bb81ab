// The Output Effects window's main-thread drawing: one paint of the live
// preview (a 1080p output's preview picture fitted into the window's
// preview) and one redraw of each scope view at its size in the three-scope
// layout, from data the analyser made of a busy picture. With a 1080p30
// output the preview repaints at most 30 times a second and the scopes at
// most once per display tick after an analysis: the main thread's share
// at 30 of each a second is 30 × (preview + hand-over + three scopes). CPU is the
// calling thread's; the "process_time" runs add Qt's painting pool.

#include "../BenchGuiMain.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"
#include "ui/effects/scopes/ProcAmpScopeViews.h"

#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace mivo;
using namespace mivo::ui;

namespace {

// A 320 × 180 picture with colour everywhere: gradients and a fine pattern.
const ProcAmpScopeData& busyData()
{
    static const ProcAmpScopeData data = [] {
        const int w = ProcAmpScopeAnalyzer::analysisWidth, h = ProcAmpScopeAnalyzer::analysisHeight;
        std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                p[0] = std::uint8_t(x * 255 / w);
                p[1] = std::uint8_t(y * 255 / h);
                p[2] = std::uint8_t(128 + 100 * std::sin(x * 0.3 + y * 0.2));
                p[3] = 255;
            }
        return ProcAmpScopeAnalyzer::computeScopes(rgba.data(), w, h);
    }();
    return data;
}

// The 1080p output's preview picture for a 930 × 523 preview: `size` as
// the library hands it (the view asks for its picture's pixel size).
QImage previewPicture(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(40, 60, 90));
    g.setColorAt(1, QColor(200, 150, 120));
    p.fillRect(img.rect(), g);
    return img;
}

// Argument 0: a 930 × 523 picture, drawn scaled into the 929 × 522 16:9 box;
// 1: a picture of the box's own size, as the library renders it.
void BM_PreviewPaint(benchmark::State& state)
{
    ProcAmpPreviewVideoView view(nullptr);
    view.resize(930, 523);
    view.showPicture(previewPicture(state.range(0) == 0 ? QSize(930, 523) : view.pictureRect().size()));
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PreviewPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPaint)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// One redraw of a scope view after the analyser published: new data, then a paint of the view.
void BM_ScopeRedraw(benchmark::State& state)
{
    const auto type = ProcAmpScopeType(state.range(0));
    const auto published = std::make_shared<const ProcAmpScopeData>(busyData());
    const auto next = std::make_shared<const ProcAmpScopeData>(busyData());
    ProcAmpScopeView view(type);
    view.resize(465, 260);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        view.setData((flip = !flip) ? published : next);
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    if (view.redraws() < std::uint64_t(state.iterations()))
        state.SkipWithError("a paint reused the last picture");
    state.SetLabel(procAmpScopeTitle(type).toStdString() + ", " + std::to_string(busyData().vectorscopePoints.size()) +
                   " vectorscope points");
}
BENCHMARK(BM_ScopeRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScopeRedraw)->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The window's share of a new analysis before any drawing: one copy of the
// published data, shared by the scope views.
void BM_ScopeHandOver(benchmark::State& state)
{
    const ProcAmpScopeData& data = busyData();
    for (auto _ : state) {
        auto shared = std::make_shared<const ProcAmpScopeData>(data);
        benchmark::DoNotOptimize(shared.get());
    }
    state.SetLabel(std::to_string(data.waveformR.size()) + " waveform columns");
}
BENCHMARK(BM_ScopeHandOver)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp<QApplication>(argc, argv);
}
