#include "misolib/ColorTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo {

namespace {

constexpr int kMaxRowWidth = 8192;

inline std::uint8_t clampCode(int v, int lo, int hi) { return std::uint8_t(v < lo ? lo : (v > hi ? hi : v)); }

int roundCode(double v) { return int(std::lround(v)); }

// 256 × vignette·d²/4 for the centres of `count` samples, each `step` pixels wide, across `size` pixels.
void vignetteTerms(double amount, int count, int step, int size, std::uint16_t* out)
{
    for (int i = 0; i < count; ++i) {
        const double centre = std::min((i + 0.5) * step, double(size));
        const double d = centre / size * 2.0 - 1.0;
        out[i] = std::uint16_t(std::min(65535L, std::lround(256.0 * amount * d * d / 4.0)));
    }
}

void lumaAndChroma(const ColorTables& t, I420MutView p)
{
    const int W = p.width, H = p.height, cw = chromaSize(W), ch = chromaSize(H);
    const std::uint8_t* lut = t.luma.data();
    const std::uint16_t* ct = t.chroma.empty() ? nullptr : t.chroma.data();
    const bool clampWide = t.offsets; // the chroma table is already within the legal range without offsets
    for (int row = 0; row < ch; ++row) {
        std::uint8_t* y0 = p.y + std::ptrdiff_t(2 * row) * p.strideY;
        std::uint8_t* y1 = 2 * row + 1 < H ? y0 + p.strideY : y0;
        std::uint8_t* u = p.u + std::ptrdiff_t(row) * p.strideU;
        std::uint8_t* v = p.v + std::ptrdiff_t(row) * p.strideV;
        if (t.offsets) {
            for (int c = 0; c < cw; ++c) {
                const int x0 = 2 * c, x1 = std::min(2 * c + 1, W - 1);
                const int mean = (y0[x0] + y0[x1] + y1[x0] + y1[x1] + 2) >> 2;
                int uu = u[c], vv = v[c];
                if (ct) {
                    const std::uint16_t e = ct[(uu << 8) | vv];
                    uu = e & 255;
                    vv = e >> 8;
                }
                u[c] = clampCode(uu + t.offsetU[std::size_t(mean)], 16, 240);
                v[c] = clampCode(vv + t.offsetV[std::size_t(mean)], 16, 240);
            }
        } else if (ct) {
            (void)clampWide;
            for (int c = 0; c < cw; ++c) {
                const std::uint16_t e = ct[(int(u[c]) << 8) | v[c]];
                u[c] = std::uint8_t(e);
                v[c] = std::uint8_t(e >> 8);
            }
        }
        if (t.lumaSteps) {
            for (int x = 0; x < W; ++x)
                y0[x] = lut[y0[x]];
            if (y1 != y0)
                for (int x = 0; x < W; ++x)
                    y1[x] = lut[y1[x]];
        }
    }
}

// Y + a·(Y − 3 × 3 box mean), rows replicated at the edges. Two rows of the
// unsharpened luma are kept aside, since the plane is sharpened in place.
void sharpen(int amountQ, I420MutView p)
{
    const int W = p.width, H = p.height;
    if (W > kMaxRowWidth || W < 1)
        return;
    alignas(64) std::uint8_t rowA[kMaxRowWidth], rowB[kMaxRowWidth];
    alignas(64) std::uint16_t column[kMaxRowWidth + 2];
    std::uint8_t* prev = rowA;
    std::uint8_t* cur = rowB;
    std::memcpy(prev, p.y, std::size_t(W)); // above the first row: the first row again
    for (int y = 0; y < H; ++y) {
        std::uint8_t* out = p.y + std::ptrdiff_t(y) * p.strideY;
        std::memcpy(cur, out, std::size_t(W));
        const std::uint8_t* next = y + 1 < H ? out + p.strideY : cur;
        for (int x = 0; x < W; ++x)
            column[x + 1] = std::uint16_t(prev[x] + cur[x] + next[x]);
        column[0] = column[1];
        column[W + 1] = column[W];
        for (int x = 0; x < W; ++x) {
            const int box = column[x] + column[x + 1] + column[x + 2];
            const int delta = (amountQ * (9 * int(cur[x]) - box) + 128) >> 8;
            const int v = int(cur[x]) + delta;
            out[x] = std::uint8_t(v < 16 ? 16 : (v > 235 ? 235 : v));
        }
        std::swap(prev, cur);
    }
}

void vignette(double amount, I420MutView p)
{
    const int W = p.width, H = p.height, cw = chromaSize(W), ch = chromaSize(H);
    if (W > kMaxRowWidth || H > kMaxRowWidth)
        return;
    alignas(64) std::uint16_t gain[kMaxRowWidth];
    alignas(64) std::uint16_t columns[kMaxRowWidth];
    alignas(64) std::uint16_t rows[kMaxRowWidth];
    vignetteTerms(amount, W, 1, W, columns);
    vignetteTerms(amount, H, 1, H, rows);
    for (int y = 0; y < H; ++y) {
        const int r = rows[y];
        for (int x = 0; x < W; ++x) {
            const int g = 256 - r - columns[x];
            gain[x] = std::uint16_t(g < 0 ? 0 : g);
        }
        std::uint8_t* row = p.y + std::ptrdiff_t(y) * p.strideY;
        for (int x = 0; x < W; ++x) {
            const int v = 16 + (((int(row[x]) - 16) * gain[x] + 128) >> 8);
            row[x] = std::uint8_t(v < 16 ? 16 : (v > 235 ? 235 : v));
        }
    }
    vignetteTerms(amount, cw, 2, W, columns);
    vignetteTerms(amount, ch, 2, H, rows);
    for (int y = 0; y < ch; ++y) {
        const int r = rows[y];
        for (int x = 0; x < cw; ++x) {
            const int g = 256 - r - columns[x];
            gain[x] = std::uint16_t(g < 0 ? 0 : g);
        }
        std::uint8_t* u = p.u + std::ptrdiff_t(y) * p.strideU;
        std::uint8_t* v = p.v + std::ptrdiff_t(y) * p.strideV;
        for (int x = 0; x < cw; ++x) {
            u[x] = std::uint8_t(128 + (((int(u[x]) - 128) * gain[x] + 128) >> 8));
            v[x] = std::uint8_t(128 + (((int(v[x]) - 128) * gain[x] + 128) >> 8));
        }
    }
}

} // namespace

