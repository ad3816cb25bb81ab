#pragma once
// Measures of recorded sound that the audio end-to-end tests judge by:
// how much of a channel is one tone, and how loud it is.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace mivo::test {

// The share of one channel's energy at `hz` (interleaved `frames` of
// `channels` at `rate`), over 10 ms blocks with a Goertzel filter each, so
// that bursts count as much as a steady tone: near 1 for that tone, near 0
// for speech, noise, silence or a tone 200 Hz away.
template <typename Sample>
double toneShare(const std::vector<Sample>& frames, int channels, int channel, double hz, int rate = 48000)
{
    const std::size_t block = std::size_t(rate) / 100;
    const double c = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double tone = 0, energy = 0;
    const std::size_t count = frames.size() / std::size_t(channels);
    for (std::size_t start = 0; start + block <= count; start += block) {
        double s1 = 0, s2 = 0;
        for (std::size_t f = start; f < start + block; ++f) {
            const double x = double(frames[f * std::size_t(channels) + std::size_t(channel)]);
            const double s = x + c * s1 - s2;
            s2 = s1;
            s1 = s;
            energy += x * x;
        }
        tone += 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / double(block);
    }
    return energy > 0 ? tone / energy : 0;
}

// The RMS of one channel of interleaved frames.
template <typename Sample>
double channelRms(const std::vector<Sample>& frames, int channels, int channel)
{
    double e = 0;
    std::size_t n = 0;
    for (std::size_t i = std::size_t(channel); i < frames.size(); i += std::size_t(channels), ++n)
        e += double(frames[i]) * double(frames[i]);
    return n ? std::sqrt(e / double(n)) : 0;
}

} // namespace mivo::test
