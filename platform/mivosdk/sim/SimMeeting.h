#pragma once
// The simulated meeting behind the SDK interface.
//
// One `SimMeeting` is a whole meeting client: it answers every SDK call, keeps
// a roster of simulated users, and keeps the rules the program relies on
// (status sequences, roles and host rights, the call-rate limit, the active
// speaker following speech, spotlight and pin limits, the gallery order).
//
// Time: everything waits on `mivo::Clock::shared()`, and the only randomness
// (generated persistent ids) comes from the configured seed, so the same
// script on a VirtualClock gives the same callbacks in the same order.
//
// Threading: callbacks are delivered on the main thread as clock tasks (never
// inside the SDK call that caused them), each through its object's
// DelegateSlot, so they keep the contract of MivoSDK.h. The auth check runs
// on the simulation's own worker thread unless configured otherwise; its
// answer goes back to the main thread through a mailbox and reaches the
// delegate from there. Join, start, the web-URL action and getMeetingStatus
// may be called from any thread; every other call and the whole scripting API
// belong to the main thread.
//
// unInitSDK stops everything the simulation runs: it joins the worker,
// cancels the pending clock tasks (the scripted timeline too) and drops every
// delegate. A new initSDKWithParams starts afresh.
//
// This class is the meeting's face: the work is done by a small core and its
// parts (roster, session, layouts, waiting room, rights, media), described in
// sim/SimCore.h. Tests and the program use only this class.

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKLiveStreamHelper.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "mivosdk/sim/SimTypes.h"

#include "core/Clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivosdk::sim {

class SimControllers;
class SimCore;
class SimRoster;
class SimSession;
class SimLayouts;
class SimWaitingRoom;
class SimRights;
class SimMedia;
struct SimFeatures;
struct SimCollaboration;
class SimTalkback;
class SimAudioSetting;
class SimDevices;
class SimMeetingWindows;

class SimMeeting final : public MivoSDK {
public:
    explicit SimMeeting(SimConfig config = {});
    ~SimMeeting() override;

    // The shared SDK when it is a simulated meeting, else null.
    static SimMeeting* current();
    static std::shared_ptr<SimMeeting> currentPtr();

    // ---- MivoSDK ----
    MivoSDKError initSDKWithParams(const MivoSDKInitParams& params) override;
    bool isInitialized() const override;
    QString getSDKVersionNumber() const override;
    MivoSDKError unInitSDK() override;
    MivoSDKAuthService* getAuthService() override;
    MivoSDKMeetingService* getMeetingService() override;
    MivoSDKSettingService* getSettingService() override;
    // Raw media (sim/media): renderers, raw audio, the media pump and its faults.
    MivoSDKRawDataController* getRawDataController() override;
    std::vector<MivoSDKWindow*> applicationWindows() override;
    SimMedia& media() { return *media_; }

