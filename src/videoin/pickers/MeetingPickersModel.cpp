/*
 * Turns the state of the NDI, SDI, AJA and meeting device models into picker layouts and captions,
 * and carries the operator's choices back to those models. A change in an observed value runs
 * rebuild(), which recomputes the whole set from the models' current values, so no partial update
 * has to be kept consistent. choose() changes a model and then rebuilds as well. Between rebuilds
 * the class keeps two things of its own: the card names seen so far and the state of the NDI
 * search wait.
 */
#include "MeetingPickersModel.h"

#include "MicrophoneFeed.h"
#include "SourcePickerLayouts.h"

#include "videoin/devices/DeviceModel.h"
#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"

#include <algorithm>

namespace mivo::videoin {

// The webcam leaves the switch by its break and gets the final return: an empty caption, the
// camera picker and no reset button.
SourceRow sourceRowFor(InputSourceMode mode)
{
    switch (mode) {
    case InputSourceMode::NDI: return {QStringLiteral("NDI Source"), MeetingPicker::ndiSource, true};
    case InputSourceMode::SDI: return {QStringLiteral("Blackmagic Channel"), MeetingPicker::sdiChannel, true};
    case InputSourceMode::AJA: return {QStringLiteral("AJA Channel"), MeetingPicker::ajaChannel, true};
    case InputSourceMode::Hardware: break;
    }
    return {QString(), MeetingPicker::camera, false};
}

bool panelMicrophoneRowHasWarningCaption(InputSourceMode mode) { return mode != InputSourceMode::AJA; }

namespace {
bool isIsoManaged() { return meetingMicFedByProgram().get(); }

// Returns a pointer into the list itself, or null when nothing matches. The pointer holds only
// while the list is unchanged, which is why choose() copies some entries before handing them on.
template <class List, class Match>
auto findIn(const List& list, Match match) -> const typename List::value_type*
{
    const auto it = std::find_if(list.begin(), list.end(), match);
    return it == list.end() ? nullptr : &*it;
}

// The "bmd:" and "aja:" prefixes let both card families share cardNames_ without clashing: SDI id
// 42 gives "bmd:42", while AJA id 42 on channel 1 gives "aja:42#1".
QString sdiNameKey(std::int64_t id) { return QStringLiteral("bmd:%1").arg(id); }
QString ajaNameKey(const QVariant& id, int channel)
{
    // Both arguments go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside the id text is not taken for the channel's place.
    return QStringLiteral("aja:%1#%2").arg(id.toString(), QString::number(channel));
}

// The key must be a list of exactly two strings, the device id and then its name, and both must
// match. Anything else gives null, which choose() treats as no choice.
const SDKDeviceInfoStruct* deviceWithKey(const SDKDeviceList& list, const QVariant& key)
{
    const QStringList idName = key.toStringList();
    if (idName.size() != 2)
        return nullptr;
    return findIn(list, [&](const SDKDeviceInfoStruct& d) { return d.deviceId == idName[0] && d.deviceName == idName[1]; });
}
} // namespace

MeetingPickersModel::MeetingPickersModel()
{
    auto& ndi = NDIInputViewModel::shared();
    auto& sdi = SDIInputViewModel::shared();
    auto& aja = AJAInputViewModel::shared();
    auto& devices = DeviceModel::shared();
    // One callback serves the whole set of observed values, whatever their type, because it
    // ignores both arguments and lets rebuild() read the models afresh. It captures this, so the
    // model must stay at its address.
    const auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(ndi.availableSources.observe(again));
    subscriptions_.push_back(ndi.sourcesGroupedByMachine.observe(again));
    subscriptions_.push_back(ndi.sortedMachineNames.observe(again));
    subscriptions_.push_back(ndi.selectedSourceName.observe(again));
    subscriptions_.push_back(ndi.inputSourceMode.observe(again));
    subscriptions_.push_back(sdi.availableInputDevices.observe(again));
    // The model hands its selection out read-only; listening changes no value of it.
    subscriptions_.push_back(const_cast<Observable<std::int64_t>&>(sdi.selection()).observe(again));
    subscriptions_.push_back(aja.availableInputDevices.observe(again));
    for (auto* list : {&devices.cameras, &devices.mics, &devices.speakers})
        subscriptions_.push_back(list->observe(again));
    for (auto* selected : {&devices.selectedCamera, &devices.selectedMic, &devices.selectedSpeaker})
        subscriptions_.push_back(selected->observe(again));
    subscriptions_.push_back(meetingMicFedByProgram().observe(again));
    // Fills the layouts from the models' present values, without waiting for a first change.
    rebuild();
}

MeetingPickersModel::~MeetingPickersModel() = default;

// The order matters in two places: the NDI search state and the card names are brought up to date
// before the layouts that read them.
void MeetingPickersModel::rebuild()
{
    auto& ndi = NDIInputViewModel::shared();
    auto& sdi = SDIInputViewModel::shared();
    auto& aja = AJAInputViewModel::shared();
    auto& devices = DeviceModel::shared();
    const InputSourceMode mode = ndi.inputSourceMode.get();
    const bool iso = isIsoManaged();
    inputSourceMode = mode;
    isoManagedAudio = iso;
    resetEnabled = mode != InputSourceMode::Hardware;
    layout(MeetingPicker::inputSource) = inputSourceLayout(mode);
    // Comes before the NDI layout because it may clear ndiSearchedLong_, which that layout takes
    // as its last argument.
    followNDISearch(mode, !ndi.availableSources.get().empty());
    layout(MeetingPicker::ndiSource) =
        ndiSourceLayout(ndi.availableSources.get(), ndi.sortedMachineNames.get(), ndi.sourcesGroupedByMachine.get(),
                        ndi.selectedSourceName.get(), ndiSearchedLong_);
    // Runs first so that the lookups below already find the names of devices in the current lists.
    rememberCardNames();
    // An unknown key gives an empty name and, unlike operator[], adds no entry to the map.
    const auto named = [](const std::map<QString, QString>& names, const QString& key) {
        const auto it = names.find(key);
        return it == names.end() ? QString() : it->second;
    };
    layout(MeetingPicker::sdiChannel) =
        sdiSourceLayout(sdi.availableInputDevices.get(), sdi.selectedDevicePersistentID(),
                        named(cardNames_, sdiNameKey(sdi.selectedDevicePersistentID())));
    layout(MeetingPicker::ajaChannel) =
        ajaSourceLayout(aja.availableInputDevices.get(), aja.selectedDevicePersistentID(), aja.selectedChannelIndex(),
                        named(cardNames_, ajaNameKey(aja.selectedDevicePersistentID(), aja.selectedChannelIndex())));
    layout(MeetingPicker::camera) = devicePickerLayout(devices.cameras.get(), devices.selectedCamera.get());
    layout(MeetingPicker::speaker) = devicePickerLayout(devices.speakers.get(), devices.selectedSpeaker.get());
    // In the program-fed mode the layout depends on neither the microphone list nor the selected
    // microphone.
    layout(MeetingPicker::microphone) =
        iso ? isoManagedMicLayout() : managedMicLayout(devices.selectableMics(), devices.selectedMic.get());
    cameraCaption = {QStringLiteral("Camera"), cameraLabelWarning(mode, devices.selectedCamera.get().deviceName).value_or(QString())};
    microphoneCaption = {iso ? QStringLiteral("Microphone (Raw Input)") : QStringLiteral("Microphone"),
                         microphoneLabelWarning(iso, devices.selectedMic.get()).value_or(QString())};
}

void MeetingPickersModel::rememberCardNames()
{
    // Names of the cards' devices and channels seen so far, for a saved one
    // that is not plugged in now.
    auto& sdi = SDIInputViewModel::shared();
    // The saved, disconnected devices come second, so their name wins if a key is in both lists.
    // Entries are overwritten but not removed, which keeps the name of a device after it leaves
    // the lists.
    for (const auto* list : {&sdi.availableInputDevices.get(), &sdi.savedDisconnectedInputDevices.get()})
        for (const auto& d : *list)
            cardNames_[sdiNameKey(d.persistentID)] = d.displayName;
    auto& aja = AJAInputViewModel::shared();
    for (const auto* list : {&aja.availableInputDevices.get(), &aja.savedDisconnectedInputDevices.get()})
        for (const auto& c : *list)
            cardNames_[ajaNameKey(c.persistentID, c.channelIndex)] = c.displayName;
}

void MeetingPickersModel::followNDISearch(InputSourceMode mode, bool anySource)
{
    // "Scanning…" for ever tells the operator nothing: once discovery has
    // had its time in NDI mode without a source, the picker says none was
    // found. Leaving NDI mode starts the wait afresh next time.
    if (mode != InputSourceMode::NDI) {
        ndiSearch_.stop();
        ndiSearchedLong_ = false;
        return;
    }
    // rebuild() gets here on each model change, so a running timer is left alone; restarting it
    // would put off the result for as long as changes kept coming. Once the wait has run out, the
    // flag stays set until the mode leaves NDI.
    if (anySource || ndiSearchedLong_ || ndiSearch_.isActive())
        return;
    ndiSearch_.start(kNDISearchTime, false, [this] {
        // Set before rebuild(), so that the nested call to this method returns at the check above
        // and the NDI layout sees the finished wait.
        ndiSearchedLong_ = true;
        rebuild();
    });
}

// The form of the key depends on the picker: a number for the input source, NDI and SDI, the key
// made by ajaKey() or the "none" text for AJA, and an id and name pair for the meeting devices.
void MeetingPickersModel::choose(MeetingPicker picker, const QVariant& key)
{
    if (!key.isValid())
        return;
    auto& devices = DeviceModel::shared();
    switch (picker) {
    case MeetingPicker::inputSource:
        // A number outside 0 to 3 gives no mode and leaves the source as it is.
        if (const auto mode = inputSourceModeFromRaw(key.toLongLong()))
            NDIInputViewModel::shared().setInputSourceMode(*mode);
        break;
    case MeetingPicker::ndiSource: {
        auto& ndi = NDIInputViewModel::shared();
        const qint64 at = key.toLongLong();
        const auto& sources = ndi.availableSources.get();
        // The key is a position in availableSources. With three sources, 2 connects the third, 3
        // does nothing and -1 disconnects. Testing for negative values first keeps the cast to
        // std::size_t within range.
        if (at < 0)
            ndi.disconnectVideoSource();
        else if (at < qint64(sources.size()))
            ndi.connectToSource(sources[std::size_t(at)], 0);
        break;
    }
    case MeetingPicker::sdiChannel: {
        auto& sdi = SDIInputViewModel::shared();
        const qint64 id = key.toLongLong();
        // Id 0 stands for no device, so it is handled before the lookup. A device that is listed
        // but not available is passed over without touching the current connection.
        if (id == 0) {
            sdi.disconnectVideoDevice();
        } else if (const auto* d = findIn(sdi.availableInputDevices.get(), [id](const auto& x) { return x.persistentID == id; });
                   d && d->isAvailable) {
            sdi.connectToDevice(MISOLibBMDInputSourceInfo(*d)); // a copy: connecting may refresh the list
        }
        break;
    }
    case MeetingPicker::ajaChannel: {
        auto& aja = AJAInputViewModel::shared();
        if (key.toString() == QLatin1String(kAJANoneKey)) {
            aja.disconnectDevice();
        } else if (const auto* c = findIn(aja.availableInputDevices.get(), [&](const auto& x) { return ajaKey(x) == key; });
                   c && c->isAvailable) {
            // Passes a copy for the same reason as the SDI case above.
            aja.connectToDevice(MISOLibAJAInputSourceInfo(*c));
        }
        break;
    }
    case MeetingPicker::camera:
        if (const auto* d = deviceWithKey(devices.cameras.get(), key))
            devices.selectCamera(SDKDeviceInfoStruct(*d));
        break;
    case MeetingPicker::speaker:
        if (const auto* d = deviceWithKey(devices.speakers.get(), key))
            devices.selectSpeaker(SDKDeviceInfoStruct(*d));
        break;
    case MeetingPicker::microphone: {
        // The list is held in a local variable, so the entry found in it stays valid during
        // selectMic() without a further copy.
        const SDKDeviceList mics = devices.selectableMics();
        // Reads the mode stored by the last rebuild(), the same one the microphone layout was made
        // from.
        if (!isoManagedAudio.get())
            if (const auto* d = deviceWithKey(mics, key))
                devices.selectMic(*d);
        break;
    }
    }
    // Not every choice is observable (the AJA selection): show the models as they are now.
    rebuild();
}

void MeetingPickersModel::resetRawVideoInput() { NDIInputViewModel::shared().restartActiveRawVideoInput(); }

void MeetingPickersModel::refreshDevices() { DeviceModel::shared().refreshDevices(); }

} // namespace mivo::videoin
