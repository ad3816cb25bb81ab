/*
 * Mirrors the meeting client's microphones, speakers and cameras in observable lists and
 * selections, and pushes selections back to the client. Data comes from the client's settings
 * objects, is turned into records, and is stored only where it differs. The lists must be stored
 * before a selection is read, because the selection is looked up in them. Refreshes come from a
 * meeting start, a system device change, a one-second poll and the client's own callbacks. The raw
 * input mode and the saved camera id together decide whether a camera choice reaches the client
 * and which camera returns when the mode ends.
 */
#include "videoin/devices/DeviceModel.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "misolib/AudioDevices.h"
#include "videoin/devices/ClientSettings.h"

#include <algorithm>
#include <atomic>

namespace mivo {

namespace {

using namespace devices;

void console(const QString& line) { writeConsoleLine(ConsoleStream::output, line.toStdString()); }

// Every field, the selected flag included: lists and selections store what
// the client said even where equal records would not tell observers.
bool sameRecords(const SDKDeviceInfoStruct& a, const SDKDeviceInfoStruct& b)
{
    return a == b && a.isSelectedDevice == b.isSelectedDevice;
}
// Order and length count as well, so the same devices in another order make a different list.
bool sameLists(const SDKDeviceList& a, const SDKDeviceList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRecords);
}
void assignRecord(Observable<SDKDeviceInfoStruct>& record, const SDKDeviceInfoStruct& value)
{
    if (!sameRecords(record.get(), value))
        record = value;
}

// The placeholder has an empty id, so a list that holds just the placeholder counts as having no
// device.
bool hasId(const SDKDeviceList& list)
{
    return std::any_of(list.begin(), list.end(), [](const SDKDeviceInfoStruct& d) { return !d.deviceId.isEmpty(); });
}

// Keeps "nothing saved" apart from "saved but empty" in the console lines; activate produces the
// second when it finds no camera worth restoring.
QString savedText(const std::optional<QString>& id) { return id ? *id : QStringLiteral("(nil)"); }

// The delegates the client holds belong to the model that wired them last.
std::atomic<DeviceModel*> wiredModel{nullptr};

} // namespace

// The value is taken by copy so that it can be moved into the list when it differs. When it
// matches in each field, the stored list is left untouched.
void DeviceModel::assignList(Observable<SDKDeviceList>& list, SDKDeviceList value)
{
    if (!sameLists(list.get(), value))
        list = std::move(value);
}

// Looks for a maker's name anywhere in the device name, ignoring letter case, so words before or
// after it do not matter.
bool SDKDeviceInfoStruct::doRecommendHardwareEquivalent() const
{
    const QString name = deviceName.toLower();
    for (const QString& maker : hardwareSources)
        if (name.contains(maker.toLower()))
            return true;
    return false;
}

QStringList SDKDeviceInfoStruct::defaultHardwareSources()
{
    return {QStringLiteral("Blackmagic"), QStringLiteral("AJA"), QStringLiteral("Deltacast")};
}

// Stands in for a device where there is none. Its empty id is what the other methods test for; its
// selected flag is set, so the flag alone does not prove a real device.
SDKDeviceInfoStruct SDKDeviceInfoStruct::placeholder() { return {QString(), QStringLiteral("No devices found"), true}; }

SDKDeviceInfoStruct SDKDeviceInfoStruct::from(const SDKDeviceInfo& d) { return {d.deviceId, d.deviceName, d.isSelectedDevice}; }

// Either the id or the name starting with the prefix is enough, because a device may show it in
// just one of them. The comparison respects letter case.
bool DeviceModel::isVirtualDevice(const QString& deviceId, const QString& deviceName)
{
    const QLatin1String prefix(kVirtualDevicePrefix);
    return deviceId.startsWith(prefix) || deviceName.startsWith(prefix);
}

QString DeviceModel::modeName(VirtualInputMode mode)
{
    switch (mode) {
    case VirtualInputMode::ndi:
        return QStringLiteral("ndi");
    case VirtualInputMode::sdi:
        return QStringLiteral("sdi");
    case VirtualInputMode::aja:
        return QStringLiteral("aja");
    case VirtualInputMode::none:
        break;
    }
    return QStringLiteral("none");
}

