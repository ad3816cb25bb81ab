#include "misolib/FrameOps.h"

#include "misolib/BilinearScale.h"
#include "misolib/PlaneCopy.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mivo {

namespace {

inline int evenDown(int v) { return v & ~1; }

// `fg` over `bg` by `alpha` (full size), into `bg`, as libyuv's I420Blend
// does, but with the chroma alpha (the mean of each 2 × 2 block) made in a
// stack row instead of a heap buffer.
void blendI420(const std::uint8_t* fy, int fsy, const std::uint8_t* fu, int fsu, const std::uint8_t* fv, int fsv,
               std::uint8_t* by, int bsy, std::uint8_t* bu, int bsu, std::uint8_t* bv, int bsv, const std::uint8_t* alpha,
               int alphaStride, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    if (width > kStackScaleWidth) {
        libyuv::I420Blend(fy, fsy, fu, fsu, fv, fsv, by, bsy, bu, bsu, bv, bsv, alpha, alphaStride, by, bsy, bu, bsu, bv,
                          bsv, width, height);
        return;
    }
    libyuv::BlendPlane(fy, fsy, by, bsy, alpha, alphaStride, by, bsy, width, height);
    const int cw = chromaSize(width), ch = chromaSize(height);
    alignas(64) std::uint8_t half[kStackScaleWidth / 2 + 64];
    for (int row = 0; row < ch; ++row) {
        const std::uint8_t* a0 = alpha + std::ptrdiff_t(2 * row) * alphaStride;
        const std::uint8_t* a1 = 2 * row + 1 < height ? a0 + alphaStride : a0;
        for (int c = 0; c < cw; ++c) {
            const int x0 = 2 * c, x1 = std::min(2 * c + 1, width - 1);
            half[c] = std::uint8_t((a0[x0] + a0[x1] + a1[x0] + a1[x1] + 2) >> 2);
        }
        const std::ptrdiff_t fo = std::ptrdiff_t(row) * fsu, fvo = std::ptrdiff_t(row) * fsv;
        const std::ptrdiff_t bo = std::ptrdiff_t(row) * bsu, bvo = std::ptrdiff_t(row) * bsv;
        libyuv::BlendPlane(fu + fo, fsu, bu + bo, bsu, half, 0, bu + bo, bsu, cw, 1);
        libyuv::BlendPlane(fv + fvo, fsv, bv + bvo, bsv, half, 0, bv + bvo, bsv, cw, 1);
    }
}

void setRect(std::uint8_t* plane, int stride, int x, int y, int w, int h, std::uint8_t value)
{
    if (w <= 0 || h <= 0)
        return;
    libyuv::SetPlane(plane + std::ptrdiff_t(y) * stride + x, stride, w, h, value);
}

// Black everywhere in `dst` except the luma rectangle [x0, x1) × [y0, y1),
// whose corners are even (the chroma rectangle follows it exactly).
void fillOutside(I420MutView dst, int x0, int y0, int x1, int y1)
{
    const int W = dst.width, H = dst.height;
    setRect(dst.y, dst.strideY, 0, 0, W, y0, kBlackY);
    setRect(dst.y, dst.strideY, 0, y1, W, H - y1, kBlackY);
    setRect(dst.y, dst.strideY, 0, y0, x0, y1 - y0, kBlackY);
    setRect(dst.y, dst.strideY, x1, y0, W - x1, y1 - y0, kBlackY);
    const int cW = chromaSize(W), cH = chromaSize(H);
    const int cx0 = x0 / 2, cy0 = y0 / 2, cx1 = chromaSize(x1), cy1 = chromaSize(y1);
    for (auto [plane, stride] : {std::pair{dst.u, dst.strideU}, std::pair{dst.v, dst.strideV}}) {
        setRect(plane, stride, 0, 0, cW, cy0, kNeutralChroma);
        setRect(plane, stride, 0, cy1, cW, cH - cy1, kNeutralChroma);
        setRect(plane, stride, 0, cy0, cx0, cy1 - cy0, kNeutralChroma);
        setRect(plane, stride, cx1, cy0, cW - cx1, cy1 - cy0, kNeutralChroma);
    }
}

struct Window {
    double x0, y0, w, h; // crop window in source pixels
    double k;            // source pixel → destination pixel
};

Window cropWindow(int srcW, int srcH, const CropPose& pose, int dstW, int dstH)
{
    double s = std::isfinite(pose.scale) ? pose.scale : 1.0;
    s = std::clamp(s, 1.0, 64.0);
    const double panX = std::isfinite(pose.panX) ? std::clamp<double>(pose.panX, -8.0, 8.0) : 0.0;
    const double panY = std::isfinite(pose.panY) ? std::clamp<double>(pose.panY, -8.0, 8.0) : 0.0;
    const double cw = srcW / s, ch = srcH / s;
    const double cx = srcW / 2.0 + panX * cw, cy = srcH / 2.0 + panY * ch;
    const double k = std::min(dstW / cw, dstH / ch);
    return {cx - cw / 2.0, cy - ch / 2.0, cw, ch, k};
}

// Where a straight crop puts the visible part of its window: the source
// rectangle [sx0, sx1) × [sy0, sy1) goes to [ex0, ex1) × [ey0, ey1) of the
// destination, corners even; nothing visible when `empty`.
struct StraightPlacement {
    bool empty = true;
    int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    int ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;
};

StraightPlacement placeStraight(int srcW, int srcH, const Window& win, int W, int H)
{
    StraightPlacement p;
    const double dw = win.w * win.k, dh = win.h * win.k;
    const double dx0 = (W - dw) / 2.0, dy0 = (H - dh) / 2.0;
    // The part of the window that lies inside the source.
    const double sx0 = std::max(win.x0, 0.0), sy0 = std::max(win.y0, 0.0);
    const double sx1 = std::min(win.x0 + win.w, double(srcW));
    const double sy1 = std::min(win.y0 + win.h, double(srcH));
    if (sx1 - sx0 < 1.0 || sy1 - sy0 < 1.0)
        return p;
    // Source rectangle on even corners so the chroma planes line up.
    p.sx0 = evenDown(int(std::floor(sx0 + 0.5)));
    p.sy0 = evenDown(int(std::floor(sy0 + 0.5)));
    p.sx1 = std::clamp(int(std::lround(sx1)), p.sx0 + 1, srcW);
    p.sy1 = std::clamp(int(std::lround(sy1)), p.sy0 + 1, srcH);
    // Its place in the destination.
    p.ex0 = evenDown(std::clamp(int(std::lround(dx0 + (sx0 - win.x0) * win.k)), 0, W));
    p.ey0 = evenDown(std::clamp(int(std::lround(dy0 + (sy0 - win.y0) * win.k)), 0, H));
    p.ex1 = std::clamp(int(std::lround(dx0 + (sx1 - win.x0) * win.k)), p.ex0 + 1, W);
    p.ey1 = std::clamp(int(std::lround(dy0 + (sy1 - win.y0) * win.k)), p.ey0 + 1, H);
    // Bars narrower than a chroma sample are noise from rounding: cover them.
    if (p.ex0 <= 2)
        p.ex0 = 0;
    if (p.ey0 <= 2)
        p.ey0 = 0;
    if (W - p.ex1 <= 2)
        p.ex1 = W;
    if (H - p.ey1 <= 2)
        p.ey1 = H;
    p.empty = p.ex1 <= p.ex0 || p.ey1 <= p.ey0;
    return p;
}

bool isStraight(const CropPose& pose)
{
    const double turn = std::isfinite(pose.rotation) ? std::fmod(double(pose.rotation), 360.0) : 0.0;
    return std::abs(turn) < 0.01 || std::abs(std::abs(turn) - 360.0) < 0.01;
}

// Straight crop and scale: the visible part of the window is scaled into
// its place, black around it.
void renderCropStraight(const I420View& src, const Window& win, I420MutView dst, ScaleRowFilters* filters)
{
    const StraightPlacement p = placeStraight(src.width, src.height, win, dst.width, dst.height);
    if (p.empty) {
        fillBlack(dst);
        return;
    }
    fillOutside(dst, p.ex0, p.ey0, p.ex1, p.ey1);
    const std::uint8_t* sy = src.y + std::ptrdiff_t(p.sy0) * src.strideY + p.sx0;
    const std::uint8_t* su = src.u + std::ptrdiff_t(p.sy0 / 2) * src.strideU + p.sx0 / 2;
    const std::uint8_t* sv = src.v + std::ptrdiff_t(p.sy0 / 2) * src.strideV + p.sx0 / 2;
    std::uint8_t* ty = dst.y + std::ptrdiff_t(p.ey0) * dst.strideY + p.ex0;
    std::uint8_t* tu = dst.u + std::ptrdiff_t(p.ey0 / 2) * dst.strideU + p.ex0 / 2;
    std::uint8_t* tv = dst.v + std::ptrdiff_t(p.ey0 / 2) * dst.strideV + p.ex0 / 2;
    const int sw = p.sx1 - p.sx0, sh = p.sy1 - p.sy0, tw = p.ex1 - p.ex0, th = p.ey1 - p.ey0;
    if (sw == tw && sh == th) {
        copyI420(sy, src.strideY, su, src.strideU, sv, src.strideV, ty, dst.strideY, tu, dst.strideU, tv, dst.strideV,
                 tw, th);
        return;
    }
    scaleI420(sy, src.strideY, su, src.strideU, sv, src.strideV, sw, sh, ty, dst.strideY, tu, dst.strideU, tv,
              dst.strideV, tw, th, filters);
}

// One plane of a turned crop: every destination sample is looked up in the
// source through the inverse transform (bilinear), black outside the window.
//
// Along a destination row the source position moves on a straight line, so
// each row splits into spans: columns whose sample lies well inside the
// window and the source take the fast loop (16.16 fixed-point steps, no
// test per pixel); columns surely outside the window are filled at once;
// the few columns on the window's edge take the careful per-pixel path.
struct WarpPlane {
    const std::uint8_t* src;
    int srcStride, srcW, srcH;
    double sub;                          // 1 for luma, 2 for chroma
    double winX0, winY0, winX1, winY1;   // the window within the source, luma units
    std::uint8_t outside;

