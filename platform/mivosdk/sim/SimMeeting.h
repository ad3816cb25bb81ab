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

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimWorker.h"

#include "core/Clock.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace mivosdk::sim {

class SimControllers;

// Tunables of one simulated meeting.
struct SimConfig {
    // Secret of the HS256 JWTs that sdkAuth accepts.
    QString jwtSecret = QStringLiteral("mivoiso-simulated-sdk-secret");
    // Meetings can be joined only after a successful sdkAuth.
    bool requireAuthorization = true;
    // Delay of the auth answer after sdkAuth.
    mivo::Duration authDelay = std::chrono::milliseconds(200);
    // Check the token on the simulation's worker thread, as a client's round
    // trip to its service runs off the main thread; the answer still reaches
    // the delegate on the main thread. Off: checked within sdkAuth.
    bool authOnWorkerThread = true;

    // Status 1 (connecting) comes at once; status 3 (or 6) after this.
    mivo::Duration connectDelay = std::chrono::milliseconds(800);
    // Status 4 (disconnecting) at once, 7 (ended) after this.
    mivo::Duration disconnectDelay = std::chrono::milliseconds(200);
    // After a dropped connection: status 5, then 3 again after this.
    mivo::Duration reconnectDelay = std::chrono::seconds(2);
    // The other participants carry new SDK ids once the local user's
    // connection is restored (their persistent ids stay).
    bool reconnectRenewsUserIDs = false;
    // A user must talk this long before becoming the active speaker.
    mivo::Duration activeSpeakerDelay = std::chrono::milliseconds(500);
    // A remote user asked by the host to unmute or start video complies after this.
    mivo::Duration remoteComplyDelay = std::chrono::milliseconds(300);

    // Rate limit on actions and checks: at most `rateLimitCalls` within any
    // `rateLimitWindow`; further calls return 8. 0 calls switches it off.
    int rateLimitCalls = 20;
    mivo::Duration rateLimitWindow = std::chrono::seconds(1);

    // Remote users do what the host asks (unmute, start video).
    bool remoteUsersComply = true;
    // The second pinned view exists (dual-monitor layout).
    bool secondViewSupported = true;
    // Video setting isSpotlightMyVideoOn.
    bool spotlightMyVideo = false;

    std::uint32_t seed = 1;
    QString version = QStringLiteral("6.3.0 (simulated meeting)");
};

// One simulated user. Also the SDK's user info object for that user.
class SimUser final : public MivoSDKUserInfo {
public:
    MivoSDKUserID getUserID() const override { return userID; }
    std::optional<QString> getUserName() const override { return name; }
    std::optional<QString> getPersistentId() const override { return persistentId; }
    UserRole getUserRole() const override { return role; }
    bool isHost() const override { return role == UserRole_Host; }
    bool isMySelf() const override { return isSelf; }
    MivoSDKAudioStatus getAudioStatus() const override { return audioStatus; }
    MivoSDKAudioType getAudioType() const override { return audioType; }
    bool isVideoOn() const override { return videoOn; }
    bool isRaisingHand() const override { return handRaised; }
    bool isTalking() const override { return talking; }
    bool isInWaitingRoom() const override { return inWaitingRoom; }
    bool isSupportTalkback() const override { return supportTalkback; }
    std::optional<QString> getAvatarPath() const override { return avatarPath; }

    MivoSDKUserID userID = 0;
    std::optional<QString> name;
    std::optional<QString> persistentId;
    std::optional<QString> avatarPath;
    UserRole role = UserRole_Attendee;
    MivoSDKAudioStatus audioStatus = MivoSDKAudioStatus_Audio_Muted;
    MivoSDKAudioType audioType = MivoSDKAudioType_VoIP;
    bool videoOn = true;
    bool handRaised = false;
    bool talking = false;
    bool inWaitingRoom = false;
    bool supportTalkback = true;
    bool isSelf = false;
    bool sharing = false;
    mivo::TimePoint talkingSince{};
};
using SimUserPtr = std::shared_ptr<SimUser>;

// A user to add. Unset fields take the defaults of SimUser.
struct SimUserSpec {
    QString name;
    std::optional<QString> persistentId; // generated from the seed when unset
    UserRole role = UserRole_Attendee;
    bool audioUnmuted = false;
    MivoSDKAudioType audioType = MivoSDKAudioType_VoIP;
    bool videoOn = true;
    bool handRaised = false;
    bool supportTalkback = true;
    bool inWaitingRoom = false;
    // The meeting learns the user's name only this long after the join
    // (until then getUserName gives none); then onUserNamesChanged follows.
    mivo::Duration nameArrivesAfter = mivo::Duration::zero();
};

