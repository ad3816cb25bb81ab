#pragma once
// The stream commands over OSC: list, add, delete, rename, enable and
// disable outputs, choose what each shows and its embedded audio, set the
// global video-loss mode, start and stop the capture engine, and the
// "engineState" feedback with its getter. An output is addressed by a text
// matched against the output names or by its position counted from 1.
//
// Every refusal is a log line only: the handlers report no error to the
// engine (those in the OSC group reach clients as "oscErrors"). Main thread.

#include "streams/StreamManagerModel.h"
#include "streams/osc/StreamEngineSeam.h"

#include "core/SharedInstance.h"
#include "osc/OscTypes.h"

#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MOSCStreamCommands : public SharedInstance<MOSCStreamCommands> {
public:
    // The list the commands act on and the engine operations they call
    // (the default seam acts on the list alone).
    void attach(std::shared_ptr<StreamManagerModel> model, std::optional<StreamEngineSeam> seam = std::nullopt);
    StreamManagerModel* model() const { return model_.get(); }
    StreamEngineSeam& seam() { return seam_; }

    // The fifteen commands, then "engineState" with "getEngineState".
    void registerMessages();

    // The output an argument addresses, or null (with its log line).
    MISOStreamPtr getStreamFromOSCArgument(const QVariant* argument) const;

    // The handlers, as the engine calls them.
    void onOSCSetISOOutputCount(const MOSCMessage& message);
    void onOSCPinISO(std::uint32_t userId, const QVariantList& trimmedArgs);
    void onOSCEnableOutput(const MOSCMessage& message, bool enable);
    void onOSCSetOutputMode(const MOSCMessage& message);
    void onOSCSetOutputType(const MOSCMessage& message);
    void onOSCSetOutputEmbeddedAudio(const MOSCMessage& message);
    void onOSCSetOutputName(const MOSCMessage& message);
    std::vector<MOSCResponseMessageSegments> onOSCGetOutputRouting() const;
    void onOSCAddOutput();
    void onOSCDeleteOutput(const MOSCMessage& message);
    void onOSCSetOutputSelection(const MOSCMessage& message);
    void onOSCSetVideoLossMode(const MOSCMessage& message);
    void setState(MISOStreamManagerState state);

private:
    std::shared_ptr<StreamManagerModel> model_;
    StreamEngineSeam seam_;
};

// "engineState" on every change of the model's state, with its getter.
void registerEngineStateMessage(const std::shared_ptr<StreamManagerModel>& model);

} // namespace mivo
