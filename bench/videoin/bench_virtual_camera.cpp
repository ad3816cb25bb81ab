// The virtual camera's frame path: the gate, the pack into its one send
// buffer and the send of a 1080p frame, against a bare copy of the same
// picture in the same run; and the allocations after the first frame.
//
//   bench_virtual_camera                 both, with "allocs" (after the first frame) as a counter

#include "videoin/camera/VirtualCameraSink.h"

#include "mivosdk/MivoSDKRawDataController.h"

#include "../BenchAllocations.h"
#include "../BenchFrames.h"

#include <benchmark/benchmark.h>

#include <atomic>

using namespace mivo;

namespace {

// A sender that takes the frame and returns: the SDK's own work is not ours to time.
class NullSender final : public MivoSDKRawDataSender {
public:
    MivoSDKError sendRawData(const std::uint8_t* data, std::uint32_t, std::uint32_t, std::uint64_t length,
                             std::uint32_t) override
    {
        benchmark::DoNotOptimize(data);
        bytes += length;
        return MivoSDKError_Success;
    }
    std::uint64_t bytes = 0;
};

void BM_BareCopy1080p(benchmark::State& state) { bench::bareCopy1080p(state); }
BENCHMARK(BM_BareCopy1080p)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_VirtualCameraGatePackSend1080p(benchmark::State& state)
{
    const auto frame = bench::packedFrame(1920, 1080);
    const int cw = chromaSize(1920), ch = chromaSize(1080);
    const std::uint8_t* y = frame.data();
    const std::uint8_t* u = y + 1920 * 1080;
    const std::uint8_t* v = u + cw * ch;
    media::VideoFrame f;
    f.picture = I420View::packed(y, u, v, 1920, 1080);
    NullSender sender;
    videoin::VirtualCameraSink sink(nullptr);
    sink.publishSender(&sender);
    sink.setSendActive(true);
    media::VideoRouteSettings route; // the route from the active source
    route.choice = {videoin::MISOVideoInputSourceNDI, videoin::MISOVideoInputSourceNDI};
    (void)sink.consumeVideo(f, route); // the first frame sizes the send buffer
    bench::allocationsCounted = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bench::countingAllocations = true;
        const auto outcome = sink.consumeVideo(f, route);
        bench::countingAllocations = false;
        benchmark::DoNotOptimize(outcome);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.counters["allocs"] = double(bench::allocationsCounted.load());
    state.counters["sent"] = double(sink.sendAttempts());
}
BENCHMARK(BM_VirtualCameraGatePackSend1080p)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
