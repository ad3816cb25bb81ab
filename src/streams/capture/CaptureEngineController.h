#pragma once
// Between the operator's capture settings and the capture engine: the two
// stored preferences (start the engine on meeting join; ask the host for
// permission at once), the prompt flags the capture toggle shows, the
// refusal to start raw recording while a cloud recording runs and the local
// user is host or co-host, and auto-start on meeting join.
//
// Main thread only ("captureEngineStore"; the permission preference is also
// kept in the user default "ALWAYS_REQUEST_STREAM_PERMISSION_FROM_HOST").

#include "streams/StreamManagerModel.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QString>

namespace mivo {

inline constexpr const char* kAlwaysRequestStreamPermissionFromHostKey = "ALWAYS_REQUEST_STREAM_PERMISSION_FROM_HOST";
// The older key, read when the newer one was never written.
inline constexpr const char* kAlwaysRequestStreamPermissionLegacyKey = "ALWAYS_REQUEST_STREAM_PERMISSION";
// The stored permission preference: the newer key, else the older one.
bool storedAlwaysRequestStreamPermission();

class CaptureEngineController : public SharedInstance<CaptureEngineController> {
public:
    CaptureEngineController();
    CaptureEngineController(const CaptureEngineController&) = delete;
    CaptureEngineController& operator=(const CaptureEngineController&) = delete;

    Observable<bool> autoStartOnMeetingJoin{false};
    // A real change is written to the user default.
    Observable<bool> alwaysRequestStreamPermissionFromHost{false};
    Observable<bool> isPresentingPermissionPrompt{false};
    Observable<bool> isPresentingRestrictedRecordingPrompt{false};
    Observable<bool> isPresentingCloudRecordingConflictPrompt{false};

    // True while the engine is not OFF; setting it starts or stops the engine.
    bool captureRequested() const;
    void setCaptureRequested(bool requested);
    bool shouldRequestPermissionWithoutPrompt() const;

    // Every meeting-status update while in a meeting.
    void onMeetingJoin();
    // The permission prompt's request button.
    void requestPermission();
    void presentRestrictedRecordingPrompt();
    // Any thread: the flags change on the main thread.
    void presentCloudRecordingConflictPrompt();
    // True when the start must be refused (logged, the notice raised).
    bool refuseCaptureStartIfCloudRecordingConflict();
    // Each change of the engine state, with the state before it.
    void handleStreamStateChange(MISOStreamManagerState oldState, MISOStreamManagerState newState);

    // Passes every change of the engine state to handleStreamStateChange, as
    // the capture toggle does where it is shown (the headless program has none).
    void followEngineState(StreamManagerModel& model);

    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);

    static bool isLocalUserHostOrCohost();
    static QString cloudRecordingStatusName(int status);

private:
    Subscription permissionDefaultWriter_;
    Subscription engineStateWatch_;
    // The auto-start runs one turn after the status update that asked for
    // it, once the meeting-start reactions (which stop a running engine)
    // have run; repeated updates share one pending start.
    Timer autoStartTimer_;
};

} // namespace mivo
