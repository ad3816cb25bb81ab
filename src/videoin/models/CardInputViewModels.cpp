/*
 * Keeps the input bridge connected to the chosen Blackmagic device or AJA channel, working through
 * the callbacks in `n_`, which may be unset. The choice is stored whenever it is set and loaded at
 * construction. A finder notice refreshes the list, drops a video connection whose device has left
 * it and then, if the bridge holds none, tries the stored choice again; meeting start tries it too
 * while the bridge is active. The choice, what the bridge holds and what sleep saved are separate
 * values, and the restart and wake paths connect with the force flag set.
 */
#include "videoin/models/CardInputViewModels.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/Notifications.h"
#include "core/UserDefaults.h"
#include "misolib/SDIOutputs.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace mivo::videoin {

namespace {

// One writer serves both models. As a local static it is built on first use, so it can be set
// before either model exists.
std::function<void(const QString&)>& cardConsoleWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}

void console(const QString& line)
{
    if (cardConsoleWriter())
        cardConsoleWriter()(line);
    else
        writeConsoleLine(ConsoleStream::error, line.toStdString());
}

// Keys of the stored choice. Renaming one leaves the existing value unread, so the chosen device
// would be forgotten.
const QString kSDIDevice = QStringLiteral("sdiInputDevicePersistentID");
const QString kAJADevice = QStringLiteral("ajaInputDevicePersistentID");
const QString kAJAChannel = QStringLiteral("ajaInputDeviceChannelIndex");

// Calls a neighbour only when it is set, so a model built with default `Neighbours` still runs.
// The result is dropped; callers that need an answer test the function themselves.
template <class Fn, class... Args>
void callIfSet(const Fn& fn, Args&&... args)
{
    if (fn)
        fn(std::forward<Args>(args)...);
}

// Used for log lines only: an AJA id may be a string or a number, and an invalid one gives empty
// text.
QString idText(const QVariant& id) { return id.toString(); }

} // namespace

void setCardModelConsoleWriter(std::function<void(const QString&)> writer) { cardConsoleWriter() = std::move(writer); }

// ---------------------------------------------------------------- Blackmagic

SDIInputViewModel::SDIInputViewModel(Neighbours neighbours) : n_(std::move(neighbours))
{
    // Going through the setter writes the loaded value back unchanged. Nothing connects here, as
    // the device list stays empty until the first refresh.
    setSelectedDevicePersistentID(UserDefaults::shared().integerForKey(kSDIDevice));
    auto& nc = NotificationCenter::shared();
    for (const char* name : {MISOLibBMDInputSourceListDidChangeNotification, MISOLibSDIDevicesChangedNotification})
        observers_.push_back(nc.addObserver(QString::fromLatin1(name), [this](const Notification&) { refreshDeviceList(); }));
    observers_.push_back(nc.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), [this](const Notification&) {
        // With `bridgeActive` unset, a meeting start does nothing.
        if (n_.bridgeActive && n_.bridgeActive())
            attemptReconnectToSavedDevice();
    }));
}

// 0 stands for no device throughout this class, so storing 0 makes the next start come up without
// a selection.
void SDIInputViewModel::setSelectedDevicePersistentID(std::int64_t id)
{
    selected_.set(id);
    UserDefaults::shared().setInteger(kSDIDevice, id);
}

// The id is stored before the connection is tried, so a failed attempt keeps the choice and a
// later list refresh can try it again.
void SDIInputViewModel::connectToDevice(const MISOLibBMDInputSourceInfo& device)
{
    console(QStringLiteral("[SDI-VM] connectToDevice: pid=%1 name='%2'").arg(QString::number(device.persistentID),
                                                                             device.displayName));
    setSelectedDevicePersistentID(device.persistentID);
    // An unset `connectVideo` counts as a failure, and then the virtual camera is not registered
    // again.
    const bool ok = n_.connectVideo && n_.connectVideo(device.persistentID, false);
    console(QStringLiteral("[SDI-VM] connectToDevice result: %1").arg(ok ? "SUCCESS" : "FAILED"));
    if (ok)
        callIfSet(n_.forceReregister);
}

