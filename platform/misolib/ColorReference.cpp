/*
 * Runs the whole correction in floating point and converts pictures to and from I420 around it.
 * `correctReference` takes each pixel through tone and chroma, then the channel grade if it has
 * any effect, and keeps the results as luma and chroma. Sharpening and vignette follow in separate
 * passes, since sharpening needs the finished luma of neighbouring pixels. A caller going from
 * `rgbPictureOf` through `correctReference` to `toI420` needs the same matrix throughout.
 */
#include "misolib/ColorReference.h"

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

double clampChroma(double c) { return std::clamp(c, -0.5, 0.5); }

double clampUnit(double c) { return std::clamp(c, 0.0, 1.0); }

// Temperature, tint, lift, gamma and gain, each colour channel on its own:
// the channel, white-balanced, is lifted toward 1 in the shadows, bent by
// its gamma in the mid-tones and scaled by its gain in the highlights.
Rgb gradeChannels(const ColorGrade& grade, const Rgb& in)
{
    // These are the bounded values, so gamma is at least 0.1 and the division below is sound.
    const MISOLibColorCorrection& v = grade.values();
    const auto& balance = grade.whiteBalance();
    const auto one = [](double c, double wb, double lift, double gamma, double gain) {
        const double x = clampUnit(clampUnit(c) * wb);
        return clampUnit(gain * std::pow(std::max(0.0, x + lift * (1.0 - x)), 1.0 / gamma));
    };
    return {one(in.r, balance[0], v.liftR, v.gammaR, v.gainR), one(in.g, balance[1], v.liftG, v.gammaG, v.gainG),
            one(in.b, balance[2], v.liftB, v.gammaB, v.gainB)};
}

} // namespace

void correctReference(const MISOLibColorCorrection& values, ColorMatrix matrix, RgbPicture& picture)
{
    const ColorGrade grade(values, matrix);
    const LumaWeights& w = grade.weights();
    const int W = picture.width, H = picture.height;
    if (W <= 0 || H <= 0)
        return;
    // One entry per stored pixel; the later passes index by width and height, so `pixels` must
    // hold W × H entries.
    std::vector<LumaChroma> px(picture.pixels.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = grade.pixel(lumaChromaOf(picture.pixels[i], w));
        // Skipping an unchanged grade also skips its clamps, so chroma beyond ±0.5 then lasts
        // until the final pass.
        if (!grade.channelsUnchanged()) {
            // The grade starts from a legal colour.
            const LumaChroma legal{px[i].y, clampChroma(px[i].cb), clampChroma(px[i].cr)};
            // Luma is worked out again from the graded channels, so this step can change
            // brightness as well as colour.
            px[i] = lumaChromaOf(gradeChannels(grade, rgbOf(legal, w)), w);
        }
    }

    if (const double a = grade.sharpness(); a > 0) {
        // The box mean reads this copy, so pixels already sharpened do not feed into their
        // neighbours.
        std::vector<double> luma(px.size());
        for (std::size_t i = 0; i < px.size(); ++i)
            luma[i] = px[i].y;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Edge pixels are repeated outward; the box at a corner counts the corner
                        // pixel four times.
                        const int sx = std::clamp(x + dx, 0, W - 1), sy = std::clamp(y + dy, 0, H - 1);
                        sum += luma[std::size_t(sy) * std::size_t(W) + std::size_t(sx)];
                    }
                const double l = luma[std::size_t(y) * std::size_t(W) + std::size_t(x)];
                // A pixel of 0.6 among neighbours of 0.5 has a mean of about 0.511, so a = 1
                // raises it to about 0.689. Flat areas do not change.
                px[std::size_t(y) * std::size_t(W) + std::size_t(x)].y = std::clamp(l + a * (l - sum / 9.0), 0.0, 1.0);
            }
    }

    const double v = grade.vignette();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            LumaChroma& p = px[std::size_t(y) * std::size_t(W) + std::size_t(x)];
            // Measured at pixel centres, so the falloff is symmetric: a width of 4 gives offsets
            // from −0.75 to 0.75.
            const double g = v > 0 ? ColorGrade::vignetteGain(v, (x + 0.5) / W * 2.0 - 1.0, (y + 0.5) / H * 2.0 - 1.0) : 1.0;
            p = {std::clamp(p.y, 0.0, 1.0) * g, clampChroma(p.cb) * g, clampChroma(p.cr) * g};
            // RGB is left unclamped, so converting back gives the same luma and chroma.
            picture.at(x, y) = rgbOf(p, w);
        }
}

RgbPicture rgbPictureOf(const I420View& pic, ColorMatrix matrix)
{
    const LumaWeights w = LumaWeights::of(matrix);
    RgbPicture out(pic.width, pic.height);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const YuvPixel p = pixelAt(pic, x, y);
            // Codes outside the limited range are not clipped: luma 255 becomes 239/219, about
            // 1.09.
            out.at(x, y) = rgbOf({lumaOfCode(p.y), chromaOfCode(p.u), chromaOfCode(p.v)}, w);
        }
    return out;
}

void toI420(const RgbPicture& picture, ColorMatrix matrix, I420MutView out)
{
    const LumaWeights w = LumaWeights::of(matrix);
    // Clamped as an int before narrowing, so an out-of-range value saturates instead of wrapping.
    const auto code = [](double v) { return std::uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int y = 0; y < picture.height && y < out.height; ++y)
        for (int x = 0; x < picture.width && x < out.width; ++x)
            out.y[std::ptrdiff_t(y) * out.strideY + x] = code(lumaCode(lumaChromaOf(picture.at(x, y), w).y));
    for (int cy = 0; cy < chromaSize(out.height); ++cy)
        for (int cx = 0; cx < chromaSize(out.width); ++cx) {
            double cb = 0, cr = 0;
            int n = 0;
            // At an odd right or bottom edge the block is cut short, and `n` counts only the
            // pixels it really has.
            for (int y = 2 * cy; y < std::min(2 * cy + 2, picture.height); ++y)
                for (int x = 2 * cx; x < std::min(2 * cx + 2, picture.width); ++x) {
                    const LumaChroma c = lumaChromaOf(picture.at(x, y), w);
                    cb += c.cb;
                    cr += c.cr;
                    ++n;
                }
            // A block wholly beyond the picture has n = 0 and gets the neutral code 128.
            out.u[std::ptrdiff_t(cy) * out.strideU + cx] = code(chromaCode(n ? cb / n : 0));
            out.v[std::ptrdiff_t(cy) * out.strideV + cx] = code(chromaCode(n ? cr / n : 0));
        }
}

} // namespace mivo
