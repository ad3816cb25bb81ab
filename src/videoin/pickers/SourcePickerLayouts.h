#pragma once
// The entries of the meeting's source and device pickers, built from what
// the models hold at the moment: plain functions, so every rule of the
// lists (machine headers, "Scanning…", unavailable rows, placeholders, the
// selection of a device the list lacks) can be checked on its own.
//
// Keys: the input source's mode number; the NDI source's position in the
// discovered list (-1 for "None"); the Blackmagic device's persistent id (0
// for "None"); the AJA channel's [id, channel] (a "none" text for "None");
// a meeting device's [id, name].

#include "videoin/models/InputSourceMode.h"
#include "videoin/pickers/PickerLayout.h"

#include "videoin/devices/DeviceModel.h"
#include "misolib/InputSourceInfo.h"

#include <QStringList>

#include <map>
#include <optional>

namespace mivo::videoin {

inline constexpr const char* kScanningTitle = "Scanning…";
inline constexpr const char* kNoDevicesTitle = "No devices found";
// What an NDI source picker says once discovery has found nothing for a while.
inline constexpr const char* kNoNDISourcesTitle = "No NDI sources found";
// The meeting microphone the program feeds from its own audio inputs.
inline constexpr const char* kVirtualMicTitle = "mivo_virtual_mic";
inline constexpr const char* kAJANoneKey = "none";

// "Webcam", "NDI", "Blackmagic Desktop Video", "AJA", all choosable.
PickerLayout inputSourceLayout(InputSourceMode mode);

// "None", then each machine's header with its sources that discovery lists;
// a saved source not among them is the layout's missing choice (no entry
// selected). With nothing listed: "Scanning…" until `searchedLong`, then
// "No NDI sources found".
PickerLayout ndiSourceLayout(const std::vector<MISOLibNDISourceInfoPtr>& available, const QStringList& machines,
                             const std::map<QString, std::vector<MISOLibNDISourceInfoPtr>>& grouped,
                             const QString& selectedSourceName, bool searchedLong = false);
// The name shown for an NDI source: the part in brackets of "MACHINE (Source)".
QString ndiSourceName(const QString& fullName);

// "None", then each device; unavailable ones listed but not choosable. A
// saved device or channel not among them (not plugged in) is the missing
// choice, named `selectedName` when known, else by its id; with no device
// at all and none saved: "Scanning…".
PickerLayout sdiSourceLayout(const std::vector<MISOLibBMDInputSourceInfo>& devices, std::int64_t selectedID,
                             const QString& selectedName = {});
PickerLayout ajaSourceLayout(const std::vector<MISOLibAJAInputSourceInfo>& channels, const QVariant& selectedID,
                             int selectedChannel, const QString& selectedName = {});
QVariant ajaKey(const MISOLibAJAInputSourceInfo& channel);

// A camera or speaker list: "No devices found" when empty; no selection
// when the selected device is not listed (the missing choice, unless the
// selection is the placeholder: no device).
PickerLayout devicePickerLayout(const SDKDeviceList& devices, const SDKDeviceInfoStruct& selected);
// The meeting client's microphones: a disabled "—" heads the list, selected,
// while the selected microphone is not among them.
PickerLayout managedMicLayout(const SDKDeviceList& mics, const SDKDeviceInfoStruct& selected);
// The program feeds the meeting microphone: one disabled entry, the control disabled.
PickerLayout isoManagedMicLayout();
QVariant deviceKey(const SDKDeviceInfoStruct& device);

// The warning beside the "Camera" caption, if any: a webcam source whose
// selected camera is in fact a Blackmagic or NDI device.
std::optional<QString> cameraLabelWarning(InputSourceMode mode, const QString& cameraName);
// The warning beside the microphone caption, if any: the meeting client
// manages its microphone and the selected one is capture hardware.
std::optional<QString> microphoneLabelWarning(bool isoManagedAudio, const SDKDeviceInfoStruct& mic);

} // namespace mivo::videoin