    // The careful path: one sample at luma position (sx, sy).
    std::uint8_t sample(double sx, double sy) const
    {
        if (sx < winX0 || sy < winY0 || sx >= winX1 || sy >= winY1)
            return outside;
        const double fx = sx / sub - 0.5, fy = sy / sub - 0.5;
        int x = int(std::floor(fx)), y = int(std::floor(fy));
        const double ax = fx - x, ay = fy - y;
        const int x1 = std::clamp(x + 1, 0, srcW - 1), y1 = std::clamp(y + 1, 0, srcH - 1);
        x = std::clamp(x, 0, srcW - 1);
        y = std::clamp(y, 0, srcH - 1);
        const std::uint8_t* r0 = src + std::ptrdiff_t(y) * srcStride;
        const std::uint8_t* r1 = src + std::ptrdiff_t(y1) * srcStride;
        const double top = r0[x] + (r0[x1] - r0[x]) * ax;
        const double bottom = r1[x] + (r1[x1] - r1[x]) * ax;
        return std::uint8_t(std::clamp(int(top + (bottom - top) * ay + 0.5), 0, 255));
    }
};

// The fast loop: `n` bilinear samples along a line, 16.16 fixed point;
// each sample's 2 × 2 neighbourhood and the two bytes right of it lie
// inside the plane. Portable form: in blocks, the sample pairs are gathered
// first (one 16-bit load per pair), then blended as plain arrays, which the
// compiler turns into vector code.
void warpSpanPortable(const std::uint8_t* src, int stride, std::int32_t fx, std::int32_t fy, std::int32_t stepX,
                      std::int32_t stepY, std::uint8_t* out, int n)
{
    constexpr int kBlock = 64;
    alignas(32) std::uint16_t top[kBlock], bottom[kBlock], ax[kBlock], ay[kBlock];
    while (n > 0) {
        const int m = std::min(n, kBlock);
        for (int i = 0; i < m; ++i, fx += stepX, fy += stepY) {
            const std::uint8_t* p = src + std::ptrdiff_t(fy >> 16) * stride + (fx >> 16);
            std::memcpy(&top[i], p, 2);
            std::memcpy(&bottom[i], p + stride, 2);
            ax[i] = std::uint16_t((fx >> 8) & 255);
            ay[i] = std::uint16_t((fy >> 8) & 255);
        }
        for (int i = 0; i < m; ++i) {
            const int t0 = top[i] & 255, t1 = top[i] >> 8, b0 = bottom[i] & 255, b1 = bottom[i] >> 8;
            const int t = (t0 << 8) + (t1 - t0) * ax[i];
            const int b = (b0 << 8) + (b1 - b0) * ax[i];
            out[i] = std::uint8_t(((t << 8) + (b - t) * ay[i] + 32768) >> 16);
        }
        out += m;
        n -= m;
    }
}

#if defined(__x86_64__)
// The same with AVX2: eight samples at a time, their neighbours fetched by
// two gathers of four bytes (the two beyond the pair are read and ignored).
__attribute__((target("avx2"))) void warpSpanAvx2(const std::uint8_t* src, int stride, std::int32_t fx,
                                                   std::int32_t fy, std::int32_t stepX, std::int32_t stepY,
                                                   std::uint8_t* out, int n)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(fx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(stepX)));
    __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(fy), _mm256_mullo_epi32(lane, _mm256_set1_epi32(stepY)));
    const __m256i step8x = _mm256_set1_epi32(8 * stepX), step8y = _mm256_set1_epi32(8 * stepY);
    const __m256i vstride = _mm256_set1_epi32(stride);
    const __m256i byte = _mm256_set1_epi32(255), half = _mm256_set1_epi32(32768);
    const auto* below = reinterpret_cast<const int*>(src + stride);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vy, 16), vstride), _mm256_srai_epi32(vx, 16));
        const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), off, 1);
        const __m256i b = _mm256_i32gather_epi32(below, off, 1);
        const __m256i ax = _mm256_and_si256(_mm256_srai_epi32(vx, 8), byte);
        const __m256i ay = _mm256_and_si256(_mm256_srai_epi32(vy, 8), byte);
        const __m256i t0 = _mm256_and_si256(t, byte), t1 = _mm256_and_si256(_mm256_srli_epi32(t, 8), byte);
        const __m256i b0 = _mm256_and_si256(b, byte), b1 = _mm256_and_si256(_mm256_srli_epi32(b, 8), byte);
        const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(t0, 8), _mm256_mullo_epi32(_mm256_sub_epi32(t1, t0), ax));
        const __m256i bot = _mm256_add_epi32(_mm256_slli_epi32(b0, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b1, b0), ax));
        __m256i r = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bot, top), ay));
        r = _mm256_srli_epi32(_mm256_add_epi32(r, half), 16);
        r = _mm256_packus_epi32(r, r); // per 128-bit half: r0..r3 twice, r4..r7 twice
        r = _mm256_packus_epi16(r, r);
        const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(r));
        const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(r, 1));
        std::memcpy(out + i, &lo, 4);
        std::memcpy(out + i + 4, &hi, 4);
        vx = _mm256_add_epi32(vx, step8x);
        vy = _mm256_add_epi32(vy, step8y);
    }
    if (i < n)
        warpSpanPortable(src, stride, fx + i * stepX, fy + i * stepY, stepX, stepY, out + i, n - i);
}
#endif