// What the scenario's operator asks the program to do.
struct OperatorAction {
    enum class Kind { Join, Start };
    Kind kind = Kind::Join;
    QString meetingNumber; // join: the number; start: "" for the scenario's meeting
    QString passcode;
    QString displayName;
};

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

    // ---- SDK operations (the controllers forward here) ----
    // auth
    void setAuthDelegate(MivoSDKAuthDelegate* d) { authSlot_.set(d); }
    MivoSDKError sdkAuth(const MivoSDKAuthContext& context);
    // meeting service
    void setMeetingDelegate(MivoSDKMeetingServiceDelegate* d) { meetingSlot_.set(d); }
    MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& elements);
    MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& elements);
    MivoSDKError handleMivoWebUrlAction(const QString& url);
    MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd);
    std::optional<QString> getMeetingProperty(MeetingPropertyCmd command) const;
    MivoSDKMeetingType getMeetingType() const;
    // action controller
    void setActionDelegate(MivoSDKMeetingActionControllerDelegate* d) { actionSlot_.set(d); }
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
    void setWaitingRoomDelegate(MivoSDKWaitingRoomControllerDelegate* d) { waitingRoomSlot_.set(d); }
    MivoSDKError enableWaitingRoomOnEntry(bool enable);
    bool isWaitingRoomOnEntryFlagOn() const { return waitingRoomOnEntry_; }
    std::optional<MivoSDKUserIDList> getWaitRoomUserList();
    MivoSDKUserInfoPtr getWaitingRoomUserInfo(MivoSDKUserID userID);
    MivoSDKError admitToMeeting(MivoSDKUserID userID);
    MivoSDKError admitAllToMeeting();
    MivoSDKError putIntoWaitingRoom(MivoSDKUserID userID);
    // meeting window
    MivoSDKError setVideoWallView(bool wall);
    bool isVideoWallView() const { return videoWall_; }

    // ---- configuration ----
    const SimConfig& config() const { return config_; }
    void setRateLimit(int calls, mivo::Duration window);
    void setActiveSpeakerDelay(mivo::Duration d) { config_.activeSpeakerDelay = d; }
    void setConnectDelay(mivo::Duration d) { config_.connectDelay = d; }
    void setAuthOnWorkerThread(bool v) { config_.authOnWorkerThread = v; }
    void setRequireAuthorization(bool v) { config_.requireAuthorization = v; }
    void setSecondViewSupported(bool v) { config_.secondViewSupported = v; }
    void setSpotlightMyVideo(bool v) { config_.spotlightMyVideo = v; }
    void setRemoteUsersComply(bool v) { config_.remoteUsersComply = v; }
    void setReconnectDelay(mivo::Duration d) { config_.reconnectDelay = d; }
    void setReconnectRenewsUserIDs(bool v) { config_.reconnectRenewsUserIDs = v; }
    // Without join-before-host, a join as non-host waits (status 2) until a
    // host is in the meeting.
    void setJoinBeforeHost(bool allowed) { joinBeforeHost_ = allowed; }
    // A join as non-host waits in the waiting room (status 10) until admitted.
    void setLocalWaitingRoom(bool on) { localWaitingRoom_ = on; }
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
    void performOperatorAction(const OperatorAction& action);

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
    // The meeting ends for everyone (status 7 with the reason).
    void endMeeting(EndMeetingReason reason = EndMeetingReason_EndByHost);
    // The authorised identity runs out (onMivoAuthIdentityExpired).
    void expireIdentity();
    // Runs `fn` after `delay` on the clock (scenario timelines); dropped once the meeting is gone.
    void scheduleScript(mivo::Duration delay, std::function<void()> fn);

    // ---- inspection ----
    MivoSDKMeetingStatus status() const { return status_.load(); }
    bool isAuthorized() const { return authorized_.load(); }
    MivoSDKUserID myUserID() const;
    SimUserPtr user(MivoSDKUserID id) const;
    // The user most recently added with this name (scenario and test lookups).
    SimUserPtr userNamed(const QString& name) const;
    // The user in the meeting or its waiting room with this persistent id
    // (the most recently added); follows a user across new SDK ids.
    SimUserPtr userWithPersistentId(const QString& persistentId) const;
    std::vector<SimUserPtr> participants() const; // in the meeting, join order, local user first
    std::vector<SimUserPtr> waitingRoom() const;
    MivoSDKUserID activeSpeaker() const { return activeSpeaker_; }
    MivoSDKUserIDList spotlightList() const { return spotlight_; }
    MivoSDKUserIDList pinnedFirstView() const { return pinnedFirst_; }
    MivoSDKUserIDList pinnedSecondView() const { return pinnedSecond_; }
    MivoSDKUserIDList videoOrder() const;
    QStringList chatLog() const { return chatLog_; }

