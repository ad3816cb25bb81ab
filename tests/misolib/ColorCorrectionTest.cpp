// The picture-correction stage: what each value means (the float
// reference), and what the lane really sends held against that reference.

#include "OutputTestSupport.h"

#include "misolib/ColorReference.h"
#include "misolib/ColorTablesCache.h"
#include "misolib/ColorTables.h"

#include "support/AllocationCounter.h"

#include <cfloat>
#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {

// The weights add up to 1, so the luma of any grey equals its own level. The tests rely on this
// when they expect 0.4 or 0.5 from lumaOf.
constexpr LumaWeights k709 = {0.2126, 0.7152, 0.0722};

// Runs the float reference on a picture of one pixel. The vignette depends on where a pixel lies,
// so it is tested on a larger picture instead.
Rgb correctOne(const MISOLibColorCorrection& v, Rgb c)
{
    RgbPicture p(1, 1);
    p.at(0, 0) = c;
    correctReference(v, ColorMatrix::Rec709, p);
    return p.at(0, 0);
}

double lumaOf(const Rgb& c) { return lumaChromaOf(c, k709).y; }
double chromaOf(const Rgb& c)
{
    const LumaChroma l = lumaChromaOf(c, k709);
    return std::hypot(l.cb, l.cr);
}

// Starts from the default values, so only what `edit` sets can change the picture. The parameter
// is a plain function pointer: lambdas passed here must not capture anything.
MISOLibColorCorrection with(void (*edit)(MISOLibColorCorrection&))
{
    MISOLibColorCorrection v;
    edit(v);
    return v;
}

} // namespace

TEST(ColorReference, EachValueDoesWhatItsNameSays)
{
    const Rgb grey{0.2, 0.2, 0.2}, mid{0.5, 0.5, 0.5}, pale{0.55, 0.5, 0.45}, red{0.8, 0.1, 0.1};
    // Exposure in stops: 2.2 stops doubles the signal of a dark grey.
    EXPECT_NEAR(lumaOf(correctOne(with([](auto& v) { v.exposure = 2.2f; }), grey)), 0.4, 1e-6);
    // The signal gain fits 2^(stops / 2.2): −2.2 stops halve the signal, 0.2 · 0.5 = 0.1, as +2.2
    // stops double it.
    EXPECT_NEAR(lumaOf(correctOne(with([](auto& v) { v.exposure = -2.2f; }), grey)), 0.1, 1e-6);
    // Contrast pivots on mid-grey.
    EXPECT_NEAR(lumaOf(correctOne(with([](auto& v) { v.contrast = 1.8f; }), mid)), 0.5, 1e-6);
    // Distance from mid-grey is scaled: 0.5 + 1.5 · (0.2 − 0.5) = 0.05.
    EXPECT_NEAR(lumaOf(correctOne(with([](auto& v) { v.contrast = 1.5f; }), grey)), 0.05, 1e-6);
    // Saturation scales the colour difference; 0 leaves the luma as grey.
    const Rgb desat = correctOne(with([](auto& v) { v.saturation = 0; }), red);
    // Without colour difference the channels meet at the luma of the red, 0.2126 · 0.8 + 0.7152 ·
    // 0.1 + 0.0722 · 0.1, about 0.249.
    EXPECT_NEAR(desat.r, desat.g, 1e-9);
    EXPECT_NEAR(lumaOf(desat), lumaOf(red), 1e-9);
    // The exact ratio is checked on the pale colour because it stays in range. The same saturation
    // would take the red channel of `red` to about 1.08.
    EXPECT_NEAR(chromaOf(correctOne(with([](auto& v) { v.saturation = 1.5f; }), pale)), 1.5 * chromaOf(pale), 1e-9);
    // Vibrance lifts a pale colour by more than a saturated one.
    const auto vib = with([](auto& v) { v.vibrance = 0.8f; });
    // Compares the relative growth of chroma, not its absolute size, since the saturated red has
    // much more chroma to begin with. The growth factors must differ by more than 0.3.
    EXPECT_GT(chromaOf(correctOne(vib, pale)) / chromaOf(pale), chromaOf(correctOne(vib, red)) / chromaOf(red) + 0.3);
    // Above 6500 K warms a grey, below cools it; a positive tint takes green toward magenta.
    const Rgb warm = correctOne(with([](auto& v) { v.temperatureK = 9000; }), mid);
    const Rgb cool = correctOne(with([](auto& v) { v.temperatureK = 4000; }), mid);
    // The input grey has equal channels, so any gap between red and blue comes from the
    // temperature alone.
    EXPECT_GT(warm.r, warm.b + 0.1);
    EXPECT_GT(cool.b, cool.r + 0.1);
    const Rgb magenta = correctOne(with([](auto& v) { v.tint = 100; }), mid);
    EXPECT_LT(magenta.g, magenta.r - 0.05);
    EXPECT_LT(magenta.g, magenta.b - 0.05);
    // Shadows and highlights move the dark and bright tones; black and white stay.
    const auto shadows = with([](auto& v) { v.shadows = 1; });
    EXPECT_GT(lumaOf(correctOne(shadows, {0.3, 0.3, 0.3})), 0.4);
    EXPECT_NEAR(lumaOf(correctOne(shadows, {0, 0, 0})), 0, 1e-9);
    // White is the fixed end for highlights, as black is for shadows. The next line checks that a
    // bright tone below white does move, from 0.7 to under 0.6.
    EXPECT_NEAR(lumaOf(correctOne(with([](auto& v) { v.highlights = -1; }), {1, 1, 1})), 1, 1e-9);
    EXPECT_LT(lumaOf(correctOne(with([](auto& v) { v.highlights = -1; }), {0.7, 0.7, 0.7})), 0.6);
    // Vignette: full gain in the middle, 1 − v/2 in the corners.
    RgbPicture flat(64, 36);
    for (auto& p : flat.pixels)
        p = mid;
    correctReference(with([](auto& v) { v.vignette = 1; }), ColorMatrix::Rec709, flat);
    // With an even size the true centre lies between pixels, so (32, 18) is only next to it and
    // the gain there may fall slightly short of 1.
    EXPECT_NEAR(lumaOf(flat.at(32, 18)), 0.5, 0.01);
    // A vignette of 1 gives a corner gain of 1 − 1/2, so 0.5 becomes 0.25.
    EXPECT_NEAR(lumaOf(flat.at(0, 0)), 0.5 * 0.5, 0.02);
}

