/*
 * Checks the picture operations on I420 frames: cropping, turning, scaling, blending, colour
 * conversion and plane copies. A test usually builds a synthetic source whose pixels reveal where
 * they came from, runs one operation into a separate buffer, and compares the result with an
 * independent answer: expected colours at chosen points, a plain per-pixel calculation, or
 * libyuv's own output. The helpers that make pictures and measure differences are shared, but no
 * test leaves state behind for another, so order does not matter. The last test compares heap
 * allocation counts instead of pixels, and is built only where those can be counted.
 */
#include "misolib/FrameOps.h"
#include "misolib/HorizontalFilter.h"
#include "misolib/PlaneCopy.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace mivo;

namespace {

// Four flat quadrants, each with its own luma and chroma, so a probe tells
// which part of the source landed where.
enum Quadrant { TL, TR, BL, BR, Black };
// Indexed by Quadrant, so the rows must stay in the order of the enumerators. Neighbouring colours
// differ by far more than the default tolerance of looksLike, which lets a probe name one quadrant
// only. The last entry is the black expected outside the source picture.
constexpr YuvPixel kColour[] = {{60, 90, 200}, {110, 200, 90}, {160, 60, 60}, {210, 170, 170}, {16, 128, 128}};

// The table index is built from two bits: 2 for the lower half and 1 for the right half, which
// matches TL, TR, BL, BR. With an odd size the extra row or column goes to the lower or right
// half.
I420Buffer quadrants(int w, int h)
{
    I420Buffer b(w, h);
    I420MutView v = b.view();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.y[y * v.strideY + x] = kColour[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)].y;
    // Chroma positions are doubled before they are compared with the luma split, so both kinds of
    // plane change colour at the same place. At a height of 181 luma changes at row 90 and chroma
    // at row 45, since 2 * 45 = 90.
    for (int y = 0; y < chromaSize(h); ++y)
        for (int x = 0; x < chromaSize(w); ++x) {
            const YuvPixel c = kColour[(2 * y >= h / 2 ? 2 : 0) + (2 * x >= w / 2 ? 1 : 0)];
            v.u[y * v.strideU + x] = c.u;
            v.v[y * v.strideV + x] = c.v;
        }
    return b;
}

::testing::AssertionResult looksLike(const I420View& pic, int x, int y, Quadrant q, int tolerance = 6)
{
    // The position is in luma pixels. All three components must be within the tolerance, so a
    // pixel with the right brightness but a neighbour's chroma still fails.
    const YuvPixel got = pixelAt(pic, x, y), want = kColour[q];
    if (std::abs(got.y - want.y) <= tolerance && std::abs(got.u - want.u) <= tolerance &&
        std::abs(got.v - want.v) <= tolerance)
        return ::testing::AssertionSuccess();
    // The casts make the components print as numbers; a byte-sized one would otherwise be streamed
    // as a character.
    return ::testing::AssertionFailure() << "at (" << x << "," << y << ") got Y" << int(got.y) << " U" << int(got.u)
                                         << " V" << int(got.v) << ", wanted quadrant " << int(q);
}

struct Probe {
    // A fraction is multiplied by the output size and truncated to a pixel: 0.95 of a width of 641
    // is 608.95, so column 608 is read. It must stay below 1, or the probe falls outside the
    // picture.
    double fx, fy; // fraction of the output size
    Quadrant q;
};

// The source size is the one before the turn, so a case with a quarter turn lists its sides
// swapped: 360 x 640 with turn 90 reaches the crop as 640 x 360. An empty pose stands for the
// default one, which the cases expect to show the whole frame, centred.
struct CropCase {
    const char* what;
    int srcW, srcH, turn; // the SDK's turn of the source, degrees clockwise
    CropPose pose;
    int dstW, dstH;
    std::vector<Probe> probes;
};

} // namespace