private:
    friend class SimControllers;
    struct Impl;
    struct Mailbox;

    // Delivers `fn` to the main thread as a clock task, in call order.
    void post(std::function<void()> fn);
    // Runs `fn` on the main thread after `delay`, unless unInitSDK (or the
    // meeting's end of life) cancels it first.
    void schedule(mivo::Duration delay, std::function<void()> fn);
    void cancelScheduled();
    // The next injected result for `call`, if any (consumed).
    std::optional<MivoSDKError> takeInjection(const char* call);
    // Checks common to actions: injected result, in meeting, rate limit.
    std::optional<MivoSDKError> precheck(const char* call, bool needsMeeting, bool rateLimited);
    bool myselfHasHostPriv() const;
    bool myselfIsHost() const;
    SimUserPtr resolve(MivoSDKUserID id) const; // 0 = local user
    QString nextPersistentId();
    MivoSDKUserID nextUserID();

    void setStatus(MivoSDKMeetingStatus s, MivoSDKMeetingError e = MivoSDKMeetingError_Success,
                   EndMeetingReason r = EndMeetingReason_None);
    void beginJoin(bool start, long long number, std::optional<QString> password, QString displayName);
    void enterMeeting(bool start, QString displayName);
    void leaveLocal(EndMeetingReason reason, bool ended);
    bool hostPresent() const;
    void hostArrived();
    void announceRoster();
    void talkingChanged();
    void evaluateActiveSpeaker();
    void videoOrderChanged();
    void spotlightChanged();
    void removeFromLayouts(MivoSDKUserID id);
    void takeOutOfMeeting(MivoSDKUserID id, bool wasTalking, bool live, bool reportLeave);
    // Gives every other participant a new SDK id (a fresh info object),
    // and the layouts and the active speaker follow.
    void renewUserIDs();
    void rejoinAfterDrop(const SimUserPtr& returning);
    void emitAudio(const std::vector<SimUserPtr>& users);
    void deliverAuth(MivoSDKAuthError result);
    void deliverIdentityExpired();
    // The auth answer `request` is due: delivered now when the worker has it,
    // else as soon as the worker hands it over.
    void authDue(std::uint64_t request);
    // Forgets the meeting without callbacks (uninitialisation).
    void resetMeeting();

    // Delegate calls, made at delivery time with whatever delegate is installed then.
    void toMeeting(std::function<void(MivoSDKMeetingServiceDelegate&)> fn);
    void toActions(std::function<void(MivoSDKMeetingActionControllerDelegate&)> fn);
    void toWaitingRoom(std::function<void(MivoSDKWaitingRoomControllerDelegate&)> fn);

    SimConfig config_;
    std::unique_ptr<SimControllers> controllers_;
    std::shared_ptr<bool> alive_;

    std::atomic<bool> initialized_{false};
    std::atomic<bool> authorized_{false};
    std::atomic<MivoSDKMeetingStatus> status_{MivoSDKMeetingStatus_Idle};
    DelegateSlot<MivoSDKAuthDelegate> authSlot_;
    DelegateSlot<MivoSDKMeetingServiceDelegate> meetingSlot_;
    DelegateSlot<MivoSDKMeetingActionControllerDelegate> actionSlot_;
    DelegateSlot<MivoSDKWaitingRoomControllerDelegate> waitingRoomSlot_;
    bool videoWall_ = true;

    // Work off the main thread, and the way its results come back.
    SimWorker worker_;
    std::shared_ptr<Mailbox> mailbox_;
    std::uint64_t lastAuthRequest_ = 0;

    // Clock tasks not yet run, each with the clock it waits on.
    struct Scheduled {
        std::weak_ptr<mivo::Clock> clock;
        mivo::Clock::TimerId id = 0;
    };
    std::mutex scheduledMutex_;
    std::uint64_t lastScheduled_ = 0;
    std::map<std::uint64_t, Scheduled> scheduled_;

    mutable std::mutex mutex_; // guards the fields below that other threads touch
    bool joinPending_ = false;
    struct Injection {
        MivoSDKError code;
        int remaining;
        QString call;
    };
    std::deque<Injection> injections_;
    std::optional<MivoSDKMeetingError> failNextJoin_;

    std::deque<mivo::TimePoint> recentCalls_;
    std::mt19937 rng_;
    MivoSDKUserID lastUserID_ = 16778240 - 1024;

    QString meetingNumber_;
    QString passcode_;
    QString topic_;
    QString localName_ = QStringLiteral("MivoISO");
    UserRole localJoinRole_ = UserRole_Host;
    QString localPersistentId_;
    std::optional<QString> localAvatarPath_;
    QString currentMeetingNumber_;

    std::vector<SimUserPtr> users_; // every user in the meeting or its waiting room, join order
    SimUserPtr me_;
    MivoSDKUserID activeSpeaker_ = 0;
    std::uint64_t activeSpeakerCheck_ = 0; // the armed check; a newer one supersedes it
    MivoSDKUserIDList spotlight_;
    MivoSDKUserIDList pinnedFirst_;
    MivoSDKUserIDList pinnedSecond_;
    MivoSDKUserIDList hostOrder_; // explicit order set by the host, if any
    MivoSDKUserIDList lastOrder_;
    bool allowUnmuteSelf_ = true;
    bool startedByMe_ = false;
    bool joinBeforeHost_ = true;
    bool localWaitingRoom_ = false;
    enum class Pending { None, WaitingForHost, WaitingRoom };
    Pending pending_ = Pending::None; // the local user's join waits
    QString pendingName_;
    bool waitingRoomOnEntry_ = false;
    QStringList chatLog_;
    std::function<void(const OperatorAction&)> operatorHandler_;
};

} // namespace mivosdk::sim