// The order matters: the lists are filled first because the selections are looked up in them, and
// the delegates are wired only after both are in place. The mic and speaker selections do go out
// to the client here; the initialising flag holds back just the camera.
DeviceModel::DeviceModel()
{
    assignList(cameras, getCameraList());
    assignList(mics, getAudioDevices(true));
    assignList(speakers, getAudioDevices(false));
    selectCamera(getSelectedCamera()); // not pushed while initialising
    selectMic(getSelectedAudioDevices(true));
    selectSpeaker(getSelectedAudioDevices(false));
    isInitializing = false;
    wireSettingDelegates();
    meetingStartObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                                     [this](const Notification&) { refreshDevices(); });
    registerDeviceChangeListener();
    // The client may not have its audio devices yet at this point. Polling then repeats the
    // refresh until a mic and a speaker have appeared.
    if (deviceListsNeedPopulating())
        startDeviceEnumerationPolling();
}

DeviceModel::~DeviceModel()
{
    DeviceModel* self = this;
    // Clears the delegates only if this model wired them last. If model A was wired, then B, and A
    // is destroyed, the exchange fails and the client keeps calling B.
    if (!wiredModel.compare_exchange_strong(self, nullptr))
        return;
    if (auto* v = videoSettings()) {
        v->setDelegate(nullptr);
        if (auto* helper = v->getSettingVideoTestHelper())
            helper->setDelegate(nullptr);
    }
    if (auto* a = audioSettings())
        a->setDelegate(nullptr);
}

// ---- reading the client ----

namespace {
// The client's list as records, empty entries and those `skip` names left
// out; the placeholder alone while the client has no list.
SDKDeviceList records(const std::optional<std::vector<SDKDeviceInfo>>& list, bool (*skip)(const QString& name))
{
    // No list and an empty list differ: the first gives the placeholder, the second an empty
    // result.
    if (!list)
        return {SDKDeviceInfoStruct::placeholder()};
    SDKDeviceList out;
    // An entry is dropped as empty only when both its id and its name are missing; one with just a
    // name is kept. The skip test may be null and then filters nothing.
    for (const auto& d : *list)
        if ((!d.deviceId.isEmpty() || !d.deviceName.isEmpty()) && !(skip && skip(d.deviceName)))
            out.push_back(SDKDeviceInfoStruct::from(d));
    return out;
}
} // namespace

// Reads the client anew and stores nothing; callers hand the result to assignList. Without audio
// settings the result is the placeholder alone.
SDKDeviceList DeviceModel::getAudioDevices(bool mic) const
{
    auto* audio = audioSettings();
    // The system's default aggregate and the client's own devices are no choice for the operator.
    return records(audio ? audio->getAudioDeviceList(mic) : std::nullopt, [](const QString& name) {
        return name.startsWith(QLatin1String("CADefaultDeviceAggregate")) || name.startsWith(QLatin1String(kVirtualDevicePrefix));
    });
}

SDKDeviceList DeviceModel::getCameraList() const
{
    auto* video = videoSettings();
    // No name filter here, so the client's virtual cameras stay in the list. The restorable check
    // depends on that, since it looks up a camera's name by its id.
    return records(video ? video->getCameraList() : std::nullopt, nullptr);
}

// Returns the model's own record for the camera the client marks as selected, so the stored camera
// list has to be current before this is called.
SDKDeviceInfoStruct DeviceModel::getSelectedCamera() const
{
    auto* video = videoSettings();
    const auto list = video ? video->getCameraList() : std::nullopt;
    if (!list)
        return SDKDeviceInfoStruct::placeholder();
    for (const auto& d : *list) {
        if (!d.isSelectedDevice)
            continue;
        const auto& known = cameras.get();
        const auto it = std::find_if(known.begin(), known.end(),
                                     [&](const SDKDeviceInfoStruct& c) { return c.deviceId == d.deviceId; });
        // A marked camera that the stored list lacks is passed over, and without another match the
        // placeholder is returned. The audio counterpart returns the client's record in that case.
        if (it != known.end())
            return *it;
    }
    return SDKDeviceInfoStruct::placeholder();
}

