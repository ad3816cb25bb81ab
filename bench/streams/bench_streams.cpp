// The stream's frame path: one meeting frame from the renderer callback to
// the output object's return (route snapshot, checks, figures, the output's
// one copy into its pool), with 16 outputs running at 1080p; and the
// stream's own share of it, without the copy.
//
//   bench_streams

#include "streams/MISOStream.h"

#include "misolib/Frame.h"
#include "misolib/MISOLib.h"
#include "misolib/Resolution.h"

#include "core/rt/ReleasePool.h"

#include "../BenchFrames.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <thread>
#include <vector>

using namespace mivo;

namespace {

using bench::packedFrame;

// Sixteen streams take 1080p frames in turn, as one SDK delivery thread
// serves them; a frame every millisecond gives each output one every 16 ms,
// which its lane takes in time (the cost measured is the hand-over, not a drop).
void BM_FrameCallback1080p16Streams(benchmark::State& state)
{
    constexpr int kStreams = 16;
    const MISOLibStreamResolution hd{QStringLiteral("1920 x 1080"), 1920, 1080, 60.0};
    std::vector<MISOStreamPtr> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto s = MISOStream::create(QStringLiteral("Bench %1").arg(i + 1));
        s->resolution.set(hd);
        s->outputStream()->model().resolution.set(hd);
        streams.push_back(std::move(s));
    }
    QCoreApplication::processEvents();
    const auto planes = packedFrame(1920, 1080);
    MivoSDKYUVRawDataI420 frame;
    frame.setPicture(1920, 1080, planes.data(), planes.data() + 1920 * 1080,
                     planes.data() + 1920 * 1080 + 960 * 540);
    // Warm-up: each output sizes its pool for 1080p on the main thread.
    for (int round = 0; round < 3; ++round) {
        for (auto& s : streams)
            s->frameReceiver().onRawDataReceived(&frame);
        QCoreApplication::processEvents();
        for (auto& s : streams)
            s->outputStream()->serviceNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::uint64_t inBefore = 0;
    for (auto& s : streams)
        inBefore += s->outputStream()->stats().framesIn;

    std::size_t next = 0;
    for (auto _ : state) {
        StreamFrameReceiver& rx = streams[next]->frameReceiver();
        next = (next + 1) % streams.size();
        const auto t0 = std::chrono::steady_clock::now();
        rx.onRawDataReceived(&frame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint64_t in = 0, pool = 0, superseded = 0, busy = 0;
    for (auto& s : streams) {
        const auto st = s->outputStream()->stats();
        in += st.framesIn;
        pool += st.droppedPool;
        superseded += st.droppedSuperseded;
        busy += st.droppedBusy;
    }
    state.counters["taken"] = double(in - inBefore);
    state.counters["dropped_pool"] = double(pool);
    state.counters["superseded"] = double(superseded);
    state.counters["busy"] = double(busy);
    streams.clear();
    ReleasePool::shared().collect();
}
BENCHMARK(BM_FrameCallback1080p16Streams)->UseManualTime()->Iterations(3200)->Unit(benchmark::kMicrosecond);

// The stream's own share of a callback: its output object is stopped, so
// the hand-over returns before the copy (route load, checks, clock, figures).
void BM_FrameCallbackWithoutTheCopy(benchmark::State& state)
{
    auto s = MISOStream::create(QStringLiteral("Bench"));
    QCoreApplication::processEvents();
    s->outputStream()->destroy();
    const auto planes = packedFrame(1920, 1080);
    MivoSDKYUVRawDataI420 frame;
    frame.setPicture(1920, 1080, planes.data(), planes.data() + 1920 * 1080,
                     planes.data() + 1920 * 1080 + 960 * 540);
    StreamFrameReceiver& rx = s->frameReceiver();
    for (auto _ : state)
        rx.onRawDataReceived(&frame);
    state.counters["handed_over"] = double(rx.framesHandedOver());
    s.reset();
    ReleasePool::shared().collect();
}
BENCHMARK(BM_FrameCallbackWithoutTheCopy)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ReleasePool::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ReleasePool::shared().collect();
    MISOLib::resetShared();
    benchmark::Shutdown();
    return 0;
}