TEST(FrameOps, CropTurnAndScaleLandWhereThePoseSays)
{
    // Pans count in window sizes, not source pixels. At scale 2 the window on a 640 x 360 source
    // is 320 x 180, and a pan of -0.5 moves its centre from 320 to 160, so it covers columns 0 to
    // 320: the left half. At scale 1 a pan of 0.5 puts the centre on column 640, so the right half
    // of the output lies beyond the source and must be black.
    const CropCase cases[] = {
        {"same size", 640, 360, 0, {}, 640, 360, {{0.25, 0.25, TL}, {0.75, 0.25, TR}, {0.25, 0.75, BL}, {0.75, 0.75, BR}}},
        {"upscale", 320, 180, 0, {}, 1280, 720, {{0.1, 0.1, TL}, {0.9, 0.1, TR}, {0.1, 0.9, BL}, {0.9, 0.9, BR}}},
        {"downscale 1080p to 720p", 1920, 1080, 0, {}, 1280, 720, {{0.2, 0.2, TL}, {0.8, 0.8, BR}}},
        {"odd sizes", 321, 181, 0, {}, 641, 361, {{0.05, 0.05, TL}, {0.95, 0.05, TR}, {0.05, 0.95, BL}, {0.95, 0.95, BR}}},
        {"zoom into the top-left quarter", 640, 360, 0, {2, -0.5f, -0.5f, 0}, 640, 360,
         {{0.05, 0.05, TL}, {0.95, 0.95, TL}, {0.5, 0.5, TL}}},
        {"zoom into the bottom-right quarter", 640, 360, 0, {2, 0.5f, 0.5f, 0}, 640, 360,
         {{0.05, 0.05, BR}, {0.95, 0.95, BR}}},
        {"centre zoom keeps the quadrants around the centre", 640, 360, 0, {2, 0, 0, 0}, 640, 360,
         {{0.1, 0.1, TL}, {0.9, 0.1, TR}, {0.1, 0.9, BL}, {0.9, 0.9, BR}}},
        {"window pushed off the right edge shows black there", 640, 360, 0, {1, 0.5f, 0, 0}, 640, 360,
         {{0.1, 0.25, TR}, {0.4, 0.75, BR}, {0.6, 0.5, Black}, {0.95, 0.1, Black}}},
        {"narrower source gets bars left and right", 480, 360, 0, {}, 640, 360,
         {{0.03, 0.5, Black}, {0.97, 0.5, Black}, {0.3, 0.25, TL}, {0.7, 0.75, BR}}},
        {"taller target gets bars top and bottom", 640, 360, 0, {}, 640, 480,
         {{0.5, 0.03, Black}, {0.5, 0.97, Black}, {0.25, 0.3, TL}, {0.75, 0.7, BR}}},
        {"pose turned 180 degrees", 640, 360, 0, {1, 0, 0, 180}, 640, 360,
         {{0.25, 0.25, BR}, {0.75, 0.25, BL}, {0.25, 0.75, TR}, {0.75, 0.75, TL}}},
        {"pose turned 90 degrees clockwise", 640, 360, 0, {1, 0, 0, 90}, 640, 360,
         {{0.53, 0.45, TL}, {0.53, 0.55, TR}, {0.47, 0.45, BL}, {0.47, 0.55, BR}, {0.02, 0.02, Black},
          {0.98, 0.98, Black}}},
        {"pose turned 90 degrees anticlockwise", 640, 360, 0, {1, 0, 0, -90}, 640, 360,
         {{0.47, 0.55, TL}, {0.53, 0.55, BL}, {0.47, 0.45, TR}}},
        {"source delivered turned 90 degrees", 360, 640, 90, {}, 640, 360,
         {{0.1, 0.1, BL}, {0.9, 0.1, TL}, {0.1, 0.9, BR}, {0.9, 0.9, TR}}},
        {"source delivered turned 180 degrees", 640, 360, 180, {}, 640, 360, {{0.1, 0.1, BR}, {0.9, 0.9, TL}}},
        {"source turned 270 then zoomed", 360, 640, 270, {2, -0.5f, -0.5f, 0}, 640, 360, {{0.5, 0.5, TR}}},
        {"a scale below 1 counts as 1", 640, 360, 0, {0.2f, 0, 0, 0}, 640, 360, {{0.1, 0.1, TL}, {0.9, 0.9, BR}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        I420Buffer src = quadrants(c.srcW, c.srcH);
        I420Buffer turned;
        // A view only points at pixels. It starts on the unturned picture and is moved to the
        // turned one when the case asks for a turn, so both buffers must live until the crop has
        // been drawn.
        I420View source = src.constView();
        if (c.turn != 0) {
            const bool sideways = c.turn == 90 || c.turn == 270;
            // The room is reserved with the unturned sides and the size then set with the sides
            // swapped. Both hold the same number of pixels, and setSize is expected to accept
            // that.
            turned.reserve(c.srcW, c.srcH);
            ASSERT_TRUE(turned.setSize(sideways ? c.srcH : c.srcW, sideways ? c.srcW : c.srcH));
            ASSERT_TRUE(turnPicture(source, c.turn, turned.view()));
            source = turned.constView();
        }
        I420Buffer dst(c.dstW, c.dstH);
        fillColor(dst.view(), 1, 2, 3); // every pixel must be written
        renderCrop(source, c.pose, dst.view());
        for (const auto& p : c.probes)
            EXPECT_TRUE(looksLike(dst.constView(), int(p.fx * c.dstW), int(p.fy * c.dstH), p.q));
        // The darkest luma in the colour table is 16, so a luma of 1 can only be left over from
        // the fill. Every seventh pixel of every seventh row is looked at, which catches a missed
        // band or bar without visiting the whole picture.
        for (int y = 0; y < c.dstH; y += 7)
            for (int x = 0; x < c.dstW; x += 7)
                ASSERT_NE(pixelAt(dst.constView(), x, y).y, 1) << "unwritten pixel at " << x << "," << y;
    }
}

// A turned crop, sample by sample: the window's centre, its size in source
// pixels and the turn give every output pixel's source position; bilinear
// there, black outside the window. The lane's row spans and fixed-point
// steps must agree with that plain reading.
TEST(FrameOps, TurnedCropsMatchAPlainPerPixelReading)
{
    // A busy picture, so that a sample taken a pixel off shows.
    I420Buffer src(640, 360);
    // Each value stays inside a byte: luma runs from 40 to 219. Moving one pixel changes luma by 7
    // across or 13 down, or by much more where the pattern wraps, so a slip stands out against the
    // tolerance of 2.
    I420MutView s = src.view();
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            s.y[y * s.strideY + x] = std::uint8_t(40 + (x * 7 + y * 13) % 180);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            s.u[y * s.strideU + x] = std::uint8_t(60 + (x * 3 + y * 5) % 130);
            s.v[y * s.strideV + x] = std::uint8_t(70 + (x * 11 + y * 2) % 110);
        }
    // Works backwards from an output sample to the source. All positions are in luma pixels; sub
    // is 1 for luma and 2 for chroma, and turns a plane's own samples into that unit. The plane
    // sizes w and h serve only the final lookup, while the window is laid out on the full 640 x
    // 360 frame.
    const auto reference = [](const std::uint8_t* plane, int stride, int w, int h, double sub, const CropPose& p,
                              int dstW, int dstH, int col, int row, int black) {
        const double W = 640, H = 360, cw = W / p.scale, ch = H / p.scale;
        // The smaller of the two ratios makes the whole window fit the output. For the pose with
        // scale 2.5 and pans of 0.5 the window is 256 x 144, its centre is (448, 252), and k is
        // 480 / 256 = 1.875 output pixels per source pixel. The turn plays no part in k, so a
        // turned window keeps its size and may overrun the output.
        const double cx = W / 2 + p.panX * cw, cy = H / 2 + p.panY * ch, k = std::min(dstW * sub / cw, dstH * sub / ch);
        const double a = p.rotation * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
        // Distance from the output's centre to the middle of the sample. The half is added before
        // multiplying by sub, so chroma column 0 sits at luma position 1, midway across the two
        // luma pixels it covers.
        const double px = (col + 0.5) * sub - dstW * sub / 2, py = (row + 0.5) * sub - dstH * sub / 2;
        // Undoes the clockwise turn, with y growing downwards. At 90 degrees the cosine is 0 and
        // the sine 1, so a point right of the output's centre comes from above the source's
        // centre.
        const double sx = cx + (c * px + sn * py) / k, sy = cy + (-sn * px + c * py) / k;
        // A sample must lie inside both the window and the frame. The lower bounds are included
        // and the upper ones are not, so a position of exactly 640 is black.
        if (sx < std::max(0.0, cx - cw / 2) || sy < std::max(0.0, cy - ch / 2) || sx >= std::min(W, cx + cw / 2) ||
            sy >= std::min(H, cy + ch / 2))
            return black;
        // Goes back to the plane's own samples. The half is taken off because sample n has its
        // middle at n + 0.5: luma position 1 gives chroma 0.0, exactly the first sample.
        const double fx = sx / sub - 0.5, fy = sy / sub - 0.5;
        // Edges repeat: a sample past the first or last row or column takes that row or column.
        const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
        const int x0 = std::clamp(ix, 0, w - 1), x1 = std::clamp(ix + 1, 0, w - 1);
        const int y0 = std::clamp(iy, 0, h - 1), y1 = std::clamp(iy + 1, 0, h - 1);
        // The weights use the unclamped index. At fx = -0.3 the index is -1 and the weight 0.7,
        // but both columns are clamped to 0, so the result is simply the edge sample.
        const double ax = fx - ix, ay = fy - iy;
        const double top = plane[y0 * stride + x0] * (1 - ax) + plane[y0 * stride + x1] * ax;
        const double bottom = plane[y1 * stride + x0] * (1 - ax) + plane[y1 * stride + x1] * ax;
        return int(std::lround(top * (1 - ay) + bottom * ay));
    };
    // The angles of 91 and 180.5 lie next to a quarter and a half turn without being one, so a
    // crop that rounded them to the exact turn would be pixels off near the edges. The third pose
    // also pushes its window past the lower right corner, which brings the black area into play.
    for (const CropPose pose : {CropPose{1, 0, 0, 10}, CropPose{1.7f, 0.2f, -0.1f, -33}, CropPose{2.5f, 0.5f, 0.5f, 91},
                                CropPose{1, 0, 0, 180.5f}}) {
        // Three quarters of the source size, so the pose at scale 1 shrinks the picture (k = 0.75)
        // while the one at 1.7 enlarges it (k = 1.275).
        I420Buffer dst(480, 270);
        renderCrop(src.constView(), pose, dst.view());
        const I420View d = dst.constView();
        int worst = 0;
        for (int row = 0; row < 270; ++row)
            for (int col = 0; col < 480; ++col)
                worst = std::max(worst, std::abs(d.y[row * d.strideY + col] -
                                                 reference(s.y, s.strideY, 640, 360, 1, pose, 480, 270, col, row, 16)));
        // Chroma goes through the same reference with sub 2 and the output size in chroma samples,
        // 240 x 135. Outside the window the expected value is 128, neutral chroma, where luma
        // expects 16.
        for (int row = 0; row < 135; ++row)
            for (int col = 0; col < 240; ++col)
                worst = std::max(worst, std::abs(d.v[row * d.strideV + col] -
                                                 reference(s.v, s.strideV, 320, 180, 2, pose, 240, 135, col, row, 128)));
        // One step of rounding, and a sample on the window's very edge may fall either way.
        EXPECT_LE(worst, 2) << "rotation " << pose.rotation;
    }
}

TEST(FrameOps, PosesThatAreNotNumbersShowTheWholeFrame)
{
    I420Buffer src = quadrants(320, 180);
    I420Buffer dst(320, 180);
    const float nan = std::nanf("");
    // The fields are scale, pan across, pan down and rotation, so the infinity is a pan. Source
    // and output have the same size; seeing TL near one corner and BR near the opposite one shows
    // that the frame is neither moved, zoomed nor turned.
    renderCrop(src.constView(), CropPose{nan, nan, std::numeric_limits<float>::infinity(), nan}, dst.view());
    EXPECT_TRUE(looksLike(dst.constView(), 20, 20, TL));
    EXPECT_TRUE(looksLike(dst.constView(), 300, 160, BR));
}

TEST(FrameOps, TurningRefusesAnglesAndSizesItCannotServe)
{
    I420Buffer src = quadrants(64, 32);
    I420Buffer dst(64, 32);
    // The sizes agree here, so only the angle can be the reason for the refusal. The next call has
    // a valid angle and the wrong shape, and the last shows that the same buffers are accepted for
    // a half turn.
    EXPECT_FALSE(turnPicture(src.constView(), 45, dst.view()));
    EXPECT_FALSE(turnPicture(src.constView(), 90, dst.view())); // needs 32 × 64
    EXPECT_TRUE(turnPicture(src.constView(), 180, dst.view()));
}

TEST(FrameOps, ALayerBlendsByItsAlphaOnlyWithinItsBox)
{
    I420Buffer base = quadrants(64, 64);
    I420ALayer layer;
    layer.picture.reserve(64, 64);
    layer.picture.setSize(64, 64);
    fillColor(layer.picture.view(), 235, 128, 128); // white
    layer.alphaStride = 64;
    // make_unique zeroes the array, so the layer is transparent except for the two patches written
    // below: one opaque, one at about half strength.
    layer.alpha = std::make_unique<std::uint8_t[]>(64 * 64);
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            layer.alpha[y * 64 + x] = 255;
    for (int y = 40; y < 48; ++y)
        for (int x = 40; x < 48; ++x)
            layer.alpha[y * 64 + x] = 128;
    // The box spans 8 up to but not including 48 both ways, just enough to hold both patches. Most
    // of it has alpha 0, which tells drawing by the box apart from drawing by alpha.
    layer.boxX = 8;
    layer.boxY = 8;
    layer.boxWidth = 40;
    layer.boxHeight = 40;
    blendLayer(layer, base.view());
    EXPECT_EQ(pixelAt(base.constView(), 10, 10).y, 235);
    // The base luma at this point is 210, so half of white's 235 and half of 210 is about 222. The
    // margin of 2 covers 128 being slightly more than half of 255, and rounding.
    EXPECT_NEAR(pixelAt(base.constView(), 44, 44).y, (235 + kColour[BR].y) / 2, 2);
    // This point is inside the box with alpha 0 and the next one is outside the box. Both must
    // keep the base colour exactly, hence the tolerance of 0.
    EXPECT_TRUE(looksLike(base.constView(), 30, 30, TL, 0));
    EXPECT_TRUE(looksLike(base.constView(), 60, 60, BR, 0));
}

TEST(FrameOps, ColoursConvertBothWaysWithinARoundingStep)
{
    for (auto matrix : {ColorMatrix::Rec601, ColorMatrix::Rec709}) {
        // One flat colour, so halving the chroma resolution loses nothing and only the
        // conversion's rounding remains. Running the trip with both matrices makes sure each
        // direction uses the same one.
        std::vector<std::uint8_t> argb(16 * 16 * 4);
        for (std::size_t i = 0; i < argb.size(); i += 4) {
            argb[i] = 40;      // B
            argb[i + 1] = 180; // G
            argb[i + 2] = 220; // R
            argb[i + 3] = 255;
        }
        I420Buffer pic(16, 16);
        argbToPicture(argb.data(), 64, pic.view(), matrix);
        std::vector<std::uint8_t> back(16 * 16 * 4);
        pictureToArgb(pic.constView(), back.data(), 64, matrix);
        // Pixel 20 in a picture 16 wide is row 1, column 4, so the check also depends on the
        // stride of 64 bytes. Bytes lie in the order blue, green, red, alpha.
        EXPECT_NEAR(back[4 * 20 + 2], 220, 8);
        EXPECT_NEAR(back[4 * 20 + 1], 180, 8);
        EXPECT_NEAR(back[4 * 20 + 0], 40, 8);
    }
}

namespace {

// A smooth picture (gradients in every plane), so a misplaced or misweighted
// sample shows as a difference.
I420Buffer gradient(int w, int h)
{
    I420Buffer b(w, h);
    I420MutView v = b.view();
    // The two terms add up to at most 219, so the remainder never wraps and luma rises steadily
    // from 16 to 235. The max calls keep a plane one sample wide or tall from dividing by zero.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.y[y * v.strideY + x] = std::uint8_t(16 + (x * 200 / std::max(1, w - 1) + y * 19 / std::max(1, h - 1)) % 220);
    for (int y = 0; y < chromaSize(h); ++y)
        for (int x = 0; x < chromaSize(w); ++x) {
            // U changes only down the picture and V only across it, so an error in one direction
            // shows up in one chroma plane by itself.
            v.u[y * v.strideU + x] = std::uint8_t(40 + y * 170 / std::max(1, chromaSize(h) - 1));
            v.v[y * v.strideV + x] = std::uint8_t(200 - x * 150 / std::max(1, chromaSize(w) - 1));
        }
    return b;
}

// One scaling: from sw x sh to dw x dh.
struct ScaleCase {
    int sw, sh, dw, dh;
    std::string name() const
    {
        return std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x" + std::to_string(dh);
    }
};

// Walks the planes by the size of the first picture, so the second must be at least as large. Each
// side uses its own stride, and padding is not compared.
int largestDifference(const I420View& a, const I420View& b)
{
    int worst = 0;
    auto plane = [&](const std::uint8_t* pa, int sa, const std::uint8_t* pb, int sb, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, std::abs(int(pa[y * sa + x]) - int(pb[y * sb + x])));
    };
    plane(a.y, a.strideY, b.y, b.strideY, a.width, a.height);
    plane(a.u, a.strideU, b.u, b.strideU, chromaSize(a.width), chromaSize(a.height));
    plane(a.v, a.strideV, b.v, b.strideV, chromaSize(a.width), chromaSize(a.height));
    return worst;
}

} // namespace

