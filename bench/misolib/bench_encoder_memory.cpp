// The resident memory of the output library's encoders, one kind at a time:
// two SRT senders (callers, each with an `srt-live-transmit` viewer that
// takes the feed and drops it) or two H.264 recordings, fed the simulated
// meeting's moving pictures at 30 a second for `seconds`, as an output's lane
// feeds them. Reported per encoder: what the process holds more while they
// run (`rss_mb_per_encoder`: the encoder's own pictures and threads, its
// frame queue, the muxer) and the part of it the media figures count
// (`queue_mb_per_encoder`), with the pictures dropped for want of room,
// and the lane's time in `push` per picture (`push_us`, the median). Each
// picture is first copied into a pool of five, as a lane copies it in (in
// the memory measured, outside the time); `held` 0 hands it over as a plain
// picture (the encoder's queue copies it), 1 with its pooled buffer (the
// queue holds the buffer; the pool has room for what the encoders may hold).
//
//   bench_encoder_memory [--benchmark_filter=SRT|Recorder]

#include "misolib/FileRecorder.h"
#include "misolib/FrameOps.h"
#include "misolib/SRTSender.h"

#include "mivosdk/sim/media/SimPicture.h"

#include "core/media/MediaCore.h"
#include "core/rt/FramePool.h"

#include "../BenchGuiMain.h"
#include "../BenchMemory.h"
#include "../BenchStats.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

constexpr int kEncoders = 2;
constexpr int kPictures = 30; // a second of moving pictures, shown in a loop

std::vector<mivosdk::sim::SimI420> movingPictures(int width, int height)
{
    auto sim = mivosdk::sim::SimPicture::makeVideo(width, height, QStringLiteral("Alex"), qRgb(40, 120, 200), 5);
    std::vector<mivosdk::sim::SimI420> out;
    for (int i = 0; i < kPictures; ++i) {
        sim->compose(i);
        out.push_back(sim->frame());
    }
    return out;
}

double queuedMB()
{
    return double(media::MediaCore::readMemory().of(rt::MemoryUse::EncoderQueues)) / (1024.0 * 1024.0);
}

struct Fed {
    std::uint64_t dropped = 0;
    double pushUs = 0; // per picture and encoder, the median
};

