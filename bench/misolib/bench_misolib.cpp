// Output library hot paths: the hand-over on the frame thread, the lane's
// crop and scale (with libyuv called directly as the reference), one
// frame's whole road through an output against a bare copy and scale, one live
// preview picture, and 16 outputs at 1080p30 sustained with stand-in sinks
// (their CPU, and the resident memory they add and give back);
// and the pictures the main thread draws for a lane when its settings change
// (overlay layer, loss picture), against one frame's time.
//
//   bench_misolib                                   all of them
//   bench_misolib --benchmark_filter=Crop          the picture operations only

#include "misolib/ColorTablesCache.h"
#include "misolib/FrameOps.h"
#include "misolib/HorizontalFilter.h"
#include "misolib/MISOLib.h"
#include "misolib/NDIInput.h"
#include "misolib/NDIOutput.h"
#include "misolib/OutputChain.h"
#include "misolib/OutputLane.h"
#include "misolib/OverlayRenderer.h"
#include "misolib/PlaneCopy.h"
#include "misolib/StreamOutput.h"

#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"
#include "core/rt/FramePool.h"
#include "core/rt/ReleasePool.h"

#include "../BenchFrames.h"
#include "../BenchGuiMain.h"

#include "../BenchMemory.h"
#include "support/RouteListOwner.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace mivo;