TEST(FrameOps, ScalingMatchesLibyuvsBilinearFilterInEveryDirection)
{
    // The sizes cover scaling in one direction only (1080 to 720 rows at full width, 1280 to 1920
    // columns at full height), exact halves and quarters, odd sizes, an upright picture and some
    // only a few pixels across.
    const ScaleCase cases[] = {
        {1920, 1080, 1280, 720}, {1600, 900, 1920, 1080}, {1280, 720, 1920, 1080}, {1920, 1080, 1920, 720},
        {1280, 1080, 1920, 1080}, {1920, 1080, 960, 540}, {321, 181, 641, 361}, {641, 361, 320, 181},
        {2, 2, 7, 5},           {9, 3, 2, 2},           {1920, 1080, 480, 270}, {720, 1280, 1080, 1920},
    };
    for (const auto& c : cases) {
        const I420Buffer src = gradient(c.sw, c.sh);
        I420Buffer ours(c.dw, c.dh), theirs(c.dw, c.dh);
        scalePicture(src.constView(), ours.view());
        const I420View s = src.constView();
        I420MutView t = theirs.view();
        libyuv::I420Scale(s.y, s.strideY, s.u, s.strideU, s.v, s.strideV, s.width, s.height, t.y, t.strideY, t.u,
                          t.strideU, t.v, t.strideV, t.width, t.height, libyuv::kFilterBilinear);
        // libyuv takes box filters for some exact ratios: a step of rounding apart.
        EXPECT_LE(largestDifference(ours.constView(), theirs.constView()), 3) << c.name();
    }
}

