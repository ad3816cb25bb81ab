#pragma once
// What the camera-source models need of the meeting's device model: the raw
// input modes (NDI, Blackmagic, AJA) that save the meeting camera while such
// an input is the operator's camera and select it again afterwards, the
// device refresh, and whether the device lists are populated yet. The
// device model (src/videoin/devices) implements it; the composition root
// hands it over. Main thread.

#include "core/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mivo::videoin {

enum class RawInputMode { None, NDI, SDI, AJA };
const char* rawInputModeName(RawInputMode mode);

// Posted (no object) once the meeting's microphone and speaker lists hold real devices.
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

} // namespace mivo::videoin
