#pragma once
// Sounds for the voice gate's tests, mono 16-bit at 48 kHz: the simulated
// meeting's own talker (speech) and its music style, white noise of a given
// RMS, a steady tone and silence; and where the speech's syllables lie.

#include "mivosdk/sim/media/SimVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace mivo::test::voice {

constexpr int kRate = 48000;
using Samples = std::vector<std::int16_t>;

inline Samples simVoice(double seconds, mivosdk::sim::SimVoice::Style style, std::uint32_t seed = 7)
{
    mivosdk::sim::SimVoice voice(seed, style);
    Samples s(std::size_t(seconds * kRate));
    voice.render(s.data(), int(s.size()), true);
    return s;
}
inline Samples speech(double seconds, std::uint32_t seed = 7) { return simVoice(seconds, mivosdk::sim::SimVoice::Style::Speech, seed); }
inline Samples music(double seconds, std::uint32_t seed = 7) { return simVoice(seconds, mivosdk::sim::SimVoice::Style::Music, seed); }

inline Samples whiteNoise(double seconds, double rms, std::uint32_t seed = 11)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, rms);
    Samples s(std::size_t(seconds * kRate));
    for (auto& v : s)
        v = std::int16_t(std::clamp(std::lround(n(rng)), -32768L, 32767L));
    return s;
}

inline Samples tone(double seconds, double hz, double amplitude)
{
    Samples s(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate)));
    return s;
}

inline Samples silence(double seconds) { return Samples(std::size_t(seconds * kRate), 0); }

inline Samples concat(std::initializer_list<Samples> parts)
{
    Samples all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The syllables of a speech fixture: runs of sound (first and one past the
// last non-zero sample) parted by at least 20 ms of silence.
inline std::vector<std::pair<std::size_t, std::size_t>> syllables(const Samples& s)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::size_t gap = kRate / 50;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0)
            ++i;
        if (i == s.size())
            break;
        const std::size_t start = i;
        std::size_t lastSound = i;
        while (i < s.size() && i - lastSound < gap) {
            if (s[i] != 0)
                lastSound = i;
            ++i;
        }
        out.emplace_back(start, lastSound + 1);
    }
    return out;
}

} // namespace mivo::test::voice
