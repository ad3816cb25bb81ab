/*
 * Computes a four-band colour-bar picture for a requested frame size. The geometry function turns
 * width and height into region sizes, bands lay those regions out from left to right, and a
 * painter writes them as four-byte pixels in the order alpha, Y', Cb, Cr. The UYVY and I420
 * generators first obtain this 4:4:4 pattern and then average its chroma. For three common sizes
 * each thread keeps its own finished 4:4:4 pattern, so no locking is needed.
 */
#include "streams/colorbars/MRSMPTEColorBars.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace mrsdk {

namespace {

struct YCbCr {
    std::uint8_t y = 0, cb = 0, cr = 0;
};

// Takes the low three bytes and drops anything above bit 23, so the packed value's unmasked Cr
// part cannot spill into another field.
YCbCr unpack(std::uint32_t v) { return {std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF), std::uint8_t((v >> 16) & 0xFF)}; }

// The colours below pass components of 0 or 1, which the transfer curve leaves unchanged, so their
// level comes from the amplitude alone.
YCbCr convert(float r, float g, float b, float amplitude)
{
    return unpack(LinearRGB_To_YpCbCr_BT709_LimitedRange8Bit(r, g, b, amplitude));
}

// Filled when the program loads, before any generator runs.
const YCbCr k100p_White = convert(1, 1, 1, 1);
// Worked through: Y' is 0.2126 + 0.7152 = 0.9278, stored as 219; Cb is −0.5, stored as 16; Cr is
// about 0.046, stored as 138.
const YCbCr k100p_Yellow = convert(1, 1, 0, 1);
const YCbCr k100p_Cyan = convert(0, 1, 1, 1);
const YCbCr k100p_Red = convert(1, 0, 0, 1);
const YCbCr k100p_Blue = convert(0, 0, 1, 1);
const YCbCr k75p_White = convert(1, 1, 1, 0.75f);
const YCbCr k75p_Yellow = convert(1, 1, 0, 0.75f);
const YCbCr k75p_Cyan = convert(0, 1, 1, 0.75f);
const YCbCr k75p_Green = convert(0, 1, 0, 0.75f);
const YCbCr k75p_Magenta = convert(1, 0, 1, 0.75f);
const YCbCr k75p_Red = convert(1, 0, 0, 0.75f);
const YCbCr k75p_Blue = convert(0, 0, 1, 0.75f);
// Lands below the black level of 16: 219 × −0.02 + 16 = 11.62, stored as 12. The 2% and 4% steps
// come out at 20 and 25, with chroma at the neutral 128.
const YCbCr kMinus2p_Black = convert(1, 1, 1, -0.02f);
const YCbCr k0p_Black = convert(1, 1, 1, 0);
const YCbCr k2p_Black = convert(1, 1, 1, 0.02f);
const YCbCr k4p_Black = convert(1, 1, 1, 0.04f);
const YCbCr k15p_Gray = convert(1, 1, 1, 0.15f);
const YCbCr k40p_Gray = convert(1, 1, 1, 0.4f);
// This colour and the next are given directly as Y', Cb and Cr bytes and do not pass through
// convert().
constexpr YCbCr kMinusI{61, 153, 99};
constexpr YCbCr kPlusQ{35, 174, 152};

// Fills byte 0 of each pixel; the 4:2:2 and 4:2:0 converters skip that byte.
constexpr std::uint8_t kAlpha = 235;

// round() in single precision, halves away from zero.
std::int64_t roundF(float v) { return std::int64_t(std::round(v)); }

// The byte count w·h·perPixel·num/den, or none when it does not fit.
bool byteCount(std::uint32_t w, std::uint32_t h, std::uint64_t num, std::uint64_t den, std::size_t* out)
{
    // Two 32-bit factors cannot overflow a 64-bit product. The later multiplication can, so it is
    // tested by division first. Dividing last keeps 3/2 exact: 1920 × 1080 × 3 / 2 = 3110400.
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    if (pixels > std::numeric_limits<std::uint64_t>::max() / num)
        return false;
    const std::uint64_t bytes = pixels * num / den;
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    *out = std::size_t(bytes);
    return true;
}

// Writes rectangles into a buffer it does not own. Clipping is done against w and h, so the buffer
// must hold at least w × h × 4 bytes; the generator checks that before it builds one.
class Painter {
public:
    Painter(std::uint8_t* buf, std::uint32_t w, std::uint32_t h) : buf_(buf), w_(w), h_(h) {}

