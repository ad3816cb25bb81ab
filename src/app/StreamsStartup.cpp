/*
 * Creates the stream list and both OSC command objects, then gives the capture views a controls
 * object whose callbacks lead back to those commands. The stream commands must be registered
 * before the views are installed, because the views take the stream model from them and are
 * skipped without it.
 */
#include "StreamsStartup.h"

#include "streams/StreamManagerModel.h"
#include "streams/osc/CaptureControls.h"
#include "streams/osc/MOSCRecordingCommands.h"
#include "streams/osc/MOSCStreamCommands.h"
#include "ui/capture/CaptureSettingsRows.h"

namespace mivo {

void registerStreamCommands()
{
    auto model = StreamManagerModel::create();
    auto& commands = MOSCStreamCommands::create();
    commands.attach(model);
    commands.registerMessages();
    // As after loading a store without outputs: one default output, made in a later task.
    if (model->streams.get().empty() && commands.seam().updateStreamCountTo)
        commands.seam().updateStreamCountTo(1);
}

void registerRecordingCommands() { MOSCRecordingCommands::create().registerMessages(); }

void installCaptureViews()
{
    auto& commands = MOSCStreamCommands::shared();
    if (!commands.model())
        return;
    // The controls and the views both receive a weak pointer, so neither argument keeps the stream
    // model alive.
    auto controls = std::make_shared<LocalCaptureControls>(
        commands.model()->weak_from_this(),
        [](MISOStreamManagerState state) { MOSCStreamCommands::shared().setState(state); },
        [] {
            auto& recording = MOSCRecordingCommands::shared();
            if (recording.requestStreamPermission)
                recording.requestStreamPermission();
        });
    ui::installCaptureViews(commands.model()->weak_from_this(), std::move(controls));
}

} // namespace mivo
