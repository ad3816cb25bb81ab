#pragma once
// Signals for the clean-up tests: a repeatable noise and a speech-like one
// (noise in syllables of about a fifth of a second), and the RMS of a span.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace mivo::test {

class NoiseSource {
public:
    explicit NoiseSource(std::uint32_t seed) : state_(seed) {}
    // Uniform noise of the given RMS.
    double next(double rms)
    {
        state_ = state_ * 1664525u + 1013904223u;
        const double u = double(state_ >> 8) / double(1u << 24) * 2.0 - 1.0;
        return u * rms * std::sqrt(3.0);
    }

private:
    std::uint32_t state_;
};

// Sample `i` at `rate` of a speech-like signal: noise under a 2.5 Hz syllable envelope.
inline std::int16_t syllables(NoiseSource& noise, std::uint64_t i, std::uint32_t rate, double rms)
{
    const double t = double(i) / rate;
    const double envelope = std::abs(std::sin(std::numbers::pi * 2.5 * t));
    return std::int16_t(std::lround(std::clamp(noise.next(rms * 1.4) * envelope, -32768.0, 32767.0)));
}

inline double rmsOf(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

inline double decibels(double a, double b) { return 20.0 * std::log10(a / b); }

} // namespace mivo::test
