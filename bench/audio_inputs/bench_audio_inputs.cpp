// The audio inputs' delivery path, per 10 ms: 8 inputs of 8 channels each
// split into mono blocks, metered and handed to two counting sinks per
// channel through the media core, against the bare work on the same samples
// (de-interleave and RMS per channel, nothing else). The floor: the
// first at most 3 times the second.

#include "OpenInputs.h"

#include "core/media/AudioLevels.h"

#include <benchmark/benchmark.h>

using namespace mivo;
using bench::OpenInputs;

namespace {

void BM_InputsSplitMeterDeliver_8Inputs8Channels(benchmark::State& state)
{
    OpenInputs inputs(std::make_shared<media::MediaCore>());
    for (auto _ : state) {
        inputs.deliver();
        benchmark::ClobberMemory();
    }
    state.counters["level"] = inputs.ports[0]->level(3);
}
BENCHMARK(BM_InputsSplitMeterDeliver_8Inputs8Channels)->Unit(benchmark::kMicrosecond);

// The same samples through a bare loop: de-interleave each channel and take its RMS.
void BM_BareDeinterleaveRms_8Inputs8Channels(benchmark::State& state)
{
    constexpr int kChannels = OpenInputs::kChannels;
    constexpr int kFrames = OpenInputs::kFrames;
    std::vector<std::vector<std::int16_t>> buffers;
    for (int i = 0; i < OpenInputs::kInputs; ++i)
        buffers.push_back(OpenInputs::signal(i));
    std::vector<std::int16_t> mono(kFrames);
    float levels[OpenInputs::kInputs][kChannels];
    for (auto _ : state) {
        for (int i = 0; i < OpenInputs::kInputs; ++i) {
            const std::int16_t* s = buffers[std::size_t(i)].data();
            for (int c = 0; c < kChannels; ++c) {
                std::int64_t sum = 0;
                for (int f = 0; f < kFrames; ++f) {
                    const int v = s[f * kChannels + c];
                    mono[std::size_t(f)] = std::int16_t(v);
                    sum += v * v;
                }
                benchmark::DoNotOptimize(mono.data());
                levels[i][c] = media::levelForRms(std::sqrt(double(sum) / kFrames), media::kInputLevelRangeDb);
            }
        }
        benchmark::DoNotOptimize(levels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareDeinterleaveRms_8Inputs8Channels)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
