#pragma once
// The capture engine as its toggle, prompts and settings rows see it: the
// capture mode of the capture rights, the engine controller's preferences
// and prompt flags, and the operations those views call. The program gives
// the views `EngineCaptureControls` (over the engine controller and the
// stream manager); `LocalCaptureControls` keeps its own fields and hands
// state requests to a callback, so the view tests run without the engine.
// Main thread.

#include "streams/StreamManagerModel.h"
#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/CaptureTypes.h"

#include "core/Observable.h"

#include <functional>
#include <memory>

namespace mivo {


class CaptureControls {
public:
    virtual ~CaptureControls();

    virtual Observable<MISOCaptureMode>& captureMode() = 0;
    virtual Observable<bool>& autoStartOnMeetingJoin() = 0;
    virtual Observable<bool>& alwaysRequestStreamPermissionFromHost() = 0;
    virtual Observable<bool>& isPresentingPermissionPrompt() = 0;
    virtual Observable<bool>& isPresentingRestrictedRecordingPrompt() = 0;
    virtual Observable<bool>& isPresentingCloudRecordingConflictPrompt() = 0;

    // True while the engine is not off; writing true starts it, false stops it.
    virtual bool captureRequested() const = 0;
    virtual void setCaptureRequested(bool on) = 0;
    // Told every change of the engine state (raises and lowers the permission prompt).
    virtual void handleStreamStateChange(MISOStreamManagerState from, MISOStreamManagerState to) = 0;
    // Lowers the permission prompt and asks the host for the capture permission.
    virtual void requestPermission() = 0;
    // Asks the engine for a state.
    virtual void setState(MISOStreamManagerState state) = 0;
};

// The views' controls without the engine (for the view tests).
class LocalCaptureControls final : public CaptureControls {
public:
    // `setState` asks the engine for a state; `requestStreamPermission` asks the host.
    LocalCaptureControls(std::weak_ptr<StreamManagerModel> model, std::function<void(MISOStreamManagerState)> setState,
                         std::function<void()> requestStreamPermission);

    Observable<MISOCaptureMode>& captureMode() override { return captureMode_; }
    Observable<bool>& autoStartOnMeetingJoin() override { return autoStart_; }
    Observable<bool>& alwaysRequestStreamPermissionFromHost() override { return alwaysRequest_; }
    Observable<bool>& isPresentingPermissionPrompt() override { return permissionPrompt_; }
    Observable<bool>& isPresentingRestrictedRecordingPrompt() override { return restrictedPrompt_; }
    Observable<bool>& isPresentingCloudRecordingConflictPrompt() override { return cloudConflictPrompt_; }

    bool captureRequested() const override;
    void setCaptureRequested(bool on) override;
    void handleStreamStateChange(MISOStreamManagerState from, MISOStreamManagerState to) override;
    void requestPermission() override;
    void setState(MISOStreamManagerState state) override;

    static constexpr const char* kAlwaysRequestKey = kAlwaysRequestStreamPermissionFromHostKey;
    static constexpr const char* kOlderAlwaysRequestKey = kAlwaysRequestStreamPermissionLegacyKey;

private:
    std::weak_ptr<StreamManagerModel> model_;
    std::function<void(MISOStreamManagerState)> setState_;
    std::function<void()> requestStreamPermission_;
    Observable<MISOCaptureMode> captureMode_{MISOCaptureMode::record};
    Observable<bool> autoStart_{false};
    Observable<bool> alwaysRequest_{false};
    Observable<bool> permissionPrompt_{false};
    Observable<bool> restrictedPrompt_{false};
    Observable<bool> cloudConflictPrompt_{false};
    Subscription alwaysRequestWrites_;
};

} // namespace mivo
