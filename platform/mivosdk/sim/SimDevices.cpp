/*
 * Keeps a device list per kind, with a flag on the entry in use, and turns selections and list
 * changes into settings callbacks. A selection moves the flag within the stored list; plugging,
 * unplugging and new sound server lists build a whole new list and pass it through `replace`,
 * which settles the flag again. Both paths end in `tell`, which goes through the core's clock, so
 * delegates hear of a change after the call that made it. SDK calls are checked by the core first,
 * then for their arguments, and change state only when both pass.
 */
#include "mivosdk/sim/SimDevices.h"

#include "mivosdk/sim/SimCore.h"

#include <algorithm>
#include <cmath>

namespace mivosdk::sim {

const QString SimDevices::kVirtualMicId = QStringLiteral("mivo_virtual_mic");
// Must keep the prefix that `isVirtual` looks for, or the fallback in `replace` could pick this
// microphone.
const QString SimDevices::kVirtualMicName = QStringLiteral("mivo_virtual_microphone");

namespace {

bool isVirtual(const SDKDeviceInfo& d) { return d.deviceName.startsWith(QLatin1String("mivo_virtual_")); }

} // namespace

SimDevices::SimDevices(SimCore& core) : core_(core)
{
    // Until the program hands over the sound server's devices, those of a
    // laptop with a headset.
    cameras_ = {{QStringLiteral("sim-camera-1"), QStringLiteral("Integrated Camera"), true}};
    mics_ = {{QStringLiteral("sim-mic-1"), QStringLiteral("Built-in Microphone"), true},
             {QStringLiteral("sim-mic-2"), QStringLiteral("USB Headset"), false},
             {kVirtualMicId, kVirtualMicName, false}};
    speakers_ = {{QStringLiteral("sim-speaker-1"), QStringLiteral("Built-in Speakers"), true}};
    for (const char* name : {"Blur", "Studio", "Skyline"})
        backgrounds.push_back(std::make_shared<Item>(QString::fromLatin1(name)));
    for (const char* name : {"Sepia", "Black and White", "Vintage"})
        filters.push_back(std::make_shared<Item>(QString::fromLatin1(name)));
}

std::vector<SDKDeviceInfo>& SimDevices::list(Kind kind)
{
    return kind == Kind::Camera ? cameras_ : kind == Kind::Mic ? mics_ : speakers_;
}

const std::vector<SDKDeviceInfo>& SimDevices::list(Kind kind) const
{
    return kind == Kind::Camera ? cameras_ : kind == Kind::Mic ? mics_ : speakers_;
}

// None means the client cannot list devices, which differs from an empty list. Otherwise the
// caller gets a copy.
std::optional<std::vector<SDKDeviceInfo>> SimDevices::report(Kind kind) const
{
    if (!listsAvailable)
        return std::nullopt;
    return list(kind);
}

QString SimDevices::selectedId(Kind kind) const
{
    for (const auto& d : list(kind))
        if (d.isSelectedDevice)
            return d.deviceId;
    return {};
}

void SimDevices::tell(Kind kind)
{
    if (kind == Kind::Camera) {
        // Read now, so the callback carries the camera of this change even if another follows
        // before delivery. The audio callbacks carry no id.
        const QString id = selectedId(kind);
        core_.schedule(mivo::Duration::zero(), [this, id] {
            videoSlot.deliver([&](MivoSDKSettingVideoDelegate& d) { d.onSelectedCameraChanged(id); });
        });
        return;
    }
    const bool mic = kind == Kind::Mic;
    core_.schedule(mivo::Duration::zero(), [this, mic] {
        audioSlot.deliver([&](MivoSDKSettingAudioDeviceDelegate& d) {
            if (mic)
                d.onSelectedMicDeviceChanged();
            else
                d.onSelectedSpeakerDeviceChanged();
        });
    });
}

MivoSDKError SimDevices::select(Kind kind, const QString& deviceId, const std::optional<QString>& deviceName)
{
    if (kind == Kind::Camera)
        calls << QStringLiteral("selectCamera %1").arg(deviceId);
    // Needs no meeting and takes no rate-limit slot. Microphones and speakers share one call name,
    // so a result injected for it meets whichever is selected next.
    if (auto err = core_.precheck(kind == Kind::Camera ? "selectCamera" : "selectAudioDevice", false, false))
        return *err;
    auto& devices = list(kind);
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const SDKDeviceInfo& d) {
        return d.deviceId == deviceId && (!deviceName || d.deviceName == *deviceName);
    });
    // A refused selection leaves the flags alone and tells nobody.
    if (it == devices.end())
        return MivoSDKError_InvalidParameter;
    // Told also when it was the device in use already, as a desktop client does.
    for (auto& d : devices)
        d.isSelectedDevice = &d == &*it;
    tell(kind);
    return MivoSDKError_Success;
}

