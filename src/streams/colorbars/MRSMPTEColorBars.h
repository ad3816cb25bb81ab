#pragma once
// HD colour bars in 8-bit limited-range BT.709 Y'CbCr: the bar layout, the
// packed AYUV 4:4:4 pattern, and the UYVY 4:2:2 and I420 4:2:0 forms made
// from it. Plain computation; every generator writes only inside the buffer
// it is given and reports failure by its result.

#include <cstddef>
#include <cstdint>

namespace mrsdk {

struct RGBTriple {
    float r = 0, g = 0, b = 0;
};

// Per component: 0 at or below 0, 4.5·L below 0.018, 1.099·L^(1/2.2) − 0.099
// below 1, else 1.
RGBTriple LinearRGB_To_NonLinearRGB_BT709(RGBTriple linear);

// Bits 0-7 Y', bits 8-15 Cb, Cr from bit 16 on. The amplitude scales the
// non-linear values, so a negative amplitude gives sub-black.
std::uint32_t LinearRGB_To_YpCbCr_BT709_LimitedRange8Bit(float r, float g, float b, float amplitude);

// Each fails (false) when the buffer is absent, a side is 0, or `length` is
// short of the pattern's size: W·H·4 (AYUV), W·H·2 (UYVY), W·H·3/2 (I420).
// UYVY needs an even width, I420 an even width and height: other sizes are
// refused rather than read or written past a row.
bool GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                    std::uint32_t height);
bool GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                    std::uint32_t height);
bool GenerateSMPTEColorBars_YUVI420Limited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                 std::uint32_t height);

// The widths and heights of the pattern's regions for one frame size.
struct SMPTEColorBarsGeometry {
    std::uint32_t side = 0;      // S
    std::uint32_t bar = 0;       // B
    std::uint32_t centre = 0;    // C
    std::uint32_t band1Rows = 0; // H1
    std::uint32_t band2Rows = 0; // H2 (= H3)
    std::uint32_t n = 0, m = 0, e = 0, p = 0; // band 4: N, M, E and the remainder P
};
SMPTEColorBarsGeometry SMPTEColorBarsGeometryFor(std::uint32_t width, std::uint32_t height);

} // namespace mrsdk
