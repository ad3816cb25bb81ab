#pragma once
// The meeting client's devices as the program sees them: its cameras,
// microphones and speakers with the one selected of each kind, its virtual
// backgrounds and video filters, and the virtual-input mode in which a
// network or card input feeds the meeting as the program's own camera.
//
// The lists follow the client through four roads: its selection callbacks,
// the system's device lists (the sound server's sources and sinks, and the
// cameras), a refresh at every meeting start, and a one-second poll at
// start-up that runs until the client reports a real microphone and speaker. A selection made in the
// program (a picker, an OSC command, the audio inputs) is pushed back to the
// client through `selectCamera`, `selectMic` and `selectSpeaker`.
//
// While a raw input is the meeting camera, camera selections stay in the
// model, and the camera chosen before ("the camera to restore") is selected
// again when the mode ends. The program's own virtual camera never becomes
// the camera to restore: restoring it would leave the meeting without a
// camera once the program stops sending.
//
// Main thread only; no locks.

#include "core/Clock.h"
#include "videoin/models/MeetingCameraDevices.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include "mivosdk/MivoSDKSettingService.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mivo {

// One camera, microphone or speaker of the meeting client.
struct SDKDeviceInfoStruct {
    QString deviceId;
    QString deviceName;
    // The client's selected flag when the record was read.
    bool isSelectedDevice = false;
    // Makers of capture hardware; pickers match device names against them.
    QStringList hardwareSources = defaultHardwareSources();

    static QStringList defaultHardwareSources();
    // "No devices found", with an empty id: no device.
    static SDKDeviceInfoStruct placeholder();
    static SDKDeviceInfoStruct from(const SDKDeviceInfo& device);
    // The name names a maker of capture hardware (any capitalisation): the
    // device is better taken straight from the hardware.
    bool doRecommendHardwareEquivalent() const;

    // The same device: id and name (the flag and the makers take no part).
    bool operator==(const SDKDeviceInfoStruct& o) const { return deviceId == o.deviceId && deviceName == o.deviceName; }
};
using SDKDeviceList = std::vector<SDKDeviceInfoStruct>;

// The prefix of devices that exist for the meeting client only, such as the
// microphone and camera that carry the program's own sound and picture.
inline constexpr const char* kVirtualDevicePrefix = "mivo_virtual_";
// Posted (no object) when the microphone and speaker lists first hold real
// devices; the camera-source models wait for it.
using videoin::MOSCDevicesReadyNotification;

class DeviceModel : public SharedInstance<DeviceModel>,
                    public std::enable_shared_from_this<DeviceModel>,
                    public MivoSDKSettingVideoDelegate,
                    public MivoSDKSettingAudioDeviceDelegate,
                    public MivoSDKSettingTestVideoDeviceHelperDelegate {
public:
    enum class VirtualInputMode { none = 0, ndi = 1, sdi = 2, aja = 3 };

    // Reads the client's lists and selections and starts following them
    // (the construction order of the lists, selections, delegates, meeting
    // start, device list and poll).
    DeviceModel();
    ~DeviceModel() override;

    // ---- lists and selections (observable) ----
    Observable<SDKDeviceList> cameras{{}, NotifyPolicy::OnEveryAssignment};
    Observable<SDKDeviceList> mics{{}, NotifyPolicy::OnEveryAssignment};
    Observable<SDKDeviceList> speakers{{}, NotifyPolicy::OnEveryAssignment};
    Observable<SDKDeviceInfoStruct> selectedCamera{SDKDeviceInfoStruct::placeholder(), NotifyPolicy::OnEveryAssignment};
    Observable<SDKDeviceInfoStruct> selectedMic{SDKDeviceInfoStruct::placeholder(), NotifyPolicy::OnEveryAssignment};
    Observable<SDKDeviceInfoStruct> selectedSpeaker{SDKDeviceInfoStruct::placeholder(), NotifyPolicy::OnEveryAssignment};
    Observable<std::vector<MivoSDKVirtualBGImageInfoPtr>> backgrounds;
    Observable<std::vector<MivoSDKVideoFilterItemInfoPtr>> filters;
    Observable<VirtualInputMode> virtualInputMode{VirtualInputMode::none};
    // The camera to restore when a raw input mode ends (serves all three).
    Observable<std::optional<QString>> cameraIdBeforeNDIInput;
    Observable<bool> isInitializing{true};

    // The assignments: each selects the device in the client (a camera only
    // while no raw input is the camera, and not during the model's own
    // bookkeeping); a microphone or speaker is pushed even when unchanged.
    void selectCamera(const SDKDeviceInfoStruct& device);
    void selectMic(const SDKDeviceInfoStruct& device);
    void selectSpeaker(const SDKDeviceInfoStruct& device);

    // Re-reads the three lists and re-establishes the three selections.
    void refreshDevices();
    // Installs the model as the client's settings delegate; harmless to repeat.
    void wireSettingDelegates();
    // No microphone or no speaker with an id yet.
    bool deviceListsNeedPopulating() const;
    // Microphones with an id, in list order.
    SDKDeviceList selectableMics() const;
    bool isPolling() const { return enumerationTimer_.isActive(); }

    void activateNDIInput() { activate(VirtualInputMode::ndi); }
    void activateSDIInput() { activate(VirtualInputMode::sdi); }
    void activateAJAInput() { activate(VirtualInputMode::aja); }
    void deactivateNDIInput(bool restoreCamera) { deactivate(VirtualInputMode::ndi, restoreCamera); }
    void deactivateSDIInput(bool restoreCamera) { deactivate(VirtualInputMode::sdi, restoreCamera); }
    void deactivateAJAInput(bool restoreCamera) { deactivate(VirtualInputMode::aja, restoreCamera); }

    // One raw-video trace line about the client's camera selection.
    void diagLogCameraSelection(const QString& context);

    // The client's lists as the OSC commands re-read them.
    SDKDeviceList getCameraList() const;
    SDKDeviceList getAudioDevices(bool mic) const;
    void updateBackgrounds();
    void updateFilters();

    // The device OSC commands (DeviceCommands.cpp).
    void registerMessages();

    // Stores a list read from the client; observers hear of it only when a
    // device or a selected flag differs.
    static void assignList(Observable<SDKDeviceList>& list, SDKDeviceList value);

    static QString modeName(VirtualInputMode mode);
    // Whether a device is one of the client's own virtual devices.
    static bool isVirtualDevice(const QString& deviceId, const QString& deviceName);

    // ---- the client's callbacks ----
    void onSelectedCameraChanged(const QString& deviceId) override;
    void onCameraStatusChanged(std::uint32_t status) override;
    void onSelectedMicDeviceChanged() override;
    void onSelectedSpeakerDeviceChanged() override;

private:
    SDKDeviceInfoStruct getSelectedCamera() const;
    SDKDeviceInfoStruct getSelectedAudioDevices(bool mic) const;
    void registerDeviceChangeListener();
    void startDeviceEnumerationPolling();
    void devicesReady();
    void scheduleLateCameraCaptureIfNeeded();
    void activate(VirtualInputMode mode);
    void deactivate(VirtualInputMode mode, bool restoreCamera);
    void onSelectedAudioDeviceChanged(bool mic);
    // A camera the model may keep as the one to restore: an id, not the program's own.
    bool restorable(const QString& deviceId) const;

    Subscription meetingStartObserver_;
    std::vector<Subscription> deviceListWatch_;
    Timer enumerationTimer_;
    Timer lateCapture_;
    Timer deviceListRefresh_;
};

} // namespace mivo
