#include "videoin/preview/DuplicatePreviewSpaceGate.h"

#include "core/UserDefaults.h"

namespace mivo::videoin {

MISODuplicatePreviewSpaceGate::MISODuplicatePreviewSpaceGate()
{
    disableDuplicateCameraPreview.set(UserDefaults::shared().boolForKey(kDisableDuplicateCameraPreviewKey));
    // The first look comes in a later turn of the main thread, after whoever
    // made the gate has had the chance to give it its probe.
    attachRetry_.start(0ms, false, [this] { attachMainWindowWithRetry(0); });
}

MISODuplicatePreviewSpaceGate::~MISODuplicatePreviewSpaceGate() = default; // the timers stop with it

void MISODuplicatePreviewSpaceGate::setDisableDuplicateCameraPreview(bool off)
{
    UserDefaults::shared().setBool(kDisableDuplicateCameraPreviewKey, off);
    disableDuplicateCameraPreview.set(off);
}

void MISODuplicatePreviewSpaceGate::attachMainWindowWithRetry(int attempt)
{
    if (attempt >= kAttachAttempts)
        return; // never found: previews behave as if the window were always on the active desktop
    if (probe_.exists && probe_.exists()) {
        attached_ = true;
        pollTimer_.start(kPollInterval, true, [this] { refreshOnActiveSpaceImmediate(); });
        scheduleDebouncedRefresh();
        return;
    }
    attachRetry_.start(kAttachRetry, false, [this, attempt] { attachMainWindowWithRetry(attempt + 1); });
}

void MISODuplicatePreviewSpaceGate::scheduleDebouncedRefresh()
{
    // A new event replaces the pending refresh: one refresh, 0.2 s after the last.
    debounce_.start(kDebounce, false, [this] { refreshOnActiveSpaceImmediate(); });
}

void MISODuplicatePreviewSpaceGate::refreshOnActiveSpaceImmediate()
{
    bool onActive = true; // no window known: counts as on the active desktop
    if (attached_ && probe_.exists && probe_.exists())
        onActive = !probe_.isMinimized() && probe_.isOnActiveSpace();
    isControlWindowOnActiveSpace.set(onActive);
}

} // namespace mivo::videoin