    // Fills columns [x, x + width) of rows [y0, y1), clipped to the frame.
    void fill(std::int64_t x, std::int64_t width, std::int64_t y0, std::int64_t y1, const YCbCr& c) const
    {
        // Signed 64-bit limits let a start left of the frame or a negative width be clipped
        // instead of wrapping to a huge offset.
        const std::int64_t x0 = std::max<std::int64_t>(x, 0);
        const std::int64_t x1 = std::min<std::int64_t>(x + std::max<std::int64_t>(width, 0), w_);
        y0 = std::max<std::int64_t>(y0, 0);
        y1 = std::min<std::int64_t>(y1, h_);
        if (x1 <= x0 || y1 <= y0)
            return;
        const std::uint8_t px[4] = {kAlpha, c.y, c.cb, c.cr};
        std::uint8_t* first = buf_ + (std::size_t(y0) * w_ + std::size_t(x0)) * 4;
        // The first row is written pixel by pixel and then serves as the source for copying whole
        // rows below it.
        for (std::int64_t i = 0; i < x1 - x0; ++i)
            std::memcpy(first + i * 4, px, 4);
        const std::size_t rowBytes = std::size_t(x1 - x0) * 4;
        for (std::int64_t y = y0 + 1; y < y1; ++y)
            std::memcpy(buf_ + (std::size_t(y) * w_ + std::size_t(x0)) * 4, first, rowBytes);
    }

    std::uint32_t width() const { return w_; }

private:
    std::uint8_t* buf_;
    std::uint32_t w_, h_;
};

// A band: regions laid out from the left edge.
class Band {
public:
    // Keeps a reference to the painter, which must therefore outlive the band.
    Band(const Painter& p, std::int64_t y0, std::int64_t y1) : p_(p), y0_(y0), y1_(y1) {}
    Band& region(std::int64_t width, const YCbCr& c)
    {
        if (width > 0 && y1_ > y0_)
            p_.fill(x_, width, y0_, y1_, c);
        // A negative width counts as zero, so on very small frames a leftover region vanishes and
        // the following ones do not move back to the left.
        x_ += std::max<std::int64_t>(width, 0);
        return *this;
    }
    std::int64_t x() const { return x_; }
    void skip(std::int64_t width) { x_ += std::max<std::int64_t>(width, 0); }

private:
    const Painter& p_;
    std::int64_t y0_, y1_, x_ = 0;
};

// The calling thread's patterns of the common sizes.
thread_local std::vector<std::uint8_t> g_smpteColorBars_YUV444_720p;
thread_local std::vector<std::uint8_t> g_smpteColorBars_YUV444_1080p;
thread_local std::vector<std::uint8_t> g_smpteColorBars_YUV444_2160p;

// A null result means the size has no slot and the caller must supply its own storage. Each slot
// serves one size, which is why its length alone can later tell whether it is filled.
std::vector<std::uint8_t>* cacheFor(std::uint32_t w, std::uint32_t h)
{
    if (w == 1280 && h == 720)
        return &g_smpteColorBars_YUV444_720p;
    if (w == 1920 && h == 1080)
        return &g_smpteColorBars_YUV444_1080p;
    if (w == 3840 && h == 2160)
        return &g_smpteColorBars_YUV444_2160p;
    return nullptr;
}

bool GenerateAndCacheSMPTEColorBar_YUV444AYUVLimited(std::vector<std::uint8_t>& cache, std::uint32_t w, std::uint32_t h)
{
    std::size_t need = 0;
    if (!byteCount(w, h, 4, 1, &need))
        return false;
    if (cache.size() >= need)
        return true;
    cache.assign(need, 0);
    if (!GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(cache.data(), cache.size(), w, h)) {
        // Emptied on failure, since a zeroed buffer of full length would pass the size test above
        // as a finished pattern on the next call.
        cache.clear();
        cache.shrink_to_fit();
        return false;
    }
    return true;
}

// The 4:4:4 pattern for w × h: the thread's cached one for a common size,
// else a fresh one in `scratch`.
const std::uint8_t* pattern444(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& scratch)
{
    // The returned pointer leads either into this thread's cache or into `scratch`, so the caller
    // must keep `scratch` alive and unchanged while reading it.
    if (auto* cache = cacheFor(w, h))
        return GenerateAndCacheSMPTEColorBar_YUV444AYUVLimited(*cache, w, h) ? cache->data() : nullptr;
    std::size_t need = 0;
    if (!byteCount(w, h, 4, 1, &need))
        return nullptr;
    scratch.assign(need, 0);
    return GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(scratch.data(), scratch.size(), w, h) ? scratch.data()
                                                                                                : nullptr;
}

