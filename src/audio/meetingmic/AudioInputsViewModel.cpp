/*
 * Keeps the operator's chosen inputs in step with the store, the sound server, the talkback tables
 * and the microphone routing. Adding, re-binding and resizing an input all end in the same two
 * calls, which size the talkback table and the routing table under the input's current identifier.
 * Device-list changes arrive as notifications and pass through refreshAllInputDevices to
 * reconcileSelectedDevices, which matches records to live devices and moves their routes when
 * identifiers change. Mode changes, meeting starts, and the removal or return of the selected
 * input lead to syncRawAudioInputState. Neighbours are optional hooks, so the model can be loaded
 * before they are connected.
 */
#include "AudioInputsViewModel.h"

#include "audio/inputs/AudioInputCaptureManager.h"

#include "MeetingMicrophoneRoutingManager.h"

#include "core/Logging.h"
#include "core/settings/StoredValues.h"
#include "core/Notifications.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>
#include <utility>

namespace mivo::meetingmic {

namespace {
// This order is the order of the groups in the chosen list. It has to name every category that
// category() can return, because applySortOrder rebuilds the list from these groups and would lose
// an input outside them.
constexpr DeviceCategory kCategories[] = {DeviceCategory::macOS, DeviceCategory::hardware, DeviceCategory::ndi};

// An empty hook is skipped silently, which lets the model work with any part of Neighbours unset.
template <class F, class... A>
void call(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

} // namespace

// The subscriptions capture this and are kept as members, so they are tied to the model's own
// lifetime.
AudioInputsViewModel::AudioInputsViewModel(MeetingMicrophoneRoutingManager& routing, Neighbours n)
    : routing_(routing), n_(std::move(n))
{
    modeWatch_ = audioManagementMode.observe([this](const Mode&, const Mode&) { modeChanged(); });
    reconnectWatch_ = NotificationCenter::shared().addObserver(QString::fromLatin1(deviceDidReconnectNotification),
                                                               [this](const Notification& note) { onDeviceReconnected(note); });
    // A sync made outside a meeting leaves out its follow-up call, so the start of the meeting has
    // to repeat it.
    meetingStartWatch_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                                  [this](const Notification&) { handleMeetingStarted(); });
    registerDeviceChangeListener();
}

void AudioInputsViewModel::setNeighbours(Neighbours n)
{
    // Taken before n_ is replaced: only the change from no capture hook to having one starts the
    // stored inputs, so a later call with new neighbours does not start them twice.
    const bool couldCapture = bool(n_.startCapture);
    n_ = std::move(n);
    // The new set replaces n_ as a whole, so the talkback hooks given earlier are laid over it
    // again; otherwise they would be lost here.
    if (talkbackConfigure_) {
        n_.configureTalkbackRouting = talkbackConfigure_;
        n_.migrateTalkbackRouting = talkbackMigrate_;
    }
    if (couldCapture || !n_.startCapture)
        return;
    // The store is read before the capture exists. Sound-server inputs start
    // at their first re-bind, which finds them under today's numbers; every
    // other kind has no re-bind and starts now.
    for (const auto& record : selectedInputDevices.get())
        if (record->deviceRole.get() != audioin::AudioInputDeviceRole::regular)
            n_.startCapture(record);
}

void AudioInputsViewModel::setTalkbackRouting(std::function<void(const DeviceID&, int)> configure,
                                              std::function<void(const DeviceID&, const DeviceID&)> migrate)
{
    talkbackConfigure_ = std::move(configure);
    talkbackMigrate_ = std::move(migrate);
    n_.configureTalkbackRouting = talkbackConfigure_;
    n_.migrateTalkbackRouting = talkbackMigrate_;
    // Replayed in the order they happened, since one input may have moved twice: with 5 to 7 and
    // then 7 to 9, its routes reach 9 only in that order. The exchange empties the list, so a
    // second connection does not replay them.
    for (const auto& [from, to] : std::exchange(unforwardedMigrations_, {}))
        call(n_.migrateTalkbackRouting, from, to);
    // Sizes go out after the renumberings because they use today's identifiers, which the talkback
    // side knows only once its routes have moved.
    for (const auto& record : selectedInputDevices.get())
        call(n_.configureTalkbackRouting, record->cachedAudioDeviceID.get(), int(record->cachedInputChannelCount.get()));
}

void AudioInputsViewModel::registerDeviceChangeListener()
{
    // The capture manager tells on the main thread, before its captures follow the records.
    deviceListWatch_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(audioin::AudioInputCaptureManager::inputListDidChangeNotification),
        [this](const Notification&) { refreshAllInputDevices(); });
    using Change = audioin::AudioInputCaptureManager::ChannelCountChange;
    channelCountWatch_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(audioin::AudioInputCaptureManager::channelCountDidChangeNotification), [this](const Notification& note) {
            // The pointer form of any_cast gives null for an object of another type, so such a
            // notification is ignored instead of throwing.
            if (const auto* change = std::any_cast<Change>(&note.object))
                updateInputChannelCount(change->channels, change->id);
        });
}

