#pragma once
// What the meeting session asks of neighbouring subsystems (capture engine,
// meeting devices, audio inputs and outputs, streams, recording rights,
// in-meeting settings, the user's profile).
//
// Each service is a replaceable hook. The defaults below are the least that
// the session needs to run on its own (flags it can read back, a log or
// trace line); the owning subsystem installs its real service at start-up
// (`setNeighbours`), and tests install recorders. Main thread only.

#include <QString>

class MivoSDKASControllerDelegate;
class MivoSDKWebinarControllerDelegate;

#include <cstdint>
#include <functional>
#include <optional>

namespace mivo {

// The signed-in user's profile, as far as joining and starting need it.
struct SessionUserInfo {
    QString display_name;
    qint64 pmi = 0;
};

struct MeetingNeighbours {
    // Meeting devices: diagnostic line with the camera choice ("InMeeting").
    std::function<void(const QString& occasion)> diagLogCameraSelection;
    // Capture engine: called on every in-meeting status update.
    std::function<void()> captureOnMeetingJoin;
    std::function<bool()> captureAutoStartOnMeetingJoin;
    // Capture rights: the record privilege may have changed.
    std::function<void(bool)> onRecordPrivilegeChange;
    // Stream manager model: a participant left (called before the registry removes it).
    std::function<void(std::int64_t userID)> participantDidLeave;
    // Audio inputs: the meeting microphone's mute mirror.
    std::function<void(bool muted)> setMeetingMicMuted;
    std::function<void()> resyncMeetingMicMuteFromSDK;
    // Video inputs: an armed camera restore is cancelled before a video action.
    std::function<void()> cancelPendingCameraRestore;
    // ISO audio: the raw meeting audio subscription.
    std::function<bool()> audioIsStarted;
    std::function<void()> startAudio;
    std::function<void()> stopAudio;
    // In-meeting settings.
    std::function<bool()> forceGalleryView;
    std::function<bool()> automaticallyAcceptMicCamera;
    // Feature managers installed as SDK delegates on every entry into a
    // meeting: the share manager (share controller) and the meeting-control
    // manager (webinar controller).
    std::function<MivoSDKASControllerDelegate*()> shareManager;
    std::function<MivoSDKWebinarControllerDelegate*()> meetingStatusMgr;
    // User information service: the held profile, if any.
    std::function<std::optional<SessionUserInfo>()> myUserInfo;
};

// The hooks in force (defaults until a subsystem installs its own).
MeetingNeighbours& meetingNeighbours();
// Replaces the hooks; unset members keep the defaults.
void setMeetingNeighbours(const MeetingNeighbours& hooks);
// Back to the defaults and their state (tests).
void resetMeetingNeighbours();

// State kept by the default hooks, readable by tests and status views.
struct DefaultNeighbourState {
    bool audioStarted = false;
    bool meetingMicMuted = false;
    bool canCapture = false;
    bool forceGalleryView = false;
    bool automaticallyAcceptMicCamera = false;
    std::optional<SessionUserInfo> userInfo;
};
DefaultNeighbourState& defaultNeighbourState();

} // namespace mivo