void warpSpan(const std::uint8_t* src, int stride, std::int32_t fx, std::int32_t fy, std::int32_t stepX,
              std::int32_t stepY, std::uint8_t* out, int n)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return warpSpanAvx2(src, stride, fx, fy, stepX, stepY, out, n);
#endif
    warpSpanPortable(src, stride, fx, fy, stepX, stepY, out, n);
}

// Columns c in [0, n) with lo <= p0 + c·step < hi, as [first, last); empty when first >= last.
void spanWithin(double p0, double step, double lo, double hi, int n, double& first, double& last)
{
    if (std::abs(step) < 1e-12) {
        const bool in = p0 >= lo && p0 < hi;
        first = in ? std::max(first, 0.0) : double(n);
        last = in ? std::min(last, double(n)) : 0.0;
        return;
    }
    double a = (lo - p0) / step, b = (hi - p0) / step;
    if (a > b)
        std::swap(a, b);
    first = std::max(first, a);
    last = std::min(last, b);
}

void warpPlane(const std::uint8_t* src, int srcStride, int srcW, int srcH, std::uint8_t* dst, int dstStride, int dstW,
               int dstH, double sub, const Window& win, double cosT, double sinT, double lumaDstW, double lumaDstH,
               std::uint8_t outside)
{
    const WarpPlane plane{src,
                          srcStride,
                          srcW,
                          srcH,
                          sub,
                          std::max(win.x0, 0.0),
                          std::max(win.y0, 0.0),
                          std::min(win.x0 + win.w, srcW * sub),
                          std::min(win.y0 + win.h, srcH * sub),
                          outside};
    const double cx = win.x0 + win.w / 2.0, cy = win.y0 + win.h / 2.0;
    const double invK = 1.0 / win.k;
    const double stepX = cosT * sub * invK, stepY = -sinT * sub * invK;
    // Fixed-point steps in this plane's sample units.
    constexpr double kOne = 65536.0;
    const std::int32_t fStepX = std::int32_t(std::lround(stepX / sub * kOne));
    const std::int32_t fStepY = std::int32_t(std::lround(stepY / sub * kOne));
    // Where the fast loop may sample: inside the window, and far enough from
    // the source's last row and column that the next sample exists.
    const double fastX0 = std::max(plane.winX0, 0.5 * sub), fastY0 = std::max(plane.winY0, 0.5 * sub);
    const double fastX1 = std::min(plane.winX1, (srcW - 2.5) * sub - 1e-6);
    const double fastY1 = std::min(plane.winY1, (srcH - 0.5) * sub - 1e-6);
    // x + 3 < width: the fast loop reads four bytes from each sample on.
    const std::int32_t limitX = std::int32_t(srcW - 3) << 16, limitY = std::int32_t(srcH - 1) << 16;
    const auto fastOk = [&](std::int32_t fx, std::int32_t fy) { return fx >= 0 && fy >= 0 && fx < limitX && fy < limitY; };

    for (int row = 0; row < dstH; ++row) {
        std::uint8_t* out = dst + std::ptrdiff_t(row) * dstStride;
        const double py = (row + 0.5) * sub - lumaDstH / 2.0;
        const double px0 = 0.5 * sub - lumaDstW / 2.0;
        const double sx0 = cx + (cosT * px0 + sinT * py) * invK;
        const double sy0 = cy + (-sinT * px0 + cosT * py) * invK;

        // Columns whose sample may be in the window (one column of margin each side).
        double wFirst = 0, wLast = dstW;
        spanWithin(sx0, stepX, plane.winX0, plane.winX1, dstW, wFirst, wLast);
        spanWithin(sy0, stepY, plane.winY0, plane.winY1, dstW, wFirst, wLast);
        const int w0 = std::clamp(int(std::floor(wFirst)) - 1, 0, dstW);
        const int w1 = std::clamp(int(std::ceil(wLast)) + 1, w0, dstW);
        // Columns for the fast loop, checked in fixed point at both ends
        // (a straight line inside a box between its ends stays inside).
        double fFirst = 0, fLast = dstW;
        spanWithin(sx0, stepX, fastX0, fastX1, dstW, fFirst, fLast);
        spanWithin(sy0, stepY, fastY0, fastY1, dstW, fFirst, fLast);
        int f0 = std::clamp(int(std::ceil(fFirst)), w0, w1);
        int f1 = std::clamp(int(std::floor(fLast)), f0, w1);
        const std::int32_t fx0 = std::int32_t(std::lround((sx0 / sub - 0.5) * kOne));
        const std::int32_t fy0 = std::int32_t(std::lround((sy0 / sub - 0.5) * kOne));
        while (f0 < f1 && !fastOk(fx0 + f0 * fStepX, fy0 + f0 * fStepY))
            ++f0;
        while (f1 > f0 && !fastOk(fx0 + (f1 - 1) * fStepX, fy0 + (f1 - 1) * fStepY))
            --f1;

        std::memset(out, outside, std::size_t(w0));
        std::memset(out + w1, outside, std::size_t(dstW - w1));
        for (int col = w0; col < f0; ++col)
            out[col] = plane.sample(sx0 + col * stepX, sy0 + col * stepY);
        warpSpan(src, srcStride, fx0 + f0 * fStepX, fy0 + f0 * fStepY, fStepX, fStepY, out + f0, f1 - f0);
        for (int col = std::max(f1, w0); col < w1; ++col)
            out[col] = plane.sample(sx0 + col * stepX, sy0 + col * stepY);
    }
}

} // namespace