// The disconnect needs the id, so the selection is cleared last. Clearing it also stops
// `refreshDeviceList` from connecting the device again.
void SDIInputViewModel::disconnectVideoDevice()
{
    callIfSet(n_.disconnectVideo, selectedDevicePersistentID());
    setSelectedDevicePersistentID(0);
}

// The order matters: carry unplugged devices over, publish the new list, drop a vanished video
// device, then reconnect. Say device 7 is selected and held. A list without 7 makes the bridge
// drop it, and the reconnect finds nothing to open; once a list has 7 as available again and the
// bridge reports 0, that refresh connects it.
void SDIInputViewModel::refreshDeviceList()
{
    const auto fresh = n_.devices ? n_.devices() : std::vector<MISOLibBMDInputSourceInfo>{};
    std::set<std::int64_t> present;
    for (const auto& d : fresh)
        present.insert(d.persistentID);
    const auto audioUsed = n_.audioUsedIDs ? n_.audioUsedIDs() : std::set<std::int64_t>{};
    std::vector<MISOLibBMDInputSourceInfo> kept;
    std::set<std::int64_t> seen;
    // Searches the previous list and the devices already carried over, so it must run before
    // `availableInputDevices` is replaced. A device is kept when the new list lacks it and an
    // audio input uses it; `seen` stops an id found twice from being added twice. It drops out
    // once it is listed again or no audio input uses it.
    for (const auto* list : {&availableInputDevices.get(), &savedDisconnectedInputDevices.get()})
        for (const auto& d : *list)
            if (!present.count(d.persistentID) && audioUsed.count(d.persistentID) && seen.insert(d.persistentID).second)
                kept.push_back(d);
    savedDisconnectedInputDevices.set(std::move(kept));
    const std::size_t before = availableInputDevices.get().size();
    availableInputDevices.set(fresh);
    // Asked anew at each use, because the disconnect below can change the answer.
    auto bridgeVideo = [this] { return n_.videoDevicePersistentID ? n_.videoDevicePersistentID() : 0; };
    console(QStringLiteral("[SDI-VM] Device list refreshed: %1 -> %2 devices | bridge.videoPID=%3 selected=%4")
                .arg(QString::number(before), QString::number(fresh.size()), QString::number(bridgeVideo()),
                     QString::number(selectedDevicePersistentID())));
    if (const std::int64_t held = bridgeVideo(); held != 0 && !present.count(held)) {
        console(QStringLiteral("[SDI-VM] Bridge video device %1 disappeared from list — disconnecting").arg(held));
        callIfSet(n_.disconnectVideo, held);
    }
    // Read after the possible disconnect, so a device dropped just now can lead to a reconnect
    // attempt within the same refresh.
    const std::int64_t now = bridgeVideo();
    if (now == 0 && selectedDevicePersistentID() != 0) {
        console(QStringLiteral("[SDI-VM] Bridge has no video device but we have a selected one — attempting reconnect"));
        attemptReconnectToSavedDevice();
    } else if (now != 0) {
        console(QStringLiteral("[SDI-VM] Bridge already has video device %1, skipping auto-reconnect").arg(now));
    }
}

// A bridge that holds a different device does not stop this; only holding the selected one does.
// Connecting goes through `connectToDevice`, so the virtual camera is registered again on success.
void SDIInputViewModel::attemptReconnectToSavedDevice()
{
    const std::int64_t id = selectedDevicePersistentID();
    if (id == 0) {
        console(QStringLiteral("[SDI-VM] attemptReconnect: no selected device (selectedPID=0)"));
        return;
    }
    if (n_.videoDevicePersistentID && n_.videoDevicePersistentID() == id) {
        console(QStringLiteral("[SDI-VM] attemptReconnect: already connected to device %1").arg(id));
        return;
    }
    const auto& list = availableInputDevices.get();
    console(QStringLiteral("[SDI-VM] attemptReconnect: looking for device %1 in %2 available devices").arg(
            QString::number(id), QString::number(list.size())));
    // A listed device with `isAvailable` false is passed over and ends in the "not found or not
    // available" line.
    for (const auto& d : list)
        if (d.persistentID == id && d.isAvailable) {
            console(QStringLiteral("[SDI-VM] Found device %1 (available=1), connecting...").arg(id));
            connectToDevice(d);
            return;
        }
    console(QStringLiteral("[SDI-VM] Device %1 not found or not available in device list").arg(id));
}

