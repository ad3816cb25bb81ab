#pragma once
// What the camera-source models need of the meeting's device model, and the
// part of it that remembers the meeting camera while a raw input (NDI,
// Blackmagic, AJA) is the operator's camera.
//
// The device model implements `MeetingCameraDevices`; `RawInputCameraSwitch`
// is its raw-input mode (activate, deactivate with the camera restored, the
// late capture of the camera chosen before), kept here so that both sides
// share one rule: the camera to restore is never the program's own virtual
// camera (an id or a name with the "mivo_virtual_" prefix), since restoring
// it would leave the meeting showing the program's camera after the
// operator chose the webcam.
//
//   RawInputCameraSwitch sw(settings);       // settings: the meeting's camera list and selection
//   sw.activate(RawInputMode::NDI);          // remembers the selected camera
//   sw.deactivate(true);                     // selects it again (or the first real one)
//
// Main thread.

#include "core/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mivo::videoin {

enum class RawInputMode { None, NDI, SDI, AJA };
const char* rawInputModeName(RawInputMode mode);

inline constexpr const char* MOSCDevicesReadyNotification = "MOSC_NOTIFY_DEVICES_READY";

class MeetingCameraDevices {
public:
    virtual ~MeetingCameraDevices() = default;
    // activateNDIInput, activateSDIInput, activateAJAInput.
    virtual void activateRawInput(RawInputMode mode) = 0;
    // deactivateNDIInput(restoreCamera) and its SDI and AJA forms.
    virtual void deactivateRawInput(RawInputMode mode, bool restoreCamera) = 0;
    virtual void refreshDevices() = 0;
    // True while the meeting's microphone or speaker list is not yet populated.
    virtual bool deviceListsNeedPopulating() const = 0;
};

struct MeetingCamera {
    QString deviceId;
    QString deviceName;
    bool isSelected = false;
};

// The meeting client's cameras (the SDK's video settings).
class MeetingCameraSettings {
public:
    virtual ~MeetingCameraSettings() = default;
    virtual std::vector<MeetingCamera> cameraList() const = 0;
    // The selected camera; an empty id when none.
    virtual MeetingCamera selectedCamera() const = 0;
    virtual int selectCamera(const QString& deviceId) = 0;
};

class RawInputCameraSwitch {
public:
    static inline const QString kVirtualPrefix = QStringLiteral("mivo_virtual_");
    static bool isOwnVirtualCamera(const QString& deviceId, const QString& deviceName);

    explicit RawInputCameraSwitch(MeetingCameraSettings& settings) : settings_(settings) {}

    RawInputMode mode() const { return mode_; }
    // The camera id given back when the raw input ends (empty: none).
    const QString& cameraToRestore() const { return saved_; }
    void activate(RawInputMode mode);
    void deactivate(bool restoreCamera);
    // The meeting client reports a new selected camera.
    void selectedCameraChanged(const QString& deviceId, const QString& deviceName);
    // Where console lines go (standard error unless set).
    std::function<void(const QString&)> console;

private:
    bool capture(const QString& deviceId, const QString& deviceName);
    void line(const QString& text) const;

    MeetingCameraSettings& settings_;
    RawInputMode mode_ = RawInputMode::None;
    QString saved_;
    Timer lateCapture_;
};

} // namespace mivo::videoin
