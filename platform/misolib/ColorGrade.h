#pragma once
// What each picture-correction value does to a picture, written down once.
//
// The stage works on luma Y (0 black … 1 white) and the colour differences
// Cb, Cr (−0.5 … 0.5) of the output's matrix, in this order:
//  1. exposure in stops (each stop doubles the light; the signal carries a
//     2.2 gamma, so luma and chroma scale by 2^(stops / 2.2)), then contrast
//     about mid-grey: Y ← (Y·e − 0.5)·contrast + 0.5, chroma × e·contrast;
//  2. shadows and highlights lift or lower the dark and the bright tones of
//     the luma (black and white stay put);
//  3. the tone curve maps the luma: a Catmull–Rom curve through the five
//     points taken in x order, made single-valued and clamped to 0 … 1;
//  4. saturation scales the colour difference; vibrance scales it more the
//     less saturated the pixel already is (factor 1 + vibrance·(1 − s),
//     s = the pixel's colour magnitude, 1 from a fully saturated primary);
//  5. temperature, tint, lift, gamma and gain act on each colour channel of
//     the pixel on its own (R, G and B of 0 … 1 from its luma and its
//     colour difference held within ±0.5, each channel clamped first):
//     c ← gain·(x + lift·(1 − x))^(1/gamma), x = c × the white-balance gain
//     of the channel (above 6500 K red up and blue down, a positive tint
//     takes green down toward magenta), every result clamped to 0 … 1. A
//     channel at 0 stays at 0 under any gain or gamma (only a lift raises
//     it), and no channel's values move another's;
//  6. sharpness: an unsharp mask on the luma (3 × 3 box, Y + a·(Y − blur));
//  7. vignette: a radial gain on luma and colour difference,
//     g = 1 − vignette·r²/2 (r = 0 at the centre, 1 in the corners), at
//     least 0.
// Luma ends within 0 … 1 and the colour differences within ±0.5.
//
// `ColorGrade` holds one set of values ready for this work; the lane's
// tables (ColorTables.h) evaluate it. The float reference (ColorReference.h)
// takes steps 1 to 4 from here but writes step 5 out again on its own, so a
// test of the lane against it sees a fault in that step.

#include "misolib/FrameOps.h"
#include "misolib/PictureSettings.h"

#include <array>

namespace mivo {

struct LumaWeights {
    double kr = 0.2126, kg = 0.7152, kb = 0.0722;
    static LumaWeights of(ColorMatrix matrix);
};

struct LumaChroma {
    double y = 0, cb = 0, cr = 0;
};

struct Rgb {
    double r = 0, g = 0, b = 0;
};

LumaChroma lumaChromaOf(const Rgb& c, const LumaWeights& w);
Rgb rgbOf(const LumaChroma& c, const LumaWeights& w);

// Limited-range code values and back.
inline double lumaCode(double y) { return 16.0 + 219.0 * y; }
inline double chromaCode(double c) { return 128.0 + 224.0 * c; }
inline double lumaOfCode(int code) { return (code - 16) / 219.0; }
inline double chromaOfCode(int code) { return (code - 128) / 224.0; }

// The values as the stage renders them: a non-finite value takes its
// default, a finite one is held within the bounds the stage works in (a
// preset may carry anything; the stored values stay as they were given).
MISOLibColorCorrection renderableColorCorrection(const MISOLibColorCorrection& values);

// The tone curve as a function of the input level: the five points sorted
// by x, the uniform Catmull–Rom spline through them (end points repeated),
// its x made non-decreasing so that it is single-valued, held flat before
// the first and after the last point, and clamped to 0 … 1.
class ToneCurve {
public:
    static constexpr int kStepsPerSpan = 64;

    explicit ToneCurve(const std::array<float, 10>& points);
    double value(double x) const;
    bool isIdentity() const { return identity_; }

private:
    static constexpr int kSamples = 4 * kStepsPerSpan + 1;
    std::array<double, kSamples> xs_{};
    std::array<double, kSamples> ys_{};
    bool identity_ = true;
};

class ColorGrade {
public:
    // Takes the values through `renderableColorCorrection`.
    ColorGrade(const MISOLibColorCorrection& values, ColorMatrix matrix);

    const MISOLibColorCorrection& values() const { return v_; }
    const LumaWeights& weights() const { return w_; }

    // Steps 1 to 3: the tone (0 … 1) of a pixel of luma `y`.
    double tone(double y) const;
    // Steps 1 and 4: the colour-difference factor for a pixel's Cb, Cr.
    double chromaFactor(double cb, double cr) const;
    // Steps 1 to 4 for one pixel (luma clamped to 0 … 1, chroma unclamped).
    LumaChroma pixel(const LumaChroma& in) const;
    // Step 5 for channel `channel` (0 red, 1 green, 2 blue) of value `c`.
    double gradeChannel(int channel, double c) const;
    // The white-balance gains of step 5, red, green, blue.
    const std::array<double, 3>& whiteBalance() const { return balance_; }

    double sharpness() const { return v_.sharpness; }
    double vignette() const { return v_.vignette; }
    // Step 7: the gain at a point given as offsets from the centre, each
    // −1 … 1 across the picture.
    static double vignetteGain(double amount, double dx, double dy);

    // Which steps leave the picture as it is.
    bool tonesUnchanged() const { return tonesUnchanged_; }
    bool channelsUnchanged() const { return channelsUnchanged_; }
    bool chromaUnchanged() const { return chromaUnchanged_; }

private:
    MISOLibColorCorrection v_;
    LumaWeights w_;
    ToneCurve curve_;
    double exposureGain_ = 1;
    std::array<double, 3> balance_{1, 1, 1};
    bool tonesUnchanged_ = true, channelsUnchanged_ = true, chromaUnchanged_ = true;
};

} // namespace mivo
