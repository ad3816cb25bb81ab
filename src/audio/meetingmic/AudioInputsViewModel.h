#pragma once
// The one model of the audio inputs the operator has chosen: the chosen
// inputs, the sound server's input devices, the audio management mode (who
// feeds the meeting microphone) and the order the inputs tables show.
//
//   AudioInputsViewModel inputs(routing, neighbours);
//   inputs.addAndConfigureInputDevice(record);   // starts its capture, sizes its tables
//   inputs.audioManagementMode.set(AudioManagementMode::mivoIsoManaged);   // re-syncs the microphone
//
// `syncRawAudioInputState` is where the meeting microphone is switched on or
// off, told which source it forwards and where the meeting client's audio
// profile is swapped; everything that changes who feeds the meeting calls it.
//
// Stored as "audioInputStore". A store that cannot be read (not a list of
// valid records, an input named twice) changes no input, is refused with its
// reason and is written back unchanged at the next save until something is
// changed. A stored list read again (an import) adds only inputs that are not
// chosen already.
//
// Main thread. Notifications "AudioInputsViewModel.devicesDidChange",
// ".deviceDidDisconnect" and ".deviceDidReconnect" go through the
// NotificationCenter after the state is written.

#include "audio/inputs/AudioInputDevice.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "audio/outputs/DeviceOrdering.h"

#include "core/NotificationCenter.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>

#include <functional>
#include <map>
#include <optional>

namespace mivo::meetingmic {

class AudioInputsViewModel : public SharedInstance<AudioInputsViewModel> {
public:
    using Device = audioin::AudioInputDevice;
    using DeviceID = audioin::AudioDeviceIdentifier;
    using Mode = audioin::AudioManagementMode;

    static constexpr const char* devicesDidChangeNotification = "AudioInputsViewModel.devicesDidChange";
    static constexpr const char* deviceDidDisconnectNotification = "AudioInputsViewModel.deviceDidDisconnect";
    static constexpr const char* deviceDidReconnectNotification = "AudioInputsViewModel.deviceDidReconnect";

    // The video-input side's microphone source (read when no input feeds the microphone).
    using MicSourceMode = meetingmic::MicSourceMode;
    enum class InputSourceMode { hardware = 0, ndi = 1, sdi = 2, aja = 3 };

    struct AJAVideoSelection {
        bool isCamera = false; // the camera source is AJA, or becomes it once the devices are ready
        QVariant persistentID;
        int channelIndex = 0;
        QString deviceName;
        std::vector<MISOLibAJAInputSourceInfo> availableInputDevices;
    };

    // What the model asks of its neighbours; each may be left empty.
    struct Neighbours {
        std::function<void(const Device::Ptr&)> startCapture, stopCapture;
        std::function<std::int64_t(const DeviceID&)> channelCount; // live count, below 1 for none
        std::function<void(const DeviceID&)> clearStoredChannelCount;
        std::function<void(const DeviceID&, int)> configureTalkbackRouting;
        std::function<void(const DeviceID&, const DeviceID&)> migrateTalkbackRouting;
        // The meeting microphone.
        std::function<void(bool)> setMicEnabled;
        std::function<void(std::uint64_t)> setActiveAudioSource;
        std::function<std::uint64_t()> activeAudioSource;
        std::function<void()> verifyRegistration, reopenMicUplinkForRawSource;
        // The meeting client's audio profile.
        std::function<void()> applyClientProfile, restoreClientProfile;
        std::function<bool()> inMeeting;
        std::function<MicSourceMode()> micSourceMode;
        std::function<InputSourceMode()> inputSourceMode;
        // Selects the meeting client's microphone of that name (when it lists one).
        std::function<void(const QString&)> selectClientMicByName;
        std::function<void()> reapplyTalkbackSuppression;
        // The AJA channel the video-input side has chosen as the camera (none
        // when it has no complete choice), with the card channels it lists.
        std::function<std::optional<AJAVideoSelection>()> ajaVideoSelection;
        // The sound server's input devices now.
        std::function<std::vector<MISOLibAudioDevicePtr>()> inputDevices;
    };