TEST(ColorReference, LiftGammaAndGainActOnEachColourChannelOnItsOwn)
{
    // Each channel c of the pixel becomes gain·(c + lift·(1 − c))^(1/gamma):
    // a channel that is 0 stays 0 under any gain and gamma, and one channel's
    // values never move another channel.
    struct Case {
        const char* what;
        void (*edit)(MISOLibColorCorrection&);
        // `want` holds all three channels, so each case also checks that the channels it doesn't
        // edit stay where they should.
        Rgb in, want;
    } cases[] = {
        {"red gain 0.5 on pure red", [](auto& v) { v.gainR = 0.5f; }, {1, 0, 0}, {0.5, 0, 0}},
        {"red gain 1.5 on pure blue", [](auto& v) { v.gainR = 1.5f; }, {0, 0, 1}, {0, 0, 1}},
        {"red gain 1.5 on a dark red", [](auto& v) { v.gainR = 1.5f; }, {0.4, 0.1, 0.1}, {0.6, 0.1, 0.1}},
        {"blue gain 0.5 on white", [](auto& v) { v.gainB = 0.5f; }, {1, 1, 1}, {1, 1, 0.5}},
        {"green gamma 2 on a grey", [](auto& v) { v.gammaG = 2; }, {0.25, 0.25, 0.25}, {0.25, 0.5, 0.25}},
        {"green gamma 2 on pure red", [](auto& v) { v.gammaG = 2; }, {1, 0, 0}, {1, 0, 0}},
        {"red lift 0.1 on black", [](auto& v) { v.liftR = 0.1f; }, {0, 0, 0}, {0.1, 0, 0}},
        {"red lift 0.1 leaves white", [](auto& v) { v.liftR = 0.1f; }, {1, 1, 1}, {1, 1, 1}},
        {"blue lift -0.2 on a blue", [](auto& v) { v.liftB = -0.2f; }, {0.2, 0.3, 0.6}, {0.2, 0.3, 0.6 - 0.2 * 0.4}},
        {"all three at once",
         [](auto& v) {
             // One value per channel, so each can be worked out alone: red 0.2 + 0.1 · 0.8 = 0.28,
             // green √0.36 = 0.6, blue 0.8 · 0.5 = 0.4.
             v.liftR = 0.1f;
             v.gammaG = 2;
             v.gainB = 0.5f;
         },
         {0.2, 0.36, 0.8},
         {0.2 + 0.1 * 0.8, 0.6, 0.4}},
    };
    for (const Case& c : cases) {
        const Rgb got = correctOne(with(c.edit), c.in);
        // The settings are floats and the pixels doubles: 0.1f already differs from 0.1 by about
        // 1.5e-9, so the tolerance is wider than the 1e-9 used where no such rounding enters.
        EXPECT_NEAR(got.r, c.want.r, 1e-6) << c.what;
        EXPECT_NEAR(got.g, c.want.g, 1e-6) << c.what;
        EXPECT_NEAR(got.b, c.want.b, 1e-6) << c.what;
    }
}

