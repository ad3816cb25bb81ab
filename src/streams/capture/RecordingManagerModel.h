#pragma once
// The capture-rights model: the stored capture mode ("recordingStore") and
// whether the meeting lets the local user capture raw data in that mode.
// Main thread only.

#include "streams/capture/CaptureTypes.h"

#include "core/Observable.h"

#include <QJsonObject>

#include <functional>

namespace mivo {

class MOSCRecordingManagerModel {
public:
    MOSCRecordingManagerModel();
    MOSCRecordingManagerModel(const MOSCRecordingManagerModel&) = delete;
    MOSCRecordingManagerModel& operator=(const MOSCRecordingManagerModel&) = delete;

    MISOCaptureMode captureMode() const { return captureMode_.get(); }
    // A real change calls `onCaptureModeChanged` (the capture rights' captureModeChanged).
    void setCaptureMode(MISOCaptureMode mode);
    std::function<void()> onCaptureModeChanged;
    Observable<MISOCaptureMode>& captureModeProperty() { return captureMode_; }

    // A real change logs, posts the capture-ability notification, then the
    // recording started (true) or stopped (false) notification.
    Observable<bool> canCapture{false};

    // "recordingStore": {"captureMode": raw value}. Only the integer 1 reads
    // as live stream; anything else (missing, other numbers, other types) as record.
    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);

private:
    Observable<MISOCaptureMode> captureMode_{MISOCaptureMode::record};
    Subscription captureModeWatch_;
    Subscription canCaptureWatch_ = canCapture.observe([](const bool& now, const bool& before) { canCaptureChanged(now, before); });
    static void canCaptureChanged(bool now, bool before);
};

} // namespace mivo
