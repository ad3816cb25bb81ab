/*
 * Switches the meeting camera between the webcam and the three raw inputs, and keeps NDI video
 * connected to the chosen source. `setInputSourceMode` records the mode, then `switchSource`
 * releases the old input, engages the new one and updates the stored flags. At start-up those
 * flags pick the mode to bring back; while the meeting's device lists are unpopulated it waits in
 * `pending_` for the devices-ready notice. NDI reconnection finds the source by its stored name
 * and is tried on a mode switch, a source list change and meeting start.
 */
#include "videoin/models/NDIInputViewModel.h"

#include "videoin/camera/VirtualCameraSink.h"

#include "core/Clock.h"
#include "core/ConsoleLines.h"
#include "core/Notifications.h"
#include "core/UserDefaults.h"
#include "misolib/NDIInput.h"

#include <QCollator>

#include <algorithm>

namespace mivo::videoin {

namespace {

const QString kSourceName = QStringLiteral("ndiInputSourceName");
const QString kSourceURL = QStringLiteral("ndiInputSourceURL");
const QString kMicSourceMode = QStringLiteral("virtualInputMicSourceMode");
// One flag for each raw input, read at start-up to bring the last one back; with none set the mode
// stays the webcam.
const QString kNDIEnabled = QStringLiteral("ndiInputEnabled");
const QString kSDIEnabled = QStringLiteral("sdiInputEnabled");
const QString kAJAEnabled = QStringLiteral("ajaInputEnabled");

std::function<void(const QString&)>& consoleWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}

const char* yesNo(bool b) { return b ? "YES" : "NO"; }

QString micModeName(MicSourceMode m) { return m == MicSourceMode::HardwareMic ? QStringLiteral("hardwareMic") : QStringLiteral("sourceAudio"); }

// The webcam maps to no source, because the virtual camera is switched off in that mode.
std::uint64_t cameraSourceOf(InputSourceMode m)
{
    switch (m) {
    case InputSourceMode::NDI: return MISOVideoInputSourceNDI;
    case InputSourceMode::SDI: return MISOVideoInputSourceSDI;
    case InputSourceMode::AJA: return MISOVideoInputSourceAJA;
    case InputSourceMode::Hardware: break;
    }
    return MISOVideoInputSourceNone;
}

template <class Fn, class... Args>
void call(const Fn& fn, Args&&... args)
{
    if (fn)
        fn(std::forward<Args>(args)...);
}

} // namespace

// Guards the cast from a plain number: 3 gives AJA, while 4 or -1 gives no mode. The bounds must
// grow with the enum.
std::optional<InputSourceMode> inputSourceModeFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return InputSourceMode(raw);
}

QString inputSourceModeText(InputSourceMode mode)
{
    switch (mode) {
    case InputSourceMode::NDI: return QStringLiteral("NDI");
    case InputSourceMode::SDI: return QStringLiteral("Blackmagic Desktop Video");
    case InputSourceMode::AJA: return QStringLiteral("AJA");
    case InputSourceMode::Hardware: break;
    }
    return QStringLiteral("Webcam");
}

// `Hardware` has no raw counterpart and gives `None`. Leaving out `default` lets a compiler that
// checks switches point out a mode added later.
RawInputMode rawInputModeOf(InputSourceMode mode)
{
    switch (mode) {
    case InputSourceMode::NDI: return RawInputMode::NDI;
    case InputSourceMode::SDI: return RawInputMode::SDI;
    case InputSourceMode::AJA: return RawInputMode::AJA;
    case InputSourceMode::Hardware: break;
    }
    return RawInputMode::None;
}

void NDIInputViewModel::setConsoleWriter(std::function<void(const QString&)> writer) { consoleWriter() = std::move(writer); }

void NDIInputViewModel::console(const QString& line)
{
    if (consoleWriter())
        consoleWriter()(line);
    else
        writeConsoleLine(ConsoleStream::error, line.toStdString());
}