// These four entries overwrite whatever the caller put there; the rest of its hooks pass through.
// They capture this, so the model must still exist whenever the routing manager calls them.
void AudioInputsViewModel::connectRouting(MeetingMicrophoneRoutingManager::Neighbours n)
{
    n.audioManagementMode = [this] { return audioManagementMode.get(); };
    n.selectedInputDevices = [this] { return selectedInputDevices.get(); };
    n.syncRawAudioInputState = [this](const Device::Ptr& d) { syncRawAudioInputState(d); };
    n.migrateAJAVideoChannelIntoAudioTableIfNeeded = [this] { migrateAJAVideoChannelIntoAudioTableIfNeeded(); };
    routing_.setNeighbours(std::move(n));
}

DeviceCategory AudioInputsViewModel::category(const Device& d)
{
    // A talkback microphone is grouped with the sound-server inputs for ordering, yet
    // reconcileSelectedDevices skips it, as re-binding is for the regular role alone.
    switch (d.deviceRole.get()) {
    case audioin::AudioInputDeviceRole::regular:
    case audioin::AudioInputDeviceRole::talkbackMic:
        return DeviceCategory::macOS;
    case audioin::AudioInputDeviceRole::virtualSDI:
    case audioin::AudioInputDeviceRole::virtualAJA:
        return DeviceCategory::hardware;
    case audioin::AudioInputDeviceRole::virtualNDI:
        break;
    }
    return DeviceCategory::ndi;
}

void AudioInputsViewModel::post(const char* name, std::any object)
{
    // Without an object the model's own pointer is sent. Observers have to cast to the exact type
    // posted: a Device::Ptr for connect and disconnect, a pointer to this model otherwise.
    NotificationCenter::shared().post(QString::fromLatin1(name), object.has_value() ? std::move(object) : std::any(this));
}

bool AudioInputsViewModel::chosen(const DeviceID& id) const
{
    return inputDevice(id) != nullptr;
}

// ---- the store ----

QJsonObject AudioInputsViewModel::encode() const
{
    // While a refused store is held, the whole of it is returned, including its mode and order, so
    // saving does not replace inputs that could not be read with an empty list.
    if (unreadStore_)
        return *unreadStore_;
    QJsonObject o;
    o[QStringLiteral("audioManagementMode")] = audioin::managementModeText(audioManagementMode.get());
    QJsonArray list;
    for (const auto& d : selectedInputDevices.get())
        list.append(d->encode());
    o[QStringLiteral("selectedInputDevices")] = list;
    o[QStringLiteral("sortOrder")] = deviceSortOrderText(sortOrder.get());
    QJsonObject manual;
    for (const auto& [c, keys] : manualDeviceOrderByCategory.get())
        manual[deviceCategoryText(c)] = QJsonArray::fromStringList(keys);
    o[QStringLiteral("manualDeviceOrderByCategory")] = manual;
    return o;
}