void fillColor(I420MutView dst, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    if (dst.empty())
        return;
    libyuv::SetPlane(dst.y, dst.strideY, dst.width, dst.height, y);
    libyuv::SetPlane(dst.u, dst.strideU, chromaSize(dst.width), chromaSize(dst.height), u);
    libyuv::SetPlane(dst.v, dst.strideV, chromaSize(dst.width), chromaSize(dst.height), v);
}

void copyPicture(const I420View& src, I420MutView dst)
{
    if (src.empty() || dst.empty() || src.width != dst.width || src.height != dst.height)
        return;
    copyI420(src.y, src.strideY, src.u, src.strideU, src.v, src.strideV, dst.y, dst.strideY, dst.u, dst.strideU, dst.v,
             dst.strideV, dst.width, dst.height);
}

void scalePicture(const I420View& src, I420MutView dst, ScaleRowFilters* filters)
{
    if (src.empty() || dst.empty())
        return;
    if (src.width == dst.width && src.height == dst.height) {
        copyPicture(src, dst);
        return;
    }
    scaleI420(src.y, src.strideY, src.u, src.strideU, src.v, src.strideV, src.width, src.height, dst.y, dst.strideY,
              dst.u, dst.strideU, dst.v, dst.strideV, dst.width, dst.height, filters);
}

