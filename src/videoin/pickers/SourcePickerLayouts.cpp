/*
 * Turns the models' current source and device lists into picker rows plus the position of the row
 * in force, keeping no state between calls. The list builders share one path: return a lone
 * placeholder if there is nothing to list and no saved choice to show, otherwise append rows and
 * note the position of the one that matches. A position still at -1 after the loop means the
 * choice is not listed, and its name may then go into `missing`. The label warnings stand apart
 * and look only at the current mode, name or device.
 */
#include "SourcePickerLayouts.h"

#include "videoin/models/NDIInputViewModel.h"

#include <algorithm>
#include <array>

namespace mivo::videoin {

namespace {
// The single row is disabled and has no key, yet position 0 selects it so that its text shows.
// Titles go through UTF-8 because some hold non-ASCII characters such as "…".
PickerLayout placeholder(const char* title)
{
    return {{{QString::fromUtf8(title), false, false, {}}}, 0};
}
} // namespace

PickerLayout inputSourceLayout(InputSourceMode mode)
{
    PickerLayout layout;
    for (InputSourceMode m : std::array{InputSourceMode::Hardware, InputSourceMode::NDI, InputSourceMode::SDI, InputSourceMode::AJA})
        layout.entries.push_back({inputSourceModeText(m), true, false, int(m)});
    // The mode's number serves as the row position, so the order of the array above must follow
    // the enum's values.
    layout.selected = int(mode);
    return layout;
}

// Cuts at the first " (" and drops the final bracket: "STUDIO (Cam 1)" has 14 characters with the
// cut at 6, so 5 characters from position 8 give "Cam 1". Later brackets survive, as in "A (B
// (C))", which gives "B (C)". A name without this shape comes back whole.
QString ndiSourceName(const QString& fullName)
{
    const int open = fullName.indexOf(QLatin1String(" ("));
    if (open < 0 || !fullName.endsWith(QLatin1Char(')')))
        return fullName;
    return fullName.mid(open + 2, fullName.size() - open - 3);
}

PickerLayout ndiSourceLayout(const std::vector<MISOLibNDISourceInfoPtr>& available, const QStringList& machines,
                             const std::map<QString, std::vector<MISOLibNDISourceInfoPtr>>& grouped,
                             const QString& selectedSourceName, bool searchedLong)
{
    if (available.empty() && selectedSourceName.isEmpty())
        return placeholder(searchedLong ? kNoNDISourcesTitle : kScanningTitle);
    // "None" is selected only when no source is saved; -1 marks a saved source not yet matched.
    PickerLayout layout{{{QStringLiteral("None"), true, false, -1}}, selectedSourceName.isEmpty() ? 0 : -1};
    for (const QString& machine : machines) {
        layout.entries.push_back({machine, false, true, {}});
        const auto group = grouped.find(machine);
        if (group == grouped.end())
            continue;
        for (const auto& source : group->second) {
            if (!source)
                continue;
            // The key must be a position in `available`, not in the machine's group, so the source
            // is looked up again by full name. A grouped source that `available` lacks gets no
            // row.
            const auto at = std::find_if(available.begin(), available.end(),
                                         [&](const auto& s) { return s && s->fullName == source->fullName; });
            if (at == available.end())
                continue;
            // The size before the append is the position of the coming row: after "None" and one
            // header, the first source is 2.
            if (source->fullName == selectedSourceName)
                layout.selected = int(layout.entries.size());
            layout.entries.push_back({ndiSourceName(source->fullName), true, false, int(at - available.begin())});
        }
    }
    // A saved source that discovery has not found (yet) is still the choice:
    // shown by name, not as if nothing were chosen.
    if (layout.selected < 0)
        layout.missing = selectedSourceName;
    if (available.empty())
        layout.entries.push_back({QString::fromUtf8(searchedLong ? kNoNDISourcesTitle : kScanningTitle), false, false, {}});
    return layout;
}

PickerLayout sdiSourceLayout(const std::vector<MISOLibBMDInputSourceInfo>& devices, std::int64_t selectedID,
                             const QString& selectedName)
{
    if (devices.empty() && selectedID == 0)
        return placeholder(kScanningTitle);
    // An id of 0 means no device is saved.
    PickerLayout layout{{{QStringLiteral("None"), true, false, qint64(0)}}, selectedID != 0 ? -1 : 0};
    for (const auto& d : devices) {
        if (d.persistentID == selectedID)
            layout.selected = int(layout.entries.size());
        // Availability only decides whether the row can be chosen; a saved device that is listed
        // but unavailable is still selected, not missing.
        layout.entries.push_back({d.displayName, d.isAvailable, false, qint64(d.persistentID)});
    }
    // A saved device that is not plugged in stays the choice: it reconnects when it comes.
    if (layout.selected < 0)
        layout.missing = selectedName.isEmpty() ? QStringLiteral("Device %1").arg(selectedID) : selectedName;
    if (devices.empty())
        layout.entries.push_back({QString::fromUtf8(kScanningTitle), false, false, {}});
    return layout;
}

QVariant ajaKey(const MISOLibAJAInputSourceInfo& channel)
{
    return QVariantList{channel.persistentID, qint64(channel.channelIndex)};
}

PickerLayout ajaSourceLayout(const std::vector<MISOLibAJAInputSourceInfo>& channels, const QVariant& selectedID,
                             int selectedChannel, const QString& selectedName)
{
    // A saved choice needs both a valid id and a nonzero channel; with either absent, "None" is
    // selected.
    const bool channelSaved = selectedID.isValid() && selectedChannel != 0;
    if (channels.empty() && !channelSaved)
        return placeholder(kScanningTitle);
    PickerLayout layout{{{QStringLiteral("None"), true, false, QString::fromLatin1(kAJANoneKey)}}, channelSaved ? -1 : 0};
    for (const auto& c : channels) {
        // Id and channel must both match: with channel 2 saved, channel 1 of the same id stays
        // unselected.
        if (channelSaved && c.persistentID == selectedID && c.channelIndex == selectedChannel)
            layout.selected = int(layout.entries.size());
        layout.entries.push_back({c.displayName, c.isAvailable, false, ajaKey(c)});
    }
    // A saved channel that is not plugged in stays the choice: it reconnects when it comes.
    if (layout.selected < 0)
        layout.missing = selectedName.isEmpty()
                             ? QStringLiteral("%1, channel %2").arg(selectedID.toString(), QString::number(selectedChannel))
                             : selectedName;
    if (channels.empty())
        layout.entries.push_back({QString::fromUtf8(kScanningTitle), false, false, {}});
    return layout;
}

QVariant deviceKey(const SDKDeviceInfoStruct& device) { return QStringList{device.deviceId, device.deviceName}; }

PickerLayout devicePickerLayout(const SDKDeviceList& devices, const SDKDeviceInfoStruct& selected)
{
    if (devices.empty())
        return placeholder(kNoDevicesTitle);
    // There is no "None" row here, so the position starts at -1 and may stay there.
    PickerLayout layout{{}, -1};
    for (const auto& d : devices) {
        // The first match wins; later equal devices do not move the selection.
        if (layout.selected < 0 && d == selected)
            layout.selected = int(layout.entries.size());
        layout.entries.push_back({d.deviceName, true, false, deviceKey(d)});
    }
    // A device the meeting uses that the list lacks; the placeholder record means none.
    if (layout.selected < 0 && !selected.deviceId.isEmpty())
        layout.missing = selected.deviceName;
    return layout;
}

PickerLayout managedMicLayout(const SDKDeviceList& mics, const SDKDeviceInfoStruct& selected)
{
    if (mics.empty())
        return placeholder(kNoDevicesTitle);
    PickerLayout layout = devicePickerLayout(mics, selected);
    if (layout.selected < 0) {
        // Inserting at the front moves every row down by one, which is harmless because no row was
        // selected and the keys hold id and name, not positions. `missing` keeps what the device
        // layout put there.
        layout.entries.insert(layout.entries.begin(), {QStringLiteral("—"), false, false, {}});
        layout.selected = 0;
    }
    return layout;
}

PickerLayout isoManagedMicLayout()
{
    PickerLayout layout = placeholder(kVirtualMicTitle);
    layout.controlEnabled = false;
    return layout;
}

std::optional<QString> cameraLabelWarning(InputSourceMode mode, const QString& cameraName)
{
    if (mode != InputSourceMode::Hardware)
        return std::nullopt;
    // This test ignores case and comes first, so a name holding both words gets the Blackmagic
    // advice.
    if (cameraName.toLower().contains(QLatin1String("blackmagic")))
        return QStringLiteral("Recommend using Blackmagic Desktop Video Input Source instead and selecting a device directly");
    // Case matters here: "Candid Cam" contains "ndi" but does not match.
    if (cameraName.contains(QLatin1String("NDI")))
        return QStringLiteral("Recommend using NDI Input Source instead and selecting an NDI stream directly");
    return std::nullopt;
}

std::optional<QString> microphoneLabelWarning(bool isoManagedAudio, const SDKDeviceInfoStruct& mic)
{
    if (isoManagedAudio || !mic.doRecommendHardwareEquivalent())
        return std::nullopt;
    return QStringLiteral("Recommend using MivoISO Managed Audio mode in Settings instead");
}

} // namespace mivo::videoin
