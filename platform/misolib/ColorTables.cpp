#include "misolib/ColorTables.h"

#include "core/rt/Sanitizers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The plain per-row loops compiled twice, for AVX2 and for any x86-64,
// the better one picked when the program loads.
#if defined(__x86_64__) && !defined(MIVO_UNDER_ASAN) && !defined(MIVO_UNDER_TSAN)
#define MIVO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIVO_VECTOR_CLONES
#endif

namespace mivo {

namespace {

constexpr int kMaxRowWidth = 8192;

inline std::uint8_t clampCode(int v, int lo, int hi) { return std::uint8_t(v < lo ? lo : (v > hi ? hi : v)); }

// Nearest whole number for the table's range (well within ±4096), without lround's cost.
int roundCode(double v) { return int(v + 4096.5) - 4096; }

// 256 × vignette·d²/4 for the centres of `count` samples, each `step` pixels wide, across `size` pixels.
void vignetteTerms(double amount, int count, int step, int size, std::uint16_t* out)
{
    for (int i = 0; i < count; ++i) {
        const double centre = std::min((i + 0.5) * step, double(size));
        const double d = centre / size * 2.0 - 1.0;
        out[i] = std::uint16_t(std::min(65535L, std::lround(256.0 * amount * d * d / 4.0)));
    }
}

// A row through a 256-entry byte table. Portable: unrolled, so that the
// loads of eight pixels are in flight at once.
void lookUpPortable(const std::uint8_t* lut, std::uint8_t* row, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const std::uint8_t a = lut[row[x]], b = lut[row[x + 1]], c = lut[row[x + 2]], d = lut[row[x + 3]];
        const std::uint8_t e = lut[row[x + 4]], f = lut[row[x + 5]], g = lut[row[x + 6]], h = lut[row[x + 7]];
        row[x] = a, row[x + 1] = b, row[x + 2] = c, row[x + 3] = d;
        row[x + 4] = e, row[x + 5] = f, row[x + 6] = g, row[x + 7] = h;
    }
    for (; x < n; ++x)
        row[x] = lut[row[x]];
}

// The (U, V) table for a row: `uv[c]` = table[U·256 + V].
void lookUpPairsPortable(const std::uint16_t* table, const std::uint8_t* u, const std::uint8_t* v, std::uint16_t* uv, int n)
{
    for (int c = 0; c < n; ++c)
        uv[c] = table[(int(u[c]) << 8) | v[c]];
}

#if defined(__x86_64__)
// With AVX2: eight look-ups per gather (`wide` is the byte table widened to 32 bits).
__attribute__((target("avx2"))) void lookUpAvx2(const std::int32_t* wide, std::uint8_t* row, int n)
{
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m256i lo = _mm256_i32gather_epi32(wide, _mm256_cvtepu8_epi32(bytes), 4);
        const __m256i hi = _mm256_i32gather_epi32(wide, _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), 4);
        __m256i packed = _mm256_packus_epi32(lo, hi);          // per half: lo0..3 hi0..3 | lo4..7 hi4..7
        packed = _mm256_permute4x64_epi64(packed, 0xD8);       // lo0..7 hi0..7
        const __m128i w = _mm_packus_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), w);
    }
    for (; x < n; ++x)
        row[x] = std::uint8_t(wide[row[x]]);
}

// Eight (U, V) look-ups per gather; the table has one spare entry, since each gather reads four bytes.
__attribute__((target("avx2"))) void lookUpPairsAvx2(const std::uint16_t* table, const std::uint8_t* u,
                                                     const std::uint8_t* v, std::uint16_t* uv, int n)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256i uu = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c)));
        const __m256i vv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + c)));
        const __m256i index = _mm256_or_si256(_mm256_slli_epi32(uu, 8), vv);
        const __m256i got = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2), low16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(got, got), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + c), _mm256_castsi256_si128(packed));
    }
    lookUpPairsPortable(table, u + c, v + c, uv + c, n - c);
}
#endif

bool haveAvx2()
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

void lookUp(const ColorTables& t, std::uint8_t* row, int n)
{
#if defined(__x86_64__)
    if (haveAvx2())
        return lookUpAvx2(t.lumaWide.data(), row, n);
#endif
    lookUpPortable(t.luma.data(), row, n);
}

void lookUpPairs(const std::uint16_t* table, const std::uint8_t* u, const std::uint8_t* v, std::uint16_t* uv, int n)
{
#if defined(__x86_64__)
    if (haveAvx2())
        return lookUpPairsAvx2(table, u, v, uv, n);
#endif
    lookUpPairsPortable(table, u, v, uv, n);
}

// out[i] = table[index[i]]. Plain loads: on the machines measured they
// were no slower than AVX2 gathers here.
inline void gather(const std::int32_t* table, const std::int32_t* index, std::int32_t* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = table[index[i]];
}