namespace {

// One row of nearest samples: destination pixel i takes source byte
// (x0 + i * dx) >> 16 (16.16 fixed point).
void nearestRowPortable(const std::uint8_t* s, std::uint8_t* d, int from, int dw, std::int64_t x0, std::int64_t dx)
{
    std::int64_t x = x0 + from * dx;
    for (int i = from; i < dw; ++i, x += dx)
        d[i] = s[x >> 16];
}

#if defined(__x86_64__)
// Sixteen samples a step. For a step of up to 127/15 pixels the sixteen lie
// within 128 bytes of the first, so two loads and one two-register byte
// permute pick them all; one sample at a time (as above) costs several times
// as much, and the lanes make a preview picture out of every shown frame.
constexpr std::int64_t kMaxPermuteStep = (std::int64_t(127) << 16) / 15;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void nearestRowVbmi(const std::uint8_t* s, int sw,
                                                                            std::uint8_t* d, int dw, std::int64_t x0,
                                                                            std::int64_t dx)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i steps = _mm512_mullo_epi32(lane, _mm512_set1_epi32(std::int32_t(dx)));
    int i = 0;
    for (; i + 16 <= dw; i += 16) {
        const auto x = std::int32_t(x0 + i * dx);
        const int first = x >> 16;
        if (first + 128 > sw) // the last few: their 128 bytes would run past the row
            break;
        const __m512i at = _mm512_srli_epi32(_mm512_add_epi32(_mm512_set1_epi32(x), steps), 16);
        const __m128i index = _mm512_cvtepi32_epi8(_mm512_sub_epi32(at, _mm512_set1_epi32(first)));
        const __m512i lo = _mm512_loadu_si512(s + first);
        const __m512i hi = _mm512_loadu_si512(s + first + 64);
        const __m512i picked = _mm512_permutex2var_epi8(lo, _mm512_zextsi128_si512(index), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm512_castsi512_si128(picked));
    }
    nearestRowPortable(s, d, i, dw, x0, dx);
}
#endif