// Loading comes first and may switch to NDI while the source list is still empty. That reconnect
// finds nothing; the `refreshSourceList` at the end fills the list and tries again.
NDIInputViewModel::NDIInputViewModel(Neighbours neighbours) : n_(std::move(neighbours))
{
    loadPersistedState();
    auto& nc = NotificationCenter::shared();
    observers_.push_back(nc.addObserver(QString::fromLatin1(MOSCDevicesReadyNotification), [this](const Notification&) {
        if (!pending_)
            return;
        // Emptied before the switch, so a repeated notice does nothing.
        const InputSourceMode mode = *std::exchange(pending_, std::nullopt);
        console(QStringLiteral("[NDI-VM] Devices ready — activating deferred mode %1").arg(int(mode)));
        setInputSourceMode(mode);
    }));
    observers_.push_back(nc.addObserver(QString::fromLatin1(MISOLibNDISourceListDidChangeNotification),
                                        [this](const Notification&) { refreshSourceList(); }));
    observers_.push_back(nc.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), [this](const Notification&) {
        if (inputSourceMode.get() == InputSourceMode::NDI)
            attemptReconnectToSavedSource();
    }));
    refreshSourceList();
}

NDIInputViewModel::~NDIInputViewModel() = default;

void NDIInputViewModel::setSelectedSource(const QString& name, const QString& url)
{
    selectedSourceName.set(name);
    selectedSourceURL.set(url);
    UserDefaults::shared().setString(kSourceName, name);
    UserDefaults::shared().setString(kSourceURL, url);
}

void NDIInputViewModel::loadPersistedState()
{
    auto& d = UserDefaults::shared();
    setSelectedSource(d.stringForKey(kSourceName), d.stringForKey(kSourceURL));
    // Exactly 1 means the hardware microphone; any other number falls back to the source's audio.
    micSourceMode.set(d.integerForKey(kMicSourceMode) == 1 ? MicSourceMode::HardwareMic : MicSourceMode::SourceAudio);
    const bool ndi = d.boolForKey(kNDIEnabled), sdi = d.boolForKey(kSDIEnabled), aja = d.boolForKey(kAJAEnabled);
    console(QStringLiteral("[NDI-VM] loadPersistedState: ndiWasActive=%1 sdiWasActive=%2 ajaWasActive=%3 micSourceMode=%4 "
                           "savedSource='%5'")
                .arg(yesNo(ndi), yesNo(sdi), yesNo(aja), micModeName(micSourceMode.get()), selectedSourceName.get()));
    // If several flags are set, the first in the order NDI, SDI, AJA wins.
    if (ndi)
        pending_ = InputSourceMode::NDI;
    else if (sdi)
        pending_ = InputSourceMode::SDI;
    else if (aja)
        pending_ = InputSourceMode::AJA;
    else
        return;
    // Without a device model there is nothing to wait for, and the mode is activated at once.
    if (auto* dm = devices(); dm && dm->deviceListsNeedPopulating()) {
        console(QStringLiteral("[NDI-VM] Deferring activation until devices are ready (pending=%1)").arg(int(*pending_)));
        return;
    }
    setInputSourceMode(*std::exchange(pending_, std::nullopt));
}

// The mode is set before `switchSource` runs, because `attemptReconnectToSavedSource` returns
// unless the mode already reads NDI. Choosing the current mode again does nothing; a rebuild goes
// through `restartActiveRawVideoInput`.
void NDIInputViewModel::setInputSourceMode(InputSourceMode mode)
{
    const InputSourceMode previous = inputSourceMode.get();
    if (mode == previous)
        return;
    inputSourceMode.set(mode);
    switchSource(previous, mode);
}