// Returns false only when the input list as a whole is refused. Bad values for the mode, the sort
// order or the manual order are logged and replaced by what the model falls back to, and loading
// goes on.
bool AudioInputsViewModel::loadSettings(const QJsonObject& store, QString* error)
{
    const StoredValues r(QStringLiteral("audioInputStore"), store);
    const auto refusedValue = [&r](const char* key, const QJsonValue& v, const QString& keeps) {
        r.refuse(QLatin1String(key), v, keeps);
    };
    const QJsonValue modeText = store.value(QStringLiteral("audioManagementMode"));
    // A missing mode is accepted quietly; a value that is present but not a known text is
    // reported, and the current mode stays.
    if (auto mode = audioin::managementModeFromText(modeText.toString()); modeText.isString() && mode)
        audioManagementMode.set(*mode);
    else if (!modeText.isUndefined())
        refusedValue("audioManagementMode", modeText,
                     QStringLiteral("the mode stays \"%1\"").arg(audioin::managementModeText(audioManagementMode.get())));

    // The whole list is read before anything changes: a list that is not a
    // list leaves the chosen inputs as they are. A record that cannot be
    // read, or names an input already read, is left out and named in the
    // log; the others are kept.
    std::vector<Device::Ptr> records;
    if (store.contains(QStringLiteral("selectedInputDevices"))) {
        std::vector<audioin::DroppedRecord> dropped;
        auto read = audioin::AudioInputRecords::readEach(store.value(QStringLiteral("selectedInputDevices")), dropped);
        if (!read) {
            if (error)
                *error = read.error().message;
            unreadStore_ = store;
            return false;
        }
        std::set<QString> seen;
        for (const auto& r : read.value()) {
            // Duplicates are judged by the identifier's text, not by name, so two inputs with
            // equal names both stay. The first entry wins.
            const QString key = r->cachedAudioDeviceID.get().describe();
            if (seen.insert(key).second)
                records.push_back(r);
            else
                dropped.push_back({-1, r->cachedName.get(), {audioin::StoredDataError::Kind::DataCorrupted, QStringLiteral("it names the input %1 again").arg(key)}});
        }
        // The index is -1 for a repeated input, which leaves the entry number out of the message.
        for (const auto& d : dropped)
            logMessage(MISOLibLogLevelError,
                       QStringLiteral("[AudioInputsVM] loadSettings | dropped the stored input \"%1\"%2: %3; "
                                      "it is left out of the next save")
                           .arg(d.name.isEmpty() ? QStringLiteral("unnamed") : d.name,
                                d.index >= 0 ? QStringLiteral(" (entry %1)").arg(d.index) : QString(), d.error.message));
    }
    unreadStore_.reset();

    const QJsonValue sortText = store.value(QStringLiteral("sortOrder"));
    const auto order = deviceSortOrderFromText(sortText.toString());
    if (!order && !sortText.isUndefined())
        refusedValue("sortOrder", sortText, QStringLiteral("the manual order is used"));
    // A missing sort order also ends up as manual, without a log entry, and not as the
    // alphabetical default of a new model.
    sortOrder.set(order.value_or(DeviceSortOrder::manual));

    std::map<DeviceCategory, QStringList> manual;
    const QJsonValue storedManual = store.value(QStringLiteral("manualDeviceOrderByCategory"));
    // One bad part rejects the whole order: a category whose value is not a list, or a key that is
    // not text. An unknown category name is only passed over.
    bool shaped = storedManual.isObject();
    if (shaped) {
        const QJsonObject o = storedManual.toObject();
        for (auto it = o.begin(); it != o.end() && shaped; ++it) {
            if (!it.value().isArray()) {
                shaped = false;
                break;
            }
            QStringList keys;
            for (const QJsonValue& k : it.value().toArray()) {
                if (!k.isString())
                    shaped = false;
                keys << k.toString();
            }
            if (auto c = deviceCategoryFromText(it.key()))
                manual[*c] = keys;
        }
    }
    if (!shaped) {
        if (!storedManual.isUndefined())
            refusedValue("manualDeviceOrderByCategory", storedManual, QStringLiteral("the order is taken from the stored inputs"));
        manual.clear();
        // The fallback takes the names of the records just read, in stored order, so inputs appear
        // as they were saved. Categories without inputs get no entry.
        for (DeviceCategory c : kCategories) {
            QStringList names;
            for (const auto& r : records)
                if (category(*r) == c)
                    names << r->cachedName.get();
            if (!names.isEmpty())
                manual[c] = DeviceOrdering::compositeKeys(names);
        }
    }
    // Both orders must be in place before the inputs are added, because each addition runs
    // applySortOrder.
    manualDeviceOrderByCategory.set(std::move(manual));

    // A list read again (an import) keeps the inputs already chosen: adding
    // them twice would start a second capture and size a second table.
    for (const auto& r : records) {
        if (chosen(r->cachedAudioDeviceID.get())) {
            logMessage(MISOLibLogLevelVerbose, QStringLiteral("[AudioInputsVM] loadSettings | already chosen: %1")
                                                   .arg(r->cachedAudioDeviceID.get().describe()));
            continue;
        }
        addAndConfigureInputDevice(r);
    }
    return true;
}