TEST(FrameOps, NearestScalingKeepsEachPartOfThePictureInItsPlace)
{
    const ScaleCase cases[] = {
        {1920, 1080, 394, 222}, {1280, 720, 176, 100}, {641, 361, 320, 181},
        {1920, 1080, 1920, 1080}, {16, 8, 4, 4},       {4, 4, 9, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name());
        const I420Buffer src = quadrants(c.sw, c.sh);
        I420Buffer out(c.dw, c.dh);
        scalePictureNearest(src.constView(), out.view());
        const I420View o = out.constView();
        // Every corner pixel, and the middle of each quadrant, exactly.
        const int r = c.dw - 1, b = c.dh - 1;
        // Nearest scaling copies source pixels without mixing them, so even beside a colour change
        // the match must be exact. The corners catch a step that drifts or runs past the end of a
        // row.
        EXPECT_TRUE(looksLike(o, 0, 0, TL, 0));
        EXPECT_TRUE(looksLike(o, r, 0, TR, 0));
        EXPECT_TRUE(looksLike(o, 0, b, BL, 0));
        EXPECT_TRUE(looksLike(o, r, b, BR, 0));
        EXPECT_TRUE(looksLike(o, c.dw / 4, c.dh / 4, TL, 0));
        EXPECT_TRUE(looksLike(o, c.dw * 3 / 4, c.dh * 3 / 4, BR, 0));
    }
}

