#pragma once
// Test pictures for the frame benchmarks.

#include "BenchStats.h"
#include "misolib/Frame.h"

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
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
// plane into memory made beforehand, nothing else. With more than one
// destination the copies go to each by turns, as a path that keeps one
// picture shown while the next is written must.
class BareCopy1080p {
public:
    explicit BareCopy1080p(int destinations = 1) : frame_(packedFrame(1920, 1080))
    {
        for (int i = 0; i < std::max(destinations, 1); ++i)
            dst_.emplace_back(1920, 1080);
    }

    // One copy, in seconds.
    double timeOnce()
    {
        const int cw = chromaSize(1920), ch = chromaSize(1080);
        const I420MutView d = dst_[next_++ % dst_.size()].view();
        const std::uint8_t* y = frame_.data();
        const std::uint8_t* u = y + 1920 * 1080;
        const std::uint8_t* v = u + cw * ch;
        const auto t0 = std::chrono::steady_clock::now();
        libyuv::CopyPlane(y, 1920, d.y, d.strideY, 1920, 1080);
        libyuv::CopyPlane(u, cw, d.u, d.strideU, cw, ch);
        libyuv::CopyPlane(v, cw, d.v, d.strideV, cw, ch);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    std::vector<std::uint8_t> frame_;
    std::vector<I420Buffer> dst_;
    std::size_t next_ = 0;
};

// Each copy timed alone and 2 ms after the one before (so the source is as
// cold in the cache as a real frame's). Register it as BM_BareCopy1080p
// beside the path measured.
inline void bareCopy1080p(benchmark::State& state)
{
    BareCopy1080p copy;
    for (auto _ : state) {
        state.SetIterationTime(copy.timeOnce());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A frame path and the bare copy measured by turns, 2 ms apart, on a busy
// machine: `x_bare_copy` is the median of each pair's ratio, with both
// medians beside it. `once` does one pass of the path and returns its time
// in seconds.
template <class Once>
void pairedWithBareCopy(benchmark::State& state, Once once)
{
    BareCopy1080p copy;
    std::vector<double> path, bare, ratio;
    for (auto _ : state) {
        const double p = once();
        state.SetIterationTime(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double b = copy.timeOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        path.push_back(p);
        bare.push_back(b);
        ratio.push_back(p / b);
    }
    if (path.empty())
        return;
    state.counters["path_median_us"] = median(path) * 1e6;
    state.counters["bare_copy_median_us"] = median(bare) * 1e6;
    state.counters["x_bare_copy"] = median(ratio);
}

} // namespace mivo::bench