// ---- order ----

void AudioInputsViewModel::applySortOrder()
{
    // Each category is sorted by itself and the parts are joined, so an input never moves into
    // another category's group whatever the sort order.
    std::vector<Device::Ptr> out;
    const auto& manual = manualDeviceOrderByCategory.get();
    for (DeviceCategory c : kCategories) {
        std::vector<Device::Ptr> part;
        for (const auto& d : selectedInputDevices.get())
            if (category(*d) == c)
                part.push_back(d);
        const auto it = manual.find(c);
        auto sorted = DeviceOrdering::sorted(part, sortOrder.get(), it == manual.end() ? QStringList{} : it->second,
                                             [](const Device::Ptr& d) { return d->cachedName.get(); });
        out.insert(out.end(), sorted.begin(), sorted.end());
    }
    selectedInputDevices.set(std::move(out));
}

// The new names are merged with the stored keys of that category and the others stay untouched.
// Sorting is switched to manual as well, since under another order the operator's arrangement
// would not show.
void AudioInputsViewModel::commitManualOrder(const QStringList& reorderedNames, DeviceCategory c)
{
    auto manual = manualDeviceOrderByCategory.get();
    manual[c] = DeviceOrdering::merged(manual[c], DeviceOrdering::compositeKeys(reorderedNames));
    manualDeviceOrderByCategory.set(std::move(manual));
    sortOrder.set(DeviceSortOrder::manual);
    applySortOrder();
}

// ---- inputs ----

void AudioInputsViewModel::addAndConfigureInputDevice(const Device::Ptr& record)
{
    // From here on there is a real change to save, so a refused store is given up and encode
    // writes the live state again.
    unreadStore_.reset();
    auto list = selectedInputDevices.get();
    list.push_back(record);
    selectedInputDevices.set(std::move(list));
    // With no capture hook yet this does nothing; setNeighbours starts the input later, or the
    // first re-bind does for a sound-server input. There is no check for duplicates here, so
    // callers test chosen() first.
    call(n_.startCapture, record);
    const auto id = record->cachedAudioDeviceID.get();
    const int channels = int(record->cachedInputChannelCount.get());
    call(n_.configureTalkbackRouting, id, channels);
    routing_.configureDevice(id, channels);
    applySortOrder();
    post(devicesDidChangeNotification);
}

AudioInputsViewModel::Device::Ptr AudioInputsViewModel::addInputDevice(const MISOLibNDISourceInfoPtr& source)
{
    // A null result means either no source or one already chosen; the caller cannot tell which
    // from the value.
    if (!source || chosen(DeviceID::ndi(source->fullName)))
        return nullptr;
    auto record = Device::fromNDI(source);
    addAndConfigureInputDevice(record);
    return record;
}

AudioInputsViewModel::Device::Ptr AudioInputsViewModel::addInputDevice(const MISOLibAJAInputSourceInfo& channel)
{
    // The record is built first because its identifier is needed for the check, and it may come
    // back null. Nothing is stored or started until both tests pass.
    auto record = Device::fromAJA(channel);
    if (!record || chosen(record->cachedAudioDeviceID.get()))
        return nullptr;
    addAndConfigureInputDevice(record);
    return record;
}

AudioInputsViewModel::Device::Ptr AudioInputsViewModel::inputDevice(const DeviceID& id) const
{
    for (const auto& d : selectedInputDevices.get())
        if (d->cachedAudioDeviceID.get() == id)
            return d;
    return nullptr;
}

