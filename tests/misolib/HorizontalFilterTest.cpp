#include "misolib/FrameOps.h"
#include "misolib/HorizontalFilter.h"

#include <gtest/gtest.h>

#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#include <libyuv/scale_row.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace mivo;

namespace {

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = std::uint8_t(byte(rng));
    return v;
}

void fillRandom(std::mt19937& rng, I420MutView v)
{
    const auto plane = [&](std::uint8_t* p, int stride, int w, int h) {
        for (int y = 0; y < h; ++y) {
            const auto row = randomBytes(rng, std::size_t(w));
            std::copy(row.begin(), row.end(), p + std::ptrdiff_t(y) * stride);
        }
    };
    plane(v.y, v.strideY, v.width, v.height);
    plane(v.u, v.strideU, chromaSize(v.width), chromaSize(v.height));
    plane(v.v, v.strideV, chromaSize(v.width), chromaSize(v.height));
}

int firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return int(i);
    return -1;
}

} // namespace

// Rows of exactly their width (a read or write past either end is caught
// under the address sanitizer), the source random; one sampler remade for
// each geometry in turn, as a lane whose source changes size does.
TEST(HorizontalFilter, SamplesTheSameBytesAsLibyuvsColumnFilter)
{
    if (!libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3))
        GTEST_SKIP() << "no SSSE3";
    struct Case {
        int sw, dw;
        bool fast; // the blocks take at least part of the row
    };
    const Case cases[] = {
        {1280, 1920, true}, {640, 1920, true}, {960, 1920, true},   {1280, 1281, true},  {639, 1917, true},
        {640, 960, true},   {320, 960, true},  {321, 959, true},    {17, 4096, true},    {4095, 8191, true},
        {720, 1280, true},  {33, 47, true},    {100, 100, true},    {16, 4096, false},   {1280, 15, false},
        // Down: each half of a block reads its own window, up to two pixels a step.
        {1920, 1280, true}, {960, 640, true},  {1919, 1281, true},  {1920, 1000, true},  {1920, 960, true},
        {1281, 1280, true}, {3840, 1920, true}, {8191, 4097, true}, {1920, 959, false},  {1920, 480, false},
    };
    auto filter = std::make_unique<HorizontalFilter>();
    std::mt19937 rng(21);
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.sw) + "->" + std::to_string(c.dw);
        int x = 0, y = 0, dx = 0, dy = 0;
        libyuv::ScaleSlope(c.sw, 2, c.dw, 4, libyuv::kFilterBilinear, &x, &y, &dx, &dy);
        filter->prepare(c.sw, c.dw, x, dx);
        EXPECT_EQ(filter->useful(), c.fast) << name;
        for (int round = 0; round < 3; ++round) {
            const auto src = randomBytes(rng, std::size_t(c.sw));
            std::vector<std::uint8_t> ours(std::size_t(c.dw)), theirs(std::size_t(c.dw));
            libyuv::ScaleFilterCols_SSSE3(theirs.data(), src.data(), c.dw, x, dx);
            if (!filter->useful())
                continue;
            filter->run(ours.data(), src.data());
            const int at = firstDifference(ours, theirs);
            ASSERT_EQ(at, -1) << name << ": output " << at << " is " << int(ours[std::size_t(at)]) << ", libyuv's "
                              << int(theirs[std::size_t(at)]);
        }
    }
}

// The whole picture: the same bytes with the lane's samplers as without
// them, and as libyuv's own bilinear scale up and down, widths even and odd
// (a doubling, a halving and a shrink past two libyuv scales with filters of
// its own).
TEST(HorizontalFilter, PicturesScaledAreTheSameBytesAsLibyuvs)
{
    struct Case {
        int sw, sh, dw, dh;
        bool likeLibyuv;
    };
    const Case cases[] = {{1280, 720, 1920, 1080, true},
                          {639, 359, 1917, 1079, true},
                          {960, 540, 1920, 1080, false},
                          {1920, 1080, 1280, 720, true},
                          {1919, 1079, 1281, 721, true},
                          {1920, 1080, 1000, 562, true},
                          {1920, 1080, 960, 540, false},
                          {1920, 1080, 640, 360, false}};
    auto filters = std::make_unique<ScaleRowFilters>();
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" +
                                 std::to_string(c.dh);
        I420Buffer src(c.sw, c.sh), fast(c.dw, c.dh), plain(c.dw, c.dh), theirs(c.dw, c.dh);
        fillRandom(rng, src.view());
        scalePicture(src.constView(), fast.view(), filters.get());
        scalePicture(src.constView(), plain.view());
        const I420View s = src.constView();
        const I420MutView t = theirs.view();
        libyuv::I420Scale(s.y, s.strideY, s.u, s.strideU, s.v, s.strideV, s.width, s.height, t.y, t.strideY, t.u,
                          t.strideU, t.v, t.strideV, t.width, t.height, libyuv::kFilterBilinear);
        const std::size_t bytes = packedI420Size(c.dw, c.dh);
        EXPECT_EQ(std::memcmp(fast.constView().y, plain.constView().y, bytes), 0) << name;
        if (c.likeLibyuv)
            EXPECT_EQ(std::memcmp(fast.constView().y, theirs.constView().y, bytes), 0) << name;
    }
    // The lane's own road: a crop window of the frame (whose rows start
    // inside the source's) scaled into the output, whole and zoomed, panned
    // to either edge.
    I420Buffer frame(1920, 1080), fast(1280, 720), plain(1280, 720);
    fillRandom(rng, frame.view());
    const CropPose poses[] = {{1.0f, 0.0f, 0.0f, 0.0f}, {1.2f, 0.0f, 0.0f, 0.0f}, {1.3f, 1.0f, -1.0f, 0.0f},
                              {1.3f, -1.0f, 1.0f, 0.0f}};
    for (const auto& pose : poses) {
        renderCrop(frame.constView(), pose, fast.view(), filters.get());
        renderCrop(frame.constView(), pose, plain.view());
        EXPECT_EQ(std::memcmp(fast.constView().y, plain.constView().y, packedI420Size(1280, 720)), 0)
            << "crop at zoom " << pose.scale << ", pan " << pose.panX << ", " << pose.panY;
    }
}