SDKDeviceInfoStruct DeviceModel::getSelectedAudioDevices(bool mic) const
{
    auto* audio = audioSettings();
    const auto list = audio ? audio->getAudioDeviceList(mic) : std::nullopt;
    if (!list)
        return SDKDeviceInfoStruct::placeholder();
    for (const auto& d : *list) {
        if (!d.isSelectedDevice)
            continue;
        // Both branches are members of the same type, so this picks one of them by reference and
        // copies no list.
        const auto& known = (mic ? mics : speakers).get();
        const auto it = std::find_if(known.begin(), known.end(),
                                     [&](const SDKDeviceInfoStruct& k) { return k.deviceId == d.deviceId; });
        // A device the name filter removed is still the client's selection.
        return it != known.end() ? *it : SDKDeviceInfoStruct::from(d);
    }
    return SDKDeviceInfoStruct::placeholder();
}

// Cameras are left out on purpose of the test: a machine without a camera would otherwise poll for
// as long as the model lives.
bool DeviceModel::deviceListsNeedPopulating() const { return !hasId(mics.get()) || !hasId(speakers.get()); }

// Leaves out entries without an id, the placeholder among them, so the result may be empty.
SDKDeviceList DeviceModel::selectableMics() const
{
    SDKDeviceList out;
    for (const auto& m : mics.get())
        if (!m.deviceId.isEmpty())
            out.push_back(m);
    return out;
}

// ---- pushing a selection ----

void DeviceModel::selectMic(const SDKDeviceInfoStruct& device)
{
    // Stored before the push, so that a callback from the client about this change already finds
    // the new selection in the model and has nothing left to do.
    assignRecord(selectedMic, device);
    if (auto* audio = audioSettings())
        audio->selectAudioDevice(true, device.deviceId, device.deviceName);
}

void DeviceModel::selectSpeaker(const SDKDeviceInfoStruct& device)
{
    assignRecord(selectedSpeaker, device);
    if (auto* audio = audioSettings())
        audio->selectAudioDevice(false, device.deviceId, device.deviceName);
}

// Stores the selection in each case but pushes it only outside initialisation and raw input modes.
// During such a mode a push would take the client away from the camera the mode is using.
void DeviceModel::selectCamera(const SDKDeviceInfoStruct& device)
{
    assignRecord(selectedCamera, device);
    if (isInitializing.get() || virtualInputMode.get() != VirtualInputMode::none)
        return;
    if (auto* video = videoSettings())
        video->selectCamera(device.deviceId);
}

// ---- refreshing ----

void DeviceModel::refreshDevices()
{
    // The three lists are read and stored before a selection is examined, because the rereads
    // below search the stored lists.
    const SDKDeviceList newMics = getAudioDevices(true);
    const SDKDeviceList newSpeakers = getAudioDevices(false);
    const SDKDeviceList newCameras = getCameraList();
    assignList(mics, newMics);
    assignList(speakers, newSpeakers);
    assignList(cameras, newCameras);

    // Per kind: the selection stays when the list still holds it with the
    // same flag, takes the new flag without a push, or follows the client.
    auto reestablish = [this](const SDKDeviceList& list, Observable<SDKDeviceInfoStruct>& selected,
                              void (DeviceModel::*select)(const SDKDeviceInfoStruct&), auto reread) {
        // Records compare equal without regard to the selected flag, which is why the flag is
        // compared separately. A stored mic marked selected that the new list shows as unmarked is
        // found here, then stored again with the new flag.
        const auto it = std::find(list.begin(), list.end(), selected.get());
        if (it != list.end()) {
            if (it->isSelectedDevice == selected.get().isSelectedDevice)
                return;
            // Set around the call so that selectCamera stores the record and returns before its
            // push.
            isInitializing = true;
            (this->*select)(*it);
            isInitializing = false;
        } else {
            (this->*select)(reread());
        }
    };
    reestablish(newMics, selectedMic, &DeviceModel::selectMic, [this] { return getSelectedAudioDevices(true); });
    reestablish(newSpeakers, selectedSpeaker, &DeviceModel::selectSpeaker, [this] { return getSelectedAudioDevices(false); });
    reestablish(newCameras, selectedCamera, &DeviceModel::selectCamera, [this] { return getSelectedCamera(); });
}