namespace {

using bench::packedFrame;

I420View viewOf(const std::vector<std::uint8_t>& f, int w, int h)
{
    const std::uint8_t* y = f.data();
    const std::uint8_t* u = y + std::size_t(w) * h;
    const std::uint8_t* v = u + std::size_t(chromaSize(w)) * chromaSize(h);
    return I420View::packed(y, u, v, w, h);
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The copy into the pool on the caller's thread. Frames come 2 ms apart to
// an output whose lane runs at 240 cycles a second, so every call finds a
// free buffer (the cost measured is the hand-over, not a drop).
void BM_HandOver1080p(benchmark::State& state)
{
    auto out = MISOLibStreamOutput::create();
    out->model().resolution.set(namedResolution(QStringLiteral("fast"), 1920, 1080, 240));
    const auto frame = packedFrame(1920, 1080);
    const int cw = chromaSize(1920), ch = chromaSize(1080);
    const std::uint8_t* y = frame.data();
    const std::uint8_t* u = y + 1920 * 1080;
    const std::uint8_t* v = u + cw * ch;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        out->onYUV420RawDataReceived(frame.size(), 1080, 1920, y, u, v, 0, 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto s = out->stats();
    state.counters["taken"] = double(s.framesIn);
    state.counters["dropped_pool"] = double(s.droppedPool);
    state.counters["superseded"] = double(s.droppedSuperseded);
    out->destroy();
}
BENCHMARK(BM_HandOver1080p)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The reference for the hand-over: the same picture copied plane by plane
// into memory made beforehand, nothing else, timed the same way (2 ms
// apart, so the source is as cold in the cache as a real frame's).
void BM_BareCopy1080p(benchmark::State& state) { bench::bareCopy1080p(state); }
BENCHMARK(BM_BareCopy1080p)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// What double buffering costs by itself: the bare copy into two pictures by
// turns against the bare copy into one (`x_bare_copy`), measured the same
// way. A path into an output's lane writes a pooled picture while the lane
// still shows the one before, so its destination is never the one written
// last; read this beside the paths' `x_bare_copy`.
void BM_BareCopy1080pIntoTwoBuffers(benchmark::State& state)
{
    bench::BareCopy1080p twoBuffers(2);
    bench::pairedWithBareCopy(state, [&] { return twoBuffers.timeOnce(); });
}
BENCHMARK(BM_BareCopy1080pIntoTwoBuffers)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The hand-over as the program makes it: a source of the media core (the
// renderer's adapter) routed to the output's lane; by turns with the bare
// copy (`x_bare_copy`, the median of the pairs' ratios).
void BM_HandOverThroughCore1080p(benchmark::State& state)
{
    auto out = MISOLibStreamOutput::create();
    out->model().resolution.set(namedResolution(QStringLiteral("fast"), 1920, 1080, 240));
    auto& core = media::MediaCore::shared();
    auto port = core.addVideoSource({"participant-video", media::Medium::Video, media::Role::Source, "bench"});
    mivo::test::RouteListOwner(core).video(port->id(), out->routes().laneEndpoint(), out->routes().laneRouteSettings()).apply();
    const auto frame = packedFrame(1920, 1080);
    const int cw = chromaSize(1920), ch = chromaSize(1080);
    media::VideoFrame f;
    f.picture = I420View::packed(frame.data(), frame.data() + 1920 * 1080, frame.data() + 1920 * 1080 + cw * ch, 1920,
                                 1080);
    bench::pairedWithBareCopy(state, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        port->deliver(f);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    state.counters["taken"] = double(out->stats().framesIn);
    core.remove(port->id());
    out->destroy();
}
BENCHMARK(BM_HandOverThroughCore1080p)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// One frame of an NDI input stand-in at 1080p30 (the picture made and
// delivered through an input's source of the core to an output's lane; no
// sound is asked for), pumped at each frame's due time and timed by turns
// with the bare copy (`x_bare_copy`, the median of the pairs' ratios; target 1.5). The
// argument is the padding at the end of each row (0: packed rows, as a
// sender's I420 usually has; 64: rows the lane copies one by one).
void BM_NDIStandInFrameThroughCore1080p(benchmark::State& state)
{
    MISOLibNDIInput::Format format;
    format.paddedStride = int(state.range(0));
    auto out = MISOLibStreamOutput::create();
    out->model().resolution.set(namedResolution(QStringLiteral("fast"), 1920, 1080, 240));
    auto& core = media::MediaCore::shared();
    auto port = core.addVideoSource({"ndi-input", media::Medium::Video, media::Role::Source, "bench",
                                     media::Network | media::StandIn | media::Named});
    mivo::test::RouteListOwner(core).video(port->id(), out->routes().laneEndpoint(), out->routes().laneRouteSettings()).apply();
    const auto t0 = rt::MediaTimePoint{} + std::chrono::hours(1);
    auto rx = MISOLibNDIInput::make(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("BENCH (1)"), QString()),
                                    format, t0);
    rx->setVideoCallback([&](const I420View& picture, std::int64_t) {
        media::VideoFrame f;
        f.picture = picture;
        port->deliver(f);
    });
    std::int64_t n = 0;
    bench::pairedWithBareCopy(state, [&] {
        const auto due = t0 + std::chrono::nanoseconds(n++ * 1'000'000'000LL / 30);
        const auto start = std::chrono::steady_clock::now();
        rx->pump(due);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.counters["taken"] = double(out->stats().framesIn);
    core.remove(port->id());
    out->destroy();
}
BENCHMARK(BM_NDIStandInFrameThroughCore1080p)->Arg(0)->Arg(64)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

void cropBench(benchmark::State& state, int dstW, int dstH, CropPose pose)
{
    const auto frame = packedFrame(1920, 1080);
    I420Buffer dst(dstW, dstH);
    for (auto _ : state) {
        renderCrop(viewOf(frame, 1920, 1080), pose, dst.view());
        benchmark::ClobberMemory();
    }
}

void BM_LaneCrop1080pTo1080p(benchmark::State& s) { cropBench(s, 1920, 1080, {}); }
void BM_LaneCrop1080pTo720p(benchmark::State& s) { cropBench(s, 1280, 720, {}); }
// A 1600 × 900 window (scale 1.2) brought up to 1080p.
void BM_LaneCrop1600x900To1080p(benchmark::State& s) { cropBench(s, 1920, 1080, {1.2f, 0, 0, 0}); }
void BM_LaneCropTurned1080pTo720p(benchmark::State& s) { cropBench(s, 1280, 720, {1.0f, 0, 0, 10}); }
BENCHMARK(BM_LaneCrop1080pTo1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneCrop1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneCrop1600x900To1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneCropTurned1080pTo720p)->Unit(benchmark::kMillisecond);

// libyuv called directly, the reference for the two scaling cases.
void libyuvBench(benchmark::State& state, int srcX, int srcY, int srcW, int srcH, int dstW, int dstH)
{
    const auto frame = packedFrame(1920, 1080);
    const I420View v = viewOf(frame, 1920, 1080);
    I420Buffer dst(dstW, dstH);
    I420MutView d = dst.view();
    for (auto _ : state) {
        libyuv::I420Scale(v.y + srcY * v.strideY + srcX, v.strideY, v.u + srcY / 2 * v.strideU + srcX / 2, v.strideU,
                          v.v + srcY / 2 * v.strideV + srcX / 2, v.strideV, srcW, srcH, d.y, d.strideY, d.u, d.strideU,
                          d.v, d.strideV, dstW, dstH, libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
    }
}
void BM_LibyuvScale1080pTo720p(benchmark::State& s) { libyuvBench(s, 0, 0, 1920, 1080, 1280, 720); }
void BM_LibyuvScale1600x900To1080p(benchmark::State& s) { libyuvBench(s, 160, 90, 1600, 900, 1920, 1080); }
BENCHMARK(BM_LibyuvScale1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvScale1600x900To1080p)->Unit(benchmark::kMillisecond);

// A 720p picture brought up to 1080p and a 1080p one down to 720p, as each
// lane of the sixteen-outputs cases does: our scaler without row samplers
// (0) and with the lane's (1), and libyuv's own.
void scaleBench(benchmark::State& state, int srcW, int srcH, int dstW, int dstH)
{
    const auto frame = packedFrame(srcW, srcH);
    I420Buffer dst(dstW, dstH);
    auto filters = std::make_unique<ScaleRowFilters>();
    ScaleRowFilters* used = state.range(0) != 0 ? filters.get() : nullptr;
    for (auto _ : state) {
        scalePicture(viewOf(frame, srcW, srcH), dst.view(), used);
        benchmark::ClobberMemory();
    }
}
void BM_Scale720pTo1080p(benchmark::State& s) { scaleBench(s, 1280, 720, 1920, 1080); }
void BM_Scale1080pTo720p(benchmark::State& s) { scaleBench(s, 1920, 1080, 1280, 720); }
void BM_LibyuvScale720pTo1080p(benchmark::State& s) { libyuvBench(s, 0, 0, 1280, 720, 1920, 1080); }
BENCHMARK(BM_Scale720pTo1080p)->ArgNames({"samplers"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibyuvScale720pTo1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scale1080pTo720p)->ArgNames({"samplers"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame's road through an output, single-threaded: the hand-over's
// copy into a pooled buffer, the chain's stages and the Program stage's
// delivery to a destination that only counts. Against it, the least that
// road can do: one bare copy of the 1080p frame plus libyuv's scale of that
// copy into the destination's size (nothing more when the sizes agree).
void roadBench(benchmark::State& state, int dstW, int dstH, float exposure)
{
    const auto frame = packedFrame(1920, 1080);
    const I420View src = viewOf(frame, 1920, 1080);
    media::MediaCore core;
    MISOLibProcessingChain chain(core, "bench");
    chain.prepare(dstW, dstH, ColorMatrix::Rec709);
    if (exposure != 0) {
        MISOLibColorCorrection c;
        c.exposure = exposure;
        auto settings = std::make_shared<MISOLibChainSettings>();
        settings->color = ColorTablesCache().tablesFor(c, ColorMatrix::Rec709);
        chain.publish(settings);
    }
    auto sink = std::make_shared<media::CountingVideoSink>();
    const media::EndpointId sinkId =
        core.addSink({"counting", media::Medium::Video, media::Role::Sink, "counting"}, sink);
    mivo::test::RouteListOwner(core).video(chain.programSource(), sinkId).apply();
    rt::FramePool pool(3);
    pool.resize({1920, 1080});
    const MISOLibCursorState cursor;
    const MISOLibPropertiesView props;
    std::int64_t index = 0;
    for (auto _ : state) {
        rt::FrameRef r = pool.acquire();
        libyuv::CopyPlane(src.y, src.strideY, r.dataY(), r.strideY(), 1920, 1080);
        libyuv::CopyPlane(src.u, src.strideU, r.dataU(), r.strideU(), 960, 540);
        libyuv::CopyPlane(src.v, src.strideV, r.dataV(), r.strideV(), 960, 540);
        const I420View copy{r.dataY(), r.dataU(), r.dataV(), r.strideY(), r.strideU(), r.strideV(), 1920, 1080};
        chain.acceptFrame(copy, 0, {}, {}, index);
        chain.present(false, cursor, props, {}, index);
        ++index;
        benchmark::ClobberMemory();
    }
    state.counters["pictures_per_frame"] = double(chain.picturesMade()) / double(state.iterations()) + 1.0;
    core.remove(sinkId);
}

void bareCopyAndScale(benchmark::State& state, int dstW, int dstH)
{
    const auto frame = packedFrame(1920, 1080);
    const I420View v = viewOf(frame, 1920, 1080);
    I420Buffer copy(1920, 1080), dst(dstW, dstH);
    I420MutView c = copy.view(), d = dst.view();
    for (auto _ : state) {
        libyuv::I420Copy(v.y, v.strideY, v.u, v.strideU, v.v, v.strideV, c.y, c.strideY, c.u, c.strideU, c.v,
                         c.strideV, 1920, 1080);
        if (dstW != 1920 || dstH != 1080)
            libyuv::I420Scale(c.y, c.strideY, c.u, c.strideU, c.v, c.strideV, 1920, 1080, d.y, d.strideY, d.u,
                              d.strideU, d.v, d.strideV, dstW, dstH, libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
    }
}

void BM_RoadNoStage1080pTo1080p(benchmark::State& s) { roadBench(s, 1920, 1080, 0); }
void BM_RoadNoStage1080pTo720p(benchmark::State& s) { roadBench(s, 1280, 720, 0); }
void BM_RoadColour1080pTo1080p(benchmark::State& s) { roadBench(s, 1920, 1080, 0.6f); }
void BM_BareCopy1080pAndNoScale(benchmark::State& s) { bareCopyAndScale(s, 1920, 1080); }
void BM_BareCopy1080pAndScaleTo720p(benchmark::State& s) { bareCopyAndScale(s, 1280, 720); }
BENCHMARK(BM_BareCopy1080pAndNoScale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadNoStage1080pTo1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCopy1080pAndScaleTo720p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadNoStage1080pTo720p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadColour1080pTo1080p)->Unit(benchmark::kMicrosecond);

// One live preview picture as the lane makes it: a 1080p frame sampled down
// to a multiview tile's size, then turned into 32-bit pixels. From one frame
// (read from the cache) and from 16 frames by turns (from memory, as 16
// lanes' frames mostly are).
void BM_PreviewPicture1080p(benchmark::State& state)
{
    const int sources = int(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < sources; ++i)
        frames.push_back(packedFrame(1920, 1080));
    I420Buffer scaled(w, h);
    std::vector<std::uint8_t> argb(std::size_t(w) * h * 4);
    std::size_t n = 0;
    for (auto _ : state) {
        scalePictureNearest(viewOf(frames[n++ % frames.size()], 1920, 1080), scaled.view());
        pictureToArgb(scaled.constView(), argb.data(), w * 4, ColorMatrix::Rec709);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewPicture1080p)
    ->ArgNames({"sources", "w", "h"})
    ->Args({1, 394, 222})
    ->Args({16, 394, 222})
    ->Args({16, 480, 270})
    ->Unit(benchmark::kMicrosecond);

// The intake's copy of a 1080p frame into a pooled buffer (from 16 frames
// by turns), plain (`small:0`) and with a view's small picture made on the
// way (`small:1`); and the preview picture from that small copy (`small:2`:
// only its conversion, which is all the lane then does for a view).
void BM_IntakeCopyWithSmallPicture1080p(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const int w = 394, h = 222;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(packedFrame(1920, 1080));
    I420Buffer pooled(1920, 1080), small(w, h);
    std::vector<std::uint8_t> argb(std::size_t(w) * h * 4);
    std::size_t n = 0;
    for (auto _ : state) {
        const I420View s = viewOf(frames[n++ % frames.size()], 1920, 1080);
        const I420MutView d = pooled.view();
        if (mode == 2) {
            pictureToArgb(small.constView(), argb.data(), w * 4, ColorMatrix::Rec709);
        } else {
            copyI420Reducing(s.y, s.strideY, s.u, s.strideU, s.v, s.strideV, d.y, d.strideY, d.u, d.strideU, d.v,
                             d.strideV, 1920, 1080, mode == 1 ? small.view() : I420MutView{});
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IntakeCopyWithSmallPicture1080p)->ArgNames({"small"})->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The main thread draws these when an output's settings or size change, not
// per frame; a lane keeps blending the previous layer meanwhile. The
// reference is one frame at 30 per second: a rebuild that took longer would
// hold the main thread (and OSC answers) for more than a frame.
template <class Draw>
void mainThreadPicture(benchmark::State& state, Draw draw)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(draw());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["per_frame_at_30fps"] = seconds / double(state.iterations()) * 30.0;
}

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, 128, 200));
    return image;
}

// A name tag and one image overlay (640 x 360, drawn at a quarter of the
// width) on a 1080p layer; the image file is decoded once, as the cache does.
void BM_OverlayLayer1080p(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    if (!testPicture(640, 360).save(file)) {
        state.SkipWithError("cannot write the overlay image");
        return;
    }
    MISOLibPictureSettings picture;
    picture.showOverlayName = true;
    picture.overlayName = QStringLiteral("Ann Lee");
    picture.customImageOverlays.push_back(
        *MISOCustomImageOverlay::initWithURL(QUrl::fromLocalFile(file).toString(), true, 0.8f, 0.2f, 0.25f, 0, 1, 1));
    OverlayImageCache images;
    mainThreadPicture(state, [&] { return renderOverlayLayer(picture, 1920, 1080, images, ColorMatrix::Rec709); });
}
BENCHMARK(BM_OverlayLayer1080p)->Unit(benchmark::kMillisecond);

// The loss picture: a 1280 x 720 image fitted into 1080p, with its caption.
void BM_LossPicture1080p(benchmark::State& state)
{
    const QImage image = testPicture(1280, 720);
    mainThreadPicture(state, [&] {
        return renderLossPicture(image, QStringLiteral("MivoISO 1"), 1920, 1080, ColorMatrix::Rec709);
    });
}
BENCHMARK(BM_LossPicture1080p)->Unit(benchmark::kMillisecond);

// `count` stand-in outputs at 1080p30, started.
std::vector<MISOLibStreamOutputPtr> standInOutputs1080p30(int count, int outH = 1080)
{
    std::vector<MISOLibStreamOutputPtr> outs;
    for (int i = 0; i < count; ++i) {
        auto o = MISOLibNDIOutput::make(QStringLiteral("Out %1").arg(i + 1));
        const int outW = outH * 16 / 9;
        o->model().resolution.set(namedResolution(QStringLiteral("%1p30").arg(outH), outW, outH, 30));
        o->restartStream();
        outs.push_back(o);
    }
    return outs;
}

// Each output fed `frame` at 30 a second from a thread of its own, for as
// long as this lives. How late the feeders themselves handed frames over
// (the hand-over's end against the frame's time: a feeder woken late or
// held off its processor during the copy) is kept from
// `measureLateness` on: a frame handed over more than three quarters of a
// frame late comes after the cycle it was for and its wait, which no lane
// can show without holding every later frame a cycle longer.
class FeederThreads {
public:
    FeederThreads(const std::vector<MISOLibStreamOutputPtr>& outs, const std::vector<std::uint8_t>& frame,
                  int w, int h)
    {
        const std::uint8_t* y = frame.data();
        const std::uint8_t* u = y + std::size_t(w) * h;
        const std::uint8_t* v = u + std::size_t(chromaSize(w)) * chromaSize(h);
        const std::size_t size = frame.size();
        for (const auto& o : outs)
            threads_.emplace_back([=, this](std::stop_token st) {
                auto next = std::chrono::steady_clock::now();
                while (!st.stop_requested()) {
                    o->onYUV420RawDataReceived(size, h, w, y, u, v, 0, 0);
                    noteLateness(std::chrono::steady_clock::now() - next);
                    next += std::chrono::microseconds(33333);
                    std::this_thread::sleep_until(next);
                }
            });
    }

    void measureLateness()
    {
        measuring_.store(true);
        maxLateUs_.store(0);
        lateOverThreeQuarters_.store(0);
    }
    double maxLateMs() const { return double(maxLateUs_.load()) / 1e3; }
    std::uint64_t lateOverThreeQuarters() const { return lateOverThreeQuarters_.load(); }

private:
    void noteLateness(std::chrono::steady_clock::duration late)
    {
        if (!measuring_.load(std::memory_order_relaxed))
            return;
        const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
        std::int64_t was = maxLateUs_.load(std::memory_order_relaxed);
        while (us > was && !maxLateUs_.compare_exchange_weak(was, us, std::memory_order_relaxed)) {
        }
        if (us > 33333 * 3 / 4)
            lateOverThreeQuarters_.fetch_add(1, std::memory_order_relaxed);
    }

    std::atomic<bool> measuring_{false};
    std::atomic<std::int64_t> maxLateUs_{0};
    std::atomic<std::uint64_t> lateOverThreeQuarters_{0};
    std::vector<std::jthread> threads_;
};

// The main thread's events for `seconds` of real time: the outputs' service
// (which grows a lane's pool for larger frames) runs as in the program.
void runEventsFor(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void feedAt30(const std::vector<MISOLibStreamOutputPtr>& outs, const std::vector<std::uint8_t>& frame,
              int w, int h, double seconds)
{
    const FeederThreads feeders(outs, frame, w, h);
    runEventsFor(seconds);
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The processor time libyuv alone takes to scale one frame of `src` to
// `dst` (a median of many, in seconds): the floor of the outputs' scaling
// work. Processor time, as the outputs' cost is, so that other programs on
// a loaded machine lengthen neither.
double bareScaleSeconds(const std::vector<std::uint8_t>& frame, int srcW, int srcH, int dstW, int dstH)
{
    const I420View v = viewOf(frame, srcW, srcH);
    I420Buffer dst(dstW, dstH);
    I420MutView d = dst.view();
    std::vector<double> times;
    for (int i = 0; i < 61; ++i) {
        const double t0 = threadCpuSeconds();
        libyuv::I420Scale(v.y, v.strideY, v.u, v.strideU, v.v, v.strideV, srcW, srcH, d.y, d.strideY, d.u, d.strideU,
                          d.v, d.strideV, dstW, dstH, libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
        times.push_back(threadCpuSeconds() - t0);
    }
    std::nth_element(times.begin(), times.begin() + 30, times.end());
    return times[30];
}

// The same bare work as the lanes do it, at the same time: `threads`
// threads, each taking every frame off the shared source with libyuv's copy
// (as the lane's intake does) and scaling its own copy into its own picture,
// 30 times a second for `seconds`. The median processor time of one frame's
// copy and scale, with the memory shared by all of them, as the lanes share it.
double bareParallelCopyAndScaleSeconds(const std::vector<std::uint8_t>& frame, int srcW, int srcH, int dstW, int dstH,
                                       int threads, double seconds)
{
    const I420View v = viewOf(frame, srcW, srcH);
    const int frames = int(seconds * 30);
    std::vector<std::vector<double>> times(static_cast<std::size_t>(threads));
    {
        std::vector<std::jthread> workers;
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                I420Buffer copy(srcW, srcH), dst(dstW, dstH);
                I420MutView c = copy.view(), d = dst.view();
                auto& mine = times[std::size_t(t)];
                mine.reserve(std::size_t(frames));
                const auto offset = std::chrono::microseconds(33333 * t / threads);
                for (int i = 0; i < frames; ++i) {
                    std::this_thread::sleep_until(start + offset + std::chrono::microseconds(33333LL * i));
                    const double t0 = threadCpuSeconds();
                    libyuv::I420Copy(v.y, v.strideY, v.u, v.strideU, v.v, v.strideV, c.y, c.strideY, c.u, c.strideU,
                                     c.v, c.strideV, srcW, srcH);
                    libyuv::I420Scale(c.y, c.strideY, c.u, c.strideU, c.v, c.strideV, srcW, srcH, d.y, d.strideY, d.u,
                                      d.strideU, d.v, d.strideV, dstW, dstH, libyuv::kFilterBilinear);
                    benchmark::ClobberMemory();
                    mine.push_back(threadCpuSeconds() - t0);
                }
            });
    }
    std::vector<double> all;
    for (const auto& t : times)
        all.insert(all.end(), t.begin(), t.end());
    std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(all.size() / 2), all.end());
    return all[all.size() / 2];
}

// 16 stand-in outputs at 30 frames a second, each fed frames at 30 per
// second from its own thread, measured for a few seconds of real time after
// one second of warm-up (in which a lane's pool grows to the frames' size).
// Arguments: seconds, source height, output height. Sources of 1080p into
// 1080p outputs (the lane copies), of 720p into 1080p (it scales up) and of
// 1080p into 720p (it scales down); where the sizes differ, `x_bare_scale`
// is the process's processor time against libyuv's own scaling of the
// frames the lanes scaled (loss pictures are not frames scaled), and
// `x_bare_parallel` the same against the bare copy and scale done by 16
// threads at 30 frames a second at once (the memory shared as the lanes
// share it). A run that dropped or refused a frame is marked. `dropped_jitter`
// counts the superseded frames lost beside a cycle without a new frame,
// `late_waits` the cycles that waited for a late frame (`late_caught`: it
// came in time and was shown a little late), `feeder_late_ms_max` how late
// the feeders themselves were at worst and `feeder_late_frames` how many
// frames they handed over more than three quarters of a frame late,
// `wait_ms_min`/`_max` how long frames waited for their lanes (the lanes'
// spread; MIVO_BENCH_LANES=1 prints each lane's wait and drops).
void BM_SixteenOutputs1080p30(benchmark::State& state)
{
    constexpr int kOutputs = 16;
    const double seconds = double(state.range(0));
    const int srcH = int(state.range(1)), srcW = srcH * 16 / 9;
    const int outH = int(state.range(2)), outW = outH * 16 / 9;
    const auto frame = packedFrame(srcW, srcH);
    const double bareScale = srcH != outH ? bareScaleSeconds(frame, srcW, srcH, outW, outH) : 0;
    // The bare work is measured before the outputs run and again after
    // them, and taken as the mean of the two: on a shared machine either
    // one alone moves with what else runs.
    auto bareParallelNow = [&] {
        return srcH != outH ? bareParallelCopyAndScaleSeconds(frame, srcW, srcH, outW, outH, kOutputs, 2.0) : 0.0;
    };
    const double bareParallelBefore = bareParallelNow();
    for (auto _ : state) {
        std::vector<MISOLibStreamOutputPtr> outs = standInOutputs1080p30(kOutputs, outH);
        double wall = 0, cpu = 0;
        MISOLibOutputStats total;
        double maxMs = 0;
        std::vector<double> waits;
        {
            FeederThreads feeders(outs, frame, srcW, srcH);
            runEventsFor(1.0);
            feeders.measureLateness();
            std::vector<MISOLibOutputStats> start;
            for (auto& o : outs)
                start.push_back(o->stats());
            const double cpu0 = processCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            runEventsFor(seconds);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            cpu = processCpuSeconds() - cpu0;
            state.counters["feeder_late_ms_max"] = feeders.maxLateMs();
            state.counters["feeder_late_frames"] = double(feeders.lateOverThreeQuarters());
            for (std::size_t i = 0; i < outs.size(); ++i) {
                const auto s = outs[i]->stats();
                const auto& b = start[i];
                total.framesIn += s.framesIn - b.framesIn;
                total.framesProcessed += s.framesProcessed - b.framesProcessed;
                total.framesSent += s.framesSent - b.framesSent;
                total.lossFrames += s.lossFrames - b.lossFrames;
                total.ticks += s.ticks - b.ticks;
                total.lateTicks += s.lateTicks - b.lateTicks;
                total.droppedSuperseded += s.droppedSuperseded - b.droppedSuperseded;
                total.supersededByJitter += s.supersededByJitter - b.supersededByJitter;
                total.phaseMoves += s.phaseMoves - b.phaseMoves;
                total.lateWaits += s.lateWaits - b.lateWaits;
                total.lateFramesCaught += s.lateFramesCaught - b.lateFramesCaught;
                total.droppedPool += s.droppedPool - b.droppedPool;
                total.droppedBusy += s.droppedBusy - b.droppedBusy;
                total.droppedOversize += s.droppedOversize - b.droppedOversize;
                total.droppedSinkBacklog += s.droppedSinkBacklog - b.droppedSinkBacklog;
                maxMs = std::max(maxMs, s.processingMsMax);
                // How long a frame waited for its lane over the last second:
                // the phase of the feeder's arrivals against the lane's ticks.
                waits.push_back(double(outs[i]->routes().lane().stats().gauge(rt::Gauge::LatencyMicros)) / 1e3);
                if (std::getenv("MIVO_BENCH_LANES"))
                    std::fprintf(stderr, "lane %2zu: waits %6.2f ms, superseded %3llu (jitter %llu), moves %llu\n", i,
                                 waits.back(), static_cast<unsigned long long>(s.droppedSuperseded - b.droppedSuperseded),
                                 static_cast<unsigned long long>(s.supersededByJitter - b.supersededByJitter),
                                 static_cast<unsigned long long>(s.phaseMoves - b.phaseMoves));
            }
        }
        for (auto& o : outs)
            o->destroy();
        outs.clear();
        ReleasePool::shared().collect();
        MISOLibOutputRetirement::waitForRetirements(std::chrono::seconds(10));
        ReleasePool::shared().collect();
        const double bareParallelAfter = bareParallelNow();
        const double bareParallel = (bareParallelBefore + bareParallelAfter) / 2;
        state.SetIterationTime(wall);
        state.counters["cpu_pct_per_output"] = 100.0 * cpu / wall / kOutputs;
        state.counters["cpu_cores_total"] = cpu / wall;
        state.counters["sent_fps_per_output"] = double(total.framesSent) / wall / kOutputs;
        state.counters["processed_fps_per_output"] = double(total.framesProcessed) / wall / kOutputs;
        state.counters["loss_pictures"] = double(total.lossFrames);
        state.counters["late_ticks"] = double(total.lateTicks);
        state.counters["dropped_superseded"] = double(total.droppedSuperseded);
        state.counters["dropped_jitter"] = double(total.supersededByJitter);
        state.counters["dropped_surplus"] = double(total.droppedSuperseded - total.supersededByJitter);
        state.counters["phase_moves"] = double(total.phaseMoves);
        state.counters["late_waits"] = double(total.lateWaits);
        state.counters["late_caught"] = double(total.lateFramesCaught);
        if (!waits.empty()) {
            state.counters["wait_ms_min"] = *std::min_element(waits.begin(), waits.end());
            state.counters["wait_ms_max"] = *std::max_element(waits.begin(), waits.end());
        }
        state.counters["dropped_pool_busy"] = double(total.droppedPool + total.droppedBusy);
        state.counters["refused_oversize"] = double(total.droppedOversize);
        state.counters["dropped_sink"] = double(total.droppedSinkBacklog);
        state.counters["lane_ms_max"] = maxMs;
        const std::uint64_t dropped = total.droppedSuperseded + total.droppedPool + total.droppedBusy +
                                      total.droppedOversize + total.droppedSinkBacklog;
        state.counters["dropped_total"] = double(dropped);
        if (bareScale > 0 && total.framesProcessed > 0) {
            state.counters["bare_scale_ms"] = bareScale * 1e3;
            state.counters["x_bare_scale"] = cpu / (double(total.framesProcessed) * bareScale);
            state.counters["bare_parallel_ms"] = bareParallel * 1e3;
            state.counters["bare_parallel_ms_before"] = bareParallelBefore * 1e3;
            state.counters["bare_parallel_ms_after"] = bareParallelAfter * 1e3;
            state.counters["x_bare_parallel"] = cpu / (double(total.framesProcessed) * bareParallel);
        }
        if (dropped > 0 || total.lossFrames > 0)
            state.SetLabel("DROPPED FRAMES");
    }
}
BENCHMARK(BM_SixteenOutputs1080p30)
    ->Args({5, 1080, 1080})
    ->Args({5, 720, 1080})
    ->Args({5, 1080, 720})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Resident memory of 16 stand-in outputs at 1080p30 fed 1080p frames from
// 16 threads: what the process held before they were made, after `seconds`
// of frames, and after they were removed again (read from /proc).
void BM_SixteenOutputsResidentMemory(benchmark::State& state)
{
    constexpr int kOutputs = 16;
    const double seconds = double(state.range(0));
    const auto frame = packedFrame(1920, 1080);
    for (auto _ : state) {
        const double before = bench::residentMB();
        std::vector<MISOLibStreamOutputPtr> outs = standInOutputs1080p30(kOutputs);
        const double made = bench::residentMB();
        feedAt30(outs, frame, 1920, 1080, seconds);
        const double running = bench::residentMB();
        // What the media figures count of it (pools, pictures, encoders' queues).
        const double counted = double(media::MediaCore::readMemory().total()) / (1024.0 * 1024.0);
        for (auto& o : outs)
            o->destroy();
        outs.clear();
        ReleasePool::shared().collect();
        MISOLibOutputRetirement::waitForRetirements(std::chrono::seconds(10));
        ReleasePool::shared().collect();
        state.counters["rss_mb_before"] = before;
        state.counters["rss_mb_made"] = made;
        state.counters["rss_mb_running"] = running;
        state.counters["media_buffers_mb_running"] = counted;
        state.counters["rss_mb_removed"] = bench::residentMB();
        state.counters["rss_mb_per_output"] = (running - before) / kOutputs;
    }
}
BENCHMARK(BM_SixteenOutputsResidentMemory)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp(argc, argv, [] { MISOLib::resetShared(); });
}
