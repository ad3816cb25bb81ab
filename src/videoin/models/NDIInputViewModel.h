#pragma once
// The one place where the operator's choice of the meeting camera source
// lives: the webcam (the meeting client's own camera) or a raw input that
// the virtual camera sends into the meeting (an NDI source, a Blackmagic
// device or an AJA channel). Changing `inputSourceMode` switches the input
// bridges, points the virtual camera at the right source, tells the meeting
// device model which raw input is active (it remembers the meeting camera)
// or that none is (it restores it), restarts the meeting microphone's
// capture and refreshes the outputs list. The choice is kept in user
// defaults and applied again at start, once the device lists are populated.
//
// It also keeps the NDI side: the sources discovery found, grouped by
// machine, the saved NDI source and its reconnection when it shows up, and
// the meeting-microphone source while a raw input is the camera.
//
//   NDIInputViewModel::Neighbours n;   // the camera, bridges, device model, audio, outputs
//   auto& vm = NDIInputViewModel::create(std::move(n));
//   vm.setInputSourceMode(InputSourceMode::NDI);
//
// Main thread. Log lines go to the console log.

#include "videoin/models/InputSourceMode.h"
#include "videoin/models/MeetingCameraDevices.h"

#include "core/NotificationCenter.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "misolib/InputSourceInfo.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mivo::videoin {

// Raw values outside 0...3 give none.
std::optional<InputSourceMode> inputSourceModeFromRaw(qint64 raw);
QString inputSourceModeText(InputSourceMode mode); // "Webcam", "NDI", "Blackmagic Desktop Video", "AJA"
RawInputMode rawInputModeOf(InputSourceMode mode);

class NDIInputViewModel : public SharedInstance<NDIInputViewModel> {
public:
    struct Neighbours {
        // The virtual camera.
        std::function<void(std::uint64_t source)> setActiveVideoSource;
        std::function<void(bool)> setCameraEnabled;
        std::function<bool(const QString& reason, std::function<void()> rebuild)> restartVideoInput;
        // The bridges' switches (`setActive:`).
        std::function<void(RawInputMode, bool active)> setBridgeActive;
        // The NDI bridge: connect (0 video, 1 audio), drop the video source, the connected one's name.
        std::function<void(const MISOLibNDISourceInfoPtr&, unsigned mediaType)> connectNDI;
        std::function<void()> disconnectNDIVideo;
        std::function<QString()> connectedNDISourceName;
        // The finder's sources.
        std::function<std::vector<MISOLibNDISourceInfoPtr>()> ndiSources;
        // The Blackmagic and AJA models.
        std::function<void(RawInputMode)> attemptReconnectToSavedDevice;
        std::function<void(RawInputMode)> restartVideoSession;
        // The meeting device model (may be absent: no deferral, nothing told).
        std::function<MeetingCameraDevices*()> devices;
        // The meeting microphone and the outputs list.
        std::function<void()> startCaptureForSelectedDevice;
        std::function<void()> syncRawAudioInputState;
        std::function<void()> updateStreamOutputList;
    };

    explicit NDIInputViewModel(Neighbours neighbours = {});
    ~NDIInputViewModel();

    // ---- observable state ----
    Observable<std::vector<MISOLibNDISourceInfoPtr>> availableSources;
    Observable<std::map<QString, std::vector<MISOLibNDISourceInfoPtr>>> sourcesGroupedByMachine;
    Observable<QStringList> sortedMachineNames;
    Observable<InputSourceMode> inputSourceMode{InputSourceMode::Hardware};
    Observable<MicSourceMode> micSourceMode{MicSourceMode::SourceAudio};
    Observable<QString> selectedSourceName;
    Observable<QString> selectedSourceURL;
    std::optional<InputSourceMode> pendingInputSourceMode() const { return pending_; }

    // ---- operations ----
    // Switches the camera source (nothing for the current one).
    void setInputSourceMode(InputSourceMode mode);
    void setMicSourceMode(MicSourceMode mode);
    void connectToSource(const MISOLibNDISourceInfoPtr& source, unsigned mediaType);
    void disconnectVideoSource();
    bool restartActiveRawVideoInput();
    void attemptReconnectToSavedSource();
    void refreshSourceList();
    // The program quits: the NDI bridge lets go; the choice stays saved.
    void willTerminate();

    // Where console lines go (standard error unless set).
    static void setConsoleWriter(std::function<void(const QString&)> writer);

private:
    void loadPersistedState();
    void switchSource(InputSourceMode previous, InputSourceMode next);
    void setSelectedSource(const QString& name, const QString& url);
    void restartNDIVideoSession();
    MeetingCameraDevices* devices() const { return n_.devices ? n_.devices() : nullptr; }
    static void console(const QString& line);

    Neighbours n_;
    std::optional<InputSourceMode> pending_;
    std::vector<Subscription> observers_;
};

} // namespace mivo::videoin
