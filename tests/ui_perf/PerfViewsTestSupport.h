#pragma once
// Fixture of the performance views: the virtual clock, a sampler on a
// fixture tree, a capture controller and an output monitor on figures of the
// test's own, all installed as the program's.

#include "support/ProcSysFixture.h"

#include "perf/OutputPerformanceMonitor.h"
#include "perf/PerformanceCaptureController.h"
#include "perf/SystemResourceMonitor.h"

#include "ui/perf/PerformanceWindow.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/Theme.h"

#include "support/TestSupport.h"

#include <QApplication>

namespace mivo::test {

struct FakeOutputs final : perf::OutputFiguresSource {
    std::vector<perf::OutputFigures> outputs;
    std::vector<perf::OutputFigures> read() override { return outputs; }
    perf::OutputFigures& add(const QString& name)
    {
        perf::OutputFigures f;
        f.id = QUuid::createUuid();
        f.name = name;
        f.receiveStatus = QStringLiteral("1280 x 720 - 25.0 fps in");
        f.outgoingWidth = 1920;
        f.outgoingHeight = 1080;
        f.targetFramerate = 30;
        f.engineCycleTime = 2.5;
        f.engineLatency = 20;
        outputs.push_back(f);
        return outputs.back();
    }
};

class PerfViewsFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // The program's dark look, as the real program applies it.
        ui::Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        perf::SystemResourceMonitor::setShared(
            std::make_shared<perf::SystemResourceMonitor>(tree.roots(), 1.0, [](const QString&) {}));
        outputs = std::make_shared<FakeOutputs>();
        perf::OutputPerformanceMonitor::setShared(std::make_shared<perf::OutputPerformanceMonitor>(outputs));
        perf::PerformanceCaptureController::shared().setPhysicalMemoryProvider([] { return 32.0; });
    }
    void TearDown() override
    {
        ui::perf::PerformanceDetailsWindowController::destroy();
        drainMainThread();
        CoreFixture::TearDown();
    }
    perf::SystemResourceMonitor& monitor() { return perf::SystemResourceMonitor::shared(); }
    perf::PerformanceCaptureController& capture() { return perf::PerformanceCaptureController::shared(); }
    // A second of virtual time and the sampler's reading, then the views' refresh.
    void tick()
    {
        advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return monitor().readingsInFlight() == 0; }));
        drainMainThread();
    }

    FixtureTree tree;
    std::shared_ptr<FakeOutputs> outputs;
};

} // namespace mivo::test
