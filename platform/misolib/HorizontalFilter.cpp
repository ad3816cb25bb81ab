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
    spread_ = dx > 0x10000;
    blocks_ = 0;
    rest_ = 0;
#if defined(__x86_64__)
    // libyuv's 16-bit indexing holds below 32768; a step beyond two pixels
    // spreads eight outputs wider than one shuffle reaches.
    if (!libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) || sw < 17 || sw >= 32768 || dw < 16 || dw > kMaxWidth || x < 0 ||
        dx <= 0 || dx > 0x20000)
        return;
    // The window of `n` outputs from `d0` (into pick[at..]): false when they
    // reach past the row or spread wider than one shuffle.
    const auto window = [&](Block& k, int at, int d0, int n, std::int32_t& from) {
        const std::int64_t x0 = x + std::int64_t(d0) * dx;
        const int first = int(x0 >> 16);
        const int last = int((x0 + (n - 1) * std::int64_t(dx)) >> 16);
        // The 17-byte window stays inside the row: near its end it starts
        // earlier, and the picks move along with it.
        from = std::min(first, sw - 17);
        if (last + 1 > sw - 1 || last - from > 15)
            return false;
        for (int i = 0; i < n; ++i) {
            const std::int64_t xi = x0 + std::int64_t(i) * dx;
            const int f = int(xi >> 9) & 127;
            k.pick[at + i] = std::uint8_t(int(xi >> 16) - from);
            k.weights[2 * (at + i)] = std::uint8_t(128 - f);
            k.weights[2 * (at + i) + 1] = std::uint8_t(f);
        }
        return true;
    };
    // Block `b` samples the sixteen outputs from `d0`.
    const auto fill = [&](int b, int d0) {
        Block& k = table_[b];
        k.dst = d0;
        if (!spread_)
            return window(k, 0, d0, 16, k.from);
        return window(k, 0, d0, 8, k.from) && window(k, 8, d0 + 8, 8, k.from2);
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

void HorizontalFilter::run(std::uint8_t* dst, const std::uint8_t* src) const
{
#if defined(__x86_64__)
    spread_ ? runTwoWindows(dst, src) : runOneWindow(dst, src);
    if (rest_ < dw_)
        libyuv::ScaleFilterCols_SSSE3(dst + rest_, src, dw_ - rest_, x_ + rest_ * dx_, dx_);
#else
    (void)dst;
    (void)src;
#endif
}

#if defined(__x86_64__)
namespace {

// libyuv's arithmetic on the picked pairs: pixels made signed, weights
// unsigned, then 128 · 128 and the rounding half added back before the
// shift. `a` and `c` hold each output's left and right pixel.
__attribute__((target("ssse3"))) inline void blend16(std::uint8_t* dst, __m128i a, __m128i c,
                                                     const std::uint8_t* weights)
{
    const __m128i sign = _mm_set1_epi8(char(0x80));
    const __m128i bias = _mm_set1_epi16(0x4040);
    a = _mm_xor_si128(a, sign);
    c = _mm_xor_si128(c, sign);
    const __m128i wlo = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
    const __m128i whi = _mm_load_si128(reinterpret_cast<const __m128i*>(weights + 16));
    __m128i lo = _mm_maddubs_epi16(wlo, _mm_unpacklo_epi8(a, c));
    __m128i hi = _mm_maddubs_epi16(whi, _mm_unpackhi_epi8(a, c));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 7);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}

inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

} // namespace

__attribute__((target("ssse3"))) void HorizontalFilter::runOneWindow(std::uint8_t* dst, const std::uint8_t* src) const
{
    for (int b = 0; b < blocks_; ++b) {
        const Block& k = table_[b];
        const std::uint8_t* s = src + k.from;
        const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(k.pick));
        blend16(dst + k.dst, _mm_shuffle_epi8(load16(s), pick), _mm_shuffle_epi8(load16(s + 1), pick), k.weights);
    }
}

// A pick with its top bit set gives zero: each window fills its own half
// and the two halves are joined.
__attribute__((target("ssse3"))) void HorizontalFilter::runTwoWindows(std::uint8_t* dst, const std::uint8_t* src) const
{
    const __m128i firstHalf = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m128i secondHalf = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int b = 0; b < blocks_; ++b) {
        const Block& k = table_[b];
        const std::uint8_t* s = src + k.from;
        const std::uint8_t* t = src + k.from2;
        const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(k.pick));
        const __m128i p1 = _mm_or_si128(pick, firstHalf), p2 = _mm_or_si128(pick, secondHalf);
        const __m128i a = _mm_or_si128(_mm_shuffle_epi8(load16(s), p1), _mm_shuffle_epi8(load16(t), p2));
        const __m128i c = _mm_or_si128(_mm_shuffle_epi8(load16(s + 1), p1), _mm_shuffle_epi8(load16(t + 1), p2));
        blend16(dst + k.dst, a, c, k.weights);
    }
}
#else
void HorizontalFilter::runOneWindow(std::uint8_t*, const std::uint8_t*) const {}
void HorizontalFilter::runTwoWindows(std::uint8_t*, const std::uint8_t*) const {}
#endif

} // namespace mivo
