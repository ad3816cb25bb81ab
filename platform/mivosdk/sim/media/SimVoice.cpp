/*
 * Makes one talker's samples by stepping through a wave table with a 32-bit phase. The constructor
 * fills the table with one period, draws the pitch from the seed and, for speech, the first
 * syllable. render() carries phase and syllable position from block to block, so where a block
 * ends leaves no mark on the sound.
 */
#include "mivosdk/sim/media/SimVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mivosdk::sim {

namespace {
constexpr int kRate = 48000;
// One period spans the whole 32-bit range, so the phase wraps by itself: 440 Hz gives a step of
// 39370533.
std::uint32_t increment(double hz) { return std::uint32_t(hz * 4294967296.0 / kRate); }
// Half a sine over 1024 steps, Q15: the syllable's envelope.
const std::array<std::int32_t, 1025>& envelope()
{
    static const auto table = [] {
        std::array<std::int32_t, 1025> t{};
        for (int i = 0; i <= 1024; ++i)
            t[std::size_t(i)] = std::int32_t(std::lround(32767.0 * std::sin(std::numbers::pi * i / 1024.0)));
        return t;
    }();
    return table;
}
} // namespace

// Zero is a fixed point of the shifts in next(), so a zero seed would draw zeros for ever.
SimVoice::SimVoice(std::uint32_t seed, Style style) : style_(style), rng_(seed ? seed : 0x9E3779B9u)
{
    for (int i = 0; i < 4; ++i)
        next();
    // A voiced tone: the base with falling harmonics (a vowel), or two pure
    // partials for music.
    const int size = int(wave_.size());
    const double h2 = 0.45 + (next() % 40) / 100.0, h3 = 0.2 + (next() % 30) / 100.0;
    for (int i = 0; i < size; ++i) {
        const double x = 2 * std::numbers::pi * i / size;
        // The divisor is the sum of the amplitudes, which keeps v within -1 to 1 and the sample
        // within kPeak.
        const double v = style == Style::Speech ? (std::sin(x) + h2 * std::sin(2 * x) + h3 * std::sin(3 * x) + 0.1 * std::sin(5 * x))
                                                    / (1.0 + h2 + h3 + 0.1)
                                                : std::sin(x);
        wave_[std::size_t(i)] = std::int16_t(std::lround(v * kPeak));
    }
    basePitch_ = increment(style == Style::Speech ? 95.0 + next() % 130 : 220.0 + next() % 220);
    if (style_ == Style::Music) {
        step_ = basePitch_;
        step2_ = std::uint32_t(std::uint64_t(basePitch_) * 3 / 2);
    } else {
        startSyllable();
    }
}

std::uint32_t SimVoice::next()
{
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
}

void SimVoice::startSyllable()
{
    position_ = 0;
    // 80 to 279 ms, that is 3840 to 13392 samples; never zero, as render() divides by it.
    length_ = kRate * (80 + int(next() % 200)) / 1000;
    pause_ = kRate * (40 + int(next() % 140)) / 1000;
    gain_ = 16384 + int(next() % 16384);
    // Each syllable on its own pitch, 85 % to 120 % of the voice's own.
    step_ = std::uint32_t(std::uint64_t(basePitch_) * (85 + next() % 36) / 100);
}

bool SimVoice::render(std::int16_t* out, int count, bool active)
{
    if (!active) {
        std::fill(out, out + count, std::int16_t(0));
        return false;
    }
    constexpr int shift = 32 - kTableBits;
    bool sound = false;
    if (style_ == Style::Music) {
        for (int i = 0; i < count; ++i) {
            const int a = wave_[phase_ >> shift], b = wave_[phase2_ >> shift];
            phase_ += step_;
            phase2_ += step2_;
            out[i] = std::int16_t((a + b) / 2);
            sound |= out[i] != 0;
        }
        return sound;
    }
    const auto& env = envelope();
    for (int i = 0; i < count; ++i) {
        if (position_ < length_) {
            const std::int32_t e = env[std::size_t(std::int64_t(position_) * 1024 / length_)];
            // Two Q15 factors in turn: a table value of 3000 at the envelope's top becomes 2999,
            // then 1499 with a gain of 16384.
            const std::int32_t s = ((std::int32_t(wave_[phase_ >> shift]) * e) >> 15) * gain_ >> 15;
            out[i] = std::int16_t(s);
            phase_ += step_;
        } else {
            out[i] = 0;
        }
        sound |= out[i] != 0;
        // The count runs on through the pause; a block lying wholly in one returns false even
        // while active.
        if (++position_ >= length_ + pause_)
            startSyllable();
    }
    return sound;
}

} // namespace mivosdk::sim