TEST(ColorReference, TheToneCurveRunsThroughItsPointsInXOrderAndStaysSingleValuedAndInRange)
{
    // A lifted middle point: the curve passes through every point.
    ToneCurve lifted({0, 0, 0.25f, 0.3f, 0.5f, 0.65f, 0.75f, 0.85f, 1, 1});
    // The array holds five points as x, y pairs, so 0.5f, 0.65f is the third point and the curve
    // must give 0.65 at x = 0.5.
    EXPECT_NEAR(lifted.value(0.5), 0.65, 1e-6);
    EXPECT_NEAR(lifted.value(0.25), 0.3, 1e-6);
    EXPECT_NEAR(lifted.value(1.0), 1.0, 1e-6);
    // Points given out of x order are taken in x order: the same curve.
    ToneCurve shuffled({0.75f, 0.85f, 0, 0, 1, 1, 0.25f, 0.3f, 0.5f, 0.65f});
    // Sampled over the whole range rather than at the points, so the pieces between the points
    // must agree too.
    for (double x = 0; x <= 1.0; x += 0.01)
        EXPECT_NEAR(shuffled.value(x), lifted.value(x), 1e-12);
    // A middle point dragged past its neighbour: still one y per x, within 0 … 1.
    ToneCurve crossed({0, 1, 0.6f, 0, 0.5f, 1, 0.75f, 0, 1, 1});
    // In x order the points run (0, 1), (0.5, 1), (0.6, 0), (0.75, 0), (1, 1). Such steep steps
    // are where a smooth curve could overshoot, and x also goes half a unit past both ends.
    for (double x = -0.5; x <= 1.5; x += 0.005) {
        const double y = crossed.value(x);
        EXPECT_TRUE(y >= 0 && y <= 1) << "x " << x << " y " << y;
    }
    // The end points clamp: nothing below the first or beyond the last.
    ToneCurve raisedEnds({0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f, 0.7f, 0.8f, 0.9f});
    // x = 0 lies left of the first point (0.2, 0.3) and takes its y. In the same way x = 1 takes
    // 0.9 from the last point (0.8, 0.9).
    EXPECT_NEAR(raisedEnds.value(0.0), 0.3, 1e-6);
    EXPECT_NEAR(raisedEnds.value(1.0), 0.9, 1e-6);
    EXPECT_TRUE(ToneCurve(MISOLibColorCorrection().toneCurve).isIdentity());
}

TEST(ColorReference, OutOfRangeAndNonFiniteValuesNeverReachAPixelAsNaNOrInfinity)
{
    const float huge = std::numeric_limits<float>::max(); // a preset's 1e308, narrowed with saturation
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both signs of the largest float are finite and count as real, extreme settings. The other
    // three are not finite. The two groups are expected to behave differently at the end of the
    // loop.
    for (float bad : {huge, -huge, nan, inf, -inf}) {
        MISOLibColorCorrection v;
        // The bad number goes into many values at once, so one stage's extreme result is fed into
        // the next, where infinity minus infinity or zero times infinity could make a NaN.
        v.exposure = v.contrast = v.vibrance = v.sharpness = v.temperatureK = v.tint = v.saturation = bad;
        v.highlights = v.shadows = v.vignette = v.liftR = v.gammaG = v.gainB = bad;
        v.toneCurve.fill(bad);
        for (const Rgb& in : {Rgb{0, 0, 0}, Rgb{0.5, 0.2, 0.9}, Rgb{1, 1, 1}}) {
            const Rgb out = correctOne(v, in);
            for (double c : {out.r, out.g, out.b})
                EXPECT_TRUE(std::isfinite(c)) << "value " << bad;
            // Finite is not enough: the luma must also stay within 0 … 1, with 1e-9 left for
            // rounding.
            const LumaChroma l = lumaChromaOf(out, k709);
            EXPECT_GE(l.y, -1e-9);
            EXPECT_LE(l.y, 1 + 1e-9);
        }
        const auto tables = buildColorTables(v, ColorMatrix::Rec709);
        // ±huge must give tables because it is a real change. NaN and infinity fall back to the
        // defaults, which leave nothing to correct, and that is reported as a null pointer.
        EXPECT_EQ(tables != nullptr, std::isfinite(bad)) << "value " << bad; // non-finite: the default
    }
    // Non-finite values take their defaults: NaN everywhere leaves the picture alone.
    MISOLibColorCorrection allNaN;
    allNaN.exposure = allNaN.contrast = allNaN.saturation = nan;
    allNaN.toneCurve.fill(nan);
    EXPECT_EQ(buildColorTables(allNaN, ColorMatrix::Rec709), nullptr);
}

