/*
 * Turns one set of correction values into arithmetic on a pixel's luma, chroma and colour
 * channels. The `ColorGrade` constructor bounds the values first and derives the exposure gain,
 * channel balance, tone curve and unchanged flags from that bounded copy, so the per-pixel methods
 * can rely on the ranges. `pixel` joins `tone` and `chromaFactor`. `gradeChannel` stands apart:
 * its caller goes to RGB and back around it with `rgbOf` and `lumaChromaOf`, which must share the
 * same weights.
 */
#include "misolib/ColorGrade.h"

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

constexpr double kGamma = 2.2;
constexpr double kMidGrey = 0.5;
constexpr double kShadowHighlightStrength = 0.5;
constexpr double kWarmthPerUnit = 0.2; // red up and blue down per 3500 K above 6500 K
constexpr double kTintGreen = 0.15;    // green down per 150 of tint
constexpr double kTintRedBlue = 0.05;  // red and blue up per 150 of tint

// The finite test has to come first, because `std::clamp` hands a NaN straight back. An infinity
// also takes the fallback, not the nearer bound.
float bounded(float v, float fallback, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

LumaWeights LumaWeights::of(ColorMatrix matrix)
{
    switch (matrix) {
    case ColorMatrix::Rec601: return {0.299, 0.587, 0.114};
    case ColorMatrix::Rec2020: return {0.2627, 0.6780, 0.0593};
    case ColorMatrix::Rec709: break;
    }
    // Rec709 lands here, and so does a value outside the enumerators.
    return {0.2126, 0.7152, 0.0722};
}

LumaChroma lumaChromaOf(const Rgb& c, const LumaWeights& w)
{
    const double y = w.kr * c.r + w.kg * c.g + w.kb * c.b;
    // The divisors bring a full primary to 0.5: pure blue in Rec709 has y = 0.0722, so cb = 0.9278
    // / 1.8556 = 0.5.
    return {y, (c.b - y) / (2.0 * (1.0 - w.kb)), (c.r - y) / (2.0 * (1.0 - w.kr))};
}

Rgb rgbOf(const LumaChroma& c, const LumaWeights& w)
{
    const double r = c.y + 2.0 * (1.0 - w.kr) * c.cr;
    const double b = c.y + 2.0 * (1.0 - w.kb) * c.cb;
    // Green is solved from the luma equation, so this undoes `lumaChromaOf` up to rounding. The
    // results are not clamped and may lie outside 0 … 1.
    const double g = (c.y - w.kr * r - w.kb * b) / w.kg;
    return {r, g, b};
}

MISOLibColorCorrection renderableColorCorrection(const MISOLibColorCorrection& in)
{
    const MISOLibColorCorrection d;
    MISOLibColorCorrection v;
    v.exposure = bounded(in.exposure, d.exposure, -8, 8);
    v.contrast = bounded(in.contrast, d.contrast, 0, 4);
    v.vibrance = bounded(in.vibrance, d.vibrance, -2, 2);
    v.sharpness = bounded(in.sharpness, d.sharpness, 0, 4);
    v.temperatureK = bounded(in.temperatureK, d.temperatureK, 1000, 20000);
    v.tint = bounded(in.tint, d.tint, -300, 300);
    v.saturation = bounded(in.saturation, d.saturation, 0, 4);
    v.highlights = bounded(in.highlights, d.highlights, -2, 2);
    v.shadows = bounded(in.shadows, d.shadows, -2, 2);
    v.vignette = bounded(in.vignette, d.vignette, 0, 4);
    v.liftR = bounded(in.liftR, d.liftR, -1, 1);
    v.liftG = bounded(in.liftG, d.liftG, -1, 1);
    v.liftB = bounded(in.liftB, d.liftB, -1, 1);
    // The floor of 0.1 keeps the exponent 1/gamma in `gradeChannel` finite, at most 10.
    v.gammaR = bounded(in.gammaR, d.gammaR, 0.1f, 10);
    v.gammaG = bounded(in.gammaG, d.gammaG, 0.1f, 10);
    v.gammaB = bounded(in.gammaB, d.gammaB, 0.1f, 10);
    v.gainR = bounded(in.gainR, d.gainR, 0, 4);
    v.gainG = bounded(in.gainG, d.gainG, 0, 4);
    v.gainB = bounded(in.gainB, d.gainB, 0, 4);
    for (std::size_t i = 0; i < v.toneCurve.size(); ++i)
        v.toneCurve[i] = bounded(in.toneCurve[i], d.toneCurve[i], 0, 1);
    return v;
}

// ---- tone curve ----

ToneCurve::ToneCurve(const std::array<float, 10>& points)
{
    struct P {
        double x, y;
    };
    std::array<P, 5> p;
    // The points are compared with the default ones in the order given, before the sort. `value`
    // returns its clamped input when all of them match.
    const MISOLibColorCorrection d;
    for (std::size_t i = 0; i < 5; ++i) {
        p[i] = {points[2 * i], points[2 * i + 1]};
        if (std::abs(points[2 * i] - d.toneCurve[2 * i]) > 1e-6f || std::abs(points[2 * i + 1] - d.toneCurve[2 * i + 1]) > 1e-6f)
            identity_ = false;
    }
    // Stable, so points that share an x keep the order they were given in.
    std::stable_sort(p.begin(), p.end(), [](const P& a, const P& b) { return a.x < b.x; });
    std::size_t n = 0;
    xs_[n] = p[0].x;
    ys_[n] = p[0].y;
    ++n;
    for (int span = 0; span < 4; ++span) {
        // Span 0 runs on points 0, 0, 1, 2 and span 3 on points 2, 3, 4, 4.
        const P& p0 = p[std::size_t(std::max(span - 1, 0))];
        const P& p1 = p[std::size_t(span)];
        const P& p2 = p[std::size_t(span + 1)];
        const P& p3 = p[std::size_t(std::min(span + 2, 4))];
        // Starts at 1 because t = 0 is the sample the previous span ended on. One first sample and
        // 4 × 64 more fill the 257 entries exactly.
        for (int j = 1; j <= kStepsPerSpan; ++j) {
            const double t = double(j) / kStepsPerSpan, t2 = t * t, t3 = t2 * t;
            const auto cr = [&](double a0, double a1, double a2, double a3) {
                return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (3 * a1 - a0 - 3 * a2 + a3) * t3);
            };
            // Single-valued: x never goes back, even where the spline loops.
            xs_[n] = std::max(xs_[n - 1], cr(p0.x, p1.x, p2.x, p3.x));
            // The spline can overshoot its points, so y is clamped at each sample.
            ys_[n] = clamp01(cr(p0.y, p1.y, p2.y, p3.y));
            ++n;
        }
    }
    // The first sample was stored ahead of the loop and has not been clamped yet.
    ys_[0] = clamp01(ys_[0]);
}

