// Picture correction, the effects preview, the scopes and auto-crop on
// their hot paths. The correction rows run beside a plain frame copy and an
// FFmpeg filter chain of comparable work on one thread, in the same run.
//
//   bench_video                                  all of them
//   bench_video --benchmark_filter=Correct       the colour stage only

#include "misolib/ColorTables.h"
#include "misolib/FrameOps.h"
#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"
#include "mivosdk/MivoSDKRawDataController.h"
#include "video/autocrop/AutoCropEngine.h"
#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "core/rt/MediaClock.h"

#include "../BenchFrames.h"
#include "../BenchGuiMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

using namespace mivo;

namespace {

constexpr int kW = 1920, kH = 1080;

I420Buffer busyFrame(int w, int h)
{
    const auto bytes = bench::packedFrame(w, h);
    I420Buffer b(w, h);
    copyPicture(I420View::packed(bytes.data(), bytes.data() + w * h, bytes.data() + w * h + chromaSize(w) * chromaSize(h), w, h),
                b.view());
    return b;
}

// What a colourist typically dials in: exposure, contrast, saturation, an S-curve, a warm grade.
MISOLibColorCorrection toneCurveAndGrading()
{
    MISOLibColorCorrection v;
    v.exposure = 0.2f;
    v.contrast = 1.1f;
    v.saturation = 1.2f;
    v.toneCurve = {0, 0, 0.25f, 0.2f, 0.5f, 0.5f, 0.75f, 0.8f, 1, 1};
    v.liftB = 0.02f;
    v.gammaR = 1.05f;
    v.gainB = 0.95f;
    return v;
}

void BM_FrameCopy1080p(benchmark::State& state)
{
    const I420Buffer src = busyFrame(kW, kH);
    I420Buffer dst(kW, kH);
    for (auto _ : state) {
        copyPicture(src.constView(), dst.view());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy1080p)->Unit(benchmark::kMillisecond);

void correctBench(benchmark::State& state, const MISOLibColorCorrection& values)
{
    const I420Buffer src = busyFrame(kW, kH);
    I420Buffer pic(kW, kH);
    const auto tables = buildColorTables(values, ColorMatrix::Rec709);
    for (auto _ : state) {
        state.PauseTiming();
        copyPicture(src.constView(), pic.view()); // the same input each time
        state.ResumeTiming();
        applyColorTables(*tables, pic.view());
        benchmark::ClobberMemory();
    }
}
void BM_Correct1080pToneCurveAndGrading(benchmark::State& s) { correctBench(s, toneCurveAndGrading()); }
void BM_Correct1080pSharpness(benchmark::State& s)
{
    MISOLibColorCorrection v;
    v.sharpness = 1;
    correctBench(s, v);
}
void BM_Correct1080pVignette(benchmark::State& s)
{
    MISOLibColorCorrection v;
    v.vignette = 1;
    correctBench(s, v);
}
void BM_Correct1080pEverything(benchmark::State& s)
{
    MISOLibColorCorrection v = toneCurveAndGrading();
    v.sharpness = 0.5f;
    v.vignette = 0.5f;
    v.vibrance = 0.3f;
    v.temperatureK = 7000;
    correctBench(s, v);
}
BENCHMARK(BM_Correct1080pToneCurveAndGrading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correct1080pSharpness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correct1080pVignette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correct1080pEverything)->Unit(benchmark::kMillisecond);

// The lane's share of the FFmpeg chain below: a 1600 × 900 window scaled to 1080p, then corrected.
void BM_CropScaleCorrect1080p(benchmark::State& state)
{
    const I420Buffer src = busyFrame(kW, kH);
    I420Buffer pic(kW, kH);
    const auto tables = buildColorTables(toneCurveAndGrading(), ColorMatrix::Rec709);
    for (auto _ : state) {
        renderCrop(src.constView(), CropPose{1.2f, 0, 0, 0}, pic.view());
        applyColorTables(*tables, pic.view());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CropScaleCorrect1080p)->Unit(benchmark::kMillisecond);

// FFmpeg doing comparable work on one thread: eq (contrast, brightness,
// saturation, gamma per channel), curves, crop and scale, 300 frames of
// 1080p from a raw file, to the null muxer. Time per frame.
void BM_FfmpegChain1080p(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("frames.yuv"));
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the input frames");
            return;
        }
        const auto frame = bench::packedFrame(kW, kH);
        for (int i = 0; i < 10; ++i)
            f.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    }
    const QStringList args = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-filter_threads"), QStringLiteral("1"),
        QStringLiteral("-stream_loop"), QStringLiteral("29"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-s"), QStringLiteral("1920x1080"),
        QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-i"), input, QStringLiteral("-vf"),
        QStringLiteral("eq=contrast=1.1:brightness=0.02:saturation=1.2:gamma_r=1.05:gamma_b=0.95,"
                       "curves=master='0/0 0.25/0.2 0.5/0.5 0.75/0.8 1/1',crop=1600:900,scale=1920:1080"),
        QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    for (auto _ : state) {
        QProcess ffmpeg;
        const auto t0 = std::chrono::steady_clock::now();
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg did not run");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 300.0);
    }
}
BENCHMARK(BM_FfmpegChain1080p)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// What a slider drag costs the main thread per change (up to 60 a second).
void BM_ColorTablesRebuild(benchmark::State& state)
{
    MISOLibColorCorrection v = toneCurveAndGrading();
    float e = 0;
    for (auto _ : state) {
        v.exposure = (e += 0.001f); // a new value each time, as a drag gives
        benchmark::DoNotOptimize(buildColorTables(v, ColorMatrix::Rec709));
    }
}
BENCHMARK(BM_ColorTablesRebuild)->Unit(benchmark::kMicrosecond);

// One lane cycle of a 1080p output with its committed correction, the
// effects preview (480 × 270) and the scopes' callback off or on. Each
// cycle: a new frame, the clock moved one frame, the lane's work awaited.
void BM_LaneTick1080p(benchmark::State& state)
{
    const bool effects = state.range(0) != 0;
    rt::ManualMediaClock clock;
    auto out = MISOLibStreamOutput::create();
    out->destroy();
    out->routes().setMediaClock(&clock);
    out->model().resolution.set(namedResolution(QStringLiteral("1080p30"), kW, kH, 30));
    out->restartStream();
    out->editPicture(MISOLibPictureTarget::committed, [](MISOLibPictureSettings& p) { p.color = toneCurveAndGrading(); });
    auto view = std::make_shared<MISOLibEffectsPreviewView>();
    ProcAmpScopeAnalyzer analyzer;
    if (effects) {
        view->setViewSize(QSize(480, 270));
        out->preview().setProcAmpLivePreviewView(view);
        MISOLibColorCorrection preview = toneCurveAndGrading();
        preview.saturation = 1.4f;
        MISOLibPictureSettings p = out->picture(MISOLibPictureTarget::preview);
        p.color = preview;
        out->setPicture(p, MISOLibPictureTarget::preview);
        out->routes().setPostProcessedFrameHandler([&](const I420View& f, std::int64_t) { analyzer.analyze(f, {}); });
    }
    QCoreApplication::processEvents(); // the tables are made on the main thread
    clock.waitForSleepers(1);
    const auto frame = bench::packedFrame(kW, kH);
    const std::uint8_t* y = frame.data();
    const std::uint8_t* u = y + kW * kH;
    const std::uint8_t* v = u + chromaSize(kW) * chromaSize(kH);
    for (auto _ : state) {
        out->onYUV420RawDataReceived(frame.size(), kH, kW, y, u, v, 0, 0);
        const auto t0 = std::chrono::steady_clock::now();
        clock.advance(std::chrono::microseconds(33'334));
        clock.waitForSleepers(1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["preview_pictures"] = double(view->pictures());
    state.counters["scope_analyses"] = double(analyzer.analysesDone());
    out->destroy();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_LaneTick1080p)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The frame thread's auto-crop step with 50 faces on the frame.
void BM_AutoCropIngest50Faces(benchmark::State& state)
{
    rt::ManualMediaClock clock;
    AutoCropEngine engine(&clock);
    auto out = MISOLibStreamOutput::create();
    out->destroy();
    const auto crop = out->routes().livePose();
    engine.beginTracking(*crop, 0, 0);
    std::vector<media::FaceRegion> faces;
    for (int i = 0; i < 50; ++i)
        faces.push_back({0.02f * float(i % 10), 0.1f * float(i / 10), 0.02f * float(i % 10) + 0.015f,
                         0.1f * float(i / 10) + 0.08f});
    media::VideoFrame frame;
    frame.picture.width = kW;
    frame.picture.height = kH;
    frame.faces = faces.data();
    frame.faceCount = int(faces.size());
    AutoCropSettings s;
    s.tracking = true;
    const QString name = QStringLiteral("Cam");
    for (auto _ : state) {
        clock.advance(std::chrono::microseconds(33'334));
        engine.ingest(frame, name, s, *crop);
    }
}
BENCHMARK(BM_AutoCropIngest50Faces)->Unit(benchmark::kMicrosecond);

// One scope analysis's counting (320 × 180).
void BM_ScopeCount320x180(benchmark::State& state)
{
    std::vector<std::uint8_t> rgba(320 * 180 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = std::uint8_t(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcAmpScopeAnalyzer::computeScopes(rgba.data(), 320, 180));
}
BENCHMARK(BM_ScopeCount320x180)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return mivo::bench::runWithGuiApp(argc, argv, [] { MISOLib::resetShared(); });
}
