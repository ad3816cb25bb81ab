// The output settings pages' costly actions, with 16 outputs:
// - an NDI restart (the configuration rebuilt, every NDI output made anew,
//   the old ones stopped), as a mode or network change runs it;
// - one tick of the profile-picture size slider while 16 outputs show
//   Profile Picture video loss (the global settings' re-apply to each).
//
//   bench_output_settings

#include "ui/outputsettings/NDISettingsModel.h"

#include "participants/Participant.h"
#include "streams/StreamManagerModel.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include "misolib/MISOLib.h"
#include "misolib/NDIOutput.h"

#include "core/rt/ReleasePool.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

using namespace mivo;

void BM_NDIRestart16Outputs(benchmark::State& state)
{
    auto& lib = MISOLib::sharedManager();
    lib.registerOutputKind(makeNDIOutputKind());
    lib.registerOutputKind(makeNDIHX3OutputKind());
    const auto entry = lib.outputKind(QStringLiteral("ndi"))->destinations().front();
    auto model = StreamManagerModel::create();
    StreamManagerModel::setShared(model);
    model->streamOutputList.set({entry});
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("NDI %1").arg(i + 1);
        model->append(MISOStream::create(name, lib.makeOutputWith(entry, {QStringLiteral("1080p"), 1920, 1080, 30}, name)));
    }
    ui::NDISettingsModel page;
    for (auto _ : state) {
        page.rebuildAndRestart();
        QCoreApplication::processEvents();
    }
    for (const auto& s : model->streams.get())
        s->setOutputStream(MISOLibStreamOutput::create());
    StreamManagerModel::setShared(nullptr);
    ReleasePool::shared().collect();
}
BENCHMARK(BM_NDIRestart16Outputs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SizeSliderTick16ProfilePictureOutputs(benchmark::State& state)
{
    auto model = StreamManagerModel::create();
    auto controller = VideoLossController::install(model);
    // Each output shows a participant without video: initials drawn at the output's size.
    for (int i = 0; i < 16; ++i) {
        auto stream = MISOStream::create(QStringLiteral("Guest %1").arg(i + 1));
        model->append(stream);
        auto guest = MOSCParticipant::make(100 + i);
        guest->userName.set(QStringLiteral("Guest Number %1").arg(i + 1));
        stream->participant.set(guest);
    }
    model->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    int step = 0;
    for (auto _ : state) {
        // One slider step, alternating between two neighbouring positions.
        model->globalVideoLoss->setProfilePictureSize((step++ % 2) ? 0.35 : 0.3);
    }
    controller.reset();
    model.reset();
    ReleasePool::shared().collect();
}
BENCHMARK(BM_SizeSliderTick16ProfilePictureOutputs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReleasePool::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ReleasePool::shared().collect();
    MISOLib::resetShared();
    benchmark::Shutdown();
    return 0;
}
