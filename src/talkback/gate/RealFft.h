#pragma once
// A real FFT of a fixed power-of-two size for the voice detector: tables
// made at construction, no allocation per transform. The power spectrum of
// `kSize` real samples: `kSize / 2 + 1` bins, bin k at k * rate / kSize.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace mivo::talkback {

template <std::size_t N>
class RealFft {
    static_assert(N >= 8 && (N & (N - 1)) == 0, "a power of two");
    static constexpr std::size_t kHalf = N / 2;

public:
    static constexpr std::size_t kSize = N;
    static constexpr std::size_t kBins = N / 2 + 1;

    RealFft()
    {
        for (std::size_t i = 0; i < kHalf; ++i) {
            std::size_t r = 0;
            for (std::size_t b = 1, v = i; b < kHalf; b <<= 1, v >>= 1)
                r = (r << 1) | (v & 1);
            reversed_[i] = r;
        }
        for (std::size_t k = 0; k < kHalf; ++k) {
            const double a = -2.0 * std::numbers::pi * double(k) / double(kHalf);
            half_[k] = {float(std::cos(a)), float(std::sin(a))};
            const double b = -2.0 * std::numbers::pi * double(k) / double(N);
            whole_[k] = {float(std::cos(b)), float(std::sin(b))};
        }
    }

    // `power[k]` = |X[k]|^2 of `in` (N samples), for k in 0..N/2.
    void power(const float* in, float* power) noexcept
    {
        transform(in);
        for (std::size_t k = 0; k <= kHalf; ++k)
            power[k] = std::norm(x_[k]);
    }

    // `out[k]` = the real part of X[k] of `in` (N samples), for k in 0..N/2:
    // of an even sequence, its whole transform.
    void real(const float* in, float* out) noexcept
    {
        transform(in);
        for (std::size_t k = 0; k <= kHalf; ++k)
            out[k] = x_[k].real();
    }

private:
    void transform(const float* in) noexcept
    {
        // The N real samples as N/2 complex ones (even, odd), transformed,
        // then split into the spectrum of the real sequence.
        for (std::size_t i = 0; i < kHalf; ++i)
            z_[reversed_[i]] = {in[2 * i], in[2 * i + 1]};
        for (std::size_t len = 2; len <= kHalf; len <<= 1) {
            const std::size_t step = kHalf / len;
            for (std::size_t s = 0; s < kHalf; s += len)
                for (std::size_t j = 0; j < len / 2; ++j) {
                    const std::complex<float> t = half_[j * step] * z_[s + j + len / 2];
                    z_[s + j + len / 2] = z_[s + j] - t;
                    z_[s + j] += t;
                }
        }
        x_[0] = z_[0].real() + z_[0].imag();
        x_[kHalf] = z_[0].real() - z_[0].imag();
        for (std::size_t k = 1; k < kHalf; ++k) {
            const std::complex<float> a = z_[k], b = std::conj(z_[kHalf - k]);
            const std::complex<float> even = 0.5f * (a + b);
            const std::complex<float> odd = std::complex<float>(0.0f, -0.5f) * (a - b);
            x_[k] = even + whole_[k] * odd;
        }
    }

    std::array<std::size_t, kHalf> reversed_{};
    std::array<std::complex<float>, kHalf> half_{};
    std::array<std::complex<float>, kHalf> whole_{};
    std::array<std::complex<float>, kHalf> z_{};
    std::array<std::complex<float>, kHalf + 1> x_{};
};

} // namespace mivo::talkback