// Refreshes once a second until the mic and speaker lists each hold a device with an id, then
// stops and announces that the devices are ready.
void DeviceModel::startDeviceEnumerationPolling()
{
    enumerationTimer_.start(std::chrono::seconds(1), true, [this] {
        refreshDevices();
        if (deviceListsNeedPopulating())
            return;
        // Stopped before the notification goes out, so observers that react to it run with the
        // polling already over.
        enumerationTimer_.stop();
        console(QStringLiteral("[DM] Device enumeration complete — mics=%1 speakers=%2 cameras=%3")
                    .arg(QString::number(mics.get().size()), QString::number(speakers.get().size()),
                         QString::number(cameras.get().size())));
        NotificationCenter::shared().post(QString::fromLatin1(MOSCDevicesReadyNotification));
    });
}

void DeviceModel::registerDeviceChangeListener()
{
    // Observers are added once; a second call finds them present and leaves, otherwise one change
    // would be handled twice.
    if (!deviceListWatch_.empty())
        return;
    // The system's device lists: the sound server's sinks and sources, and
    // the cameras. The refresh waits for a later turn, so that the client
    // has taken the same change first.
    auto changed = [this](const Notification&) {
        // A delay of zero does not run the refresh inside the notification but hands it to the
        // timer. The three notifications share this one timer.
        deviceListRefresh_.start(Duration::zero(), false, [this] { refreshDevices(); });
    };
    for (const char* name : {MISOLibAudioDevicesDidChangeNotification, MISOLibAudioInputsDidChangeNotification,
                             MOSCCameraDevicesChangedNotification})
        deviceListWatch_.push_back(NotificationCenter::shared().addObserver(QString::fromLatin1(name), changed));
}

void DeviceModel::wireSettingDelegates()
{
    // Without client settings the model is not recorded as wired, so its destructor will leave the
    // delegates alone.
    if (!clientSettings())
        return;
    if (auto* video = videoSettings()) {
        video->setDelegate(this);
        if (auto* helper = video->getSettingVideoTestHelper())
            helper->setDelegate(this);
    }
    if (auto* audio = audioSettings())
        audio->setDelegate(this);
    wiredModel = this;
}

// ---- the client's callbacks ----

void DeviceModel::onSelectedMicDeviceChanged() { onSelectedAudioDeviceChanged(true); }
void DeviceModel::onSelectedSpeakerDeviceChanged() { onSelectedAudioDeviceChanged(false); }

// A callback can arrive before the polling has found the devices. It then refreshes at once and,
// if the lists are filled by that, ends the polling and posts the ready notification in its place.
void DeviceModel::onSelectedAudioDeviceChanged(bool mic)
{
    if (deviceListsNeedPopulating()) {
        refreshDevices();
        if (!deviceListsNeedPopulating()) {
            enumerationTimer_.stop();
            NotificationCenter::shared().post(QString::fromLatin1(MOSCDevicesReadyNotification));
        }
    }
    const SDKDeviceInfoStruct now = getSelectedAudioDevices(mic);
    // This comparison ends the round trip: selectMic makes the client report a change, the report
    // finds the same device already stored, and nothing is pushed again. A difference in the flag
    // alone does not count.
    if (!(now == (mic ? selectedMic : selectedSpeaker).get())) {
        if (mic)
            selectMic(now);
        else
            selectSpeaker(now);
    }
}