    // ---- SDK operations (the controllers forward here) ----
    // auth
    void setAuthDelegate(MivoSDKAuthDelegate* d);
    MivoSDKError sdkAuth(const MivoSDKAuthContext& context);
    // meeting service
    void setMeetingDelegate(MivoSDKMeetingServiceDelegate* d);
    MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& elements);
    MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& elements);
    MivoSDKError handleMivoWebUrlAction(const QString& url);
    MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd);
    std::optional<QString> getMeetingProperty(MeetingPropertyCmd command) const;
    MivoSDKMeetingType getMeetingType() const;
    // action controller
    void setActionDelegate(MivoSDKMeetingActionControllerDelegate* d);
    MivoSDKUserInfoPtr getMyself();
    MivoSDKUserInfoPtr getUserByUserID(MivoSDKUserID userID);
    std::optional<MivoSDKUserIDList> getParticipantsList();
    MivoSDKError actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID userID, bool onScreen);
    MivoSDKError stopIncomingAudio(bool stop);
    MivoSDKError stopIncomingVideo(bool stop);
    MivoSDKError makeHost(MivoSDKUserID userID);
    MivoSDKError assignCoHost(MivoSDKUserID userID);
    MivoSDKError revokeCoHost(MivoSDKUserID userID);
    bool canReclaimHost();
    MivoSDKError reclaimHost();
    MivoSDKError expelUser(MivoSDKUserID userID);
    MivoSDKError changeUserName(MivoSDKUserID userID, const QString& newName);
    MivoSDKError raiseHand(bool raise, MivoSDKUserID userID);
    MivoSDKError lowerAllHands(bool isWebinarAttendee);
    MivoSDKError canSpotlight(MivoSDKUserID userID, MivoSDKSpotlightResult* result);
    MivoSDKError spotlightVideo(MivoSDKUserID userID);
    MivoSDKError unSpotlightVideo(MivoSDKUserID userID);
    MivoSDKError unSpotlightAllVideos();
    std::optional<MivoSDKUserIDList> getSpotlightedUserList();
    MivoSDKError canPinToFirstView(MivoSDKUserID userID, MivoSDKPinResult* result);
    MivoSDKError canPinToSecondView(MivoSDKUserID userID, MivoSDKPinResult* result);
    MivoSDKError pinVideoToFirstView(MivoSDKUserID userID);
    MivoSDKError unPinVideoFromFirstView(MivoSDKUserID userID);
    MivoSDKError unPinAllVideosFromFirstView();
    MivoSDKError pinVideoToSecondView(MivoSDKUserID userID);
    MivoSDKError unPinVideoFromSecondView(MivoSDKUserID userID);
    std::optional<MivoSDKUserIDList> getPinnedUserListFromFirstView();
    std::optional<MivoSDKUserIDList> getPinnedUserListFromSecondView();
    std::optional<MivoSDKUserIDList> getLocalVideoOrderList();
    // waiting room
    void setWaitingRoomDelegate(MivoSDKWaitingRoomControllerDelegate* d);
    MivoSDKError enableWaitingRoomOnEntry(bool enable);
    bool isWaitingRoomOnEntryFlagOn() const;
    std::optional<MivoSDKUserIDList> getWaitRoomUserList();
    MivoSDKUserInfoPtr getWaitingRoomUserInfo(MivoSDKUserID userID);
    MivoSDKError admitToMeeting(MivoSDKUserID userID);
    MivoSDKError admitAllToMeeting();
    MivoSDKError putIntoWaitingRoom(MivoSDKUserID userID);
    // share controller
    std::optional<std::vector<MivoSDKSharingSourceInfo>> getSharingSourceInfoList(MivoSDKUserID userID);
    // meeting window
    MivoSDKError setVideoWallView(bool wall);
    bool isVideoWallView() const;

    // ---- configuration ----
    const SimConfig& config() const;
    void setRateLimit(int calls, mivo::Duration window);
    void setActiveSpeakerDelay(mivo::Duration d) { mutableConfig().activeSpeakerDelay = d; }
    void setConnectDelay(mivo::Duration d) { mutableConfig().connectDelay = d; }
    void setAuthOnWorkerThread(bool v) { mutableConfig().authOnWorkerThread = v; }
    void setRequireAuthorization(bool v) { mutableConfig().requireAuthorization = v; }
    void setSecondViewSupported(bool v) { mutableConfig().secondViewSupported = v; }
    void setSpotlightMyVideo(bool v) { mutableConfig().spotlightMyVideo = v; }
    void setRemoteUsersComply(bool v) { mutableConfig().remoteUsersComply = v; }
    void setReconnectDelay(mivo::Duration d) { mutableConfig().reconnectDelay = d; }
    void setReconnectRenewsUserIDs(bool v) { mutableConfig().reconnectRenewsUserIDs = v; }
    // What the meeting answers about recording and the raw live stream.
    void setCaptureRules(const SimCaptureRules& rules);
    // Without join-before-host, a join as non-host waits (status 2) until a
    // host is in the meeting.
    void setJoinBeforeHost(bool allowed);
    // A join as non-host waits in the waiting room (status 10) until admitted.
    void setLocalWaitingRoom(bool on);
    // Restarts the generator of persistent ids and meeting numbers.
    void setSeed(std::uint32_t seed);
    // The meeting that joins and starts reach. An empty number accepts any
    // join; a non-empty passcode must match.
    void setMeetingInfo(const QString& number, const QString& passcode, const QString& topic);
    // Name and role the local user gets on entering (role of a join; a start always makes host).
    void setLocalUser(const QString& name, UserRole joinRole);
    // The picture file the meeting reports for the local user (from the next
    // entry on, and now when in a meeting); none for no picture.
    void setLocalAvatarPath(std::optional<QString> path);
    // The program's way to join or start on the scenario's behalf; when none
    // is set the simulation calls its own meeting service.
    void setOperatorHandler(std::function<void(const OperatorAction&)> handler);
    // Waits for the program to authorise the SDK (within a bound), then acts;
    // `done` runs once the action was taken or dropped.
    void performOperatorAction(const OperatorAction& action, std::function<void()> done = {});

    // ---- scripting (main thread) ----
    // A user enters the meeting (or its waiting room). Returns the new SDK id.
    MivoSDKUserID addUser(const SimUserSpec& spec);
    // The host admits the local user from the waiting room (status 3 follows).
    bool admitLocalUser();
    bool removeUser(MivoSDKUserID id);
    bool renameUser(MivoSDKUserID id, const QString& name);
    bool setTalking(MivoSDKUserID id, bool talking);
    bool setHandRaised(MivoSDKUserID id, bool raised);
    bool setRole(MivoSDKUserID id, UserRole role);
    bool setAudioUnmuted(MivoSDKUserID id, bool unmuted);
    bool setVideoOn(MivoSDKUserID id, bool on);
    bool setSharing(MivoSDKUserID id, bool sharing);
    bool sendChat(MivoSDKUserID id, const QString& text);
    void hostAsksUnmute();
    void hostAsksStartVideo();
    // Host reorders the gallery; unknown ids are dropped, missing ones appended.
    void setVideoOrder(const MivoSDKUserIDList& order);
    // The host gives (or takes back) the local user's local-recording
    // privilege, or its raw live-stream privilege, unasked.
    void grantLocalRecording(bool granted);
    void grantRawLiveStream(bool granted);
    // Someone changes the meeting's cloud recording.
    void setCloudRecordingStatus(MivoSDKRecordingStatus status);
    // The next `count` calls of `call` (every SDK call when empty) return `code`.
    void injectResult(MivoSDKError code, int count, const QString& call = {});
    // The next join or start fails with status 6 and this meeting error.
    void failNextJoin(MivoSDKMeetingError error);
    // The connection drops (status 5); it comes back after the reconnect
    // delay when `reconnects`, else the meeting fails (6, error 2).
    void dropConnection(bool reconnects = true, std::optional<mivo::Duration> after = {});
    // A participant's own connection drops: the meeting stops listing the
    // user and reports its info as changed (the old id now names nobody),
    // with no leave event. After `rejoinAfter` (the reconnect delay when
    // unset) the user is back under a new SDK id with the same persistent
    // id, name, role, microphone, camera and hand. False for the local user,
    // a waiting user or an unknown id.
    bool dropUserConnection(MivoSDKUserID id, std::optional<mivo::Duration> rejoinAfter = {});
    // The meeting ends for everyone (status 7 with the reason), also while
    // the local user's join is still connecting.
    void endMeeting(EndMeetingReason reason = EndMeetingReason_EndByHost);
    // The authorised identity runs out (onMivoAuthIdentityExpired).
    void expireIdentity();
    // Runs `fn` after `delay` on the clock (scenario timelines); dropped once the meeting is gone.
    void scheduleScript(mivo::Duration delay, std::function<void()> fn);

    // Interpretation, polls and Q&A (SimFeatures.h).
    SimFeatures& features();
    // Chat, breakout rooms and screen share (SimCollaboration.h).
    SimCollaboration& collaboration();
    // Talkback channels and the audio they carried (SimTalkback.h).
    SimTalkback& talkback();
    // The client's audio settings (SimAudioSetting.h).
    SimAudioSetting& audioSetting();
    // The client's cameras, microphones, speakers, volumes, backgrounds and
    // filters (SimDevices.h).
    SimDevices& devices();
    // The client's own windows and what the program asked of them (SimMeetingWindows.h).
    SimMeetingWindows& meetingWindows();

    // ---- inspection ----
    MivoSDKMeetingStatus status() const;
    bool isAuthorized() const;
    MivoSDKUserID myUserID() const;
    SimUserPtr user(MivoSDKUserID id) const;
    // The user most recently added with this name (scenario and test lookups).
    SimUserPtr userNamed(const QString& name) const;
    // The user in the meeting or its waiting room with this persistent id
    // (the most recently added); follows a user across new SDK ids.
    SimUserPtr userWithPersistentId(const QString& persistentId) const;
    std::vector<SimUserPtr> participants() const; // in the meeting, join order, local user first
    std::vector<SimUserPtr> waitingRoom() const;
    MivoSDKUserID activeSpeaker() const;
    MivoSDKUserIDList spotlightList() const;
    MivoSDKUserIDList pinnedFirstView() const;
    MivoSDKUserIDList pinnedSecondView() const;
    MivoSDKUserIDList videoOrder() const;
    QStringList chatLog() const;
    bool isRawRecording() const;
    MivoSDKLiveStreamStatus liveStreamStatus() const;
    MivoSDKRecordingStatus localRecordingStatus() const;
    MivoSDKRecordingStatus cloudRecordingStatus() const;
    // Raw recording runs or the raw live stream is in progress: raw data may flow.
    bool rawDataRightHeld() const;

    // ---- the parts (sim/SimCore.h describes them) ----
    // For the parts' own adapters and the media part (which installs
    // `core().rawDataRightHook`).
    SimCore& core() { return *core_; }

private:
    SimConfig& mutableConfig();

    // Declared first: the parts hold references to the core.
    std::unique_ptr<SimCore> core_;
    std::unique_ptr<SimRoster> roster_;
    std::unique_ptr<SimSession> session_;
    std::unique_ptr<SimLayouts> layouts_;
    std::unique_ptr<SimWaitingRoom> waitingRoom_;
    std::unique_ptr<SimRights> rights_;
    std::unique_ptr<SimControllers> controllers_;
    // Last: gone before anything it reads; follows the rights through
    // `SimCore::rawDataRightHook`.
    std::unique_ptr<SimMedia> media_;
};

} // namespace mivosdk::sim
