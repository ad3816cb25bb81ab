// Colour bars: the named colours, the bar layout at the common sizes probed
// pixel by pixel in AYUV, UYVY and I420, refusals, and the PNG file.

#include "streams/colorbars/MOSCColorBarsGenerator.h"
#include "streams/colorbars/MRSMPTEColorBars.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using namespace mrsdk;

namespace {

// One pixel as limited-range Y', Cb and Cr. The fields are ints rather than bytes so that a value
// outside 0 to 255 shows up in a comparison instead of wrapping.
struct Ycc {
    int y, cb, cr;
    bool operator==(const Ycc&) const = default;
};
// Lives in the same namespace as Ycc so that GoogleTest finds it by argument-dependent lookup and
// a failed comparison prints 104/128/128 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Ycc& c) { return os << c.y << "/" << c.cb << "/" << c.cr; }

// Unpacks Y' from the low byte, Cb from the next and Cr from bit 16 upwards: 0x8080EB gives
// 235/128/128. Cr is not masked, so a nonzero top byte would make it exceed 255 and fail the
// comparison.
Ycc ycc(std::uint32_t packed) { return {int(packed & 0xFF), int((packed >> 8) & 0xFF), int(packed >> 16)}; }

TEST(ColorBarsTest, NamedColoursConvertToTheirLimitedRangeValues)
{
    // The colour is in linear light, while the expected values need the amplitude to scale the
    // signal after the transfer function. White at 0.75 gives 16 + 219 * 0.75 = 180.25, so 180;
    // scaling the linear light first would give about 206.
    struct Case {
        float r, g, b, amplitude;
        Ycc expected;
    };
    // Rows with equal r, g and b must keep both chroma values at the neutral 128. The amplitude of
    // -0.02 must not be clipped at black: 16 - 219 * 0.02 = 11.62, which rounds to 12, below the
    // black level of 16.
    const Case cases[] = {
        {1, 1, 1, 1, {235, 128, 128}},     {1, 1, 0, 1, {219, 16, 138}},     {0, 1, 1, 1, {188, 154, 16}},
        {0, 1, 0, 1, {173, 42, 26}},       {1, 0, 1, 1, {78, 214, 230}},     {1, 0, 0, 1, {63, 102, 240}},
        {0, 0, 1, 1, {32, 240, 118}},      {1, 1, 1, 0.75f, {180, 128, 128}}, {1, 1, 0, 0.75f, {168, 44, 136}},
        {0, 1, 1, 0.75f, {145, 147, 44}},  {0, 1, 0, 0.75f, {133, 63, 52}},  {1, 0, 1, 0.75f, {63, 193, 204}},
        {1, 0, 0, 0.75f, {51, 109, 212}},  {0, 0, 1, 0.75f, {28, 212, 120}}, {1, 1, 1, -0.02f, {12, 128, 128}},
        {1, 1, 1, 0, {16, 128, 128}},      {1, 1, 1, 0.02f, {20, 128, 128}}, {1, 1, 1, 0.04f, {25, 128, 128}},
        {1, 1, 1, 0.15f, {49, 128, 128}},  {1, 1, 1, 0.4f, {104, 128, 128}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ycc(LinearRGB_To_YpCbCr_BT709_LimitedRange8Bit(c.r, c.g, c.b, c.amplitude)), c.expected)
            << c.r << "," << c.g << "," << c.b << " at " << c.amplitude;

    // The transfer function's knees: linear below 0.018, clipped at 0 and 1.
    const RGBTriple t = LinearRGB_To_NonLinearRGB_BT709({-1.0f, 0.01f, 2.0f});
    // A negative component is clipped to 0 before the curve is applied, unlike a negative
    // amplitude, which is kept.
    EXPECT_FLOAT_EQ(t.r, 0.0f);
    // On the linear part the slope is 4.5, so 0.01 becomes 0.045.
    EXPECT_FLOAT_EQ(t.g, 0.045f);
    // 2.0 is clipped to 1.0, where the curve gives 1.099 - 0.099 = 1.
    EXPECT_FLOAT_EQ(t.b, 1.0f);
}

// The pattern as 4:4:4 at one size, probed through each pixel format.
class Pattern {
public:
    enum class Format { AYUV, UYVY, I420 };
    // Generates the pattern into a buffer of exactly the size the format needs and keeps the
    // generator's answer for ok(). Callers check ok() before at(), because a refused pattern
    // leaves only the fill bytes to read.
    Pattern(Format f, std::uint32_t w, std::uint32_t h) : f_(f), w_(w), h_(h)
    {
        // Widened before the multiplication so that the product is computed in size_t, not in 32
        // bits.
        const std::size_t pixels = std::size_t(w) * h;
        switch (f) {
        case Format::AYUV:
            // Four bytes per pixel. The fill of 0xEE is 238, so a pixel the generator skipped
            // fails the alpha check of 235 in at().
            buf_.assign(pixels * 4, 0xEE);
            ok_ = GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(buf_.data(), buf_.size(), w, h);
            break;
        case Format::UYVY:
            // Two pixels share four bytes, which averages two bytes per pixel.
            buf_.assign(pixels * 2, 0xEE);
            ok_ = GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(buf_.data(), buf_.size(), w, h);
            break;
        case Format::I420:
            // A full luma plane plus two chroma planes of a quarter of its size. The product is
            // exact for even sizes: 1920x1080 needs 3110400 bytes.
            buf_.assign(pixels * 3 / 2, 0xEE);
            ok_ = GenerateSMPTEColorBars_YUVI420Limited_BT709(buf_.data(), buf_.size(), w, h);
            break;
        }
    }
    bool ok() const { return ok_; }
    // Y' of the pixel and the chroma of its sample (shared with its pair or block).
    Ycc at(std::uint32_t x, std::uint32_t y) const
    {
        switch (f_) {
        case Format::AYUV: {
            // The bytes of a pixel are in the order A, Y', Cb, Cr, with no padding between rows.
            const auto* p = &buf_[(std::size_t(y) * w_ + x) * 4];
            // Checks alpha on each AYUV probe. It has to be an EXPECT, because a fatal assertion
            // returns without a value and this method returns one.
            EXPECT_EQ(p[0], 235);
            return {p[1], p[2], p[3]};
        }
        case Format::UYVY: {
            // Clearing the low bit of x finds the start of the pair. For x = 5 the pair starts at
            // pixel 4, byte 8 of the row, and the luma of pixel 5 is the fourth byte of that
            // group.
            const auto* p = &buf_[(std::size_t(y) * w_ + (x & ~1u)) * 2];
            // The group is Cb, Y' of the even pixel, Cr, Y' of the odd pixel, so both pixels
            // return the same chroma.
            return {x % 2 ? p[3] : p[1], p[0], p[2]};
        }
        case Format::I420: {
            const std::size_t cw = (w_ + 1) / 2;
            // One chroma sample covers a block of 2x2 pixels. At 1920x1080 the pixel (3, 5) uses
            // chroma row 2 and column 1, which is index 2 * 960 + 1 = 1921.
            const std::size_t ci = std::size_t(y / 2) * cw + x / 2;
            // The Cb plane follows the luma plane, and Cr follows after another quarter of the
            // pixels: offsets 2073600 and 2592000 at 1920x1080. The 5/4 is exact because I420
            // patterns here have even sides.
            return {buf_[std::size_t(y) * w_ + x], buf_[std::size_t(w_) * h_ + ci], buf_[std::size_t(w_) * h_ * 5 / 4 + ci]};
        }
        }
        // Not reached for the three formats; it gives the function a value on the path after the
        // switch.
        return {};
    }

private:
    Format f_;
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> buf_;
    bool ok_ = false;
};

// The expected pixel sizes for one picture size, written out as numbers so that the geometry
// function is checked against constants and not against its own arithmetic.
struct Layout {
    std::uint32_t w, h;
    // Widths in columns. At 1920 the top band adds up as 240 + 3 * 206 + 204 + 3 * 206 + 240 =
    // 1920, and the second as 240 + 206 + 1234 + 240 = 1920.
    std::uint32_t S, B, green, band2White, ramp;
    std::array<std::uint32_t, 9> band4; // after the left grey
    // Heights of the four bands from top to bottom; they add up to h, for example 630 + 90 + 90 +
    // 270 = 1080.
    std::array<std::uint32_t, 4> rows;
};

// The region test picks entries 0 and 2 by index, so a new size belongs at the end. The widths and
// the band edges are even, which keeps a chroma pair or block from straddling two colours.
const Layout kLayouts[] = {
    {1920, 1080, 240, 206, 204, 1234, 1028, {308, 412, 170, 68, 68, 72, 68, 68, 206}, {630, 90, 90, 270}},
    {1280, 720, 160, 136, 144, 824, 688, {204, 272, 112, 46, 46, 52, 46, 46, 136}, {420, 60, 60, 180}},
    {3840, 2160, 480, 410, 420, 2470, 2060, {614, 820, 340, 138, 138, 144, 138, 138, 410}, {1260, 180, 180, 540}},
};

TEST(ColorBarsTest, GeometryOfTheCommonSizes)
{
    for (const auto& l : kLayouts) {
        const auto g = SMPTEColorBarsGeometryFor(l.w, l.h);
        EXPECT_EQ(g.side, l.S) << l.w;
        EXPECT_EQ(g.bar, l.B) << l.w;
        // The centre is the width without the two side panels. At 1920 it is 1440, and taking off
        // the six coloured bars leaves 1440 - 6 * 206 = 204 for the green one, which absorbs the
        // rounding.
        EXPECT_EQ(g.centre - 6 * g.bar, l.green) << l.w;
        EXPECT_EQ(g.centre - g.bar, l.band2White) << l.w;
        EXPECT_EQ(g.centre - 2 * g.bar, l.ramp) << l.w;
        // The widths between the two greys of the bottom band, left to right. They must fill the
        // centre exactly: at 1920 they add up to 1440.
        const std::array<std::uint32_t, 9> band4{g.n, 2 * g.bar, 2 * g.m, 2 * g.e, 2 * g.e, 2 * g.e + g.p, 2 * g.e, 2 * g.e, g.bar};
        EXPECT_EQ(band4, l.band4) << l.w;
        EXPECT_EQ(g.band1Rows, l.rows[0]) << l.w;
        EXPECT_EQ(g.band2Rows, l.rows[1]) << l.w;
        // The height is subtracted twice because the second and third bands are equally high; the
        // bottom band takes the remaining rows, 1080 - 630 - 180 = 270.
        EXPECT_EQ(l.h - g.band1Rows - 2 * g.band2Rows, l.rows[3]) << l.w;
    }
}

// Every region's first and last column, in the first and last row of its band,
// in the three formats. Probes sit on even/odd pairs that share one colour, so
// the subsampled chroma equals the region's colour.
TEST(ColorBarsTest, EveryRegionHasItsColourInAllThreeFormats)
{
    // The expected colours, as Y', Cb and Cr. Those with a 75 in the name are the 0.75 amplitude
    // results of the conversion test, not full-level colours.
    const Ycc grey40{104, 128, 128}, white75{180, 128, 128}, yellow75{168, 44, 136}, cyan75{145, 147, 44},
        green75{133, 63, 52}, magenta75{63, 193, 204}, red75{51, 109, 212}, blue75{28, 212, 120}, cyan{188, 154, 16},
        minusI{61, 153, 99}, blue{32, 240, 118}, yellow{219, 16, 138}, plusQ{35, 174, 152}, white{235, 128, 128},
        red{63, 102, 240}, grey15{49, 128, 128}, black{16, 128, 128}, minus2{12, 128, 128}, plus2{20, 128, 128},
        plus4{25, 128, 128};
    for (const auto& l : {kLayouts[0], kLayouts[2]}) {
        const std::uint32_t S = l.S, B = l.B;
        // First rows of the second, third and fourth bands: 630, 720 and 810 at 1920x1080.
        const std::uint32_t r1 = l.rows[0], r2 = r1 + l.rows[1], r3 = r2 + l.rows[2];
        // Rows y0 up to but not including y1. The regions hold widths rather than positions, so
        // their order is the layout from left to right.
        struct Band {
            std::uint32_t y0, y1;
            std::vector<std::pair<std::uint32_t, Ycc>> regions;
        };
        std::vector<Band> bands{
            {0, r1, {{S, grey40}, {B, white75}, {B, yellow75}, {B, cyan75}, {l.green, green75}, {B, magenta75}, {B, red75}, {B, blue75}, {S, grey40}}},
            {r1, r2, {{S, cyan}, {B, minusI}, {l.band2White, white75}, {S, blue}}},
            {r3, l.h, {{S, grey15}, {l.band4[0], black}, {l.band4[1], white}, {l.band4[2], black}, {l.band4[3], minus2},
                       {l.band4[4], black}, {l.band4[5], plus2}, {l.band4[6], black}, {l.band4[7], plus4}, {l.band4[8], black}, {S, grey15}}},
        };
        // Band 3 without the ramp, which is checked on its own below.
        bands.push_back({r2, r3, {{S, yellow}, {B, plusQ}}});
        for (auto f : {Pattern::Format::AYUV, Pattern::Format::UYVY, Pattern::Format::I420}) {
            const Pattern p(f, l.w, l.h);
            ASSERT_TRUE(p.ok()) << int(f) << " " << l.w;
            for (const auto& band : bands) {
                // Left edge of the current region, advanced by each width. One wrong width
                // therefore moves the probes of the regions after it.
                std::uint32_t x = 0;
                for (const auto& [width, colour] : band.regions) {
                    // Testing both edge columns catches a boundary that is off by one in either
                    // direction. A width must be at least 1, or the unsigned subtraction would
                    // point to the column before the region.
                    for (std::uint32_t px : {x, x + width - 1}) {
                        for (std::uint32_t py : {band.y0, band.y1 - 1}) {
                            ASSERT_EQ(p.at(px, py), colour) << "format " << int(f) << " " << l.w << "x" << l.h << " at " << px << "," << py;
                        }
                    }
                    x += width;
                }
                // The third band lists only its first two regions, so its widths stop at 446 of
                // 1920 and cannot be compared with the full width.
                if (band.y0 != r2) {
                    EXPECT_EQ(x, l.w);
                }
            }
            // Band 3 after the ramp: 100% white (B) and 100% red (S).
            EXPECT_EQ(p.at(l.w - S - B, r2), white);
            EXPECT_EQ(p.at(l.w - S - 1, r3 - 1), white);
            EXPECT_EQ(p.at(l.w - S, r2), red);
            EXPECT_EQ(p.at(l.w - 1, r3 - 1), red);
            // The ramp runs from 0% black to 100% white, rising column by column.
            const std::uint32_t rampStart = S + B;
            EXPECT_EQ(p.at(rampStart, r2).y, 16);
            EXPECT_EQ(p.at(rampStart + l.ramp - 1, r3 - 1).y, 235);
            // The middle of the ramp has neutral chroma, which shows that only the luma changes.
            EXPECT_EQ(p.at(rampStart + l.ramp / 2, r2).cb, 128);
            for (std::uint32_t x = rampStart + 1; x < rampStart + l.ramp; ++x) {
                // Equal neighbours are allowed: at 1920 there are 1028 columns for the 220 levels
                // from 16 to 235, so several columns share one level.
                ASSERT_GE(p.at(x, r2).y, p.at(x - 1, r2).y) << x;
            }
        }
    }
}

TEST(ColorBarsTest, ProbesNamedForTheFullHdPattern)
{
    // AYUV stores chroma for each pixel, so odd columns such as 857 can be probed right at a
    // colour boundary.
    const Pattern p(Pattern::Format::AYUV, 1920, 1080);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.at(0, 0), (Ycc{104, 128, 128}));
    EXPECT_EQ(p.at(300, 0), (Ycc{180, 128, 128}));
    // The cyan bar ends at 240 + 3 * 206 = 858, so 857 is its last column and 858 the first of
    // green; green is 204 wide and ends before 1062.
    EXPECT_EQ(p.at(857, 0), (Ycc{145, 147, 44}));
    EXPECT_EQ(p.at(858, 0), (Ycc{133, 63, 52}));
    EXPECT_EQ(p.at(1061, 0), (Ycc{133, 63, 52}));
    EXPECT_EQ(p.at(1062, 0), (Ycc{63, 193, 204}));
    EXPECT_EQ(p.at(0, 630), (Ycc{188, 154, 16}));
    // The ramp starts at 240 + 206 = 446 and is 1028 wide, which makes 1473 its last column.
    EXPECT_EQ(p.at(446, 720), (Ycc{16, 128, 128}));
    EXPECT_EQ(p.at(1473, 720), (Ycc{235, 128, 128}));
    // The below-black patch starts at 240 + 308 + 412 + 170 = 1130. After its 68 columns and 68
    // black ones, the first above-black patch covers columns 1266 to 1337.
    EXPECT_EQ(p.at(1130, 810).y, 12);
    EXPECT_EQ(p.at(1265, 810).y, 16);
    EXPECT_EQ(p.at(1266, 810).y, 20);
    EXPECT_EQ(p.at(1337, 1079).y, 20);
    EXPECT_EQ(p.at(1338, 1079).y, 16);
}

TEST(ColorBarsTest, RefusedSizesAndShortBuffersWriteNothing)
{
    struct Case {
        const char* what;
        int format; // 0 AYUV, 1 UYVY, 2 I420
        std::uint32_t w, h;
        // The length told to the generator; the real allocation is larger.
        std::size_t length; // of the buffer offered
        bool nullBuffer = false;
    };
    // The odd-size rows offer the length of the even size, so the refusal must come from the odd
    // side and not from a short buffer. In the last row the pixel count still fits in 64 bits, but
    // four bytes for each pixel do not.
    const Case cases[] = {
        {"AYUV one byte short", 0, 64, 36, 64 * 36 * 4 - 1},
        {"UYVY one byte short", 1, 64, 36, 64 * 36 * 2 - 1},
        {"I420 one byte short", 2, 64, 36, 64 * 36 * 3 / 2 - 1},
        {"AYUV zero width", 0, 0, 36, 4096},
        {"UYVY zero height", 1, 64, 0, 4096},
        {"I420 absent buffer", 2, 64, 36, 64 * 36 * 3 / 2, true},
        {"UYVY odd width", 1, 63, 36, 64 * 36 * 2},
        {"I420 odd width", 2, 63, 36, 64 * 36 * 3 / 2},
        {"I420 odd height", 2, 64, 35, 64 * 36 * 3 / 2},
        {"AYUV size that overflows", 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 4096},
    };
    for (const auto& c : cases) {
        // Sixteen bytes beyond the stated length are filled as well, so a write just past the end
        // shows up as a changed byte instead of corrupting the heap.
        std::vector<std::uint8_t> buf(std::max<std::size_t>(c.length, 1) + 16, 0xEE);
        std::uint8_t* data = c.nullBuffer ? nullptr : buf.data();
        // Starts as true so that a format number missing from the switch fails the test instead of
        // passing as a refusal.
        bool ok = true;
        switch (c.format) {
        case 0: ok = GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(data, c.length, c.w, c.h); break;
        case 1: ok = GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(data, c.length, c.w, c.h); break;
        case 2: ok = GenerateSMPTEColorBars_YUVI420Limited_BT709(data, c.length, c.w, c.h); break;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xEE; })) << c.what;
    }
    // UYVY odd height is fine (rows are independent); uncommon sizes go through a scratch pattern.
    std::vector<std::uint8_t> buf(64 * 35 * 2);
    EXPECT_TRUE(GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(buf.data(), buf.size(), 64, 35));
}

