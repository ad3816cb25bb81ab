// CPU spent encoding one 1080p30 H.264 output (libx264 "veryfast", 8 Mbit/s,
// a key frame a second, no B-frames, two frame threads, five pictures of
// look-ahead looked at on the encoding thread, fragmented mov), by the file recorder
// and by the ffmpeg command-line tool with the same settings on the same
// pictures (the simulated meeting's, written once as raw I420). Both count
// all threads' CPU time: the recorder's as this process's own, the tool's
// as a waited-for child's. The figure compared is CPU seconds per second of
// video; "cpu_ratio" is recorder / tool. "recording_rss_mb": the resident
// memory a recording adds to the process at most (encoder, queue, muxer).

#include "misolib/FileRecorder.h"

#include "mivosdk/sim/media/SimPicture.h"

#include "../BenchMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>

#include <thread>

using namespace mivo;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 150; // 5 s at 30 fps

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Frames {
    std::vector<mivosdk::sim::SimI420> pictures;
    QTemporaryDir dir;
    QString rawPath;
    Frames()
    {
        auto sim = mivosdk::sim::SimPicture::makeVideo(kWidth, kHeight, QStringLiteral("Alex"), qRgb(40, 120, 200), 5);
        rawPath = dir.filePath(QStringLiteral("frames.yuv"));
        QFile raw(rawPath);
        raw.open(QIODevice::WriteOnly);
        for (int i = 0; i < kFrames; ++i) {
            sim->compose(i);
            pictures.push_back(sim->frame());
            raw.write(reinterpret_cast<const char*>(sim->frame().bytes.data()), qint64(sim->frame().bytes.size()));
        }
    }
    static Frames& shared()
    {
        static Frames f;
        return f;
    }
};

// The most resident memory the last recording added to the process (its
// encoder, queue and muxer), in MB.
double recorderPeakMB = 0;
// Why the last recording could not run (empty when it did).
QString recorderFailure;

double recorderCpuPerVideoSecond()
{
    Frames& frames = Frames::shared();
    auto r = MISOFileRecorder::create();
    r->setOutputDirectory(frames.dir.path());
    r->setBaseFileName(QStringLiteral("bench"));
    r->setFormat(MISOFileRecorderFormatMov);
    r->setVideoCodecType(MISOFileRecorderCodecH264);
    r->setVideoBitrate(8'000'000);
    r->setPipelineDepth(6);
    const double before = cpuSeconds(RUSAGE_SELF), residentBefore = bench::residentMB();
    double residentPeak = residentBefore;
    recorderFailure.clear();
    if (!r->startRecordingWithResolution(namedResolution(QStringLiteral("1080p30"), kWidth, kHeight, 30))) {
        recorderFailure = r->lastError();
        return 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames && recorderFailure.isEmpty(); ++i) {
        const auto& f = frames.pictures[std::size_t(i)];
        const auto at = t0 + std::chrono::nanoseconds(std::int64_t(i) * 1'000'000'000 / 30);
        // The queue is short: wait for the encoder, unless it has failed (it takes nothing more then).
        while (!r->push(I420View::packed(f.y(), f.u(), f.v(), f.width, f.height), at)) {
            if (r->hasFailed()) {
                recorderFailure = r->lastError();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (i % 10 == 0)
            residentPeak = std::max(residentPeak, bench::residentMB());
    }
    r->stopRecordingSync();
    recorderPeakMB = residentPeak - residentBefore;
    const double cpu = cpuSeconds(RUSAGE_SELF) - before;
    for (const QString& file : r->files())
        QFile::remove(file);
    return cpu / (kFrames / 30.0);
}

double ffmpegCpuPerVideoSecond()
{
    Frames& frames = Frames::shared();
    const QString out = frames.dir.filePath(QStringLiteral("cli.mov"));
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-s"),
             QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"), QStringLiteral("30"),
             QStringLiteral("-i"), frames.rawPath, QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-b:v"), QStringLiteral("8M"),
             QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-bf"), QStringLiteral("0"),
             QStringLiteral("-threads"), QStringLiteral("2"), QStringLiteral("-x264-params"),
             QStringLiteral("rc-lookahead=5:sync-lookahead=0"), QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov+default_base_moof"), out});
    p.waitForFinished(600000);
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    QFile::remove(out);
    return cpu / (kFrames / 30.0);
}

void BM_RecorderEncode1080p30H264(benchmark::State& state)
{
    double sum = 0;
    for (auto _ : state) {
        sum += recorderCpuPerVideoSecond();
        if (!recorderFailure.isEmpty()) {
            state.SkipWithError(qPrintable(recorderFailure));
            return;
        }
    }
    state.counters["cpu_s_per_video_s"] = sum / double(state.iterations());
    state.counters["recording_rss_mb"] = recorderPeakMB;
}

void BM_FfmpegCliEncode1080p30H264(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    double sum = 0;
    for (auto _ : state)
        sum += ffmpegCpuPerVideoSecond();
    state.counters["cpu_s_per_video_s"] = sum / double(state.iterations());
}

// Both, alternated, so that the machine's load falls on each alike.
void BM_RecorderOverFfmpegCliCpuRatio(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += recorderCpuPerVideoSecond();
        if (!recorderFailure.isEmpty()) {
            state.SkipWithError(qPrintable(recorderFailure));
            return;
        }
        theirs += ffmpegCpuPerVideoSecond();
    }
    state.counters["recorder_cpu_s_per_video_s"] = ours / double(state.iterations());
    state.counters["ffmpeg_cpu_s_per_video_s"] = theirs / double(state.iterations());
    state.counters["cpu_ratio"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_RecorderEncode1080p30H264)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FfmpegCliEncode1080p30H264)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RecorderOverFfmpegCliCpuRatio)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
