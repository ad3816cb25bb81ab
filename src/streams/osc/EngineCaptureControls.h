#pragma once
// The capture views' controls over the real engine: the capture mode of the
// capture rights, the preferences and prompt flags of the engine controller,
// and the stream manager's state transitions.

#include "streams/osc/CaptureControls.h"

namespace mivo {

class EngineCaptureControls final : public CaptureControls {
public:
    Observable<MISOCaptureMode>& captureMode() override;
    Observable<bool>& autoStartOnMeetingJoin() override;
    Observable<bool>& alwaysRequestStreamPermissionFromHost() override;
    Observable<bool>& isPresentingPermissionPrompt() override;
    Observable<bool>& isPresentingRestrictedRecordingPrompt() override;
    Observable<bool>& isPresentingCloudRecordingConflictPrompt() override;

    bool captureRequested() const override;
    void setCaptureRequested(bool on) override;
    // The controller already follows every state change of the engine
    // itself (also without windows), so the toggle's report is not passed on
    // a second time.
    void handleStreamStateChange(MISOStreamManagerState, MISOStreamManagerState) override {}
    void requestPermission() override;
    void setState(MISOStreamManagerState state) override;
};

} // namespace mivo
