#include "misolib/FrameOps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace mivo;

namespace {

// Four flat quadrants, each with its own luma and chroma, so a probe tells
// which part of the source landed where.
enum Quadrant { TL, TR, BL, BR, Black };
constexpr YuvPixel kColour[] = {{60, 90, 200}, {110, 200, 90}, {160, 60, 60}, {210, 170, 170}, {16, 128, 128}};

I420Buffer quadrants(int w, int h)
{
    I420Buffer b(w, h);
    I420MutView v = b.view();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.y[y * v.strideY + x] = kColour[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)].y;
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
    const YuvPixel got = pixelAt(pic, x, y), want = kColour[q];
    if (std::abs(got.y - want.y) <= tolerance && std::abs(got.u - want.u) <= tolerance &&
        std::abs(got.v - want.v) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << "," << y << ") got Y" << int(got.y) << " U" << int(got.u)
                                         << " V" << int(got.v) << ", wanted quadrant " << int(q);
}

struct Probe {
    double fx, fy; // fraction of the output size
    Quadrant q;
};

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
        I420View source = src.constView();
        if (c.turn != 0) {
            const bool sideways = c.turn == 90 || c.turn == 270;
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
        for (int y = 0; y < c.dstH; y += 7)
            for (int x = 0; x < c.dstW; x += 7)
                ASSERT_NE(pixelAt(dst.constView(), x, y).y, 1) << "unwritten pixel at " << x << "," << y;
    }
}

TEST(FrameOps, PosesThatAreNotNumbersShowTheWholeFrame)
{
    I420Buffer src = quadrants(320, 180);
    I420Buffer dst(320, 180);
    const float nan = std::nanf("");
    renderCrop(src.constView(), CropPose{nan, nan, std::numeric_limits<float>::infinity(), nan}, dst.view());
    EXPECT_TRUE(looksLike(dst.constView(), 20, 20, TL));
    EXPECT_TRUE(looksLike(dst.constView(), 300, 160, BR));
}

TEST(FrameOps, TurningRefusesAnglesAndSizesItCannotServe)
{
    I420Buffer src = quadrants(64, 32);
    I420Buffer dst(64, 32);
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
    layer.alpha = std::make_unique<std::uint8_t[]>(64 * 64);
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            layer.alpha[y * 64 + x] = 255;
    for (int y = 40; y < 48; ++y)
        for (int x = 40; x < 48; ++x)
            layer.alpha[y * 64 + x] = 128;
    layer.boxX = 8;
    layer.boxY = 8;
    layer.boxWidth = 40;
    layer.boxHeight = 40;
    blendLayer(layer, base.view());
    EXPECT_EQ(pixelAt(base.constView(), 10, 10).y, 235);
    EXPECT_NEAR(pixelAt(base.constView(), 44, 44).y, (235 + kColour[BR].y) / 2, 2);
    EXPECT_TRUE(looksLike(base.constView(), 30, 30, TL, 0));
    EXPECT_TRUE(looksLike(base.constView(), 60, 60, BR, 0));
}

TEST(FrameOps, ColoursConvertBothWaysWithinARoundingStep)
{
    for (auto matrix : {ColorMatrix::Rec601, ColorMatrix::Rec709}) {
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
        EXPECT_NEAR(back[4 * 20 + 2], 220, 8);
        EXPECT_NEAR(back[4 * 20 + 1], 180, 8);
        EXPECT_NEAR(back[4 * 20 + 0], 40, 8);
    }
}