    explicit AudioInputsViewModel(MeetingMicrophoneRoutingManager& routing = MeetingMicrophoneRoutingManager::shared(),
                                  Neighbours n = {});
    // Inputs read from the store before the capture could be reached start
    // capturing here.
    void setNeighbours(Neighbours n);
    // The talkback routing's two hooks, kept across a later `setNeighbours`.
    // Connected after the store is read and the inputs are first re-bound,
    // they are told what they missed: each input's table size and each
    // renumbering, so a renumbered input keeps its talkback routes.
    void setTalkbackRouting(std::function<void(const DeviceID&, int)> configure,
                            std::function<void(const DeviceID&, const DeviceID&)> migrate);
    // Tells the routing manager how to reach this model: `base` with the
    // mode, the chosen inputs and the re-sync filled in.
    void connectRouting(MeetingMicrophoneRoutingManager::Neighbours base);

    Observable<Mode> audioManagementMode{Mode::mivoManaged};
    Observable<std::vector<Device::Ptr>> selectedInputDevices;
    Observable<std::vector<MISOLibAudioDevicePtr>> allInputDevices;
    Observable<DeviceSortOrder> sortOrder{DeviceSortOrder::alphabetical};
    Observable<std::map<DeviceCategory, QStringList>> manualDeviceOrderByCategory;
    bool isoHardwareMeetingMicEngaged() const { return engaged_; }

    static DeviceCategory category(const Device& d);

    // ---- the store ----
    QJsonObject encode() const;
    bool loadSettings(const QJsonObject& store, QString* error);

    // ---- order ----
    void applySortOrder();
    void commitManualOrder(const QStringList& reorderedNames, DeviceCategory category);

    // ---- inputs ----
    void addAndConfigureInputDevice(const Device::Ptr& record);
    Device::Ptr addInputDevice(const MISOLibNDISourceInfoPtr& source);
    Device::Ptr addInputDevice(const MISOLibAJAInputSourceInfo& channel);
    void removeInputDevice(const DeviceID& id);
    Device::Ptr inputDevice(const DeviceID& id) const;
    void updateInputChannelCount(std::int64_t count, const DeviceID& id);
    // Re-reads the sound server's inputs and re-binds the chosen ones (the
    // device listener: whenever the server's inputs change).
    void refreshAllInputDevices();
    void reconcileSelectedDevices(const std::vector<MISOLibAudioDevicePtr>& devices);

    // Makes the meeting microphone, its source and the client's audio profile agree with the mode and the routing.
    void syncRawAudioInputState(const Device::Ptr& reselecting = nullptr);
    void handleMeetingStarted() { syncRawAudioInputState(nullptr); }
    // Once for the user ("ajaAudioInputTableMigrated"): an AJA channel chosen
    // as the camera before the inputs table existed becomes a chosen input,
    // and feeds the meeting microphone when the camera's sound did and
    // nothing else is routed there.
    void migrateAJAVideoChannelIntoAudioTableIfNeeded();

private:
    void rename(Device& record, const QString& name);
    void registerDeviceChangeListener();
    void post(const char* name, std::any object = {});
    void onDeviceReconnected(const Notification& n);
    void modeChanged();
    std::uint64_t chooseSourceCode() const;
    void logRawAudioDecision(std::uint64_t source) const;
    bool chosen(const DeviceID& id) const;

    MeetingMicrophoneRoutingManager& routing_;
    Neighbours n_;
    std::function<void(const DeviceID&, int)> talkbackConfigure_;
    std::function<void(const DeviceID&, const DeviceID&)> talkbackMigrate_;
    // Renumberings made before the talkback routing was connected, in order.
    std::vector<std::pair<DeviceID, DeviceID>> unforwardedMigrations_;
    bool engaged_ = false;
    std::optional<QJsonObject> unreadStore_; // a refused store, saved back as it was until a change
    Subscription modeWatch_, reconnectWatch_, meetingStartWatch_, deviceListWatch_, channelCountWatch_;
};

} // namespace mivo::meetingmic