// Feeds every encoder the pictures at 30 a second for `seconds`, each
// copied into a buffer of `pool` first, handed over with it when `held`.
template <typename Encoders>
Fed feedAt30(const std::vector<mivosdk::sim::SimI420>& pictures, double seconds, const Encoders& encoders,
             rt::FramePool& pool, bool held)
{
    Fed fed;
    std::vector<double> pushes;
    const auto t0 = std::chrono::steady_clock::now();
    const int frames = int(seconds * 30);
    for (int i = 0; i < frames; ++i) {
        const auto at = t0 + std::chrono::nanoseconds(std::int64_t(i) * 1'000'000'000 / 30);
        std::this_thread::sleep_until(at);
        const auto& p = pictures[std::size_t(i % kPictures)];
        const rt::FrameRef frame = pool.acquire();
        if (!frame) {
            fed.dropped += encoders.size();
            continue;
        }
        const I420MutView picture{frame.dataY(), frame.dataU(),   frame.dataV(), frame.strideY(),
                                  frame.strideU(), frame.strideV(), p.width,       p.height};
        copyPicture(I420View::packed(p.y(), p.u(), p.v(), p.width, p.height), picture);
        for (const auto& e : encoders) {
            const auto start = std::chrono::steady_clock::now();
            const bool taken = e->push(picture, at, held ? &frame : nullptr);
            pushes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            fed.dropped += taken ? 0 : 1;
        }
    }
    fed.pushUs = bench::median(std::move(pushes));
    return fed;
}

// A pool as an output's lane has it: its own five pictures, and room for
// what the encoders may hold when they hold pictures.
std::unique_ptr<rt::FramePool> poolFor(bool held, int width, int height, int heldPerEncoder)
{
    auto pool = std::make_unique<rt::FramePool>(5);
    pool->resize(width, height);
    if (held)
        pool->setBufferCount(std::uint32_t(5 + kEncoders * heldPerEncoder));
    return pool;
}

void report(benchmark::State& state, double before, double running, double queued, const Fed& fed)
{
    state.counters["rss_mb_per_encoder"] = (running - before) / kEncoders;
    state.counters["queue_mb_per_encoder"] = queued / kEncoders;
    state.counters["dropped"] = double(fed.dropped);
    state.counters["push_us"] = fed.pushUs;
}

void BM_SRTSenderResidentMemory(benchmark::State& state)
{
    const int height = int(state.range(0)), width = height * 16 / 9;
    const double seconds = double(state.range(1));
    const bool held = state.range(2) != 0;
    const auto pictures = movingPictures(width, height);
    rt::SystemMediaClock clock;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> viewers;
        std::vector<std::unique_ptr<SRTSender>> senders;
        const double before = bench::residentMB(), queuedBefore = queuedMB();
        const auto pool = poolFor(held, width, height, SRTSender::queueFramesFor(30));
        for (int i = 0; i < kEncoders; ++i) {
            QUdpSocket probe; // a UDP port that was free a moment ago
            probe.bind(QHostAddress::LocalHost, 0);
            const std::uint16_t port = probe.localPort();
            probe.close();
            auto viewer = std::make_unique<QProcess>();
            viewer->setStandardOutputFile(QProcess::nullDevice());
            viewer->setStandardErrorFile(QProcess::nullDevice());
            viewer->start(QStringLiteral("srt-live-transmit"),
                          {"-q", "-a:yes", QStringLiteral("srt://:%1?mode=listener").arg(port), "file://con"});
            if (!viewer->waitForStarted(5000)) {
                state.SkipWithError("srt-live-transmit (the viewer) did not start");
                return;
            }
            viewers.push_back(std::move(viewer));
            SRTSenderConfig c;
            c.host = QStringLiteral("127.0.0.1");
            c.port = port;
            c.width = width;
            c.height = height;
            c.framerate = 30;
            c.retryDelay = std::chrono::milliseconds(200);
            senders.push_back(std::make_unique<SRTSender>(c, clock, nullptr));
            QString error;
            if (!senders.back()->start(&error)) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const auto& s : senders)
            while (!s->connected() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Fed fed = feedAt30(pictures, seconds, senders, *pool, held);
        report(state, before, bench::residentMB(), queuedMB() - queuedBefore, fed);
        senders.clear();
        viewers.clear();
    }
}
BENCHMARK(BM_SRTSenderResidentMemory)
    ->ArgNames({"height", "seconds", "held"})
    ->Args({1080, 5, 0})
    ->Args({1080, 5, 1})
    ->Args({720, 5, 0})
    ->Args({720, 5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_RecorderResidentMemory(benchmark::State& state)
{
    const int height = int(state.range(0)), width = height * 16 / 9;
    const double seconds = double(state.range(1));
    const bool held = state.range(2) != 0;
    const auto pictures = movingPictures(width, height);
    QTemporaryDir folder;
    for (auto _ : state) {
        std::vector<std::shared_ptr<MISOFileRecorder>> recorders;
        const double before = bench::residentMB(), queuedBefore = queuedMB();
        const auto pool = poolFor(held, width, height, 6);
        for (int i = 0; i < kEncoders; ++i) {
            auto r = MISOFileRecorder::create();
            r->setOutputDirectory(folder.path());
            r->setBaseFileName(QStringLiteral("bench-%1").arg(i));
            r->setFormat(MISOFileRecorderFormatMov);
            r->setVideoCodecType(MISOFileRecorderCodecH264);
            r->setVideoBitrate(10'000'000);
            r->setPipelineDepth(6);
            if (!r->startRecordingWithResolution(namedResolution(QStringLiteral("bench"), width, height, 30))) {
                state.SkipWithError(r->lastError().toStdString().c_str());
                return;
            }
            recorders.push_back(std::move(r));
        }
        const Fed fed = feedAt30(pictures, seconds, recorders, *pool, held);
        report(state, before, bench::residentMB(), queuedMB() - queuedBefore, fed);
        for (const auto& r : recorders)
            r->stopRecordingSync();
    }
}
BENCHMARK(BM_RecorderResidentMemory)
    ->ArgNames({"height", "seconds", "held"})
    ->Args({1080, 5, 0})
    ->Args({1080, 5, 1})
    ->Args({720, 5, 0})
    ->Args({720, 5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return mivo::bench::runWithGuiApp<QCoreApplication>(argc, argv); }
