/*
 * Builds the rows of the input selection sheet from the inputs model and the source lists, and
 * turns confirmed ticks back into additions and removals. Rows and chosen devices are matched by
 * identity through `sameInput`, which both `isSelected` and `apply` rely on. The model keeps no
 * selection of its own: each call reads the inputs model and asks the source functions afresh, so
 * `add` can find that a ticked source has gone.
 */
#include "audio/meetingmic/AudioInputSheetModel.h"

namespace mivo::meetingmic {

using audioin::AudioDeviceIdentifier;
using audioin::AudioInputDevice;
using audioin::AudioInputDeviceRole;

namespace {

template <class T>
std::vector<T> listed(const std::function<std::vector<T>()>& fn)
{
    // A source function that was not set counts as an empty list, so callers need no check of
    // their own.
    return fn ? fn() : std::vector<T>{};
}

// A sound-server input is the same source when the server's names agree,
// whatever number it carries now.
bool sameInput(const AudioDeviceIdentifier& row, const AudioDeviceIdentifier& chosen)
{
    // The row's kind decides the comparison: a sound-server row can match only a sound-server
    // choice, by number and name together as `sameSoundServerSource` judges them. The other kinds
    // must be equal as a whole.
    if (const auto* c = row.as<AudioDeviceIdentifier::CoreAudio>())
        return chosen.caseNumber() == 0 && chosen.sameSoundServerSource(c->audioDeviceID, c->sourceName);
    return row == chosen;
}

AudioInputSheetRow sdiRow(const MISOLibBMDInputSourceInfo& s, bool connected)
{
    return {AudioInputSheetRow::Kind::sdi, AudioDeviceIdentifier::sdi(s.persistentID), s.displayName,
            s.numAudioChannels, connected, s.isAvailable};
}

AudioInputSheetRow ajaRow(const MISOLibAJAInputSourceInfo& c, bool connected)
{
    // What the card embeds in the channel; a pair when it does not say.
    return {AudioInputSheetRow::Kind::aja, AudioInputSheetModel::ajaIdentity(c), c.displayName,
            c.numAudioChannels > 0 ? c.numAudioChannels : 2, connected, c.isAvailable};
}

} // namespace

AudioInputSheetModel::AudioInputSheetModel(AudioInputsViewModel& inputs, Sources sources)
    : inputs_(inputs), sources_(std::move(sources))
{
}

AudioDeviceIdentifier AudioInputSheetModel::ajaIdentity(const MISOLibAJAInputSourceInfo& channel)
{
    // Takes the identity from a device built for the channel, so that a row and a device made by
    // `fromAJA` get theirs in the same way. The device itself is dropped.
    return AudioInputDevice::fromAJA(channel)->cachedAudioDeviceID.get();
}

QStringList AudioInputSheetModel::manualOrder(DeviceCategory category) const
{
    const auto& manual = inputs_.manualDeviceOrderByCategory.get();
    const auto it = manual.find(category);
    // A category without a stored manual order gives an empty list.
    return it == manual.end() ? QStringList{} : it->second;
}

std::vector<AudioInputSheetSection> AudioInputSheetModel::sections() const
{
    // Read once, so that the three sections are sorted by the same order.
    const DeviceSortOrder order = inputs_.sortOrder.get();
    auto sortedRows = [&](std::vector<AudioInputSheetRow> rows, DeviceCategory category) {
        return AudioInputSheetSection{category, DeviceOrdering::sorted(rows, order, manualOrder(category),
                                                                       [](const AudioInputSheetRow& r) { return r.name; })};
    };

    // The capture's own count wins once the input runs and knows one.
    const auto live = [this](AudioInputSheetRow r) {
        // A card row reporting 16 channels shows 2 when the capture knows 2; an answer of 0 or
        // less leaves the 16 standing.
        if (sources_.captureChannelCount)
            if (const std::int64_t n = sources_.captureChannelCount(r.id); n >= 1)
                r.channelCount = n;
        return r;
    };

    std::vector<AudioInputSheetRow> server;
    for (const auto& d : inputs_.allInputDevices.get())
        server.push_back(live({AudioInputSheetRow::Kind::soundServer,
                               AudioDeviceIdentifier::coreAudio(d->audioDeviceID(), d->uid()), d->name(),
                               d->inputChannelCount(), true, true}));

    // Both kinds of card share one section. Absent ones are marked as not connected but keep their
    // own availability. A card in both the present and the remembered list would give two rows, so
    // those lists are expected not to overlap.
    std::vector<AudioInputSheetRow> hardware;
    for (const auto& s : listed(sources_.sdiPresent))
        hardware.push_back(live(sdiRow(s, true)));
    for (const auto& s : listed(sources_.sdiRemembered))
        hardware.push_back(live(sdiRow(s, false)));
    for (const auto& c : listed(sources_.ajaPresent))
        hardware.push_back(live(ajaRow(c, true)));
    for (const auto& c : listed(sources_.ajaRemembered))
        hardware.push_back(live(ajaRow(c, false)));

    std::vector<AudioInputSheetRow> ndi;
    // Empty pointers are skipped. An NDI row is given 2 channels here, without asking the capture,
    // and its full name serves as both identity and label.
    for (const auto& s : listed(sources_.ndiSources))
        if (s)
            ndi.push_back({AudioInputSheetRow::Kind::ndi, AudioDeviceIdentifier::ndi(s->fullName), s->fullName, 2,
                           true, true});

    return {sortedRows(std::move(server), DeviceCategory::macOS), sortedRows(std::move(hardware), DeviceCategory::hardware),
            sortedRows(std::move(ndi), DeviceCategory::ndi)};
}

bool AudioInputSheetModel::isSelected(const AudioDeviceIdentifier& id) const
{
    for (const auto& d : inputs_.selectedInputDevices.get()) {
        // A match in another role does not end the search, since a later entry may hold the same
        // source in the regular role.
        if (!d || !sameInput(id, d->cachedAudioDeviceID.get()))
            continue;
        // A device chosen only as the talkback microphone is not ticked here.
        if (id.caseNumber() == 0 && d->deviceRole.get() != AudioInputDeviceRole::regular)
            continue;
        return true;
    }
    return false;
}

bool AudioInputSheetModel::chosenAnyRole(const AudioDeviceIdentifier& id) const
{
    // Unlike `isSelected`, this ignores the role, so `add` does not choose a talkback microphone a
    // second time.
    for (const auto& d : inputs_.selectedInputDevices.get())
        if (d && sameInput(id, d->cachedAudioDeviceID.get()))
            return true;
    return false;
}

void AudioInputSheetModel::apply(const std::vector<std::pair<AudioDeviceIdentifier, bool>>& edits)
{
    for (const auto& [id, wanted] : edits) {
        // Compared with the selection as it is now, not as it was before the first edit: an id
        // listed as true and then as false is added and removed again.
        if (wanted == isSelected(id))
            continue; // ticked and cleared again: nothing
        if (wanted) {
            add(id);
            continue;
        }
        for (const auto& d : inputs_.selectedInputDevices.get())
            if (d && sameInput(id, d->cachedAudioDeviceID.get())) {
                // The chosen device's own identity is passed, not the row's, because the two may
                // match while carrying different server numbers.
                inputs_.removeInputDevice(d->cachedAudioDeviceID.get());
                // One edit removes at most one device, and the removal may have changed the list
                // being walked.
                break;
            }
    }
}

void AudioInputSheetModel::add(const AudioDeviceIdentifier& id)
{
    if (chosenAnyRole(id))
        return;
    if (const auto* n = id.as<AudioDeviceIdentifier::NDI>()) {
        for (const auto& s : listed(sources_.ndiSources))
            if (s && s->fullName == n->fullName) {
                inputs_.addInputDevice(s);
                return;
            }
        return; // gone from the network since the tick
    }
    if (id.as<AudioDeviceIdentifier::AJA>()) {
        // Present channels are searched before remembered ones, so a channel that is there now is
        // preferred, yet an absent one can still be added.
        for (const auto* list : {&sources_.ajaPresent, &sources_.ajaRemembered})
            for (const auto& c : listed(*list))
                if (ajaIdentity(c) == id) {
                    inputs_.addInputDevice(c);
                    return;
                }
        return;
    }
    if (const auto* s = id.as<AudioDeviceIdentifier::SDI>()) {
        // Searched in the same order as the AJA lists, but matched on the persistent ID alone.
        for (const auto* list : {&sources_.sdiPresent, &sources_.sdiRemembered})
            for (const auto& in : listed(*list))
                if (in.persistentID == s->persistentID) {
                    inputs_.addAndConfigureInputDevice(AudioInputDevice::fromSDI(in));
                    return;
                }
        return;
    }
    // The other three kinds have returned by now, so `c` is used without a check. A new kind of
    // identity needs its own branch above, or `c` would be null here.
    const auto* c = id.as<AudioDeviceIdentifier::CoreAudio>();
    // Matched on the server's number alone; when no device carries it any more, nothing is added.
    for (const auto& d : inputs_.allInputDevices.get())
        if (d && d->audioDeviceID() == c->audioDeviceID) {
            inputs_.addAndConfigureInputDevice(AudioInputDevice::fromDevice(d));
            return;
        }
}

void AudioInputSheetModel::setSort(DeviceSortOrder order)
{
    inputs_.sortOrder.set(order);
    // Leaving manual order drops the stored lists, so they are not there to return to. Both values
    // are set before `applySortOrder`, so that it works from the new ones.
    if (order != DeviceSortOrder::manual)
        inputs_.manualDeviceOrderByCategory.set({}); // all three categories at once
    inputs_.applySortOrder();
}

} // namespace mivo::meetingmic