// Every pixel of every plane is the source pixel under the middle of its
// destination pixel, whichever way a row is sampled (sixteen at a time where
// the processor allows and the step is short, one at a time elsewhere and in
// the last few of a row): steps of about 1, 4.9 and 9.6 pixels, rows shorter
// than a sixteen-pixel span, sizes not a multiple of sixteen.
TEST(FrameOps, NearestScalingTakesThePixelUnderEachMiddle)
{
    const ScaleCase cases[] = {
        {1920, 1080, 394, 222}, {1920, 1080, 200, 112}, {1280, 720, 1279, 719}, {4096, 2160, 640, 360},
        {130, 70, 17, 9},       {258, 100, 33, 21},      {1920, 1080, 226, 128}, {3840, 2160, 480, 270},
    };
    // The fixed start value gives the same pictures on every run, and the sequence carries on
    // through the planes and cases.
    std::uint32_t seed = 12345;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name());
        I420Buffer src(c.sw, c.sh);
        I420MutView s = src.view();
        const auto fill = [&](std::uint8_t* p, int stride, int w, int h) {
            // The unsigned arithmetic wraps at 32 bits by design. The top byte is used because the
            // low bits of such a generator repeat after a short cycle.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[y * stride + x] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        };
        fill(s.y, s.strideY, c.sw, c.sh);
        fill(s.u, s.strideU, chromaSize(c.sw), chromaSize(c.sh));
        fill(s.v, s.strideV, chromaSize(c.sw), chromaSize(c.sh));
        I420Buffer out(c.dw, c.dh);
        scalePictureNearest(src.constView(), out.view());
        const I420View o = out.constView();
        const auto check = [](const std::uint8_t* sp, int ss, int sw, int sh, const std::uint8_t* dp, int ds, int dw,
                              int dh) {
            // Steps are held with 16 fraction bits and rounded down, so the last position stays
            // inside the source. From 1920 to 200 columns the step is 629145, about 9.6 pixels;
            // starting at half a step, the first columns read are 4 and then 14.
            const std::int64_t dx = (std::int64_t(sw) << 16) / dw, dy = (std::int64_t(sh) << 16) / dh;
            int wrong = 0;
            for (int j = 0; j < dh; ++j)
                for (int i = 0; i < dw; ++i) {
                    const std::int64_t x = (dx / 2 + i * dx) >> 16, y = (dy / 2 + j * dy) >> 16;
                    wrong += dp[j * ds + i] != sp[y * ss + x];
                }
            return wrong;
        };
        EXPECT_EQ(check(s.y, s.strideY, c.sw, c.sh, o.y, o.strideY, c.dw, c.dh), 0);
        const int sw = chromaSize(c.sw), sh = chromaSize(c.sh), dw = chromaSize(c.dw), dh = chromaSize(c.dh);
        EXPECT_EQ(check(s.u, s.strideU, sw, sh, o.u, o.strideU, dw, dh), 0);
        EXPECT_EQ(check(s.v, s.strideV, sw, sh, o.v, o.strideV, dw, dh), 0);
    }
}

