#pragma once
// The scope analyser of the effects window: it takes processed frames from
// an output's frame callback, reproduces the window's crop, shrinks the
// picture into 320 × 180 and counts RGB and luma histograms, an RGB
// waveform and vectorscope points; the result reaches `data` on the main
// thread.
//
// Busy-drop: `analyze` (any thread, normally the output's lane) copies the
// frame only when no analysis is under way, into memory made beforehand,
// and returns at once; otherwise the frame is dropped. So at most one
// analysis is queued or running, and the scopes refresh as fast as the
// analyser's own thread finishes them. That thread is the analyser's;
// destroying the analyser (main thread) stops it, and a result that was
// still on its way to the main thread is then dropped.

#include "video/scopes/ProcAmpScopeData.h"

#include "misolib/Frame.h"

#include "core/Observable.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace mivo {

class ProcAmpScopeAnalyzer {
public:
    static constexpr int analysisWidth = 320;
    static constexpr int analysisHeight = 180;
    // Frames larger than this are shrunk (keeping their shape) when copied.
    static constexpr int kMaxCopyWidth = 1280;
    static constexpr int kMaxCopyHeight = 1280;

    ProcAmpScopeAnalyzer();
    ~ProcAmpScopeAnalyzer();
    ProcAmpScopeAnalyzer(const ProcAmpScopeAnalyzer&) = delete;
    ProcAmpScopeAnalyzer& operator=(const ProcAmpScopeAnalyzer&) = delete;

    // Main thread: the latest result (four empty histograms before the first).
    Observable<ProcAmpScopeData> data{ProcAmpScopeData{}, NotifyPolicy::OnEveryAssignment};

    // Any thread; never waits, never allocates. An empty picture is ignored.
    void analyze(const I420View& image, ProcAmpScopeCropParams crop);

    std::uint64_t analysesDone() const { return done_.load(std::memory_order_relaxed); }
    std::uint64_t framesDropped() const { return dropped_.load(std::memory_order_relaxed); }

    // The picture size an image of this size is analysed at: scaled by
    // min(180 / height, 320 / width) (small images grow), truncated.
    static QSize analysisSize(int width, int height);
    // A crop within 0.001 of (1, 0, 0, 0) is none.
    static bool isNoCrop(const ProcAmpScopeCropParams& crop);
    // The scopes of an RGBA8 picture (rows of exactly width × 4 bytes, the
    // fourth byte ignored).
    static ProcAmpScopeData computeScopes(const std::uint8_t* pixels, int width, int height);

    // Tests: runs at the start of every analysis, on the analyser's thread.
    void setAnalysisGateForTesting(std::function<void()> gate);

private:
    struct Work;
    void run(std::stop_token stop);

    std::unique_ptr<Work> work_;
    std::atomic<bool> isProcessing_{false};
    std::atomic<std::uint32_t> ticket_{0};
    std::atomic<std::uint64_t> done_{0}, dropped_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> gate_;
    std::jthread thread_;
};

} // namespace mivo