void DeviceModel::onSelectedCameraChanged(const QString& deviceId)
{
    // The client took a camera the model does not list (one plugged in
    // since the list was read): the list first, or the selection would pass
    // it over for the placeholder.
    const auto& known = cameras.get();
    if (!deviceId.isEmpty() &&
        std::none_of(known.begin(), known.end(), [&](const SDKDeviceInfoStruct& c) { return c.deviceId == deviceId; }))
        assignList(cameras, getCameraList());
    // Read after the list has been renewed, since getSelectedCamera returns only cameras that the
    // stored list contains.
    const SDKDeviceInfoStruct now = getSelectedCamera();
    if (!(now == selectedCamera.get()))
        selectCamera(now);
    MISODiagMsg(QStringLiteral("DM"),
                QStringLiteral("onSelectedCameraChanged isVirtual=%1 mode=%2")
                    .arg(deviceId.startsWith(QLatin1String(kVirtualDevicePrefix)) ? QStringLiteral("true")
                                                                                    : QStringLiteral("false"),
                         modeName(virtualInputMode.get())));
    const auto& saved = cameraIdBeforeNDIInput.get();
    // While a mode runs without a saved camera, the first restorable camera the client reports
    // becomes the one to return to. The restorable check keeps the client's virtual camera out of
    // that place, and a camera already saved is not replaced.
    if (virtualInputMode.get() != VirtualInputMode::none && (!saved || saved->isEmpty()) && restorable(deviceId)) {
        cameraIdBeforeNDIInput = deviceId;
        console(QStringLiteral("[DM] Late-captured cameraIdBeforeNDIInput=%1").arg(deviceId));
    }
}

void DeviceModel::onCameraStatusChanged(std::uint32_t status)
{
    MISODiagMsg(QStringLiteral("DM"), QStringLiteral("onCameraStatusChanged=%1").arg(status));
}

// ---- raw input modes ----

bool DeviceModel::restorable(const QString& deviceId) const
{
    // Without an id there is nothing the client could be told to select later.
    if (deviceId.isEmpty())
        return false;
    // The client may name its virtual camera only by its name: look the id up too.
    for (const auto& c : cameras.get())
        if (c.deviceId == deviceId && isVirtualDevice(c.deviceId, c.deviceName))
            return false;
    // Reached for ids the list does not know, too. These are judged by the prefix of the id alone.
    return !isVirtualDevice(deviceId, QString());
}

void DeviceModel::activate(VirtualInputMode mode)
{
    const QString tag = modeName(mode).toUpper();
    const auto& saved = cameraIdBeforeNDIInput.get();
    // A camera already saved is kept. Going from ndi straight to sdi therefore still returns to
    // the camera used before ndi, and not to whatever was selected in between.
    if (!saved || saved->isEmpty()) {
        const SDKDeviceInfoStruct& current = selectedCamera.get();
        // The program's own camera is never the one to restore: keep the gap for the late capture.
        cameraIdBeforeNDIInput = isVirtualDevice(current.deviceId, current.deviceName) ? QString() : current.deviceId;
    }
    // From here on selectCamera stores without pushing, so the camera to restore has to be read
    // from the selection before this line.
    virtualInputMode = mode;
    console(QStringLiteral("[%1-DM] activate%1Input — virtualInputMode=%2, savedCamera=%3")
                .arg(tag, modeName(mode), savedText(cameraIdBeforeNDIInput.get())));
    scheduleLateCameraCaptureIfNeeded();
}

void DeviceModel::scheduleLateCameraCaptureIfNeeded()
{
    const auto& saved = cameraIdBeforeNDIInput.get();
    if (saved && !saved->isEmpty())
        return;
    // The client may report its camera only a moment after the mode began.
    lateCapture_.start(std::chrono::seconds(1), false, [this] {
        // Checked again because a second has passed: the mode may have ended, or
        // onSelectedCameraChanged may have saved a camera already, which must not be overwritten.
        const auto& saved = cameraIdBeforeNDIInput.get();
        if (virtualInputMode.get() == VirtualInputMode::none || (saved && !saved->isEmpty()))
            return;
        const SDKDeviceInfoStruct s = getSelectedCamera();
        // The name is tested here as well as the id, since the record from the client's selection
        // carries both.
        if (!restorable(s.deviceId) || isVirtualDevice(s.deviceId, s.deviceName))
            return;
        cameraIdBeforeNDIInput = s.deviceId;
        console(QStringLiteral("[DM] scheduleLateCameraCaptureIfNeeded — captured cameraId=%1").arg(s.deviceId));
    });
}