TEST(FrameOps, BlendingAndTheHalfTurnMatchLibyuv)
{
    const int w = 321, h = 181;
    I420ALayer layer;
    layer.picture = quadrants(w, h);
    layer.alphaStride = w;
    layer.alpha = std::make_unique<std::uint8_t[]>(std::size_t(w) * h);
    // Alpha runs through all its values from 0 to 255, so rounding is tested at every strength and
    // not only at the ends.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            layer.alpha[y * w + x] = std::uint8_t((x * 3 + y * 5) % 256);
    layer.boxWidth = w;
    layer.boxHeight = h;
    I420Buffer ours = gradient(w, h), theirs = gradient(w, h);
    blendLayer(layer, ours.view());
    const I420View f = layer.picture.constView();
    I420MutView t = theirs.view();
    // The background doubles as the destination, so libyuv blends in place just as blendLayer
    // does. The layer goes first, as the picture that alpha 255 shows in full.
    libyuv::I420Blend(f.y, f.strideY, f.u, f.strideU, f.v, f.strideV, t.y, t.strideY, t.u, t.strideU, t.v, t.strideV,
                      layer.alpha.get(), w, t.y, t.strideY, t.u, t.strideU, t.v, t.strideV, w, h);
    EXPECT_LE(largestDifference(ours.constView(), theirs.constView()), 1);

    const I420Buffer src = gradient(w, h);
    I420Buffer turned(w, h), reference(w, h);
    ASSERT_TRUE(turnPicture(src.constView(), 180, turned.view()));
    const I420View s = src.constView();
    I420MutView r = reference.view();
    // The half turn only moves samples, so no difference is allowed. The odd size makes the middle
    // row and column map onto themselves.
    libyuv::I420Rotate(s.y, s.strideY, s.u, s.strideU, s.v, s.strideV, r.y, r.strideY, r.u, r.strideU, r.v, r.strideV, w,
                       h, libyuv::kRotate180);
    EXPECT_EQ(largestDifference(turned.constView(), reference.constView()), 0);
}