std::shared_ptr<const ColorTables> buildColorTables(const MISOLibColorCorrection& values, ColorMatrix matrix)
{
    const ColorGrade grade(values, matrix);
    auto t = std::make_shared<ColorTables>();
    t->lumaSteps = !grade.tonesUnchanged() || !grade.greyUnchanged();
    t->chromaSteps = !grade.chromaUnchanged();
    for (int code = 0; code < 256; ++code) {
        const LumaChroma grey = grade.gradeGrey(grade.tone(lumaOfCode(code)));
        t->luma[std::size_t(code)] = clampCode(roundCode(lumaCode(std::clamp(grey.y, 0.0, 1.0))), 16, 235);
        t->offsetU[std::size_t(code)] = std::int16_t(roundCode(224.0 * grey.cb));
        t->offsetV[std::size_t(code)] = std::int16_t(roundCode(224.0 * grey.cr));
        if (t->offsetU[std::size_t(code)] != 0 || t->offsetV[std::size_t(code)] != 0)
            t->offsets = true;
    }
    if (t->chromaSteps) {
        // Without offsets the table's values are final and so already legal.
        const int lo = t->offsets ? 0 : 16, hi = t->offsets ? 255 : 240;
        t->chroma.resize(65536);
        for (int u = 0; u < 256; ++u) {
            const double cb = chromaOfCode(u);
            for (int v = 0; v < 256; ++v) {
                const double cr = chromaOfCode(v);
                const double k = grade.chromaFactor(cb, cr);
                const int uu = clampCode(roundCode(chromaCode(cb * k)), lo, hi);
                const int vv = clampCode(roundCode(chromaCode(cr * k)), lo, hi);
                t->chroma[std::size_t((u << 8) | v)] = std::uint16_t(uu | (vv << 8));
            }
        }
    }
    if (grade.sharpness() > 0)
        t->sharpenQ = int(std::lround(grade.sharpness() * 256.0 / 9.0));
    t->vignetteAmount = grade.vignette();
    if (t->skipsPicture())
        return nullptr;
    return t;
}

void applyColorTables(const ColorTables& t, I420MutView p)
{
    if (p.empty())
        return;
    if (t.lumaSteps || t.chromaSteps || t.offsets)
        lumaAndChroma(t, p);
    if (t.sharpenQ > 0)
        sharpen(t.sharpenQ, p);
    if (t.vignette())
        vignette(t.vignetteAmount, p);
}

} // namespace mivo