// Two source pixels (8 bytes) become U, Y, V, Y (4 bytes). Each pixel keeps its luma and the pair
// shares its averaged chroma, rounded down: 100 and 103 give 101. The width must be even, which
// the calling generator checks.
void ConvertYUV444AYUV_To_YUV422UYVY(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h)
{
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = src + std::size_t(y) * w * 4;
        std::uint8_t* d = dst + std::size_t(y) * w * 2;
        for (std::uint32_t j = 0; j < w / 2; ++j, s += 8, d += 4) {
            d[0] = std::uint8_t((s[2] + s[6]) / 2);
            d[1] = s[1];
            d[2] = std::uint8_t((s[3] + s[7]) / 2);
            d[3] = s[5];
        }
    }
}

void ConvertYUV444AYUV_To_YUVI420(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h)
{
    const std::size_t cw = (w + 1) / 2;
    std::uint8_t* yPlane = dst;
    std::uint8_t* uPlane = dst + std::size_t(w) * h;
    // The U plane takes a quarter of the luma size, so V starts at 5/4 of it. For 1920 × 1080, U
    // starts at 2073600 and V at 2592000.
    std::uint8_t* vPlane = dst + std::size_t(w) * h * 5 / 4;
    for (std::uint32_t i = 0; i < h / 2; ++i) {
        const std::uint8_t* r0 = src + std::size_t(2 * i) * w * 4;
        const std::uint8_t* r1 = r0 + std::size_t(w) * 4;
        std::uint8_t* y0 = yPlane + std::size_t(2 * i) * w;
        std::uint8_t* y1 = y0 + w;
        for (std::uint32_t j = 0; j < w / 2; ++j) {
            const std::uint8_t* a = r0 + std::size_t(j) * 8;
            const std::uint8_t* b = r1 + std::size_t(j) * 8;
            y0[2 * j] = a[1];
            y0[2 * j + 1] = a[5];
            y1[2 * j] = b[1];
            y1[2 * j + 1] = b[5];
            // One chroma sample covers a 2 × 2 block: bytes 2 and 6 are the Cb of the two
            // neighbours in each of the two rows. The sum is an int, so four 8-bit values cannot
            // overflow it.
            uPlane[i * cw + j] = std::uint8_t((a[2] + a[6] + b[2] + b[6]) / 4);
            vPlane[i * cw + j] = std::uint8_t((a[3] + a[7] + b[3] + b[7]) / 4);
        }
    }
}

} // namespace

RGBTriple LinearRGB_To_NonLinearRGB_BT709(RGBTriple linear)
{
    const auto f = [](float l) -> float {
        if (l <= 0.0f)
            return 0.0f;
        if (l < 0.018f)
            return 4.5f * l;
        if (l < 1.0f)
            return 1.099f * std::pow(l, 0.45454545454545453f) - 0.099f;
        return 1.0f;
    };
    return {f(linear.r), f(linear.g), f(linear.b)};
}

std::uint32_t LinearRGB_To_YpCbCr_BT709_LimitedRange8Bit(float r, float g, float b, float amplitude)
{
    const RGBTriple nl = LinearRGB_To_NonLinearRGB_BT709({r, g, b});
    const float rp = nl.r * amplitude, gp = nl.g * amplitude, bp = nl.b * amplitude;
    const float y = 0.2126f * rp + 0.7152f * gp + 0.0722f * bp;
    // The divisors are 2 × (1 − 0.0722) and 2 × (1 − 0.2126), which bring full-amplitude chroma
    // into −0.5 to 0.5 and so into 16 to 240. Pure blue gives Cb 0.5, stored as 240.
    const float cb = (bp - y) / 1.8556f;
    const float cr = (rp - y) / 1.5748f;
    const std::int64_t y8 = roundF(219.0f * y + 16.0f);
    const std::int64_t cb8 = roundF(224.0f * cb + 128.0f);
    const std::int64_t cr8 = roundF(224.0f * cr + 128.0f);
    return std::uint32_t(y8 & 0xFF) | (std::uint32_t(cb8 & 0xFF) << 8) | (std::uint32_t(cr8) << 16);
}

// The halving and doubling keep side, bar and n even, so with an even width these edges fall
// between chroma pairs. For 1920 × 1080 the result is side 240, bar 206, centre 1440, band rows
// 630 and 90, n 308, m 85, e 34 and p 4.
SMPTEColorBarsGeometry SMPTEColorBarsGeometryFor(std::uint32_t width, std::uint32_t height)
{
    SMPTEColorBarsGeometry g;
    g.side = std::uint32_t(2 * (roundF(float(width) / 8.0f) / 2));
    const std::int64_t f = roundF(float((std::uint64_t(width) * 3) / 4) / 7.0f) / 2;
    g.bar = std::uint32_t(2 * f);
    // Guards the unsigned subtraction against wrapping round.
    g.centre = width >= 2 * g.side ? width - 2 * g.side : 0;
    g.band1Rows = std::uint32_t(roundF(7.0f * float(height) / 12.0f));
    g.band2Rows = std::uint32_t(roundF(float(height) / 12.0f));
    g.n = std::uint32_t(2 * ((6 * f) / 4));
    g.m = std::uint32_t((10 * f) / 12);
    // What band 4 has left after three bars (6f), n and 2m: 1440 − 618 − 308 − 170 = 344. It is
    // shared as five steps of 2e with p left over, here 5 × 68 + 4. A negative rest yields no
    // steps.
    const std::int64_t r = std::int64_t(g.centre) - 6 * f - g.n - 2 * std::int64_t(g.m);
    g.e = r > 0 ? std::uint32_t(r / 10) : 0;
    g.p = r > 0 ? std::uint32_t(r % 10) : 0;
    return g;
}

