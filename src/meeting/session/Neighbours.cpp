/*
 * Holds the one set of hooks through which the meeting session reaches its neighbouring
 * subsystems, and the defaults that stand in until real ones are installed. The defaults do
 * nothing, write a log line, hand out a quiet delegate or use a shared state record. Installing
 * overlays only the hooks that are set, while a reset restores both the defaults and their state
 * record. That reset is also registered with the service registry.
 */
#include "Neighbours.h"

#include "core/ServiceRegistry.h"

#include "meeting/auth/UserInformationService.h"

#include "core/Logging.h"

#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKWebinarController.h"

namespace mivo {

namespace {

// Delegates that serve every callback with the interface's empty defaults.
struct QuietShareDelegate final : MivoSDKASControllerDelegate {};
struct QuietWebinarDelegate final : MivoSDKWebinarControllerDelegate {};

MeetingNeighbours makeDefaults()
{
    MeetingNeighbours n;
    n.diagLogCameraSelection = [](const QString& occasion) {
        MISODiag("MTG", "camera selection (%s): no camera model", qUtf8Printable(occasion));
    };
    n.captureOnMeetingJoin = [] {};
    n.captureAutoStartOnMeetingJoin = [] { return false; };
    n.onRecordPrivilegeChange = [](bool flag) { defaultNeighbourState().canCapture = flag; };
    n.participantDidLeave = [](std::int64_t) {};
    n.setMeetingMicMuted = [](bool muted) { defaultNeighbourState().meetingMicMuted = muted; };
    n.resyncMeetingMicMuteFromSDK = [] {};
    n.cancelPendingCameraRestore = [] {};
    n.audioIsStarted = [] { return defaultNeighbourState().audioStarted; };
    n.startAudio = [] {
        // A second start only logs; stopAudio clears the flag and so allows a new start.
        if (defaultNeighbourState().audioStarted) {
            logMessage(4, QStringLiteral("raw meeting audio already started"));
            return;
        }
        defaultNeighbourState().audioStarted = true;
        logMessage(3, QStringLiteral("raw meeting audio started"));
    };
    n.stopAudio = [] { defaultNeighbourState().audioStarted = false; };
    n.forceGalleryView = [] { return defaultNeighbourState().forceGalleryView; };
    n.automaticallyAcceptMicCamera = [] { return defaultNeighbourState().automaticallyAcceptMicCamera; };
    n.myUserInfo = []() -> std::optional<SessionUserInfo> {
        // A profile put into the default state takes precedence over the one held by the service;
        // with neither, the caller gets nullopt.
        if (defaultNeighbourState().userInfo)
            return defaultNeighbourState().userInfo;
        const auto& held = UserInformationService::shared().myUserInfo.get();
        if (!held)
            return std::nullopt;
        return SessionUserInfo{held->display_name, held->pmi};
    };
    n.shareManager = []() -> MivoSDKASControllerDelegate* {
        // Static, so the raw pointer handed out stays valid after the hooks are replaced or reset.
        static QuietShareDelegate d;
        return &d;
    };
    n.meetingStatusMgr = []() -> MivoSDKWebinarControllerDelegate* {
        static QuietWebinarDelegate d;
        return &d;
    };
    return n;
}

MeetingNeighbours& current()
{
    // Built at the first call, so the hooks are ready whichever source file is initialised first.
    static MeetingNeighbours n = makeDefaults();
    return n;
}

// Calling an empty std::function throws, so an unset hook is skipped. It follows that installing
// can replace a hook but not remove it.
template <class F>
void take(F& into, const F& from)
{
    if (from)
        into = from;
}

} // namespace

DefaultNeighbourState& defaultNeighbourState()
{
    static DefaultNeighbourState s;
    return s;
}

MeetingNeighbours& meetingNeighbours() { return current(); }

// Overlays the hooks in force, not the defaults: if one call sets startAudio and a later one only
// stopAudio, both stay installed. A new member of MeetingNeighbours needs its own line here, or
// installing it has no effect.
void setMeetingNeighbours(const MeetingNeighbours& h)
{
    MeetingNeighbours& n = current();
    take(n.diagLogCameraSelection, h.diagLogCameraSelection);
    take(n.captureOnMeetingJoin, h.captureOnMeetingJoin);
    take(n.captureAutoStartOnMeetingJoin, h.captureAutoStartOnMeetingJoin);
    take(n.onRecordPrivilegeChange, h.onRecordPrivilegeChange);
    take(n.participantDidLeave, h.participantDidLeave);
    take(n.setMeetingMicMuted, h.setMeetingMicMuted);
    take(n.resyncMeetingMicMuteFromSDK, h.resyncMeetingMicMuteFromSDK);
    take(n.cancelPendingCameraRestore, h.cancelPendingCameraRestore);
    take(n.audioIsStarted, h.audioIsStarted);
    take(n.startAudio, h.startAudio);
    take(n.stopAudio, h.stopAudio);
    take(n.forceGalleryView, h.forceGalleryView);
    take(n.automaticallyAcceptMicCamera, h.automaticallyAcceptMicCamera);
    take(n.myUserInfo, h.myUserInfo);
    take(n.shareManager, h.shareManager);
    take(n.meetingStatusMgr, h.meetingStatusMgr);
}

void resetMeetingNeighbours()
{
    // Assigned in place, so references obtained from meetingNeighbours() stay valid.
    current() = makeDefaults();
    defaultNeighbourState() = DefaultNeighbourState{};
}

namespace {
// The constant exists only for the registration that its initialiser performs at program start.
[[maybe_unused]] const bool kNeighboursReset =
    ServiceRegistry::registerStateReset("meeting neighbours", [] { resetMeetingNeighbours(); });
} // namespace

} // namespace mivo
