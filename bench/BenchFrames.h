#pragma once
// Test pictures for the frame benchmarks.

#include "misolib/Frame.h"

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace mivo::bench {

// A packed I420 picture (Y, then U, then V) with a busy pattern.
inline std::vector<std::uint8_t> packedFrame(int w, int h)
{
    std::vector<std::uint8_t> f(packedI420Size(w, h));
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t((i * 7) ^ (i >> 9));
    return f;
}

// The reference for the frame paths: a packed 1080p picture copied plane by
// plane into memory made beforehand, nothing else, each copy timed alone
// and 2 ms after the one before (so the source is as cold in the cache as a
// real frame's). Register it as BM_BareCopy1080p beside the path measured.
inline void bareCopy1080p(benchmark::State& state)
{
    const auto frame = packedFrame(1920, 1080);
    const int cw = chromaSize(1920), ch = chromaSize(1080);
    I420Buffer dst(1920, 1080);
    const I420MutView d = dst.view();
    const std::uint8_t* y = frame.data();
    const std::uint8_t* u = y + 1920 * 1080;
    const std::uint8_t* v = u + cw * ch;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        libyuv::CopyPlane(y, 1920, d.y, d.strideY, 1920, 1080);
        libyuv::CopyPlane(u, cw, d.u, d.strideU, cw, ch);
        libyuv::CopyPlane(v, cw, d.v, d.strideV, cw, ch);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace mivo::bench