// From one raw input to another, `deactivateRawInput` is not called, so the webcam is not asked
// back in between. A switch from NDI to SDI stops the NDI bridge, activates SDI in the device
// model, points the virtual camera at SDI, starts the SDI bridge and then reconnects the saved
// device.
void NDIInputViewModel::switchSource(InputSourceMode previous, InputSourceMode next)
{
    auto& d = UserDefaults::shared();
    // 1. Let the previous source go.
    if (previous != InputSourceMode::Hardware)
        call(n_.setBridgeActive, rawInputModeOf(previous), false);
    if (previous == InputSourceMode::SDI)
        d.setBool(kSDIEnabled, false);
    // The AJA flag is cleared nowhere else. Without this, going from AJA to the webcam would bring
    // AJA back at the next start.
    if (previous == InputSourceMode::AJA)
        d.setBool(kAJAEnabled, false);
    // 2. Engage the new one.
    auto* dm = devices();
    if (next == InputSourceMode::Hardware) {
        // `true` asks for the camera saved on activation to be selected again, before the virtual
        // camera is switched off.
        if (dm)
            dm->deactivateRawInput(rawInputModeOf(previous), true);
        call(n_.setActiveVideoSource, MISOVideoInputSourceNone);
        call(n_.setCameraEnabled, false);
        micSourceMode.set(MicSourceMode::HardwareMic); // not stored: the camera is the webcam now
        d.setBool(kNDIEnabled, false);
        d.setBool(kSDIEnabled, false);
        if (dm) {
            dm->refreshDevices();
            // The meeting client reports the restored camera a moment later.
            singleShot(std::chrono::milliseconds(500), [this] {
                // The device model is looked up again, as the pointer taken earlier may no longer
                // hold after half a second.
                if (auto* later = devices())
                    later->refreshDevices();
            });
        }
    } else {
        // Activation saves the meeting camera, so it comes before the virtual camera gets its
        // source and is enabled.
        if (dm)
            dm->activateRawInput(rawInputModeOf(next));
        call(n_.setActiveVideoSource, cameraSourceOf(next));
        call(n_.setCameraEnabled, true);
        call(n_.setBridgeActive, rawInputModeOf(next), true);
        if (next == InputSourceMode::NDI) {
            d.setBool(kNDIEnabled, true);
            d.setBool(kSDIEnabled, false);
            // Comes after the bridge is active and the mode is set. If the source is not
            // discovered yet, a later `refreshSourceList` tries again.
            attemptReconnectToSavedSource();
        } else if (next == InputSourceMode::SDI) {
            d.setBool(kSDIEnabled, true);
            call(n_.attemptReconnectToSavedDevice, RawInputMode::SDI);
            d.setBool(kNDIEnabled, false);
        } else {
            d.setBool(kAJAEnabled, true);
            call(n_.attemptReconnectToSavedDevice, RawInputMode::AJA);
            d.setBool(kNDIEnabled, false);
            d.setBool(kSDIEnabled, false);
        }
    }
    // 3., 4. The meeting microphone and the outputs list follow.
    call(n_.startCaptureForSelectedDevice);
    call(n_.updateStreamOutputList);
}

// An unchanged value ends here. In webcam mode a new value is kept in memory but neither stored
// nor passed on to the audio side.
void NDIInputViewModel::setMicSourceMode(MicSourceMode mode)
{
    if (!micSourceMode.set(mode) || inputSourceMode.get() == InputSourceMode::Hardware)
        return;
    UserDefaults::shared().setInteger(kMicSourceMode, int(mode));
    call(n_.syncRawAudioInputState);
    console(QStringLiteral("[NDI-VM] micSourceMode changed to %1").arg(micModeName(mode)));
}

// Does nothing outside NDI mode or without a saved name, so callers need not check first. The
// lookup uses the full name only; the stored address plays no part.
void NDIInputViewModel::attemptReconnectToSavedSource()
{
    const QString saved = selectedSourceName.get();
    if (inputSourceMode.get() != InputSourceMode::NDI || saved.isEmpty())
        return;
    // Avoids reopening a source that is already connected. A different connected source does not
    // stop the attempt.
    if (n_.connectedNDISourceName && n_.connectedNDISourceName() == saved)
        return;
    const auto& list = availableSources.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s && s->fullName == saved; });
    if (it == list.end()) {
        console(QStringLiteral("[NDI-VM] attemptReconnect — source {E}%1{/E} not among %2 discovered source(s); will retry "
                               "when the source list changes")
                    .arg(saved, QString::number(list.size())));
        return;
    }
    console(QStringLiteral("[NDI-VM] attemptReconnect — connecting video to {E}%1{/E}").arg((*it)->fullName));
    // Media type 0 is video, as in `connectToSource`.
    call(n_.connectNDI, *it, 0u);
}

