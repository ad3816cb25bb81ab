#pragma once
// The Blackmagic and AJA sides of the meeting camera: the devices (or
// channels) the library's finders report, the one chosen as the camera
// source and its persistence, and keeping the input bridge connected to it
// across list changes, meeting start, system sleep and wake, and operator
// resets. Whether the device is the camera source at all is decided by the
// input-source model (NDIInputViewModel.h), which switches the bridge and
// calls `attemptReconnectToSavedDevice` and `restartVideoSession` here.
//
// A device that a selected audio input still uses stays listed in
// `savedDisconnectedInputDevices` while it is unplugged.
//
// Main thread. Console lines go to the console log, Level 3 lines to the
// program's log.

#include "core/NotificationCenter.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "misolib/InputSourceInfo.h"

#include <QVariant>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace mivo {
inline bool operator==(const MISOLibBMDInputSourceInfo& a, const MISOLibBMDInputSourceInfo& b)
{
    return a.persistentID == b.persistentID && a.displayName == b.displayName && a.isAvailable == b.isAvailable;
}
inline bool operator==(const MISOLibAJAInputSourceInfo& a, const MISOLibAJAInputSourceInfo& b)
{
    return a.persistentID == b.persistentID && a.channelIndex == b.channelIndex && a.displayName == b.displayName &&
           a.isAvailable == b.isAvailable;
}
} // namespace mivo

namespace mivo::videoin {

// The library's own device change ("MISOLibSDIDevicesChangedNotification") refreshes the lists too.
inline constexpr const char* MISOLibBMDInputSourceListDidChangeNotification = "MISOLibBMDInputSourceListDidChangeNotification";
inline constexpr const char* MISOLibAJAInputSourceListDidChangeNotification = "MISOLibAJAInputSourceListDidChangeNotification";

// Where the card models' console lines go (standard error unless set).
void setCardModelConsoleWriter(std::function<void(const QString&)> writer);

class SDIInputViewModel : public SharedInstance<SDIInputViewModel> {
public:
    struct Neighbours {
        std::function<std::vector<MISOLibBMDInputSourceInfo>()> devices; // the finder's list
        std::function<bool(std::int64_t id, bool forceReconnect)> connectVideo;
        std::function<void(std::int64_t id)> disconnectVideo;
        std::function<std::int64_t()> videoDevicePersistentID;
        std::function<bool()> bridgeActive;
        std::function<void()> forceReregister; // the virtual camera
        std::function<std::set<std::int64_t>()> audioUsedIDs;
    };
    explicit SDIInputViewModel(Neighbours neighbours = {});

    Observable<std::vector<MISOLibBMDInputSourceInfo>> availableInputDevices;
    Observable<std::vector<MISOLibBMDInputSourceInfo>> savedDisconnectedInputDevices;
    std::int64_t selectedDevicePersistentID() const { return selected_.get(); }
    // Persisted on every assignment; connects nothing.
    void setSelectedDevicePersistentID(std::int64_t id);
    const Observable<std::int64_t>& selection() const { return selected_; }

    void connectToDevice(const MISOLibBMDInputSourceInfo& device);
    // The operator chose no device: the bridge drops the selected device's video role, the selection clears.
    void disconnectVideoDevice();
    void refreshDeviceList();
    void attemptReconnectToSavedDevice();
    void restartVideoSession();
    void prepareForSleep();
    void handleSystemDidWake();

private:
    Neighbours n_;
    Observable<std::int64_t> selected_{0};
    std::int64_t sleepSaved_ = 0;
    std::vector<Subscription> observers_;
};

class AJAInputViewModel : public SharedInstance<AJAInputViewModel> {
public:
    struct Neighbours {
        std::function<std::vector<MISOLibAJAInputSourceInfo>()> devices;
        std::function<bool(const QVariant& id, int channel, bool forceReconnect)> connectVideo;
        std::function<void(const QVariant& id, int channel)> disconnectVideo;
        // The device and channel the bridge's video receiver holds (an invalid id for none).
        std::function<std::pair<QVariant, int>()> videoConnection;
        std::function<bool()> bridgeActive;
        // Audio inputs' (token, channel) pairs, and the token of an id.
        std::function<std::set<std::pair<QString, int>>()> audioUsedChannels;
        std::function<QString(const QVariant& id)> token;
    };
    explicit AJAInputViewModel(Neighbours neighbours = {});

    Observable<std::vector<MISOLibAJAInputSourceInfo>> availableInputDevices;
    Observable<std::vector<MISOLibAJAInputSourceInfo>> savedDisconnectedInputDevices;
    const QVariant& selectedDevicePersistentID() const { return id_; }
    int selectedChannelIndex() const { return channel_; }
    void setSelection(const QVariant& id, int channel);
    bool hasCompleteSelection() const { return id_.isValid() && channel_ >= 1; }
    QString selectedDeviceName() const;

    void connectToDevice(const MISOLibAJAInputSourceInfo& channel);
    void disconnectDevice();
    void refreshDeviceList();
    void attemptReconnectToSavedDevice();
    void restartVideoSession();
    void prepareForSleep();
    void handleSystemDidWake();

private:
    void loadPersistedState();

    Neighbours n_;
    QVariant id_;
    int channel_ = 0;
    QVariant sleepSavedID_;
    int sleepSavedChannel_ = 0;
    std::vector<Subscription> observers_;
};

} // namespace mivo::videoin