// The per-channel grade of one chroma row's 2 × 2 blocks (luma rows `y0`
// and `y1`, the same row for an odd height's last one), a piece of the row
// at a time: each pixel to R, G, B from its luma and its block's colour
// difference, each channel through its table, back to luma; the block's
// colour difference is the mean of its pixels'. Everything but the table
// look-ups is plain arithmetic over the piece, which vectorises.
MIVO_VECTOR_CLONES void gradeChannels(const ColorTables& t, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                                      std::uint8_t* v, int W, int cw)
{
    constexpr int kOne = ColorTables::kOne, kShift = ColorTables::kShift, kPiece = 512;
    alignas(64) std::int32_t dr[kPiece / 2], dg[kPiece / 2], db[kPiece / 2];
    alignas(64) std::int32_t ir[kPiece], ig[kPiece], ib[kPiece];
    alignas(64) std::int32_t r[kPiece], g[kPiece], b[kPiece];
    alignas(64) std::int32_t er[kPiece + 1], eb[kPiece + 1];
    const int rows = y1 != y0 ? 2 : 1;
    // Held in locals: the stores into the picture's bytes could alias the tables' fields.
    const int lumaToOne = t.lumaToOne, chromaToOne = t.chromaToOne, crToR = t.crToR, cbToG = t.cbToG,
              crToG = t.crToG, cbToB = t.cbToB, yFromR = t.yFromR, yFromG = t.yFromG, yFromB = t.yFromB;
    const std::int32_t* red = t.channel[0].data();
    const std::int32_t* green = t.channel[1].data();
    const std::int32_t* blue = t.channel[2].data();
    for (int x0 = 0; x0 < W; x0 += kPiece) {
        const int n = std::min(kPiece, W - x0);
        std::uint8_t* pu = u + x0 / 2;
        std::uint8_t* pv = v + x0 / 2;
        const int blocks = (n + 1) / 2;
        for (int c = 0; c < blocks; ++c) {
            const int cb = ((int(pu[c]) - 128) * chromaToOne) >> 8;
            const int cr = ((int(pv[c]) - 128) * chromaToOne) >> 8;
            dr[c] = (crToR * cr) >> kShift;
            dg[c] = (cbToG * cb + crToG * cr) >> kShift;
            db[c] = (cbToB * cb) >> kShift;
        }
        for (int i = 0; i < n; ++i)
            er[i] = eb[i] = 0;
        for (int k = 0; k < rows; ++k) {
            std::uint8_t* row = (k ? y1 : y0) + x0;
            for (int i = 0; i < n; ++i) {
                const int y = ((int(row[i]) - 16) * lumaToOne) >> 8;
                const int a = y + dr[i >> 1], c = y + dg[i >> 1], d = y + db[i >> 1];
                ir[i] = a < 0 ? 0 : (a > kOne ? kOne : a);
                ig[i] = c < 0 ? 0 : (c > kOne ? kOne : c);
                ib[i] = d < 0 ? 0 : (d > kOne ? kOne : d);
            }
            gather(red, ir, r, n);
            gather(green, ig, g, n);
            gather(blue, ib, b, n);
            for (int i = 0; i < n; ++i) {
                const int luma = (yFromR * r[i] + yFromG * g[i] + yFromB * b[i] + kOne / 2) >> kShift;
                const int code = 16 + ((luma * 219 + kOne / 2) >> kShift);
                row[i] = std::uint8_t(code < 16 ? 16 : (code > 235 ? 235 : code));
                er[i] += r[i] - luma;
                eb[i] += b[i] - luma;
            }
        }
        // An odd width's last block has one column.
        er[n] = eb[n] = 0;
        const int whole = std::min(n / 2, cw - x0 / 2);
        const int uPerB = t.uPerB[std::size_t(2 * rows)], vPerR = t.vPerR[std::size_t(2 * rows)];
        for (int c = 0; c < whole; ++c) {
            const int uu = 128 + (((eb[2 * c] + eb[2 * c + 1]) * uPerB + 32768) >> 16);
            const int vv = 128 + (((er[2 * c] + er[2 * c + 1]) * vPerR + 32768) >> 16);
            pu[c] = std::uint8_t(uu < 16 ? 16 : (uu > 240 ? 240 : uu));
            pv[c] = std::uint8_t(vv < 16 ? 16 : (vv > 240 ? 240 : vv));
        }
        if (whole < blocks && x0 / 2 + whole < cw) {
            const int uu = 128 + ((eb[n - 1] * t.uPerB[std::size_t(rows)] + 32768) >> 16);
            const int vv = 128 + ((er[n - 1] * t.vPerR[std::size_t(rows)] + 32768) >> 16);
            pu[whole] = std::uint8_t(uu < 16 ? 16 : (uu > 240 ? 240 : uu));
            pv[whole] = std::uint8_t(vv < 16 ? 16 : (vv > 240 ? 240 : vv));
        }
    }
}