// ---- the lane ----

namespace {

// Patches of 20 × 20 pixels (2 × 2 blocks never straddle two colours):
// a grey ramp, primaries and secondaries at four levels, skin tones and a
// spread of other colours, all within the legal range.
PackedFrame testCard(int w, int h)
{
    // Patch colours in reading order. At 320 × 180 there are 16 × 9 = 144 patches: 16 greys, 24
    // hues and 4 skin tones, then 100 generated colours.
    std::vector<Rgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({0.03 + 0.94 * i / 15.0, 0.03 + 0.94 * i / 15.0, 0.03 + 0.94 * i / 15.0});
    const Rgb hues[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (double level : {0.25, 0.5, 0.75, 0.95})
        for (const Rgb& h : hues)
            colours.push_back({0.04 + h.r * (level - 0.04), 0.04 + h.g * (level - 0.04), 0.04 + h.b * (level - 0.04)});
    const Rgb skin[] = {{0.87, 0.67, 0.55}, {0.76, 0.57, 0.45}, {0.55, 0.38, 0.28}, {0.36, 0.24, 0.18}};
    colours.insert(colours.end(), std::begin(skin), std::end(skin));
    // A fixed seed gives the same card on every run, so a failure can be repeated. Changing it
    // changes the colours that the error limits are held against.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        // Unsigned arithmetic wraps at 2^32, which this generator depends on. The next line takes
        // the upper 24 bits as a fraction below 1, so the channels lie in 0.04 … 0.96.
        seed = seed * 1664525u + 1013904223u;
        return 0.04 + 0.92 * double(seed >> 8) / double(1u << 24);
    };
    while (colours.size() < std::size_t((w / 20) * (h / 20)))
        colours.push_back({next(), next(), next()});

    PackedFrame f{w, h, std::vector<std::uint8_t>(packedI420Size(w, h))};
    // The planes are tightly packed, so each stride equals the plane's width. The casts are needed
    // because the view writes to the chroma planes too.
    I420MutView v{f.bytes.data(), const_cast<std::uint8_t*>(f.u()), const_cast<std::uint8_t*>(f.v()), w,
                  chromaSize(w), chromaSize(w), w, h};
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            // Pixel (45, 25) on a 320 wide card is in patch 1 · 16 + 2 = 18, the blue at level
            // 0.25. The modulo keeps the index in the list when the height is not a multiple of 20
            // and a partial row of patches is left over.
            const Rgb c = colours[std::size_t((py / 20) * (w / 20) + px / 20) % colours.size()];
            const YuvPixel yuv = rgbToYuv(int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                                          int(std::lround(c.b * 255)), ColorMatrix::Rec709);
            v.y[py * v.strideY + px] = yuv.y;
            // The four pixels of a 2 × 2 block write the same chroma sample. Since they share one
            // colour, the last write changes nothing; a patch size that is odd would break this.
            v.u[(py / 2) * v.strideU + px / 2] = yuv.u;
            v.v[(py / 2) * v.strideV + px / 2] = yuv.v;
        }
    return f;
}

// Absolute differences between two planes, in 8-bit steps. The mean shows an error spread over the
// picture, the maximum a single bad sample.
struct PlaneError {
    double mean = 0;
    int max = 0;
};