// Rebuilds the flat list, the groups by machine and the sorted machine names from one reading of
// the finder, then reconnects if no source is connected.
void NDIInputViewModel::refreshSourceList()
{
    std::vector<MISOLibNDISourceInfoPtr> list = n_.ndiSources ? n_.ndiSources() : std::vector<MISOLibNDISourceInfoPtr>{};
    std::map<QString, std::vector<MISOLibNDISourceInfoPtr>> grouped;
    QStringList machines;
    for (const auto& s : list) {
        // A source without a machine name gets one derived from its full name, so it still lands
        // in a group.
        const QString machine = s->machine.isEmpty() ? ndiMachineName(s->fullName) : s->machine;
        if (!grouped.count(machine))
            machines << machine;
        grouped[machine].push_back(s);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Ignores case, so `studio-b`, `Alpha`, `Studio-a` become `Alpha`, `Studio-a`, `studio-b`.
    // Being stable, the sort keeps names that compare equal in the order they were found.
    std::stable_sort(machines.begin(), machines.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // The list is moved away here, so the grouping above has to be finished first.
    availableSources.set(std::move(list));
    sourcesGroupedByMachine.set(std::move(grouped));
    sortedMachineNames.set(machines);
    // Any connected source counts, so a list change does not replace one whose name differs from
    // the saved one.
    const bool connected = n_.connectedNDISourceName && !n_.connectedNDISourceName().isEmpty();
    if (!connected && !selectedSourceName.get().isEmpty())
        attemptReconnectToSavedSource();
}

// Only video (0) changes the saved source; connecting a source for audio leaves the camera choice
// alone. A null source is ignored.
void NDIInputViewModel::connectToSource(const MISOLibNDISourceInfoPtr& source, unsigned mediaType)
{
    if (!source)
        return;
    if (mediaType == 0)
        setSelectedSource(source->fullName, source->urlAddress);
    console(QStringLiteral("[NDI-VM] connectToSource mediaType=%1").arg(mediaType == 0 ? "video" : "audio"));
    call(n_.connectNDI, source, mediaType);
}

// Clearing the saved name keeps the next list refresh from connecting the source again.
void NDIInputViewModel::disconnectVideoSource()
{
    call(n_.disconnectNDIVideo);
    setSelectedSource(QString(), QString());
}

// Returns false in webcam mode or when no restart function is set; otherwise the answer is that
// function's. The source and the enabled state are sent to the virtual camera again first.
bool NDIInputViewModel::restartActiveRawVideoInput()
{
    const InputSourceMode mode = inputSourceMode.get();
    if (mode == InputSourceMode::Hardware)
        return false;
    call(n_.setActiveVideoSource, cameraSourceOf(mode));
    call(n_.setCameraEnabled, true);
    if (!n_.restartVideoInput)
        return false;
    return n_.restartVideoInput(QStringLiteral("operator reset"), [this] {
        // Reads the mode when the callback runs, not when the restart was asked for, so a switch
        // in between rebuilds the input now in use.
        switch (inputSourceMode.get()) {
        case InputSourceMode::SDI: call(n_.restartVideoSession, RawInputMode::SDI); break;
        case InputSourceMode::AJA: call(n_.restartVideoSession, RawInputMode::AJA); break;
        case InputSourceMode::NDI: restartNDIVideoSession(); break;
        case InputSourceMode::Hardware: break;
        }
    });
}

void NDIInputViewModel::restartNDIVideoSession()
{
    const QString saved = selectedSourceName.get();
    if (saved.isEmpty()) {
        console(QStringLiteral("[NDI-VM] restartNDIVideoSession: no source selected — nothing to rebuild"));
        return;
    }
    console(QStringLiteral("[NDI-VM] reset: rebuilding NDI video receiver for {E}%1{/E}").arg(saved));
    // Must come first: while the saved source is still reported as connected,
    // `attemptReconnectToSavedSource` returns without doing anything.
    call(n_.disconnectNDIVideo);
    attemptReconnectToSavedSource();
}

// Leaves the mode, the saved source and the stored flags untouched, so the next start can bring
// the same input back.
void NDIInputViewModel::willTerminate()
{
    call(n_.setBridgeActive, RawInputMode::NDI, false);
    call(n_.disconnectNDIVideo);
}

} // namespace mivo::videoin