// The destination rows of a nearest scale whose source rows lie in
// [fromRow, toRow); `ahead`: fetch the rows a few ahead of the one sampled
// (for a frame no longer in the cache).
void nearestPlaneRows(const std::uint8_t* src, int srcStride, int sw, int sh, std::uint8_t* dst, int dstStride, int dw,
                      int dh, int fromRow, int toRow, bool ahead)
{
    // 16.16 fixed point, sampling the middle of each destination pixel.
    const std::int64_t dx = (std::int64_t(sw) << 16) / dw;
    const std::int64_t dy = (std::int64_t(sh) << 16) / dh;
#if defined(__x86_64__)
    static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    // Positions stay within 32 bits below 32768 pixels.
    const bool permute = vbmi && dx <= kMaxPermuteStep && sw < 32768;
#endif
    const auto sourceRow = [&](int j) { return int((dy / 2 + j * dy) >> 16); };
    const auto row = [&](int j) { return src + std::ptrdiff_t(sourceRow(j)) * srcStride; };
    const auto fetch = [&](const std::uint8_t* r) {
        for (int offset = 0; offset < sw; offset += 64)
            __builtin_prefetch(r + offset);
    };
    // The first destination row at or past `fromRow`, and the end before `toRow`.
    const std::int64_t from = (std::int64_t(fromRow) << 16) - dy / 2;
    int first = from <= 0 ? 0 : int((from + dy - 1) / dy);
    while (first > 0 && sourceRow(first - 1) >= fromRow)
        --first;
    int end = first;
    while (end < dh && sourceRow(end) < toRow)
        ++end;
    constexpr int kAhead = 3;
    if (ahead)
        for (int j = first; j < std::min(first + kAhead, end); ++j)
            fetch(row(j));
    for (int j = first; j < end; ++j) {
        const std::uint8_t* s = row(j);
        if (ahead && j + kAhead < end)
            fetch(row(j + kAhead));
        std::uint8_t* d = dst + std::ptrdiff_t(j) * dstStride;
#if defined(__x86_64__)
        if (permute) {
            nearestRowVbmi(s, sw, d, dw, dx / 2, dx);
            continue;
        }
#endif
        nearestRowPortable(s, d, 0, dw, dx / 2, dx);
    }
}

} // namespace

void scalePlaneNearestRows(const std::uint8_t* src, int srcStride, int sw, int sh, std::uint8_t* dst, int dstStride,
                           int dw, int dh, int fromRow, int toRow)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || fromRow >= toRow)
        return;
    nearestPlaneRows(src, srcStride, sw, sh, dst, dstStride, dw, dh, fromRow, toRow, false);
}

void scalePictureNearest(const I420View& src, I420MutView dst)
{
    if (src.empty() || dst.empty())
        return;
    if (src.width == dst.width && src.height == dst.height) {
        copyPicture(src, dst);
        return;
    }
    nearestPlaneRows(src.y, src.strideY, src.width, src.height, dst.y, dst.strideY, dst.width, dst.height, 0,
                     src.height, true);
    const int sw = chromaSize(src.width), sh = chromaSize(src.height);
    const int dw = chromaSize(dst.width), dh = chromaSize(dst.height);
    nearestPlaneRows(src.u, src.strideU, sw, sh, dst.u, dst.strideU, dw, dh, 0, sh, true);
    nearestPlaneRows(src.v, src.strideV, sw, sh, dst.v, dst.strideV, dw, dh, 0, sh, true);
}