// The length check must come before any painting, because the painter clips to the frame size and
// knows nothing of the buffer's length.
bool GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                    std::uint32_t height)
{
    std::size_t need = 0;
    if (!buffer || width == 0 || height == 0 || !byteCount(width, height, 4, 1, &need) || length < need)
        return false;
    const SMPTEColorBarsGeometry g = SMPTEColorBarsGeometryFor(width, height);
    const std::int64_t S = g.side, B = g.bar, C = g.centre;
    const std::int64_t H1 = g.band1Rows, H2 = g.band2Rows;
    const Painter p(buffer, width, height);

    // Green takes whatever the six other bars leave, so rounding of the bar width ends up there:
    // 1440 − 6 × 206 = 204 columns.
    Band(p, 0, H1)
        .region(S, k40p_Gray)
        .region(B, k75p_White)
        .region(B, k75p_Yellow)
        .region(B, k75p_Cyan)
        .region(C - 6 * B, k75p_Green)
        .region(B, k75p_Magenta)
        .region(B, k75p_Red)
        .region(B, k75p_Blue)
        .region(S, k40p_Gray);

    Band(p, H1, H1 + H2).region(S, k100p_Cyan).region(B, kMinusI).region(C - B, k75p_White).region(S, k100p_Blue);

    Band band3(p, H1 + H2, H1 + 2 * H2);
    band3.region(S, k100p_Yellow).region(B, kPlusQ);
    const std::int64_t rampColumns = C - 2 * B;
    // The ramp gets one fill per column, from black to white inclusive. At 1920 wide it has 1028
    // columns, so the amplitude is k / 1027 and Y' runs from 16 to 235. A negative column count
    // skips the loop.
    for (std::int64_t k = 0; k < rampColumns; ++k) {
        // A ramp narrower than two columns stays at black.
        const float amplitude = rampColumns > 1 ? float(k) / float(rampColumns - 1) : 0.0f;
        band3.region(1, convert(1, 1, 1, amplitude));
    }
    band3.region(B, k100p_White).region(S, k100p_Red);

    const std::int64_t E2 = 2 * std::int64_t(g.e);
    // Runs to the frame's bottom edge, so it absorbs the row rounding of the bands above: 1080 −
    // 810 = 270 rows. The p leftover columns widen the +2% step, here from 68 to 72.
    Band(p, H1 + 2 * H2, height)
        .region(S, k15p_Gray)
        .region(g.n, k0p_Black)
        .region(2 * B, k100p_White)
        .region(2 * std::int64_t(g.m), k0p_Black)
        .region(E2, kMinus2p_Black)
        .region(E2, k0p_Black)
        .region(E2 + g.p, k2p_Black)
        .region(E2, k0p_Black)
        .region(E2, k4p_Black)
        .region(B, k0p_Black)
        .region(S, k15p_Gray);
    return true;
}

bool GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                    std::uint32_t height)
{
    std::size_t need = 0;
    // An odd width is refused because the converter consumes pixels in pairs and would leave the
    // last column unwritten.
    if (!buffer || width == 0 || height == 0 || width % 2 != 0 || !byteCount(width, height, 2, 1, &need) ||
        length < need)
        return false;
    std::vector<std::uint8_t> scratch;
    const std::uint8_t* src = pattern444(width, height, scratch);
    if (!src)
        return false;
    ConvertYUV444AYUV_To_YUV422UYVY(src, buffer, width, height);
    return true;
}

bool GenerateSMPTEColorBars_YUVI420Limited_BT709(std::uint8_t* buffer, std::size_t length, std::uint32_t width,
                                                 std::uint32_t height)
{
    std::size_t need = 0;
    // Both sides must be even, as the chroma averaging works on whole 2 × 2 blocks.
    if (!buffer || width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 ||
        !byteCount(width, height, 3, 2, &need) || length < need)
        return false;
    std::vector<std::uint8_t> scratch;
    const std::uint8_t* src = pattern444(width, height, scratch);
    if (!src)
        return false;
    ConvertYUV444AYUV_To_YUVI420(src, buffer, width, height);
    return true;
}

} // namespace mrsdk
