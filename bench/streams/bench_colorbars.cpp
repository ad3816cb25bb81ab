// Colour-bar generation: the full 4:4:4 pattern, and the UYVY and I420 forms
// (made from the calling thread's cached pattern after the first call).

#include "streams/colorbars/MRSMPTEColorBars.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_AYUV(benchmark::State& state)
{
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    std::vector<std::uint8_t> buf(std::size_t(w) * h * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mrsdk::GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(buf.data(), buf.size(), w, h));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()));
}

void BM_UYVY(benchmark::State& state)
{
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    std::vector<std::uint8_t> buf(std::size_t(w) * h * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mrsdk::GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(buf.data(), buf.size(), w, h));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()));
}

void BM_I420(benchmark::State& state)
{
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    std::vector<std::uint8_t> buf(std::size_t(w) * h * 3 / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mrsdk::GenerateSMPTEColorBars_YUVI420Limited_BT709(buf.data(), buf.size(), w, h));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()));
}

} // namespace

BENCHMARK(BM_AYUV)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UYVY)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_I420)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
