#pragma once
// The meeting's own recordings over OSC: the local recording of this
// computer, the cloud recording, other participants' local-recording
// permission, and the request for the capture permission. Each recording
// command goes through the OSC engine's paced SDK command queue, which runs
// the SDK call later, retries a call refused as too frequent, and reports
// the command's success or failure text. None sends a reply. Main thread.

#include "core/SharedInstance.h"

#include <cstdint>
#include <functional>

namespace mivo {

class MOSCRecordingCommands : public SharedInstance<MOSCRecordingCommands> {
public:
    MOSCRecordingCommands();

    // The eleven commands.
    void registerMessages();

    // Asks the host for the capture permission of the current capture mode.
    // The capture-rights manager sets it; by default the local-recording
    // privilege is requested from the host at once.
    std::function<void()> requestStreamPermission;

    void onOSCStartRecording();
    void onOSCPauseRecording();
    void onOSCResumeRecording();
    void onOSCStopRecording();
    void onOSCStartCloudRecording();
    void onOSCPauseCloudRecording();
    void onOSCResumeCloudRecording();
    void onOSCStopCloudRecording();
    void onOSCAllowToRecord(std::uint32_t userId);
    void onOSCDisallowToRecord(std::uint32_t userId);
};

} // namespace mivo