bool turnPicture(const I420View& src, int degrees, I420MutView dst)
{
    const bool sideways = degrees == 90 || degrees == 270;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return false;
    if (src.empty() || dst.width != (sideways ? src.height : src.width) ||
        dst.height != (sideways ? src.width : src.height))
        return false;
    if (degrees == 180) // a mirror read bottom up: libyuv's own half turn takes a row buffer from the heap
        return libyuv::I420Mirror(src.y, src.strideY, src.u, src.strideU, src.v, src.strideV, dst.y, dst.strideY,
                                  dst.u, dst.strideU, dst.v, dst.strideV, src.width, -src.height) == 0;
    return libyuv::I420Rotate(src.y, src.strideY, src.u, src.strideU, src.v, src.strideV, dst.y, dst.strideY, dst.u,
                              dst.strideU, dst.v, dst.strideV, src.width, src.height,
                              libyuv::RotationMode(degrees)) == 0;
}

void renderCrop(const I420View& src, const CropPose& pose, I420MutView dst, ScaleRowFilters* filters)
{
    if (dst.empty())
        return;
    if (src.empty()) {
        fillBlack(dst);
        return;
    }
    const Window win = cropWindow(src.width, src.height, pose, dst.width, dst.height);
    if (isStraight(pose)) {
        renderCropStraight(src, win, dst, filters);
        return;
    }
    const double turn = std::fmod(double(pose.rotation), 360.0);
    const double rad = turn * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    warpPlane(src.y, src.strideY, src.width, src.height, dst.y, dst.strideY, dst.width, dst.height, 1.0, win, c, s,
              dst.width, dst.height, kBlackY);
    const int scw = chromaSize(src.width), sch = chromaSize(src.height);
    const int dcw = chromaSize(dst.width), dch = chromaSize(dst.height);
    warpPlane(src.u, src.strideU, scw, sch, dst.u, dst.strideU, dcw, dch, 2.0, win, c, s, dst.width, dst.height,
              kNeutralChroma);
    warpPlane(src.v, src.strideV, scw, sch, dst.v, dst.strideV, dcw, dch, 2.0, win, c, s, dst.width, dst.height,
              kNeutralChroma);
}

bool cropChangesNothing(int srcW, int srcH, const CropPose& pose, int dstW, int dstH)
{
    if (srcW != dstW || srcH != dstH || srcW <= 0 || srcH <= 0 || !isStraight(pose))
        return false;
    const StraightPlacement p = placeStraight(srcW, srcH, cropWindow(srcW, srcH, pose, dstW, dstH), dstW, dstH);
    return !p.empty && p.sx0 == 0 && p.sy0 == 0 && p.sx1 == srcW && p.sy1 == srcH && p.ex0 == 0 && p.ey0 == 0 &&
           p.ex1 == dstW && p.ey1 == dstH;
}

void blendLayer(const I420ALayer& layer, I420MutView dst)
{
    const I420View pic = layer.picture.constView();
    if (!layer.hasContent() || pic.width != dst.width || pic.height != dst.height || !layer.alpha)
        return;
    const int x = layer.boxX, y = layer.boxY;
    const std::ptrdiff_t yo = std::ptrdiff_t(y) * dst.strideY + x;
    const std::ptrdiff_t co = std::ptrdiff_t(y / 2) * dst.strideU + x / 2;
    const std::ptrdiff_t po = std::ptrdiff_t(y) * pic.strideY + x;
    const std::ptrdiff_t pco = std::ptrdiff_t(y / 2) * pic.strideU + x / 2;
    blendI420(pic.y + po, pic.strideY, pic.u + pco, pic.strideU, pic.v + pco, pic.strideV, dst.y + yo, dst.strideY,
              dst.u + co, dst.strideU, dst.v + co, dst.strideV,
              layer.alpha.get() + std::ptrdiff_t(y) * layer.alphaStride + x, layer.alphaStride, layer.boxWidth,
              layer.boxHeight);
}

void blendSprite(const I420ALayer& sprite, int x, int y, I420MutView dst)
{
    const I420View pic = sprite.picture.constView();
    if (pic.empty() || !sprite.alpha || dst.empty())
        return;
    x = evenDown(x);
    y = evenDown(y);
    // Clip against the destination; the offset into the sprite stays even.
    const int sx = std::max(0, -x), sy = std::max(0, -y);
    const int dx = std::max(0, x), dy = std::max(0, y);
    const int w = std::min(pic.width - sx, dst.width - dx);
    const int h = std::min(pic.height - sy, dst.height - dy);
    if (w < 2 || h < 2)
        return;
    const std::ptrdiff_t po = std::ptrdiff_t(sy) * pic.strideY + sx;
    const std::ptrdiff_t pco = std::ptrdiff_t(sy / 2) * pic.strideU + sx / 2;
    const std::ptrdiff_t yo = std::ptrdiff_t(dy) * dst.strideY + dx;
    const std::ptrdiff_t co = std::ptrdiff_t(dy / 2) * dst.strideU + dx / 2;
    blendI420(pic.y + po, pic.strideY, pic.u + pco, pic.strideU, pic.v + pco, pic.strideV, dst.y + yo, dst.strideY,
              dst.u + co, dst.strideU, dst.v + co, dst.strideV,
              sprite.alpha.get() + std::ptrdiff_t(sy) * sprite.alphaStride + sx, sprite.alphaStride, w, h);
}