// A plane copy takes each row whole and nothing more, wherever source and
// destination rows start within a cache line (in step, or each its own way,
// packed or padded): the head before the destination's first line, the
// whole lines and the tail all land, and the padding around them is untouched.
TEST(FrameOps, APlaneCopyTakesEachRowWholeWhereverItsRowsLie)
{
    struct Case {
        int width, height;
        int srcPad, dstPad;       // bytes after each row
        int srcOffset, dstOffset; // where the first row starts within a line
    };
    // 1920 and 960 are multiples of 64, so packed rows all start at the first row's offset within
    // a line. Packed rows of 1921, 65 or 63 bytes shift by one each time, and a pad of 37 shifts
    // the source alone. A width of 1 leaves no whole line to copy.
    const Case cases[] = {
        {1920, 4, 0, 0, 16, 16},  {1920, 4, 0, 0, 16, 0},  {1920, 4, 0, 0, 0, 16},  {1920, 4, 64, 0, 0, 0},
        {1920, 4, 64, 0, 16, 0},  {1920, 4, 37, 0, 0, 0},  {1921, 3, 0, 0, 63, 1},  {1921, 3, 3, 61, 5, 0},
        {64, 5, 0, 0, 0, 32},     {65, 5, 0, 0, 1, 0},     {63, 5, 1, 0, 0, 1},     {1, 7, 0, 0, 0, 63},
        {130, 1, 5, 0, 7, 60},    {960, 540, 32, 0, 16, 0}, {960, 540, 0, 0, 48, 0},
    };
    constexpr std::uint8_t kGuard = 0xAB;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " pads " << c.srcPad << "/" << c.dstPad
                                          << " offsets " << c.srcOffset << "/" << c.dstOffset);
        const int srcStride = c.width + c.srcPad, dstStride = c.width + c.dstPad;
        // Moving a start to its offset takes up to 63 bytes, so at least 65 guard bytes remain
        // after the last row and 128 before the first.
        const std::size_t margin = 128;
        std::vector<std::uint8_t> srcMem(std::size_t(srcStride) * c.height + 2 * margin);
        std::vector<std::uint8_t> dstMem(std::size_t(dstStride) * c.height + 2 * margin, kGuard);
        const auto at = [&](std::vector<std::uint8_t>& mem, int offset) {
            std::uint8_t* p = mem.data() + margin;
            // Moves forward to the next address with the wanted remainder. Adding 64 keeps the
            // left side of the remainder positive: from an address 16 into its line to offset 0 is
            // (0 - 16 + 64) % 64 = 48 bytes.
            return p + (offset - std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(p) & 63) + 64) % 64;
        };
        std::uint8_t* src = at(srcMem, c.srcOffset);
        std::uint8_t* dst = at(dstMem, c.dstOffset);
        // No source byte may equal the guard: a byte left uncopied then always counts as wrong,
        // and a stray one always as touched. Padding and margins are filled too, so copying too
        // much of a row also shows.
        for (std::size_t i = 0; i < srcMem.size(); ++i)
            srcMem[i] = std::uint8_t(i * 131 + (i >> 8) + 1) == kGuard ? 0 : std::uint8_t(i * 131 + (i >> 8) + 1);
        copyPlane(src, srcStride, dst, dstStride, c.width, c.height);
        int wrong = 0, touched = 0;
        for (std::size_t i = 0; i < dstMem.size(); ++i) {
            const std::ptrdiff_t off = dstMem.data() + i - dst;
            // The offset is checked for its sign first, because a remainder of a negative number
            // would be negative and pass as part of a row. With a width of 1921 and a stride of
            // 1982, offset 1921 is padding and 1982 begins the second row.
            const bool inRow = off >= 0 && off < std::ptrdiff_t(dstStride) * c.height && off % dstStride < c.width;
            if (inRow)
                wrong += dstMem[i] != src[(off / dstStride) * srcStride + off % dstStride];
            else
                touched += dstMem[i] != kGuard;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(touched, 0);
    }
}