double ToneCurve::value(double x) const
{
    if (identity_)
        return clamp01(x);
    x = clamp01(x);
    // These two returns also guard the search below: past them x lies strictly between the first
    // and last sample, so i is at least 1 and within the array.
    if (x <= xs_.front())
        return ys_.front();
    if (x >= xs_.back())
        return ys_.back();
    // The first sample at or beyond x.
    const auto it = std::lower_bound(xs_.begin(), xs_.end(), x);
    const std::size_t i = std::size_t(it - xs_.begin());
    const double x0 = xs_[i - 1], x1 = xs_[i];
    // Samples this close form a vertical step; taking the upper one avoids dividing by almost
    // nothing.
    if (x1 - x0 < 1e-12)
        return ys_[i];
    return ys_[i - 1] + (ys_[i] - ys_[i - 1]) * (x - x0) / (x1 - x0);
}

// ---- the grade ----

ColorGrade::ColorGrade(const MISOLibColorCorrection& values, ColorMatrix matrix)
    : v_(renderableColorCorrection(values)), w_(LumaWeights::of(matrix)), curve_(v_.toneCurve)
{
    // One stop gives 2^(1/2.2), about 1.37, on the encoded signal. `curve_` is built from `v_`, so
    // `v_` must stay declared before it in the class.
    exposureGain_ = std::pow(2.0, v_.exposure / kGamma);
    const double warmth = (v_.temperatureK - 6500.0) / 3500.0;
    const double tint = v_.tint / 150.0;
    // At 10000 K and no tint the warmth is 1, which gives gains of 1.2, 1 and 0.8.
    balance_ = {std::max(0.0, (1.0 + kWarmthPerUnit * warmth) * (1.0 + kTintRedBlue * tint)),
                std::max(0.0, 1.0 - kTintGreen * tint),
                std::max(0.0, (1.0 - kWarmthPerUnit * warmth) * (1.0 + kTintRedBlue * tint))};
    const MISOLibColorCorrection d;
    // Exposure and contrast scale both luma and chroma, so a change to either clears both the tone
    // flag and the chroma flag.
    const bool linearUnchanged = v_.exposure == d.exposure && v_.contrast == d.contrast;
    tonesUnchanged_ = linearUnchanged && v_.highlights == d.highlights && v_.shadows == d.shadows && curve_.isIdentity();
    channelsUnchanged_ = v_.temperatureK == d.temperatureK && v_.tint == d.tint && v_.liftR == d.liftR &&
                     v_.liftG == d.liftG && v_.liftB == d.liftB && v_.gammaR == d.gammaR && v_.gammaG == d.gammaG &&
                     v_.gammaB == d.gammaB && v_.gainR == d.gainR && v_.gainG == d.gainG && v_.gainB == d.gainB;
    chromaUnchanged_ = linearUnchanged && v_.saturation == d.saturation && v_.vibrance == d.vibrance;
}

