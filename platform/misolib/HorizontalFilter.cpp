#include "misolib/HorizontalFilter.h"

#include <libyuv/cpu_id.h>
#include <libyuv/scale_row.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mivo {

void HorizontalFilter::build(int sw, int dw, int x, int dx)
{
    sw_ = sw;
    dw_ = dw;
    x_ = x;
    dx_ = dx;
    blocks_ = 0;
    rest_ = 0;
#if defined(__x86_64__)
    // libyuv's 16-bit indexing holds below 32768; a step beyond one pixel
    // spreads sixteen outputs wider than one shuffle reaches.
    if (!libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) || sw < 17 || sw >= 32768 || dw < 16 || dw > kMaxWidth || x < 0 ||
        dx <= 0 || dx > 0x10000)
        return;
    // Block `b` samples the sixteen outputs from `d0`, unless they reach
    // past the row or spread wider than one shuffle.
    const auto fill = [&](int b, int d0) {
        const std::int64_t x0 = x + std::int64_t(d0) * dx;
        const int first = int(x0 >> 16);
        const int last = int((x0 + 15 * std::int64_t(dx)) >> 16);
        // The 17-byte window stays inside the row: near its end it starts
        // earlier, and the picks move along with it.
        const int from = std::min(first, sw - 17);
        if (last + 1 > sw - 1 || last - from > 15)
            return false;
        Block& k = table_[b];
        k.from = from;
        k.dst = d0;
        for (int i = 0; i < 16; ++i) {
            const std::int64_t xi = x0 + std::int64_t(i) * dx;
            const int f = int(xi >> 9) & 127;
            k.pick[i] = std::uint8_t(int(xi >> 16) - from);
            k.weights[2 * i] = std::uint8_t(128 - f);
            k.weights[2 * i + 1] = std::uint8_t(f);
        }
        return true;
    };
    const int whole = dw / 16;
    while (blocks_ < whole && fill(blocks_, 16 * blocks_))
        ++blocks_;
    rest_ = 16 * blocks_;
    // An uneven end takes the last sixteen outputs, overlapping the block
    // before it with the same bytes.
    if (blocks_ == whole && rest_ < dw && fill(blocks_, dw - 16)) {
        ++blocks_;
        rest_ = dw;
    }
#else
    (void)sw;
    (void)dw;
    (void)x;
    (void)dx;
#endif
}

#if defined(__x86_64__)
__attribute__((target("ssse3")))
#endif
void HorizontalFilter::run(std::uint8_t* dst, const std::uint8_t* src) const
{
#if defined(__x86_64__)
    // libyuv's arithmetic: pixels made signed, weights unsigned, then
    // 128 · 128 and the rounding half added back before the shift.
    const __m128i sign = _mm_set1_epi8(char(0x80));
    const __m128i bias = _mm_set1_epi16(0x4040);
    for (int b = 0; b < blocks_; ++b) {
        const Block& k = table_[b];
        const std::uint8_t* s = src + k.from;
        const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(k.pick));
        const __m128i left = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), sign);
        const __m128i right = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1)), sign);
        const __m128i a = _mm_shuffle_epi8(left, pick);
        const __m128i c = _mm_shuffle_epi8(right, pick);
        const __m128i wlo = _mm_load_si128(reinterpret_cast<const __m128i*>(k.weights));
        const __m128i whi = _mm_load_si128(reinterpret_cast<const __m128i*>(k.weights + 16));
        __m128i lo = _mm_maddubs_epi16(wlo, _mm_unpacklo_epi8(a, c));
        __m128i hi = _mm_maddubs_epi16(whi, _mm_unpackhi_epi8(a, c));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 7);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k.dst), _mm_packus_epi16(lo, hi));
    }
    if (rest_ < dw_)
        libyuv::ScaleFilterCols_SSSE3(dst + rest_, src, dw_ - rest_, x_ + rest_ * dx_, dx_);
#else
    (void)dst;
    (void)src;
#endif
}

} // namespace mivo