// The device the bridge holds comes first and the selection is the fallback: with 7 held and 9
// selected, 7 is rebuilt. Unlike `connectToDevice`, this neither changes the stored selection nor
// registers the virtual camera again.
void SDIInputViewModel::restartVideoSession()
{
    std::int64_t id = n_.videoDevicePersistentID ? n_.videoDevicePersistentID() : 0;
    if (id == 0)
        id = selectedDevicePersistentID();
    if (id == 0) {
        console(QStringLiteral("[SDI-VM] restartVideoSession: no device selected — nothing to rebuild"));
        return;
    }
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[SDI-VM] reset: rebuilding BMD input session persistentID={E}%1{/E}").arg(id));
    callIfSet(n_.disconnectVideo, id);
    if (n_.connectVideo)
        (void)n_.connectVideo(id, true);
}

// Remembers what the bridge holds, not the selection, so waking brings back only a connection that
// existed. When nothing is held, the assignment also wipes an id left from an earlier sleep.
void SDIInputViewModel::prepareForSleep()
{
    sleepSaved_ = n_.videoDevicePersistentID ? n_.videoDevicePersistentID() : 0;
    if (sleepSaved_ == 0)
        return;
    callIfSet(n_.disconnectVideo, sleepSaved_);
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[SDI-VM] willSleep: disconnected BMD input persistentID={E}%1{/E}").arg(sleepSaved_));
}

void SDIInputViewModel::handleSystemDidWake()
{
    // Taking the id and zeroing it in one step makes a second wake without a sleep in between do
    // nothing.
    const std::int64_t id = std::exchange(sleepSaved_, 0);
    if (id == 0)
        return;
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[SDI-VM] didWake: reconnecting BMD input persistentID={E}%1{/E}").arg(id));
    if (n_.connectVideo)
        (void)n_.connectVideo(id, true);
}

// ---------------------------------------------------------------- AJA

AJAInputViewModel::AJAInputViewModel(Neighbours neighbours) : n_(std::move(neighbours))
{
    loadPersistedState();
    auto& nc = NotificationCenter::shared();
    for (const char* name : {MISOLibAJAInputSourceListDidChangeNotification, MISOLibSDIDevicesChangedNotification})
        observers_.push_back(nc.addObserver(QString::fromLatin1(name), [this](const Notification&) { refreshDeviceList(); }));
    observers_.push_back(nc.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), [this](const Notification&) {
        if (n_.bridgeActive && n_.bridgeActive())
            attemptReconnectToSavedDevice();
    }));
}

// The id and the channel are checked separately, so a usable channel survives a rejected id. If
// the id is rejected it stays invalid, and the closing `setSelection` removes its key. Whether the
// pair can be used is left to `hasCompleteSelection`.
void AJAInputViewModel::loadPersistedState()
{
    auto& d = UserDefaults::shared();
    // A number must be a whole number within 64 bits to name a device; a
    // stored value that is not is left out, as is any other type.
    const QVariant id = d.value(kAJADevice);
    const QVariant channel = d.value(kAJAChannel); // read before the id's write-back rewrites it
    const int type = id.metaType().id();
    if (type == QMetaType::QString) {
        // Writes the default channel 0 over the stored one for the moment; with channel 3 stored,
        // the key holds 0 here and 3 again at the end.
        setSelection(id, channel_);
    } else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
               type == QMetaType::ULongLong || type == QMetaType::Double) {
        bool fits = true;
        if (type == QMetaType::Double) {
            const double v = id.toDouble();
            // The bound lies just below 2^63 (about 9.223e18), so the cast to `qint64` below
            // cannot overflow. 42.0 passes and becomes 42; 42.5, 1e19 and an infinity are refused.
            fits = std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9.2e18;
        } else if (type == QMetaType::ULongLong) {
            fits = id.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
        }
        if (fits)
            setSelection(QVariant(type == QMetaType::Double ? qint64(id.toDouble()) : id.toLongLong()), channel_);
        else
            console(QStringLiteral("[AJA-VM] ignoring stored persistent id %1: outside the 64-bit integer range").arg(id.toString()));
    }
    // The channel: a whole number within 32 bits, else none.
    bool ok = false;
    // A missing channel converts to 0 and is not reported, since only a valid value is checked. 0
    // means no channel.
    const qint64 index = channel.toLongLong(&ok);
    if (channel.isValid() && (!ok || index < std::numeric_limits<std::int32_t>::min() ||
                              index > std::numeric_limits<std::int32_t>::max())) {
        console(QStringLiteral("[AJA-VM] ignoring stored channel index %1: outside the 32-bit integer range").arg(channel.toString()));
        setSelection(id_, 0);
    } else {
        setSelection(id_, int(index));
    }
}