void AudioInputsViewModel::removeInputDevice(const DeviceID& id)
{
    unreadStore_.reset();
    // The record and the selection are fetched before anything is erased. The local pointer keeps
    // the record alive for stopCapture after it has left the list.
    const Device::Ptr record = inputDevice(id);
    const Device::Ptr selected = routing_.selectedDevice.get();
    const bool wasMeetingMic = selected && selected->cachedAudioDeviceID.get() == id;
    auto list = selectedInputDevices.get();
    std::erase_if(list, [&](const Device::Ptr& d) { return d->cachedAudioDeviceID.get() == id; });
    selectedInputDevices.set(std::move(list));
    if (record)
        call(n_.stopCapture, record);
    routing_.removeDevice(id);
    if (wasMeetingMic) {
        // Cleared before the sync, so chooseSourceCode no longer finds the removed input and falls
        // back to the video side's microphone modes.
        routing_.selectedDevice.set(nullptr);
        // Whatever fed the microphone (a device or a card's or a source's
        // audio), the microphone and the client's profile must follow.
        if (audioManagementMode.get() == Mode::mivoIsoManaged)
            syncRawAudioInputState(nullptr);
    }
    post(devicesDidChangeNotification);
}

void AudioInputsViewModel::updateInputChannelCount(std::int64_t count, const DeviceID& id)
{
    const Device::Ptr record = inputDevice(id);
    // Counts of zero or less, inputs that are not chosen and unchanged counts are ignored, so
    // neither the tables nor the observers are disturbed.
    if (count <= 0 || !record || count == std::int64_t(record->cachedInputChannelCount.get()))
        return;
    const std::uint32_t bounded = audioin::boundedChannelCount(count);
    record->cachedInputChannelCount.set(bounded);
    auto visibility = record->channelVisibility.get();
    // Existing choices are kept and added channels start visible: going from 2 to 4 appends two
    // true entries, going from 4 to 2 drops the last two.
    visibility.resize(bounded, true);
    record->channelVisibility.set(std::move(visibility));
    call(n_.configureTalkbackRouting, id, int(bounded));
    routing_.configureDevice(id, int(bounded));
    post(devicesDidChangeNotification);
}

void AudioInputsViewModel::refreshAllInputDevices()
{
    // Without the hook the list is empty, which reconcileSelectedDevices reads as every connected
    // sound-server input having gone.
    auto devices = n_.inputDevices ? n_.inputDevices() : std::vector<MISOLibAudioDevicePtr>{};
    allInputDevices.set(devices);
    reconcileSelectedDevices(devices);
    post(devicesDidChangeNotification);
}