// Each plane has its own stride, so a packed picture can be compared with a padded one. `w` and
// `h` must be above zero, because the mean divides by their product.
PlaneError compare(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int w, int h)
{
    PlaneError e;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = std::abs(int(a[y * strideA + x]) - int(b[y * strideB + x]));
            sum += d;
            e.max = std::max(e.max, d);
        }
    e.mean = sum / (double(w) * h);
    return e;
}

// Sends one fixed card through a running lane and hands back what came out, so that tests can hold
// the lane's real output against the input or the reference.
class LaneColorTest : public ProbeLaneFixture {
protected:
    void SetUp() override
    {
        ProbeLaneFixture::SetUp();
        // A small picture would take Rec. 601 by default: the card is Rec. 709.
        MISOLib::sharedManager().propertiesModel().outputColorSpace.set(2);
        // The lane runs at the card's own size, so the output can be compared with the card sample
        // by sample.
        startProbe(kW, kH);
    }
    // What the lane sends for the card with these committed values.
    I420Buffer sendThrough(const MISOLibColorCorrection& values)
    {
        // The whole colour setting is replaced, not merged, so a test may call this in a loop
        // without one case leaking into the next.
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.color = values; });
        drainMainThread(); // the tables are made on the main thread
        // The card goes in after the tables are ready, and a single lane step then sends it. Sent
        // before the drain, it could go out with the previous correction.
        card.sendTo(*out);
        EXPECT_TRUE(lane.step());
        I420Buffer got;
        out->probe().copyLast(got);
        return got;
    }

    // Both are multiples of the 20 pixel patch, so the card holds whole patches only.
    static constexpr int kW = 320, kH = 180;
    const PackedFrame card = testCard(kW, kH);
};

} // namespace