// One chroma row at a time: the colour difference through its table, the
// two luma rows through theirs, then the per-channel grade of the row's
// blocks. Each step runs over a whole row in a loop of its own, so the
// plain arithmetic vectorises and only the table look-ups stay one by one.
MIVO_VECTOR_CLONES void lumaAndChroma(const ColorTables& t, I420MutView p)
{
    const int W = p.width, H = p.height, cw = chromaSize(W), ch = chromaSize(H);
    if (cw > kMaxRowWidth)
        return;
    // size(), not empty(): one compiler leaves out the iterator that empty()
    // needs when only a cloned function uses it, and the link fails.
    const std::uint16_t* ct = t.chroma.size() == 0 ? nullptr : t.chroma.data();
    alignas(64) std::uint16_t uv[kMaxRowWidth];
    for (int row = 0; row < ch; ++row) {
        std::uint8_t* y0 = p.y + std::ptrdiff_t(2 * row) * p.strideY;
        std::uint8_t* y1 = 2 * row + 1 < H ? y0 + p.strideY : y0;
        std::uint8_t* u = p.u + std::ptrdiff_t(row) * p.strideU;
        std::uint8_t* v = p.v + std::ptrdiff_t(row) * p.strideV;
        if (ct) { // the table's values are final
            lookUpPairs(ct, u, v, uv, cw);
            for (int c = 0; c < cw; ++c) {
                u[c] = std::uint8_t(uv[c]);
                v[c] = std::uint8_t(uv[c] >> 8);
            }
        }
        if (t.lumaSteps) {
            lookUp(t, y0, W);
            if (y1 != y0)
                lookUp(t, y1, W);
        }
        if (t.channels)
            gradeChannels(t, y0, y1, u, v, W, cw);
    }
}

// Y + a·(Y − 3 × 3 box mean), rows replicated at the edges. Two rows of the
// unsharpened luma are kept aside, since the plane is sharpened in place.
MIVO_VECTOR_CLONES void sharpen(int amountQ, I420MutView p)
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

MIVO_VECTOR_CLONES void vignette(double amount, I420MutView p)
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
    t->lumaSteps = !grade.tonesUnchanged();
    t->chromaSteps = !grade.chromaUnchanged();
    t->channels = !grade.channelsUnchanged();
    for (int code = 0; code < 256; ++code)
        t->luma[std::size_t(code)] = clampCode(roundCode(lumaCode(grade.tone(lumaOfCode(code)))), 16, 235);
    if (t->channels) {
        constexpr int kOne = ColorTables::kOne;
        for (int i = 0; i < 3; ++i) {
            t->channel[std::size_t(i)].resize(kOne + 1);
            for (int x = 0; x <= kOne; ++x)
                t->channel[std::size_t(i)][std::size_t(x)] = roundCode(kOne * grade.gradeChannel(i, double(x) / kOne));
        }
        const LumaWeights& w = grade.weights();
        const auto one = [](double k) { return roundCode(kOne * k); };
        t->lumaToOne = roundCode(256.0 * kOne / 219.0);
        t->chromaToOne = roundCode(256.0 * kOne / 224.0);
        t->crToR = one(2.0 * (1.0 - w.kr));
        t->cbToB = one(2.0 * (1.0 - w.kb));
        t->cbToG = one(-2.0 * (1.0 - w.kb) * w.kb / w.kg);
        t->crToG = one(-2.0 * (1.0 - w.kr) * w.kr / w.kg);
        t->yFromR = one(w.kr);
        t->yFromB = one(w.kb);
        t->yFromG = kOne - t->yFromR - t->yFromB;
        for (int samples = 1; samples <= 4; ++samples) {
            t->uPerB[std::size_t(samples)] = roundCode(65536.0 * 224.0 / (2.0 * (1.0 - w.kb)) / kOne / samples);
            t->vPerR[std::size_t(samples)] = roundCode(65536.0 * 224.0 / (2.0 * (1.0 - w.kr)) / kOne / samples);
        }
    }
    if (t->chromaSteps) {
        const int lo = 16, hi = 240;
        t->chroma.resize(65536 + 1); // one spare: a gather reads four bytes from the last entry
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
    for (std::size_t i = 0; i < 256; ++i)
        t->lumaWide[i] = t->luma[i];
    if (t->skipsPicture())
        return nullptr;
    return t;
}

void applyColorTables(const ColorTables& t, I420MutView p)
{
    if (p.empty())
        return;
    if (t.lumaSteps || t.chromaSteps || t.channels)
        lumaAndChroma(t, p);
    if (t.sharpenQ > 0)
        sharpen(t.sharpenQ, p);
    if (t.vignette())
        vignette(t.vignetteAmount, p);
}

} // namespace mivo