void AudioInputsViewModel::reconcileSelectedDevices(const std::vector<MISOLibAudioDevicePtr>& devices)
{
    bool changed = false;
    for (const auto& record : selectedInputDevices.get()) {
        if (record->deviceRole.get() != audioin::AudioInputDeviceRole::regular)
            continue;
        const bool wasConnected = record->device.get() != nullptr;
        // A copy on purpose: the record's identifier may be overwritten below, while the
        // migrations still need the old one.
        const auto id = record->cachedAudioDeviceID.get();
        MISOLibAudioDevicePtr found;
        // The identifier is tried first and the name is the fallback, for a device that came back
        // under another identity. Empty names never match, so unnamed devices are not mistaken for
        // one another.
        if (id.as<DeviceID::CoreAudio>()) {
            for (const auto& d : devices)
                if (d && id.sameSoundServerSource(d->audioDeviceID(), d->uid())) {
                    found = d;
                    break;
                }
        }
        if (!found)
            for (const auto& d : devices)
                if (d && !d->name().isEmpty() && d->name() == record->cachedName.get()) {
                    found = d;
                    break;
                }
        if (!found) {
            // The record stays in the chosen list with a null device, so its routes and place
            // remain for its return. The notification is sent once, on the change from connected
            // to missing, not on each refresh.
            if (wasConnected) {
                record->device.set(nullptr);
                call(n_.clearStoredChannelCount, id);
                post(deviceDidDisconnectNotification, record);
                changed = true;
            }
            continue;
        }
        record->device.set(found);
        // Reached only after a match by identifier, since a match by name has equal names already.
        if (!found->name().isEmpty() && found->name() != record->cachedName.get())
            rename(*record, found->name());
        const auto now = DeviceID::coreAudio(found->audioDeviceID(), found->uid());
        // Routes move to the new identifier before the tables are configured under it below. If
        // talkback is not connected yet, the pair is kept for setTalkbackRouting to replay.
        if (now != id) {
            record->cachedAudioDeviceID.set(now);
            if (n_.migrateTalkbackRouting)
                n_.migrateTalkbackRouting(id, now);
            else
                unforwardedMigrations_.emplace_back(id, now);
            routing_.migrateDeviceID(id, now);
        }
        const std::int64_t live = n_.channelCount ? n_.channelCount(now) : 0;
        // The live count is used from 1 upwards. With a live count of 0 and a device reporting 2
        // channels, 2 goes through the bound and is stored.
        record->cachedInputChannelCount.set(audioin::boundedChannelCount(live >= 1 ? live : found->inputChannelCount()));
        const int channels = int(record->cachedInputChannelCount.get());
        call(n_.configureTalkbackRouting, now, channels);
        routing_.configureDevice(now, channels);
        // Capture starts after the identifier, name and channel count are written, so the hook
        // receives an up-to-date record. An input that was connected all along is not started
        // again.
        if (!wasConnected) {
            call(n_.startCapture, record);
            post(deviceDidReconnectNotification, record);
            changed = true;
        }
    }
    // Left until the loop is done because applySortOrder replaces the list being walked.
    if (changed) {
        applySortOrder();
        post(devicesDidChangeNotification);
    }
}

void AudioInputsViewModel::rename(Device& record, const QString& name)
{
    // The manual order names inputs by name and place among equal names: the
    // renamed input's key follows, so the order the operator made holds.
    const DeviceCategory c = category(record);
    QStringList before, after;
    qsizetype at = -1;
    for (const auto& d : selectedInputDevices.get()) {
        if (category(*d) != c)
            continue;
        if (d.get() == &record)
            at = before.size();
        before << d->cachedName.get();
        // Two name lists are built, equal except at the renamed input. Renaming "Line" to "Desk"
        // in {"Mic", "Line"} gives position 1 in both, and the keys there are the old and the new
        // one.
        after << (d.get() == &record ? name : d->cachedName.get());
    }
    record.cachedName.set(name);
    auto manual = manualDeviceOrderByCategory.get();
    // The name itself is already set, so a record outside the list or a category without a manual
    // order loses nothing by returning here.
    if (at < 0 || !manual.count(c))
        return;
    QStringList& keys = manual[c];
    const QString from = DeviceOrdering::compositeKeys(before).at(at);
    const QString to = DeviceOrdering::compositeKeys(after).at(at);
    // If the new key is already in the order it is left alone, as a second copy would give one
    // input two places.
    if (const auto i = keys.indexOf(from); i >= 0 && !keys.contains(to)) {
        keys[i] = to;
        manualDeviceOrderByCategory.set(std::move(manual));
    }
}

void AudioInputsViewModel::onDeviceReconnected(const Notification& note)
{
    const auto* record = std::any_cast<Device::Ptr>(&note.object);
    const Device::Ptr selected = routing_.selectedDevice.get();
    // Identifiers are compared, not pointers, and only the input selected for the microphone
    // matters. In the other mode the microphone is off, so its return changes nothing.
    if (record && *record && audioManagementMode.get() == Mode::mivoIsoManaged && selected
        && selected->cachedAudioDeviceID.get() == (*record)->cachedAudioDeviceID.get())
        syncRawAudioInputState(nullptr);
}

void AudioInputsViewModel::modeChanged()
{
    unreadStore_.reset();
    // The selected input's capture is asked to start before the sync enables the microphone that
    // it feeds.
    if (audioManagementMode.get() == Mode::mivoIsoManaged)
        routing_.startCaptureForSelectedDevice();
    syncRawAudioInputState(nullptr);
    // The route to the microphone exists only while the program manages it.
    routing_.applyRoute();
}

} // namespace mivo::meetingmic
