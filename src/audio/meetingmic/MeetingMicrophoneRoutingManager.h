#pragma once
// Which input channel is the program's microphone in the meeting. For every
// chosen input a matrix of input channel against meeting-mic channel (two
// columns; column 0, "left", is the only one offered and the only one that
// carries audio); `selectedDevice` is the input that feeds the microphone.
//
// What the audio threads see is not the matrix but the one route it comes to
// in the media core: from the selected input's routed channel (its port's
// channel key) to the meeting-mic sink, published only while the audio
// management mode is "MivoISO managed" and the input runs. At most one such
// route exists: several true column-0 cells (a stored document, `setRouting`)
// are reduced to the selected input's channel, so the meeting never hears two
// channels interleaved.
//
// The matrices are stored as "meetingMicrophoneRoutingStore". A store that
// cannot be read (not an object list, a cell that is not a boolean, an input
// named twice, a routed channel beyond a chosen input's channels) changes
// nothing in memory, is refused with the reason, and is
// written back unchanged at the next save as long as nothing was changed.
//
// Main thread. Notifications (`routingRevision`, `selectedDevice`) are raised
// after the state is written, so an observer may call back.

#include "audio/inputs/AudioInputDevice.h"
#include "audio/inputs/AudioInputIdentity.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "core/media/MediaTypes.h"

#include <QJsonObject>

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace mivo::meetingmic {

// The video-input side's microphone source while a raw input is the meeting
// camera: that input's own sound, or an input of the operator's (a microphone).
enum class MicSourceMode { sourceAudio = 0, hardwareMic = 1 };

class MeetingMicrophoneRoutingManager : public SharedInstance<MeetingMicrophoneRoutingManager> {
public:
    using Matrix = std::vector<std::vector<bool>>;
    using Device = audioin::AudioInputDevice;
    using DeviceID = audioin::AudioDeviceIdentifier;
    static constexpr int MAX_MEETING_MIC_CHANNELS = 2;

    // Follows the captures: the route's source is the selected input's running capture.
    MeetingMicrophoneRoutingManager();

    // What this manager asks of the inputs model and the capture side.
    struct Neighbours {
        std::function<audioin::AudioManagementMode()> audioManagementMode;
        std::function<std::vector<Device::Ptr>()> selectedInputDevices;
        std::function<void(const Device::Ptr& reselecting)> syncRawAudioInputState;
        // Run once after a load, before the re-sync (the inputs model's AJA move).
        std::function<void()> migrateAJAVideoChannelIntoAudioTableIfNeeded;
        // The running input's source in the media core (an invalid id when it does not run).
        std::function<media::EndpointId(const DeviceID&)> inputEndpoint;
        // The meeting microphone the route goes to (the shared one unless set).
        std::function<class MISOAudioInputManager*()> microphone;
        // The video-input side's microphone source, set when the operator's
        // choice of input says which it is (unset: nobody is told).
        std::function<void(MicSourceMode)> setMicSourceMode;
    };
    void setNeighbours(Neighbours n);

    Observable<std::uint64_t> routingRevision{0, NotifyPolicy::OnEveryAssignment};
    Observable<Device::Ptr> selectedDevice;

    // ---- queries ----
    bool isRouted(const Device& device, int inputChannel, int meetingMicChannel) const;
    bool isSelectedAsMeetingMic(const DeviceID& id, int channel) const;
    std::set<int> routedInputChannels(const DeviceID& id) const;
    int getNumberOfRoutedChannels(const Device& device) const;
    bool hasAnyMeetingMicRoute() const;
    std::optional<int> selectedInputChannel() const;
    Matrix matrix(const DeviceID& id) const;

    // ---- changes ----
    void configureDevice(const DeviceID& id, int inputChannels);
    void removeDevice(const DeviceID& id);
    void migrateDeviceID(const DeviceID& from, const DeviceID& to);
    bool replaceRouting(const Device::Ptr& device, int inputChannel, int meetingMicChannel);
    bool setRouting(bool enabled, const Device::Ptr& device, int inputChannel, int meetingMicChannel);
    void startCaptureForSelectedDevice();
    void restoreSelectedDeviceFromMatrix(const std::vector<Device::Ptr>& devices);
    // Hands the microphone's route the input channel that the matrix and the
    // mode come to (also when an input starts or stops, or the mode changes).
    void applyRoute();

    // ---- the store ----
    QJsonObject encode() const;
    bool loadSettings(const QJsonObject& store, QString* error);

private:
    std::unordered_map<DeviceID, Matrix>::const_iterator find(const DeviceID& id) const { return matrices_.find(id); }
    void changed(); // a routing change: the stored text is ours again, the revision goes up, the route follows
    void afterLoad(); // the AJA move and the re-sync, after any load
    // Clears every column-0 route but the one kept; the cleared cells (input, row).
    std::vector<std::pair<DeviceID, int>> reduceToSelected(const DeviceID* keepID = nullptr, int keepChannel = -1);
    // The reduction of routes read from the store, with a line naming what was cleared.
    void reduceStoredRoutes();
    // The chosen input's name, else the identifier's description.
    QString inputName(const DeviceID& id) const;
    void selectMeetingMic(const Device::Ptr& device);
    void startCapture(const Device::Ptr& device);
    void setMicSourceMode(MicSourceMode mode) const;
    void rejected(const Device::Ptr& device, int inputChannel, int meetingMicChannel, const char* caller) const;
    bool managed() const;
    // The rows of a chosen input (its channel count); -1 for an input not chosen.
    int chosenRows(const DeviceID& id) const;
    // One stored entry into `loaded`; the reason when it cannot be used.
    QString readStoredMatrix(const QJsonValue& entry, std::unordered_map<DeviceID, Matrix>& loaded) const;

    std::unordered_map<DeviceID, Matrix> matrices_;
    Neighbours n_;
    std::optional<QJsonObject> unreadStore_; // a refused store, saved back as it was until a change
    Subscription captureWatch_;
    Subscription selectionWatch_;
    // A restored selection is being written: the microphone source is left as it is.
    bool isReflectingSelection_ = false;
};

} // namespace mivo::meetingmic