// Keeps the members and the stored values in step. An invalid id removes its key instead of
// storing an empty value, while the channel is written either way. Connects nothing.
void AJAInputViewModel::setSelection(const QVariant& id, int channel)
{
    id_ = id;
    channel_ = channel;
    auto& d = UserDefaults::shared();
    if (id.isValid())
        d.setValue(kAJADevice, id);
    else
        d.remove(kAJADevice);
    d.setInteger(kAJAChannel, channel);
}

// Searches the current list only, so an unplugged channel has no name here even while it is still
// selected.
QString AJAInputViewModel::selectedDeviceName() const
{
    if (!hasCompleteSelection())
        return {};
    for (const auto& c : availableInputDevices.get())
        if (c.persistentID == id_ && c.channelIndex == channel_)
            return c.displayName;
    return {};
}

// Saved before connecting, so the choice outlasts a failed attempt and later refreshes can retry
// it.
void AJAInputViewModel::connectToDevice(const MISOLibAJAInputSourceInfo& channel)
{
    setSelection(channel.persistentID, int(channel.channelIndex));
    if (id_.isValid() && n_.connectVideo)
        (void)n_.connectVideo(id_, channel_, false);
}

// Only a complete pair goes to the bridge, and it must go before the selection is cleared.
void AJAInputViewModel::disconnectDevice()
{
    if (hasCompleteSelection())
        callIfSet(n_.disconnectVideo, id_, channel_);
    setSelection(QVariant(), 0);
}

// Follows the order of the Blackmagic refresh, but the unit is a channel: two channels of one
// device are separate entries, told apart by id and channel together.
void AJAInputViewModel::refreshDeviceList()
{
    const auto fresh = n_.devices ? n_.devices() : std::vector<MISOLibAJAInputSourceInfo>{};
    const auto audioUsed = n_.audioUsedChannels ? n_.audioUsedChannels() : std::set<std::pair<QString, int>>{};
    // Audio inputs name a device by token, so the carry-over below compares tokens and not ids.
    // Without a `token` function, or for an invalid id, the token is empty.
    auto token = [this](const QVariant& id) { return n_.token && id.isValid() ? n_.token(id) : QString(); };
    std::vector<MISOLibAJAInputSourceInfo> kept;
    std::set<QString> seen;
    for (const auto* list : {&availableInputDevices.get(), &savedDisconnectedInputDevices.get()})
        for (const auto& c : *list) {
            const QString t = token(c.persistentID);
            const int ch = int(c.channelIndex);
            // An empty token never matches, so channels whose token is unknown are not taken for
            // one another.
            const bool listed = std::any_of(fresh.begin(), fresh.end(), [&](const auto& f) {
                const QString ft = token(f.persistentID);
                return !ft.isEmpty() && ft == t && f.channelIndex == c.channelIndex;
            });
            // The key joins token and channel: channels 1 and 2 of token `abc` give `abc#1` and
            // `abc#2`, so both can be kept.
            if (!listed && audioUsed.count({t, ch}) && seen.insert(t + QLatin1Char('#') + QString::number(ch)).second)
                kept.push_back(c);
        }
    savedDisconnectedInputDevices.set(std::move(kept));
    availableInputDevices.set(fresh);
    // The video side compares ids directly. The held channel missing from the list is enough to
    // disconnect, even if other channels of the same device remain.
    const auto [heldID, heldChannel] = n_.videoConnection ? n_.videoConnection() : std::pair<QVariant, int>{};
    if (heldID.isValid() && heldChannel >= 1 &&
        std::none_of(fresh.begin(), fresh.end(),
                     [&](const auto& f) { return f.persistentID == heldID && f.channelIndex == heldChannel; })) {
        logMessage(MISOLibLogLevelInfo, QStringLiteral("[AJA-VM] video channel %1 left the finder — disconnecting so replug can reopen it")
                                            .arg(heldChannel));
        callIfSet(n_.disconnectVideo, heldID, heldChannel);
    }
    // Asked again because of the possible disconnect. A valid id without a channel passes here and
    // is turned away in `attemptReconnectToSavedDevice`.
    const auto now = n_.videoConnection ? n_.videoConnection() : std::pair<QVariant, int>{};
    if (!now.first.isValid() && id_.isValid())
        attemptReconnectToSavedDevice();
}

