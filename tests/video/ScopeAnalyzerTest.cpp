// The scope analyser: analysis size, the crop, the counts and their
// normalisation, and the busy-drop between the frame thread and its own.

#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "misolib/FrameOps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <numeric>
#include <mutex>

using namespace mivo;
using namespace mivo::test;

namespace {

std::vector<std::uint8_t> rgbaFill(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = 255;
    }
    return p;
}

// Eight vertical bands of grey, well apart.
I420Buffer bands(int w, int h)
{
    I420Buffer b(w, h);
    fillColor(b.view(), 16, 128, 128);
    I420MutView v = b.view();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.y[y * v.strideY + x] = std::uint8_t(30 + 25 * (x * 8 / w));
    return b;
}

} // namespace

TEST(ScopeAnalyzer, AnalysisSizesCropsAndCounts)
{
    EXPECT_EQ(ProcAmpScopeAnalyzer::analysisSize(1920, 1080), QSize(320, 180));
    EXPECT_EQ(ProcAmpScopeAnalyzer::analysisSize(1080, 1920), QSize(101, 180));
    EXPECT_EQ(ProcAmpScopeAnalyzer::analysisSize(160, 90), QSize(320, 180));
    EXPECT_TRUE(ProcAmpScopeAnalyzer::isNoCrop({1.0005f, 0, 0, 0}));
    EXPECT_FALSE(ProcAmpScopeAnalyzer::isNoCrop({1.002f, 0, 0, 0}));
    EXPECT_FALSE(ProcAmpScopeAnalyzer::isNoCrop({1, 0, 0, 0.01f}));

    // 320 × 180: stride 7, 8229 points; 200 waveform columns of one or two pixel columns each.
    const auto white = rgbaFill(320, 180, 255, 255, 255);
    const ProcAmpScopeData d = ProcAmpScopeAnalyzer::computeScopes(white.data(), 320, 180);
    EXPECT_EQ(d.vectorscopePoints.size(), 8229u);
    ASSERT_EQ(d.waveformR.size(), 200u);
    for (const auto* h : {&d.histogramR, &d.histogramG, &d.histogramB, &d.histogramL}) {
        ASSERT_EQ(h->size(), 256u);
        EXPECT_FLOAT_EQ((*h)[255], 1.0f);
        EXPECT_FLOAT_EQ(std::accumulate(h->begin(), h->end() - 1, 0.0f), 0.0f);
    }
    for (const auto& [cb, cr] : d.vectorscopePoints) {
        EXPECT_NEAR(cb, 0, 1e-6);
        EXPECT_NEAR(cr, 0, 1e-6);
    }
    // The waveform columns split the width in order: 320 columns into 200 gives 1 or 2 each, all equal after normalising by the fullest.
    int ones = 0, twos = 0;
    for (const auto& col : d.waveformG) {
        ASSERT_EQ(col.size(), 256u);
        (col[255] == 1.0f ? twos : ones) += 1;
        EXPECT_TRUE(col[255] == 1.0f || col[255] == 0.5f);
    }
    EXPECT_EQ(twos, 120);
    EXPECT_EQ(ones, 80);
    const auto narrow = rgbaFill(150, 10, 10, 20, 30);
    EXPECT_EQ(ProcAmpScopeAnalyzer::computeScopes(narrow.data(), 150, 10).waveformB.size(), 150u);

    // A pure red pixel: Cb −0.1146, Cr 0.5.
    const auto red = rgbaFill(1, 1, 255, 0, 0);
    const ProcAmpScopeData r = ProcAmpScopeAnalyzer::computeScopes(red.data(), 1, 1);
    ASSERT_EQ(r.vectorscopePoints.size(), 1u);
    EXPECT_NEAR(r.vectorscopePoints[0].first, -0.1146, 1e-4);
    EXPECT_NEAR(r.vectorscopePoints[0].second, 0.5, 1e-6);
    // R, G and B share one divisor: red's full bin is 1, green's and blue's full bins (at 0) are 1 too.
    EXPECT_FLOAT_EQ(r.histogramR[255], 1.0f);
    EXPECT_FLOAT_EQ(r.histogramG[0], 1.0f);
}

class ScopeAnalyzerTest : public CoreFixture {};

TEST_F(ScopeAnalyzerTest, TheCropIsReproducedAndResultsReachTheMainThread)
{
    ProcAmpScopeAnalyzer analyzer;
    const I420Buffer frame = bands(1920, 1080);
    int published = 0;
    Subscription sub = analyzer.data.observe([&](const auto&, const auto&) { ++published; });
    // Scale 2, pan x 0.25: 37.5 % to 87.5 % of the width: bands 3 to 6 only.
    analyzer.analyze(frame.constView(), {2, 0.25f, 0, 0});
    ASSERT_TRUE(waitUntil([&] { return published == 1; }));
    const auto& l = analyzer.data.get().histogramL;
    for (int band = 0; band < 8; ++band) {
        // The luma the bands turn into after the RGB round trip, give or take one.
        const int y = 30 + 25 * band;
        const int code = int(std::lround((y - 16) * 255.0 / 219.0));
        float seen = 0;
        for (int c = std::max(0, code - 2); c <= std::min(255, code + 2); ++c)
            seen += l[std::size_t(c)];
        EXPECT_EQ(seen > 0.1f, band >= 3 && band <= 6) << "band " << band;
    }
    // An empty picture is ignored.
    analyzer.analyze({}, {});
    drainMainThread();
    EXPECT_EQ(analyzer.analysesDone(), 1u);
}

TEST_F(ScopeAnalyzerTest, FramesArrivingDuringAnAnalysisAreDroppedAndTheNextOneAfterItIsAnalysed)
{
    // The gate's state outlives the analyser, whose thread may be in the gate
    // (a later analysis) when the test ends.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    ProcAmpScopeAnalyzer analyzer;
    analyzer.setAnalysisGateForTesting([&] {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    const I420Buffer frame = bands(640, 360);
    analyzer.analyze(frame.constView(), {});
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    for (int i = 0; i < 5; ++i)
        analyzer.analyze(frame.constView(), {});
    EXPECT_EQ(analyzer.framesDropped(), 5u);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitUntil([&] { return analyzer.analysesDone() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        analyzer.analyze(frame.constView(), {}); // the first after it finished is taken
        return analyzer.analysesDone() >= 2;
    }));
    drainMainThread();
}
