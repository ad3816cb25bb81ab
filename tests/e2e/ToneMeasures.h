#pragma once
// Measures of recorded sound that the audio end-to-end tests judge by:
// how much of a channel is one tone, how loud it is, and whether a
// recording is a given sound played in a loop.

#include <algorithm>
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

// The loudness of mono `samples` per 10 ms block.
template <typename Sample>
std::vector<double> envelopeOf(const std::vector<Sample>& samples, int rate = 48000)
{
    const std::size_t block = std::size_t(rate) / 100;
    std::vector<double> out;
    for (std::size_t start = 0; start + block <= samples.size(); start += block) {
        double e = 0;
        for (std::size_t i = start; i < start + block; ++i)
            e += double(samples[i]) * double(samples[i]);
        out.push_back(std::sqrt(e / double(block)));
    }
    return out;
}

// How well mono `recording` follows `sound` played in a loop, judged by the
// shape of their loudness: for each loud two seconds of the recording, the
// best correlation (-1 to 1) of its envelope with the looped sound's at any
// offset, averaged. Near 1 for the sound itself whatever its gain or where
// the loop was entered; 0.4 to 0.5 for another sentence (windows of one
// second match other speech too well). 0 with nothing loud.
template <typename Sample>
double loopMatch(const std::vector<Sample>& recording, const std::vector<Sample>& sound, int rate = 48000)
{
    const std::vector<double> rec = envelopeOf(recording, rate), ref = envelopeOf(sound, rate);
    constexpr std::size_t kWindow = 200; // two seconds
    if (ref.size() < kWindow)
        return 0;
    const auto correlation = [&](std::size_t at, std::size_t offset) {
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < kWindow; ++i)
            ma += rec[at + i], mb += ref[(offset + i) % ref.size()];
        ma /= kWindow, mb /= kWindow;
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double a = rec[at + i] - ma, b = ref[(offset + i) % ref.size()] - mb;
            ab += a * b, aa += a * a, bb += b * b;
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    double sum = 0;
    int windows = 0;
    for (std::size_t at = 0; at + kWindow <= rec.size(); at += kWindow) {
        double loud = 0;
        for (std::size_t i = 0; i < kWindow; ++i)
            loud = std::max(loud, rec[at + i]);
        if (loud < 300)
            continue;
        double best = -1;
        for (std::size_t offset = 0; offset < ref.size(); ++offset)
            best = std::max(best, correlation(at, offset));
        sum += best;
        ++windows;
    }
    return windows ? sum / windows : 0;
}

} // namespace mivo::test