namespace {

using ToPixelsFn = int (*)(const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*,
                           int, int, int);

void toPixels(const I420View& src, std::uint8_t* out, int stride, ColorMatrix matrix, const ToPixelsFn (&byMatrix)[3])
{
    if (src.empty() || !out)
        return;
    byMatrix[int(matrix)](src.y, src.strideY, src.u, src.strideU, src.v, src.strideV, out, stride, src.width,
                          src.height);
}

} // namespace

void pictureToArgb(const I420View& src, std::uint8_t* argb, int argbStride, ColorMatrix matrix)
{
    static const ToPixelsFn kByMatrix[3] = {libyuv::I420ToARGB, libyuv::H420ToARGB, libyuv::U420ToARGB};
    toPixels(src, argb, argbStride, matrix, kByMatrix);
}

void pictureToRgba(const I420View& src, std::uint8_t* rgba, int rgbaStride, ColorMatrix matrix)
{
    // libyuv names pixels by their order in a little-endian word: its ABGR is R, G, B, A in memory.
    static const ToPixelsFn kByMatrix[3] = {libyuv::I420ToABGR, libyuv::H420ToABGR, libyuv::U420ToABGR};
    toPixels(src, rgba, rgbaStride, matrix, kByMatrix);
}

YuvPixel rgbToYuv(int r, int g, int b, ColorMatrix matrix)
{
    double kr = 0.299, kb = 0.114;
    if (matrix == ColorMatrix::Rec709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (matrix == ColorMatrix::Rec2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double Y = kr * R + kg * G + kb * B;
    const double Pb = (B - Y) / (2.0 * (1.0 - kb));
    const double Pr = (R - Y) / (2.0 * (1.0 - kr));
    auto q = [](double v) { return std::uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return {q(16.0 + 219.0 * Y), q(128.0 + 224.0 * Pb), q(128.0 + 224.0 * Pr)};
}

void argbToPicture(const std::uint8_t* argb, int argbStride, I420MutView dst, ColorMatrix matrix)
{
    if (!argb || dst.empty())
        return;
    for (int row = 0; row < dst.height; ++row) {
        const std::uint8_t* in = argb + std::ptrdiff_t(row) * argbStride;
        std::uint8_t* outY = dst.y + std::ptrdiff_t(row) * dst.strideY;
        for (int col = 0; col < dst.width; ++col)
            outY[col] = rgbToYuv(in[4 * col + 2], in[4 * col + 1], in[4 * col], matrix).y;
    }
    // Chroma from the average colour of each 2 × 2 block.
    for (int row = 0; row < chromaSize(dst.height); ++row) {
        const int r0 = 2 * row, r1 = std::min(2 * row + 1, dst.height - 1);
        const std::uint8_t* in0 = argb + std::ptrdiff_t(r0) * argbStride;
        const std::uint8_t* in1 = argb + std::ptrdiff_t(r1) * argbStride;
        for (int col = 0; col < chromaSize(dst.width); ++col) {
            const int c0 = 2 * col, c1 = std::min(2 * col + 1, dst.width - 1);
            int sum[3] = {0, 0, 0};
            for (const std::uint8_t* p : {in0 + 4 * c0, in0 + 4 * c1, in1 + 4 * c0, in1 + 4 * c1})
                for (int i = 0; i < 3; ++i)
                    sum[i] += p[i];
            const YuvPixel px = rgbToYuv((sum[2] + 2) / 4, (sum[1] + 2) / 4, (sum[0] + 2) / 4, matrix);
            dst.u[std::ptrdiff_t(row) * dst.strideU + col] = px.u;
            dst.v[std::ptrdiff_t(row) * dst.strideV + col] = px.v;
        }
    }
}

YuvPixel pixelAt(const I420View& picture, int x, int y)
{
    if (picture.empty() || x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return {};
    return {picture.y[std::ptrdiff_t(y) * picture.strideY + x], picture.u[std::ptrdiff_t(y / 2) * picture.strideU + x / 2],
            picture.v[std::ptrdiff_t(y / 2) * picture.strideV + x / 2]};
}

} // namespace mivo
