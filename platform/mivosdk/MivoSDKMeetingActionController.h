#pragma once
// Users inside the meeting: who is there, what they do, and the actions the
// local user may take on them (roles, audio, video, hands, spotlight, pins).
//
// Actions on another user need host or co-host rights (returns 6 otherwise);
// a call made faster than the meeting accepts returns 8 and can be retried.

#include "mivosdk/MivoSDKDef.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include <QString>

#include <optional>
#include <vector>

// User callbacks, on the main thread, one at a time, while the delegate is
// installed (the contract is in MivoSDK.h).
// Every callback has an empty default so that a delegate serves only what it needs.
class MivoSDKMeetingActionControllerDelegate {
public:
    virtual ~MivoSDKMeetingActionControllerDelegate();

    virtual void onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users) { (void)users; }
    virtual void onUserLeft(const MivoSDKUserIDList& userIDs) { (void)userIDs; }
    virtual void onUserNamesChanged(const MivoSDKUserIDList& userIDs) { (void)userIDs; }
    virtual void onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses) { (void)statuses; }
    virtual void onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID userID) { (void)status; (void)userID; }
    // The users now talking, in the meeting's order.
    virtual void onUserActiveAudioChange(const MivoSDKUserIDList& userIDs) { (void)userIDs; }
    virtual void onLowOrRaiseHandStatusChange(bool raise, MivoSDKUserID userID) { (void)raise; (void)userID; }
    // The spotlit users in spotlight order; none when the list was cleared.
    virtual void onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& userIDs) { (void)userIDs; }
    virtual void onHostVideoOrderUpdated(const MivoSDKUserIDList& orderList) { (void)orderList; }
    virtual void onLocalVideoOrderUpdated(const MivoSDKUserIDList& orderList) { (void)orderList; }
    virtual void onFollowHostVideoOrderChanged(bool follow) { (void)follow; }
    virtual void onHostAskUnmute() {}
    virtual void onHostAskStartVideo() {}
    virtual void onActiveSpeakerVideoUserChanged(MivoSDKUserID userID) { (void)userID; }
    virtual void onActiveVideoUserChanged(MivoSDKUserID userID) { (void)userID; }
    virtual void onHostChange(MivoSDKUserID userID) { (void)userID; }
    virtual void onMeetingCoHostChanged(MivoSDKUserID userID, bool isCoHost) { (void)userID; (void)isCoHost; }
    // A role change that is neither host nor co-host (attendee, panelist).
    virtual void onUserRoleChanged(MivoSDKUserID userID, UserRole role) { (void)userID; (void)role; }
    virtual void onInvalidReclaimHostKey() {}
    virtual void onAllHandsLowered() {}
    virtual void onUserVideoQualityChanged(int quality, MivoSDKUserID userID) { (void)quality; (void)userID; }
    virtual void onJoinMeetingResponse(bool success) { (void)success; }
    virtual void onSuspendParticipantsActivities() {}
    virtual void onAllowParticipantsStartVideoNotification(bool allow) { (void)allow; }
    virtual void onAllowParticipantsRenameNotification(bool allow) { (void)allow; }
    virtual void onAllowParticipantsUnmuteSelfNotification(bool allow) { (void)allow; }
    virtual void onAllowParticipantsShareWhiteBoardNotification(bool allow) { (void)allow; }
    virtual void onMeetingLockStatus(bool locked) { (void)locked; }
    virtual void onMuteOnEntryStatusChange(bool on) { (void)on; }
    virtual void onMeetingTopicChanged(const QString& topic) { (void)topic; }
};

class MivoSDKMeetingActionController {
public:
    virtual ~MivoSDKMeetingActionController();

    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingActionControllerDelegate* delegate) = 0;

    // ---- users ----
    // The local user; null outside a meeting.
    virtual MivoSDKUserInfoPtr getMyself() = 0;
    // Null for an id the meeting does not know (also a user in the waiting room).
    virtual MivoSDKUserInfoPtr getUserByUserID(MivoSDKUserID userID) = 0;
    // Ids of the users in the meeting, in join order; none outside a meeting.
    virtual std::optional<MivoSDKUserIDList> getParticipantsList() = 0;

    // ---- audio and video ----
    // 0 video off, 1 video on, 2 microphone off, 3 microphone on (for
    // another user: ask to unmute / start video), 4/5 allow or forbid
    // unmuting oneself, 6 mute all, 7 unmute all. onScreen is unused.
    virtual MivoSDKError actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID userID, bool onScreen) = 0;
    virtual MivoSDKError stopIncomingAudio(bool stop) = 0;
    virtual MivoSDKError stopIncomingVideo(bool stop) = 0;
    virtual MivoSDKError enableSpeakerContrastEnhance(bool enable) = 0;
    // The meeting carries the local user's microphone as it comes, without
    // the client's processing ("original sound"). 0 success.
    virtual MivoSDKError enableUseOriginalSound(bool enable)
    {
        (void)enable;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual MivoSDKError setShareSettingType(std::uint32_t type) = 0;

    // ---- roles ----
    virtual MivoSDKError makeHost(MivoSDKUserID userID) = 0;
    virtual MivoSDKError assignCoHost(MivoSDKUserID userID) = 0;
    virtual MivoSDKError revokeCoHost(MivoSDKUserID userID) = 0;
    virtual bool canReclaimHost() = 0;
    virtual MivoSDKError reclaimHost() = 0;
    virtual MivoSDKError expelUser(MivoSDKUserID userID) = 0;
    virtual MivoSDKError changeUserName(MivoSDKUserID userID, const QString& newName) = 0;

    // ---- hands ----
    // Raising is for the local user only; lowering another's hand needs rights.
    virtual MivoSDKError raiseHand(bool raise, MivoSDKUserID userID) = 0;
    virtual MivoSDKError lowerAllHands(bool isWebinarAttendee) = 0;

    // ---- spotlight (9 users at most; host or co-host) ----
    virtual MivoSDKError canSpotlight(MivoSDKUserID userID, MivoSDKSpotlightResult* result) = 0;
    virtual MivoSDKError spotlightVideo(MivoSDKUserID userID) = 0;
    virtual MivoSDKError unSpotlightVideo(MivoSDKUserID userID) = 0;
    virtual MivoSDKError unSpotlightAllVideos() = 0;
    virtual std::optional<MivoSDKUserIDList> getSpotlightedUserList() = 0;

    // ---- pins (first view 9 users, second view 1 user; local layout) ----
    virtual MivoSDKError canPinToFirstView(MivoSDKUserID userID, MivoSDKPinResult* result) = 0;
    virtual MivoSDKError canPinToSecondView(MivoSDKUserID userID, MivoSDKPinResult* result) = 0;
    virtual MivoSDKError pinVideoToFirstView(MivoSDKUserID userID) = 0;
    virtual MivoSDKError unPinVideoFromFirstView(MivoSDKUserID userID) = 0;
    virtual MivoSDKError unPinAllVideosFromFirstView() = 0;
    virtual MivoSDKError pinVideoToSecondView(MivoSDKUserID userID) = 0;
    virtual MivoSDKError unPinVideoFromSecondView(MivoSDKUserID userID) = 0;
    virtual std::optional<MivoSDKUserIDList> getPinnedUserListFromFirstView() = 0;
    virtual std::optional<MivoSDKUserIDList> getPinnedUserListFromSecondView() = 0;

    // ---- gallery ----
    // The local gallery (video wall) order; none outside a meeting.
    virtual std::optional<MivoSDKUserIDList> getLocalVideoOrderList() = 0;
};