void DeviceModel::deactivate(VirtualInputMode mode, bool restoreCamera)
{
    const QString tag = modeName(mode).toUpper();
    // The mode ends before a camera is chosen. Otherwise selectCamera below would hold back its
    // push, and the callback for the restored camera could be taken for a late capture.
    virtualInputMode = VirtualInputMode::none;
    const std::optional<QString> saved = cameraIdBeforeNDIInput.get();
    console(QStringLiteral("[%1-DM] deactivate%1Input — restoreCamera=%2 savedCamera=%3")
                .arg(tag, restoreCamera ? QStringLiteral("YES") : QStringLiteral("NO"), savedText(saved)));
    // Leaves the saved id in place. The next activate finds it and keeps it, so a later deactivate
    // with restoring still returns to the original camera.
    if (!restoreCamera)
        return;
    if (saved && !saved->isEmpty()) {
        // The selection follows through the client's camera callback.
        if (auto* video = videoSettings())
            video->selectCamera(*saved);
    } else {
        // Nothing was saved, so the client's current list is searched for the first camera that
        // has an id and is not virtual. If there is none, the selection stays as it is.
        const SDKDeviceList list = getCameraList();
        const auto first = std::find_if(list.begin(), list.end(), [](const SDKDeviceInfoStruct& c) {
            return !c.deviceId.isEmpty() && !isVirtualDevice(c.deviceId, c.deviceName);
        });
        if (first != list.end()) {
            console(QStringLiteral("[%1-DM] No saved camera — selecting first available: %2").arg(tag, first->deviceName));
            if (auto* video = videoSettings())
                video->selectCamera(first->deviceId);
            // Records the choice in the model at once, where the branch above leaves that to the
            // client's callback.
            selectCamera(*first);
        }
    }
    // Cleared on both paths, even if no camera was found, so that the next activate saves the
    // camera selected at that time.
    cameraIdBeforeNDIInput = std::nullopt;
}

// ---- backgrounds, filters, diagnostics ----

namespace {
// Reads one item list of the client into `items`; keeps the old one, with a
// standard-output line, while the client offers none.
void updateItems(Observable<std::vector<MivoSDKVirtualBGImageInfoPtr>>& items,
                 std::optional<std::vector<MivoSDKVirtualBGImageInfoPtr>> (MivoSDKVirtualBGSetting::*read)(),
                 const char* failure)
{
    // Missing background settings are treated like a client without a list: the failure line is
    // printed and the old items stay. A list that is present but empty does replace them.
    auto* bg = backgroundSettings();
    auto list = bg ? (bg->*read)() : std::nullopt;
    if (!list) {
        writeConsoleLine(ConsoleStream::output, failure);
        return;
    }
    items = std::move(*list);
}
} // namespace

void DeviceModel::updateBackgrounds()
{
    updateItems(backgrounds, &MivoSDKVirtualBGSetting::getBGItemList, "couldn't list backgrounds");
}

void DeviceModel::updateFilters()
{
    updateItems(filters, &MivoSDKVirtualBGSetting::getVideoFilterItemList, "couldn't list filters");
}

void DeviceModel::diagLogCameraSelection(const QString& context)
{
    // Leaves before the client is asked for its cameras, so the call costs little while
    // diagnostics are off.
    if (!MISODiagOn())
        return;
    const SDKDeviceList list = getCameraList();
    const auto selected = std::find_if(list.begin(), list.end(), [](const SDKDeviceInfoStruct& c) { return c.isSelectedDevice; });
    // The end test comes first because no camera need be marked as selected; the iterator may be
    // read only after it. The list is the client's present one and not the stored one.
    const bool isVirtual = selected != list.end() && selected->deviceName.startsWith(QLatin1String(kVirtualDevicePrefix));
    MISODiagMsg(QStringLiteral("DM"), QStringLiteral("cameras@%1 n=%2 isVirtual=%3 mode=%4")
                                          .arg(context, QString::number(list.size()), isVirtual ? QStringLiteral("true") : QStringLiteral("false"),
                                               modeName(virtualInputMode.get())));
}

} // namespace mivo