TEST(ColorBarsTest, EachThreadGetsTheSameCachedPattern)
{
    std::vector<std::uint8_t> a(1280 * 720 * 2), b(1280 * 720 * 2), c(1280 * 720 * 2);
    ASSERT_TRUE(GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(a.data(), a.size(), 1280, 720));
    ASSERT_TRUE(GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(b.data(), b.size(), 1280, 720)); // from the cache
    // Joined at once, so the buffer is complete before the comparison below. An EXPECT suits the
    // lambda, since a fatal assertion would return from the lambda and not from the test.
    std::thread([&] { EXPECT_TRUE(GenerateSMPTEColorBars_YUV422UYVYLimited_BT709(c.data(), c.size(), 1280, 720)); }).join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

class ColorBarsFileTest : public mivo::test::CoreFixture {
protected:
    void TearDown() override
    {
        // The cached URL is process-wide state, so it is dropped here, before the base class takes
        // down its environment, and cannot carry over into another test.
        mivo::MOSCColorBarsGenerator::resetCachedColorBarsImageURL();
        CoreFixture::TearDown();
    }
};

TEST_F(ColorBarsFileTest, PictureIsWrittenIntoThePerUserFolderReplacingAnyEarlierFile)
{
    using mivo::MOSCColorBarsGenerator;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache/sub"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("smpte_color_bars.png"));
    {
        // The inner scope closes the file, which flushes it and releases the handle before the
        // generator replaces it. Its text is not an image, so the load below succeeds only if the
        // contents were replaced.
        QFile planted(path);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("not a picture");
    }
    const auto url = MOSCColorBarsGenerator::generateColorBarsPNG(folder);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), path);
    const QImage img(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(1920, 1080));
    // Column 300 lies in the 75% white bar; in full-range RGB that is 0.75 * 255 = 191.25, stored
    // as 191.
    EXPECT_EQ(img.pixelColor(300, 0), QColor(191, 191, 191));
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 255);
    // Nothing is left beside it: the temporary file was renamed over the target.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("smpte_color_bars.png")});

    // A folder that cannot be made gives none.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // A regular file stands where a parent folder would be needed, so creating the folder beneath
    // it must fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(MOSCColorBarsGenerator::generateColorBarsPNG(dir.filePath(QStringLiteral("blocker/inside"))));

    // The process-wide file lives in the per-user cache folder and is made once.
    const auto first = MOSCColorBarsGenerator::cachedColorBarsImageURL();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->toLocalFile().startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    // With the file deleted, the second call must still return the same URL and must not write the
    // file again: the cache remembers the URL and does not look at the disk.
    QFile::remove(first->toLocalFile());
    EXPECT_EQ(MOSCColorBarsGenerator::cachedColorBarsImageURL(), first);
    EXPECT_FALSE(QFile::exists(first->toLocalFile()));
}

} // namespace
