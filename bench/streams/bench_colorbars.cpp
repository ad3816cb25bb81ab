// Colour-bar generation: the full 4:4:4 pattern, and the UYVY and I420 forms
// (made from the calling thread's cached pattern after the first call).

#include "streams/colorbars/MRSMPTEColorBars.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Generator = bool (*)(std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t);

// Bytes per pixel as numerator and denominator (AYUV 4/1, UYVY 2/1, I420 3/2).
template <Generator generate, int num, int den>
void BM_ColorBars(benchmark::State& state)
{
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    std::vector<std::uint8_t> buf(std::size_t(w) * h * num / den);
    for (auto _ : state) {
        benchmark::DoNotOptimize(generate(buf.data(), buf.size(), w, h));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()));
}

} // namespace

BENCHMARK(BM_ColorBars<mrsdk::GenerateSMPTEColorBars_YUV444AYUVLimited_BT709, 4, 1>)
    ->Name("AYUV")->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorBars<mrsdk::GenerateSMPTEColorBars_YUV422UYVYLimited_BT709, 2, 1>)
    ->Name("UYVY")->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorBars<mrsdk::GenerateSMPTEColorBars_YUVI420Limited_BT709, 3, 2>)
    ->Name("I420")->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