TEST_F(LaneColorTest, EveryValueOnTheRealLaneMatchesTheFloatReferenceOnATestCard)
{
    struct Case {
        const char* what;
        void (*edit)(MISOLibColorCorrection&);
    };
    const Case cases[] = {
        {"exposure -1", [](auto& v) { v.exposure = -1; }},
        {"exposure +1.5", [](auto& v) { v.exposure = 1.5f; }},
        {"contrast 0.5", [](auto& v) { v.contrast = 0.5f; }},
        {"contrast 1.6", [](auto& v) { v.contrast = 1.6f; }},
        {"vibrance -0.8", [](auto& v) { v.vibrance = -0.8f; }},
        {"vibrance +0.9", [](auto& v) { v.vibrance = 0.9f; }},
        {"sharpness 1", [](auto& v) { v.sharpness = 1; }},
        {"sharpness 2", [](auto& v) { v.sharpness = 2; }},
        {"temperature 3500 K", [](auto& v) { v.temperatureK = 3500; }},
        {"temperature 9500 K", [](auto& v) { v.temperatureK = 9500; }},
        {"tint -120", [](auto& v) { v.tint = -120; }},
        {"tint +120", [](auto& v) { v.tint = 120; }},
        {"saturation 0", [](auto& v) { v.saturation = 0; }},
        {"saturation 1.8", [](auto& v) { v.saturation = 1.8f; }},
        {"highlights -0.8", [](auto& v) { v.highlights = -0.8f; }},
        {"highlights +0.8", [](auto& v) { v.highlights = 0.8f; }},
        {"shadows -0.8", [](auto& v) { v.shadows = -0.8f; }},
        {"shadows +0.8", [](auto& v) { v.shadows = 0.8f; }},
        {"vignette 1", [](auto& v) { v.vignette = 1; }},
        {"vignette 2", [](auto& v) { v.vignette = 2; }},
        {"tone curve S", [](auto& v) { v.toneCurve = {0, 0, 0.25f, 0.18f, 0.5f, 0.5f, 0.75f, 0.83f, 1, 1}; }},
        {"tone curve crossed points", [](auto& v) { v.toneCurve = {0, 0.1f, 0.6f, 0.4f, 0.4f, 0.7f, 0.75f, 0.8f, 1, 0.9f}; }},
        {"lift", [](auto& v) {
             // The two channels move in opposite directions, so a mix-up between channels or a
             // lost sign shows up as a large error.
             v.liftR = 0.15f;
             v.liftB = -0.15f;
         }},
        {"gamma", [](auto& v) {
             v.gammaG = 0.6f;
             v.gammaB = 1.4f;
         }},
        {"gain", [](auto& v) {
             v.gainR = 0.6f;
             v.gainB = 1.4f;
         }},
        {"red gain 0.5", [](auto& v) { v.gainR = 0.5f; }},
        {"red gain 1.5, blue lift -0.1, green gamma 0.7", [](auto& v) {
             v.gainR = 1.5f;
             v.liftB = -0.1f;
             v.gammaG = 0.7f;
         }},
        {"a preset's 1e308 (narrowed to the largest float)", [](auto& v) { v.exposure = FLT_MAX; }},
        {"not a number", [](auto& v) { v.contrast = std::numeric_limits<float>::quiet_NaN(); }},
        {"everything at once", [](auto& v) {
             // Moderate values in all stages together. Unlike the cases with one value, this one
             // also depends on the lane applying the stages in the same order as the reference.
             v.exposure = 0.3f;
             v.contrast = 1.2f;
             v.vibrance = 0.3f;
             v.sharpness = 0.5f;
             v.temperatureK = 7200;
             v.tint = 20;
             v.saturation = 1.1f;
             v.highlights = -0.3f;
             v.shadows = 0.3f;
             v.vignette = 0.5f;
             v.toneCurve = {0, 0.02f, 0.25f, 0.22f, 0.5f, 0.52f, 0.75f, 0.8f, 1, 0.98f};
             v.liftR = 0.03f;
             v.gammaG = 1.1f;
             v.gainB = 0.95f;
         }},
    };
    const I420View input = I420View::packed(card.y(), card.u(), card.v(), kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MISOLibColorCorrection values;
        c.edit(values);
        const I420Buffer got = sendThrough(values);
        // An assertion that stops the test: the comparisons below read kW × kH samples and would
        // run past a smaller buffer.
        ASSERT_EQ(got.width(), kW);
        // The reference starts from the same 8-bit card the lane got, not from the colours it was
        // built from, so the rounding of the input is no part of the measured error.
        RgbPicture ref = rgbPictureOf(input, ColorMatrix::Rec709);
        correctReference(values, ColorMatrix::Rec709, ref);
        I420Buffer want(kW, kH);
        // The reference is rounded to 8-bit I420 as well, which puts both sides on the same scale.
        toI420(ref, ColorMatrix::Rec709, want.view());
        const I420View g = got.constView(), w = want.constView();
        const PlaneError ey = compare(g.y, g.strideY, w.y, w.strideY, kW, kH);
        const PlaneError eu = compare(g.u, g.strideU, w.u, w.strideU, chromaSize(kW), chromaSize(kH));
        const PlaneError ev = compare(g.v, g.strideV, w.v, w.strideV, chromaSize(kW), chromaSize(kH));
        // Each plane is judged on its own; an average over all three could hide a chroma error
        // behind a good luma plane.
        for (const PlaneError& e : {ey, eu, ev}) {
            EXPECT_LE(e.mean, 2.0);
            EXPECT_LE(e.max, 6);
        }
    }
}