// The copy that also makes a small picture on the way: the copy is the
// plain copy and the small picture the whole-frame nearest scale, byte for
// byte, whatever the sizes (bands of rows that do not divide the height, odd
// sizes, a small picture as wide or as tall as the frame); a small picture
// larger than the frame is left alone.
TEST(FrameOps, ACopyThatReducesOnTheWayMatchesTheCopyAndTheWholeScale)
{
    const ScaleCase cases[] = {
        {1920, 1080, 394, 222}, {1281, 721, 177, 100}, {1920, 1080, 1920, 540}, {640, 360, 320, 360},
        {33, 17, 33, 17},       {100, 3, 7, 1},        {1920, 1080, 226, 128},  {64, 64, 65, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name());
        // Every byte its own, so that a row or column taken from the wrong place shows.
        I420Buffer src(c.sw, c.sh);
        // Restarted for each case, so a case has the same picture whichever others run before it.
        std::uint32_t seed = 777;
        const I420MutView f = src.view();
        for (std::uint8_t* plane : {f.y, f.u, f.v}) {
            const bool luma = plane == f.y;
            const int stride = luma ? f.strideY : f.strideU, w = luma ? c.sw : chromaSize(c.sw);
            for (int y = 0; y < (luma ? c.sh : chromaSize(c.sh)); ++y)
                for (int x = 0; x < w; ++x)
                    plane[y * stride + x] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        }
        const I420View s = src.constView();
        I420Buffer copy(c.sw, c.sh), small(c.dw, c.dh), expected(c.dw, c.dh);
        // Both sides have to fit. The 65 x 32 case is short enough but one column too wide, so its
        // small picture must keep the fill colour throughout.
        const bool fits = c.dw <= c.sw && c.dh <= c.sh;
        if (fits)
            scalePictureNearest(s, expected.view());
        else
            fillColor(expected.view(), 1, 2, 3);
        // Filled before the call in every case, so a pixel that the copy fails to write differs
        // from the expected picture.
        fillColor(small.view(), 1, 2, 3);
        const I420MutView d = copy.view();
        copyI420Reducing(s.y, s.strideY, s.u, s.strideU, s.v, s.strideV, d.y, d.strideY, d.u, d.strideU, d.v,
                         d.strideV, c.sw, c.sh, small.view());
        EXPECT_EQ(largestDifference(copy.constView(), s), 0) << "the copy";
        EXPECT_EQ(largestDifference(small.constView(), expected.constView()), 0) << "the small picture";
    }
}

#if MIVO_COUNTS_ALLOCATIONS
using mivo::test::allocationsDuring;

// The lanes work on every frame: scaling, cropping, turning and blending take
// nothing from the heap.
TEST(FrameOps, TheLanesPictureOperationsAllocateNothing)
{
    // Buffers are created outside the counted calls, because making one may itself use the heap.
    // Anything moved inside a lambda is added to its count.
    const I420Buffer hd = gradient(1920, 1080);
    I420Buffer out720(1280, 720), out1080(1920, 1080), preview(480, 270);
    EXPECT_EQ(allocationsDuring([&] { scalePicture(hd.constView(), out720.view()); }), 0);
    EXPECT_EQ(allocationsDuring([&] { scalePicture(hd.constView(), preview.view()); }), 0);
    EXPECT_EQ(allocationsDuring([&] { scalePictureNearest(hd.constView(), preview.view()); }), 0);
    EXPECT_EQ(allocationsDuring([&] {
                  const I420View h = hd.constView();
                  const I420MutView o = out1080.view();
                  copyI420Reducing(h.y, h.strideY, h.u, h.strideU, h.v, h.strideV, o.y, o.strideY, o.u, o.strideU,
                                   o.v, o.strideV, 1920, 1080, preview.view());
              }),
              0);
    EXPECT_EQ(allocationsDuring([&] { renderCrop(hd.constView(), CropPose{1.2f, 0.0f, 0.0f, 0.0f}, out1080.view()); }),
              0);
    EXPECT_EQ(allocationsDuring([&] { renderCrop(hd.constView(), CropPose{1.0f, 0.0f, 0.0f, 0.0f}, out720.view()); }),
              0);
    // With the lane's row samplers, whether their tables are made or reused.
    auto filters = std::make_unique<ScaleRowFilters>();
    const I420Buffer hd720 = gradient(1280, 720);
    // The same filters object serves both rounds: the first finds it new and the second finds it
    // already used for these sizes.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(allocationsDuring([&] {
                      renderCrop(hd720.constView(), CropPose{1.1f, 0.0f, 0.0f, 0.0f}, out1080.view(), filters.get());
                  }),
                  0);
    // Turns, and layers drawn over the picture, as the lane does them.
    I420Buffer turned(1080, 1920), upside(1920, 1080);
    EXPECT_EQ(allocationsDuring([&] { turnPicture(hd.constView(), 180, upside.view()); }), 0);
    EXPECT_EQ(allocationsDuring([&] { turnPicture(hd.constView(), 90, turned.view()); }), 0);
    I420ALayer layer;
    // The layer has the size of the 720p picture it is drawn on, and its box starts inside the
    // layer with odd sides, so the blend also has edges that do not fall on whole chroma samples.
    layer.picture = gradient(1280, 720);
    layer.alpha = std::make_unique<std::uint8_t[]>(1280 * 720);
    std::fill_n(layer.alpha.get(), 1280 * 720, std::uint8_t(128));
    layer.alphaStride = 1280;
    layer.boxX = 100;
    layer.boxY = 50;
    layer.boxWidth = 301;
    layer.boxHeight = 201;
    EXPECT_EQ(allocationsDuring([&] { blendLayer(layer, out720.view()); }), 0);
    EXPECT_EQ(allocationsDuring([&] { blendSprite(layer, 33, 17, out720.view()); }), 0);
    // The hook itself works: an allocation on this thread is seen.
    EXPECT_EQ(allocationsDuring([] { std::free(std::malloc(64)); }), 1);
}
#endif