double ColorGrade::tone(double y) const
{
    y = (y * exposureGain_ - kMidGrey) * v_.contrast + kMidGrey;
    // The clamped copy only sets the weights; the adjustment is added to the unclamped y. Both
    // weights are 0 at black and white, so a level beyond either end gets no shift.
    const double c = clamp01(y);
    const double shadows = 4.0 * c * (1.0 - c) * (1.0 - c);  // strongest at a third
    const double highlights = 4.0 * c * c * (1.0 - c);       // strongest at two thirds
    y += kShadowHighlightStrength * (v_.shadows * shadows + v_.highlights * highlights);
    return curve_.value(clamp01(y));
}

double ColorGrade::gradeChannel(int channel, double c) const
{
    const auto i = std::size_t(std::clamp(channel, 0, 2));
    const double lift[3] = {v_.liftR, v_.liftG, v_.liftB};
    const double gamma[3] = {v_.gammaR, v_.gammaG, v_.gammaB};
    const double gain[3] = {v_.gainR, v_.gainG, v_.gainB};
    // Balance is applied before lift: red at 0.9 with a gain of 1.2 is held to 1, where lift has
    // no more effect.
    const double x = clamp01(clamp01(c) * balance_[i]);
    // Negative lift can take this below 0, and `std::pow` of a negative base with a fractional
    // exponent is NaN. For example x = 0.25 with lift −1 gives −0.5, held to 0.
    const double base = std::max(0.0, x + lift[i] * (1.0 - x));
    return clamp01(gain[i] * std::pow(base, 1.0 / gamma[i]));
}

double ColorGrade::chromaFactor(double cb, double cr) const
{
    const double scale = exposureGain_ * v_.contrast;
    // Saturation is measured after exposure and contrast have scaled the chroma. With scale 1,
    // saturation 1 and vibrance 1, cb = 0.1 and cr = 0 give s = 0.2 and a factor of 1.8.
    const double saturationNow = std::min(1.0, 2.0 * std::sqrt(cb * cb + cr * cr) * scale);
    // Vibrance below −1 can make the product negative, which would flip the hue; the floor stops
    // at grey.
    return scale * std::max(0.0, v_.saturation * (1.0 + v_.vibrance * (1.0 - saturationNow)));
}

LumaChroma ColorGrade::pixel(const LumaChroma& in) const
{
    // The factor is taken from the incoming chroma and the tone from luma alone, so neither result
    // depends on the other.
    const double k = chromaFactor(in.cb, in.cr);
    return {tone(in.y), in.cb * k, in.cr * k};
}

double ColorGrade::vignetteGain(double amount, double dx, double dy)
{
    const double r2 = (dx * dx + dy * dy) / 2.0;
    // With amount 1 the middle of an edge has r² = 0.5 and gain 0.75, and a corner has gain 0.5.
    // From amount 2 upward the corners reach 0.
    return std::max(0.0, 1.0 - amount * r2 / 2.0);
}

} // namespace mivo
