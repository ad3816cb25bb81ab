#pragma once
// The simulated client's devices: its cameras, microphones and speakers with
// the one in use of each kind, the microphone and speaker volumes, its
// virtual backgrounds and video filters, and three video switches.
//
// Microphones and speakers are the sound server's sources and sinks, which
// the program hands over whenever the server's list changes
// (`setSoundServerDevices`); the client adds its own virtual microphone, the
// device that carries the program's audio into the meeting. Cameras are
// simulated: tests and scenario events plug and unplug them, and they stand
// for the machine's cameras (`camerasChanged` tells the host). As a desktop
// client does, the client moves to the first remaining device when the one
// in use goes away, and to the first one that comes when it had none; each
// such change, and each selection asked for, reaches the settings delegates
// on the main thread. Main thread.

#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/sim/DelegateSlot.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace mivosdk::sim {

class SimCore;

class SimDevices {
public:
    enum class Kind { Camera, Mic, Speaker };

    // A background or filter item.
    class Item final : public MivoSDKVirtualBGImageInfo {
    public:
        explicit Item(std::optional<QString> name, bool selected = false) : name(std::move(name)), selected(selected) {}
        std::optional<QString> getImageName() const override { return name; }
        bool isSelected() const override { return selected; }
        std::optional<QString> name;
        bool selected;
    };
    using ItemPtr = std::shared_ptr<Item>;

    // The id and name of the client's own microphone.
    static const QString kVirtualMicId;
    static const QString kVirtualMicName;

    explicit SimDevices(SimCore& core);
    SimDevices(const SimDevices&) = delete;
    SimDevices& operator=(const SimDevices&) = delete;

    std::vector<SDKDeviceInfo>& list(Kind kind);
    const std::vector<SDKDeviceInfo>& list(Kind kind) const;
    // The list as the client reports it (none while `listsAvailable` is false).
    std::optional<std::vector<SDKDeviceInfo>> report(Kind kind) const;
    // Uses the device with this id and name (the name is not compared for a
    // camera); InvalidParameter when the client has none such.
    MivoSDKError select(Kind kind, const QString& deviceId, const std::optional<QString>& deviceName);

    // The sound server's sources (microphones) and sinks (speakers) now, in
    // the server's order; the virtual microphone stays last.
    void setSoundServerDevices(std::vector<SDKDeviceInfo> sources, std::vector<SDKDeviceInfo> sinks);
    // A camera comes (the same id again replaces its name) or goes; then
    // `camerasChanged` runs.
    void plugCamera(const QString& deviceId, const QString& deviceName);
    void unplugCamera(const QString& deviceId);

    MivoSDKError setVolume(bool mic, float volume);
    float volume(bool mic) const { return mic ? micVolume : speakerVolume; }

    MivoSDKError use(std::vector<ItemPtr>& items, const MivoSDKVirtualBGImageInfoPtr& item, const char* call);

    // ---- state a test sets or reads ----
    // False: the client cannot list devices (the lists answer none).
    bool listsAvailable = true;
    float micVolume = 75.0f;
    float speakerVolume = 75.0f;
    std::vector<ItemPtr> backgrounds;
    std::vector<ItemPtr> filters;
    bool userNamesOnVideo = false;
    bool mirrorVideo = false;
    bool hdVideo = false;
    // The changing calls made, in order: "selectCamera cam-2",
    // "setAudioDeviceVolume 1 40", "useBGItem Blur", "enableMirrorEffect 1".
    QStringList calls;

    // Told on the main thread after each plug and pull, as the machine's
    // camera list would tell a desktop client's host (none: nobody).
    std::function<void()> camerasChanged;

    DelegateSlot<MivoSDKSettingVideoDelegate> videoSlot;
    DelegateSlot<MivoSDKSettingAudioDeviceDelegate> audioSlot;

private:
    // Replaces a list, then keeps a device in use: the one in use when still
    // there, else the first; tells the delegates when that changed.
    void replace(Kind kind, std::vector<SDKDeviceInfo> devices);
    QString selectedId(Kind kind) const;
    void tell(Kind kind);

    SimCore& core_;
    std::vector<SDKDeviceInfo> cameras_;
    std::vector<SDKDeviceInfo> mics_;
    std::vector<SDKDeviceInfo> speakers_;
};

} // namespace mivosdk::sim
