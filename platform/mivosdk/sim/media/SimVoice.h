#pragma once
// Speech-like sound for one simulated talker: syllables of a voiced tone
// under a smooth envelope, with pauses between them, their lengths, pitch and
// loudness drawn from the talker's own seed. Integer arithmetic on tables
// made at construction, so the same seed and the same sequence of calls give
// the same samples on every run, and a block costs a table walk.
//
// A voice advances only while it produces sound; between talks it keeps its
// place, so what it says depends only on how long it has talked.

#include <array>
#include <cstdint>

namespace mivosdk::sim {

class SimVoice {
public:
    // Loudest sample a voice produces: ten voices add up without clipping.
    static constexpr int kPeak = 3000;

    enum class Style { Speech, Music };
    explicit SimVoice(std::uint32_t seed, Style style = Style::Speech);

    // Writes `count` mono samples: speech while `active`, silence otherwise.
    // Returns whether any sample is non-zero.
    bool render(std::int16_t* out, int count, bool active);

private:
    std::uint32_t next();
    void startSyllable();

    static constexpr int kTableBits = 11;
    std::array<std::int16_t, 1 << kTableBits> wave_{};
    Style style_;
    std::uint32_t rng_;
    std::uint32_t basePitch_ = 0; // phase increment of the base tone
    std::uint32_t phase_ = 0;
    std::uint32_t phase2_ = 0;
    std::uint32_t step_ = 0;
    std::uint32_t step2_ = 0;
    int position_ = 0; // samples into the syllable (or the pause)
    int length_ = 0;
    int pause_ = 0;
    int gain_ = 0; // Q15
};

} // namespace mivosdk::sim