void SimDevices::replace(Kind kind, std::vector<SDKDeviceInfo> devices)
{
    // Must be read before the list is overwritten, since the selection lives only in the flags.
    const QString before = selectedId(kind);
    auto& current = list(kind);
    current = std::move(devices);
    auto keep = std::find_if(current.begin(), current.end(), [&](const SDKDeviceInfo& d) {
        return !before.isEmpty() && d.deviceId == before;
    });
    // The virtual microphone is never a fallback: if "a" was in use and only the virtual one
    // remains, nothing is in use.
    if (keep == current.end())
        keep = std::find_if(current.begin(), current.end(), [](const SDKDeviceInfo& d) { return !isVirtual(d); });
    // Overwrites flags that came with the new list. Comparing addresses, not ids, leaves at most
    // one device in use even with duplicate ids.
    for (auto& d : current)
        d.isSelectedDevice = keep != current.end() && &d == &*keep;
    // Compares ids, so a mere rename is not told. Losing the last device is, with an empty id for
    // a camera.
    if (selectedId(kind) != before)
        tell(kind);
}

void SimDevices::setSoundServerDevices(std::vector<SDKDeviceInfo> sources, std::vector<SDKDeviceInfo> sinks)
{
    std::erase_if(sources, isVirtual); // a server device of that name would pass for ours
    std::erase_if(sinks, isVirtual);
    sources.push_back({kVirtualMicId, kVirtualMicName, false});
    // The virtual microphone keeps being the one in use when it was.
    for (const auto& m : mics_)
        if (m.isSelectedDevice && m.deviceId == kVirtualMicId)
            sources.back().isSelectedDevice = true;
    replace(Kind::Mic, std::move(sources));
    replace(Kind::Speaker, std::move(sinks));
}

void SimDevices::plugCamera(const QString& deviceId, const QString& deviceName)
{
    // Works on a copy because `replace` still needs the old flags in `cameras_`.
    auto devices = cameras_;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const SDKDeviceInfo& d) { return d.deviceId == deviceId; });
    if (it != devices.end())
        it->deviceName = deviceName;
    else
        devices.push_back({deviceId, deviceName, false});
    replace(Kind::Camera, std::move(devices));
    if (camerasChanged)
        camerasChanged();
}

void SimDevices::unplugCamera(const QString& deviceId)
{
    auto devices = cameras_;
    std::erase_if(devices, [&](const SDKDeviceInfo& d) { return d.deviceId == deviceId; });
    // An unknown id changes nothing here, yet `camerasChanged` still runs.
    replace(Kind::Camera, std::move(devices));
    if (camerasChanged)
        camerasChanged();
}

MivoSDKError SimDevices::setVolume(bool mic, float volume)
{
    // Logged before the checks, so refused calls appear too.
    calls << QStringLiteral("setAudioDeviceVolume %1 %2").arg(QString::number(int(mic)), QString::number(double(volume)));
    if (auto err = core_.precheck("setAudioDeviceVolume", false, false))
        return *err;
    // NaN would slip through the two comparisons, as both are false for it; the limits themselves
    // are accepted.
    if (!std::isfinite(volume) || volume < kMivoSDKDeviceVolumeMin || volume > kMivoSDKDeviceVolumeMax)
        return MivoSDKError_InvalidParameter;
    (mic ? micVolume : speakerVolume) = volume;
    return MivoSDKError_Success;
}

MivoSDKError SimDevices::use(std::vector<ItemPtr>& items, const MivoSDKVirtualBGImageInfoPtr& item, const char* call)
{
    calls << QStringLiteral("%1 %2").arg(QLatin1String(call),
                                         item && item->getImageName() ? *item->getImageName() : QStringLiteral("-"));
    if (auto err = core_.precheck(call, false, false))
        return *err;
    // Matches by pointer, so another item with the same name is refused.
    const auto it = std::find_if(items.begin(), items.end(), [&](const ItemPtr& i) { return i == item; });
    if (it == items.end())
        return MivoSDKError_InvalidParameter;
    for (auto& i : items)
        i->selected = i == *it;
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