TEST(ColorTables, TheGradeCoversPicturesOfOddSizesToTheirLastPixel)
{
    MISOLibColorCorrection values;
    values.gainR = 1.4f;
    values.liftB = -0.1f;
    const auto tables = buildColorTables(values, ColorMatrix::Rec709);
    // Null would mean that nothing needs correcting; the tables are dereferenced below, so the
    // test must stop here.
    ASSERT_TRUE(tables);
    // With an odd width or height the last chroma sample covers only one column or row of luma. 1
    // × 1 is the extreme, and 600 × 3 pairs a long row with an odd number of rows.
    for (const auto& [w, h] : {std::pair{33, 17}, std::pair{1, 1}, std::pair{600, 3}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        I420Buffer pic(w, h);
        fillColor(pic.view(), 120, 100, 170); // a reddish grey
        // The reference must be taken before applyColorTables, which changes `pic` in place;
        // afterwards the correction would be counted twice.
        RgbPicture ref = rgbPictureOf(pic.constView(), ColorMatrix::Rec709);
        correctReference(values, ColorMatrix::Rec709, ref);
        I420Buffer want(w, h);
        toI420(ref, ColorMatrix::Rec709, want.view());
        applyColorTables(*tables, pic.view());
        const I420View g = pic.constView(), r = want.constView();
        // Only the largest error is checked, so one missed pixel at the right or bottom edge is
        // enough to fail.
        EXPECT_LE(compare(g.y, g.strideY, r.y, r.strideY, w, h).max, 2);
        EXPECT_LE(compare(g.u, g.strideU, r.u, r.strideU, chromaSize(w), chromaSize(h)).max, 2);
        EXPECT_LE(compare(g.v, g.strideV, r.v, r.strideV, chromaSize(w), chromaSize(h)).max, 2);
    }
}

TEST_F(LaneColorTest, DefaultValuesSendTheFrameBitForBitAndSkipTheStage)
{
    MISOLibColorCorrection changed;
    changed.saturation = 1.5f;
    // A real correction is sent first, so the plain send after it also shows that returning to the
    // defaults drops the earlier tables.
    const I420Buffer corrected = sendThrough(changed);
    const I420Buffer plain = sendThrough(MISOLibColorCorrection{});
    const I420View g = plain.constView();
    const I420View in = I420View::packed(card.y(), card.u(), card.v(), kW, kH);
    EXPECT_EQ(compare(g.y, g.strideY, in.y, in.strideY, kW, kH).max, 0);
    EXPECT_EQ(compare(g.u, g.strideU, in.u, in.strideU, chromaSize(kW), chromaSize(kH)).max, 0);
    EXPECT_EQ(compare(g.v, g.strideV, in.v, in.strideV, chromaSize(kW), chromaSize(kH)).max, 0);
    // Proves that the correction really took effect before. Without this, a lane that ignored
    // colour settings altogether would pass the exact comparisons above.
    EXPECT_GT(compare(corrected.constView().u, corrected.constView().strideU, in.u, in.strideU, chromaSize(kW),
                      chromaSize(kH))
                  .max,
              0);
    EXPECT_EQ(buildColorTables(MISOLibColorCorrection{}, ColorMatrix::Rec709), nullptr);
}

TEST(ColorTablesCache, TablesAreMadeOnlyWhenTheValuesOrTheMatrixChange)
{
    ColorTablesCache cache;
    MISOLibColorCorrection v;
    v.contrast = 1.3f;
    const auto first = cache.tablesFor(v, ColorMatrix::Rec709);
    // Compares the pointers: the second call must hand back the same tables, not equal ones made
    // anew.
    EXPECT_EQ(cache.tablesFor(v, ColorMatrix::Rec709), first);
    EXPECT_EQ(cache.rebuilds(), 1u);
    EXPECT_TRUE(first);
    // The values are unchanged, but tables made for one matrix are wrong for another, so the
    // matrix alone must cause a rebuild.
    cache.tablesFor(v, ColorMatrix::Rec601);
    EXPECT_EQ(cache.rebuilds(), 2u);
    // Default values give null from the cache too, even though it holds tables from the call
    // before.
    EXPECT_EQ(cache.tablesFor(MISOLibColorCorrection{}, ColorMatrix::Rec601), nullptr);
}

TEST_F(LaneColorTest, AnOverlayOrNameChangeMakesNoNewColourTables)
{
    MISOLibColorCorrection v;
    v.saturation = 1.3f;
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.color = v; });
    drainMainThread();
    // Read after the drain, so the rebuild caused by the saturation is already counted and only
    // later ones can change the number.
    const std::uint64_t made = out->colorTableRebuilds();
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.overlayName = QStringLiteral("Ada");
        p.showOverlayName = true;
    });
    // Lets any work queued by the edit run before the counter is read; without it a needless
    // rebuild could still be waiting and go unseen.
    drainMainThread();
    EXPECT_EQ(out->colorTableRebuilds(), made);
}

#if MIVO_COUNTS_ALLOCATIONS
TEST(ColorTables, ApplyingTheTablesAllocatesNothing)
{
    MISOLibColorCorrection v;
    v.contrast = 1.3f;
    v.liftR = 0.1f;
    v.saturation = 1.2f;
    v.sharpness = 1;
    v.vignette = 1;
    // Index 3 is the y of the second point, so the curve is no longer the identity and has to be
    // applied.
    v.toneCurve[3] = 0.3f;
    const auto tables = buildColorTables(v, ColorMatrix::Rec709);
    // The picture and the tables are both made outside the counted call, so only allocations of
    // the correction itself are counted.
    I420Buffer pic(640, 360);
    fillColor(pic.view(), 120, 100, 150);
    EXPECT_EQ(allocationsDuring([&] { applyColorTables(*tables, pic.view()); }), 0);
}
#endif
