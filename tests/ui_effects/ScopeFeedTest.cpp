// The scope feed on the output's lane thread, without any window: the
// behaviour installs the frame handler, the lane hands frames to the
// analyser while the main thread keeps changing the crop the handler reads,
// and the handler is removed while frames still arrive. Runs under
// ThreadSanitizer.

#include "ui/effects/window/ProcAmpBehaviour.h"

#include "misolib/MISOLib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

TEST(ScopeFeedTest, TheLaneFeedsTheAnalyserWhileTheCropChanges)
{
    resetAllServices();
    MISOLib::resetShared();
    {
        auto stream = MISOStream::create(QStringLiteral("Feed"), MISOLibStreamOutput::create());
        const auto out = stream->outputStream();
        ProcAmpSettings settings(out);
        ProcAmpWindowUIState ui;
        Observable<std::optional<QUuid>> selection{std::nullopt};
        auto analyzer = std::make_shared<ProcAmpScopeAnalyzer>();
        auto behaviour = std::make_unique<ProcAmpBehaviour>(stream, settings, ui, analyzer, selection);
        behaviour->appear();
        ui.activeProcAmpScopes = {ProcAmpScopeType::histogram};
        ASSERT_TRUE(out->routes().postProcessedFrameHandler());

        // The participant's camera, from a thread of its own.
        std::atomic<bool> stop{false};
        std::thread camera([&] {
            const int w = 640, h = 360;
            std::vector<std::uint8_t> y(std::size_t(w * h), 120), uv(std::size_t(w * h / 4), 128);
            while (!stop.load()) {
                out->onYUV420RawDataReceived(std::uint64_t(y.size() + 2 * uv.size()), h, w, y.data(), uv.data(),
                                             uv.data(), 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        int edits = 0;
        const bool analysed = waitUntil([&] {
            settings.cropScale = 1.0 + 0.01 * (++edits % 50);
            settings.cropPanX = 0.001 * (edits % 7);
            return analyzer->analysesDone() >= 3;
        }, std::chrono::seconds(20));
        EXPECT_TRUE(analysed);
        EXPECT_GT(behaviour->scopeFeed()->crop().scale, 1.0f - 1e-6f);

        // Off while frames still arrive, then the behaviour goes.
        ui.activeProcAmpScopes = std::set<ProcAmpScopeType>{};
        EXPECT_FALSE(out->routes().postProcessedFrameHandler());
        ui.activeProcAmpScopes = {ProcAmpScopeType::waveform};
        behaviour->disappear();
        behaviour.reset();
        stop = true;
        camera.join();
        drainMainThread();
    }
    drainMainThread();
    MISOLib::resetShared();
    resetAllServices();
}

} // namespace
