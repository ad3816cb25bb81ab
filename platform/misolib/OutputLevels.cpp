#include "misolib/OutputLevels.h"

#include "misolib/AudioTypes.h" // misoLibAudioLevelForRMS

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mivo {

namespace {

// A sample of the caller's block, which may sit at any address.
inline std::int32_t sampleAt(const std::uint8_t* bytes, std::uint64_t index) noexcept
{
    std::int16_t s;
    std::memcpy(&s, bytes + 2 * index, 2);
    return s;
}

// Sums of squares of interleaved stereo samples: left and right. With SSE2
// four frames a step: pmaddwd of the samples with one side masked out gives
// that side's squares (at most 2^30 each), widened to 64 bits before adding.
inline void stereoSquares(const std::uint8_t* bytes, std::uint64_t frames, std::uint64_t& left,
                          std::uint64_t& right) noexcept
{
    std::uint64_t f = 0;
#if defined(__SSE2__)
    const __m128i leftMask = _mm_set1_epi32(0x0000FFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i accL = zero, accR = zero;
    for (; f + 8 <= frames; f += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * f + 16));
        const __m128i la = _mm_and_si128(a, leftMask), lb = _mm_and_si128(b, leftMask);
        const __m128i ra = _mm_andnot_si128(leftMask, a), rb = _mm_andnot_si128(leftMask, b);
        // Two squares of at most 2^30 each still fit an unsigned 32-bit lane.
        const __m128i l2 = _mm_add_epi32(_mm_madd_epi16(la, la), _mm_madd_epi16(lb, lb));
        const __m128i r2 = _mm_add_epi32(_mm_madd_epi16(ra, ra), _mm_madd_epi16(rb, rb));
        accL = _mm_add_epi64(accL, _mm_add_epi64(_mm_unpacklo_epi32(l2, zero), _mm_unpackhi_epi32(l2, zero)));
        accR = _mm_add_epi64(accR, _mm_add_epi64(_mm_unpacklo_epi32(r2, zero), _mm_unpackhi_epi32(r2, zero)));
    }
    alignas(16) std::uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), accL);
    left += sums[0] + sums[1];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), accR);
    right += sums[0] + sums[1];
#endif
    for (; f < frames; ++f) {
        const std::int32_t l = sampleAt(bytes, 2 * f), r = sampleAt(bytes, 2 * f + 1);
        left += std::uint64_t(l * l);
        right += std::uint64_t(r * r);
    }
}

} // namespace

void MISOLibOutputLevels::measure(const MISOLibAudioDataStruct& packet, float gain, double nowSeconds,
                                  rt::MediaStats& figures) noexcept
{
    if (!packet.data || packet.channels == 0 || packet.size < 2u * packet.channels || !std::isfinite(gain))
        return;
    figures.setGauge(rt::Gauge::LastAudioMicros, std::max<std::int64_t>(std::llround(nowSeconds * 1e6), 1));
    // Meters read ten times a second: a level at most this old is enough.
    const double measured = measuredAt_.load(std::memory_order_relaxed);
    if (nowSeconds >= measured && nowSeconds - measured < kMeasureInterval)
        return;
    measuredAt_.store(nowSeconds, std::memory_order_relaxed);
    const unsigned channels = packet.channels;
    const std::uint64_t frames = packet.size / (2u * channels);
    std::uint64_t left = 0, right = 0;
    if (channels == 2) {
        stereoSquares(packet.data, frames, left, right);
    } else {
        // Mono feeds both meters; of more channels, the first two are left and right.
        const unsigned second = channels >= 2 ? 1 : 0;
        for (std::uint64_t f = 0; f < frames; ++f) {
            const std::int32_t l = sampleAt(packet.data, f * channels);
            const std::int32_t r = sampleAt(packet.data, f * channels + second);
            left += std::uint64_t(l * l);
            right += std::uint64_t(r * r);
        }
    }
    const double g2 = gain > 0 ? double(gain) * gain : 0.0;
    const auto level = [&](std::uint64_t squares) {
        return std::llround(double(misoLibAudioLevelForRMS(std::sqrt(double(squares) / double(frames) * g2))) * 1000.0);
    };
    figures.setGauge(rt::Gauge::LevelLeftMilli, level(left));
    figures.setGauge(rt::Gauge::LevelRightMilli, level(right));
}

float MISOLibOutputLevels::leftRMS(const rt::MediaStats& figures) noexcept
{
    return float(figures.gauge(rt::Gauge::LevelLeftMilli)) / 1000.0f;
}

float MISOLibOutputLevels::rightRMS(const rt::MediaStats& figures) noexcept
{
    return float(figures.gauge(rt::Gauge::LevelRightMilli)) / 1000.0f;
}

double MISOLibOutputLevels::lastAudioUpdate(const rt::MediaStats& figures) noexcept
{
    return double(figures.gauge(rt::Gauge::LastAudioMicros)) / 1e6;
}

} // namespace mivo