// Calls `connectVideo` directly, since the selection already matches and needs no storing. Without
// `videoConnection` it cannot see that the channel is already held and goes on to the list.
void AJAInputViewModel::attemptReconnectToSavedDevice()
{
    if (!hasCompleteSelection())
        return;
    if (n_.videoConnection) {
        const auto [id, channel] = n_.videoConnection();
        if (id.isValid() && id == id_ && channel == channel_)
            return;
    }
    for (const auto& c : availableInputDevices.get())
        if (c.persistentID == id_ && c.channelIndex == channel_ && c.isAvailable) {
            if (n_.connectVideo)
                (void)n_.connectVideo(id_, channel_, false);
            return;
        }
}

// Goes by the selection, not by what the bridge holds as the Blackmagic restart does, and does not
// check that the channel is listed.
void AJAInputViewModel::restartVideoSession()
{
    if (!hasCompleteSelection()) {
        console(QStringLiteral("[AJA-VM] restartVideoSession: no channel selected — nothing to rebuild"));
        return;
    }
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[AJA-VM] reset: rebuilding AJA input session persistentID={E}%1{/E} channel=%2")
                                        .arg(idText(id_), QString::number(channel_)));
    callIfSet(n_.disconnectVideo, id_, channel_);
    if (n_.connectVideo)
        (void)n_.connectVideo(id_, channel_, true);
}

// Saves the pair the bridge holds, so waking does not depend on the selection. With no connection
// both saved values are reset, or an older pair could be reopened.
void AJAInputViewModel::prepareForSleep()
{
    const auto held = n_.videoConnection ? n_.videoConnection() : std::pair<QVariant, int>{};
    if (!held.first.isValid()) {
        sleepSavedID_ = QVariant();
        sleepSavedChannel_ = 0;
        return;
    }
    sleepSavedID_ = held.first;
    sleepSavedChannel_ = held.second;
    callIfSet(n_.disconnectVideo, held.first, held.second);
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[AJA-VM] willSleep: disconnected AJA input persistentID={E}%1{/E} channel=%2")
                                        .arg(idText(sleepSavedID_), QString::number(sleepSavedChannel_)));
}

void AJAInputViewModel::handleSystemDidWake()
{
    if (!sleepSavedID_.isValid() || sleepSavedChannel_ < 1)
        return;
    // Emptied before connecting, so a repeated wake finds an invalid id and returns.
    const QVariant id = std::exchange(sleepSavedID_, QVariant());
    const int channel = std::exchange(sleepSavedChannel_, 0);
    logMessage(MISOLibLogLevelInfo, QStringLiteral("[AJA-VM] didWake: reconnecting AJA input persistentID={E}%1{/E} channel=%2")
                                        .arg(idText(id), QString::number(channel)));
    if (n_.connectVideo)
        (void)n_.connectVideo(id, channel, true);
}

} // namespace mivo::videoin
