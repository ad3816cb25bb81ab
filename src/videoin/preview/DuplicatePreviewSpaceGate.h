#pragma once
// Whether the control window is on the active desktop and not minimised:
// the local camera preview runs only then (and not at all while the
// operator has switched duplicate previews off).
//
//   auto& gate = MISODuplicatePreviewSpaceGate::shared();
//   gate.setWindowProbe(probe);            // composition root: how the window is found and asked
//   gate.isControlWindowOnActiveSpace.observe(...);
//   gate.windowEvent();                    // a key, minimise or restore change of the window
//
// The gate looks for the control window at once and then every 0.05 s, at
// most 50 times; once found it polls it every 0.5 s, and window and
// application-activation events refresh it 0.2 s after the last of a burst.
// Everything runs on the main thread, on the program's clock.

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <functional>
#include <memory>

namespace mivo::videoin {

inline constexpr const char* kDisableDuplicateCameraPreviewKey = "MISO_disableDuplicateCameraPreview";

// How the gate finds and asks the control window (the views' side supplies it).
struct ControlWindowProbe {
    // Whether the control window exists now.
    std::function<bool()> exists;
    std::function<bool()> isMinimized;
    // The window's own report of being shown on the active desktop.
    std::function<bool()> isOnActiveSpace;
};

class MISODuplicatePreviewSpaceGate : public SharedInstance<MISODuplicatePreviewSpaceGate> {
public:
    static constexpr int kAttachAttempts = 50;
    static constexpr Duration kAttachRetry = 50ms;
    static constexpr Duration kPollInterval = 500ms;
    static constexpr Duration kDebounce = 200ms;

    // Queues the first look for the control window (with no probe set, or
    // while it finds none, it keeps trying within its attempts).
    MISODuplicatePreviewSpaceGate();
    ~MISODuplicatePreviewSpaceGate();

    Observable<bool> isControlWindowOnActiveSpace{true};
    // The operator's switch "MISO_disableDuplicateCameraPreview" (false
    // unless set); the setter stores it at once.
    Observable<bool> disableDuplicateCameraPreview{false};
    void setDisableDuplicateCameraPreview(bool off);

    void setWindowProbe(ControlWindowProbe probe) { probe_ = std::move(probe); }
    bool attached() const { return attached_; }

    // Notification targets: each schedules the debounced refresh.
    void appDidBecomeActive() { scheduleDebouncedRefresh(); }
    void appDidResignActive() { scheduleDebouncedRefresh(); }
    void windowEvent() { scheduleDebouncedRefresh(); }

    // The decision, now.
    void refreshOnActiveSpaceImmediate();

private:
    void attachMainWindowWithRetry(int attempt);
    void scheduleDebouncedRefresh();

    ControlWindowProbe probe_;
    bool attached_ = false;
    Timer pollTimer_;
    Timer debounce_;
    Timer attachRetry_;
};

} // namespace mivo::videoin
