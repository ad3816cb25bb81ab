#pragma once
// The one object through which the meeting SDK tells the program what
// happens to the meeting: the meeting service's status callback and every
// user callback of the in-meeting action controller. It keeps the meeting
// status and the active speaker (both observable), posts the meeting
// lifecycle notifications, feeds the meeting UI state and the participant
// registry, and registers the "meetingStatusChanged" and "activeSpeaker"
// outgoing OSC messages. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

struct MeetingStatus {
    MivoSDKMeetingStatus status = MivoSDKMeetingStatus_Idle;
    MivoSDKMeetingError error = MivoSDKMeetingError_Success;
    EndMeetingReason endReason = EndMeetingReason_None;
    bool operator==(const MeetingStatus&) const = default;
};

class MOSCMeetingManager : public SharedInstance<MOSCMeetingManager>,
                           public MivoSDKMeetingServiceDelegate,
                           public MivoSDKMeetingActionControllerDelegate {
public:
    MOSCMeetingManager();
    ~MOSCMeetingManager() override;

    // ---- observable state ----
    // The meeting's active speaker; 0 means none. Assigning a different value
    // updates the participants' flags and posts the active-speaker notification.
    Observable<std::uint32_t> activeSpeakerUserID{0};
    // The last status callback's values; unset until the first one. Every
    // assignment runs the status reaction, also of an equal value.
    Observable<std::optional<MeetingStatus>> meetingStatus{std::nullopt, NotifyPolicy::OnEveryAssignment};
    // Users of the previous talking-list callback.
    const std::vector<std::int64_t>& wasSpeaking() const { return wasSpeaking_; }

    // Start and end posts counted over the process lifetime.
    static std::int64_t diagStartPost();
    static std::int64_t diagEndPost();

    void registerMessages();

    // ---- operations ----
    void setupOurMeetingServices();
    void meetingStarted();
    void meetingEnded();
    void forceDummyActiveSpeaker();

    // ---- MivoSDKMeetingServiceDelegate ----
    void onMeetingStatusChange(MivoSDKMeetingStatus status, MivoSDKMeetingError error, EndMeetingReason reason) override;

    // ---- MivoSDKMeetingActionControllerDelegate ----
    void onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users) override;
    void onUserLeft(const MivoSDKUserIDList& userIDs) override;
    void onUserNamesChanged(const MivoSDKUserIDList& userIDs) override;
    void onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses) override;
    void onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID userID) override;
    void onUserActiveAudioChange(const MivoSDKUserIDList& userIDs) override;
    void onLowOrRaiseHandStatusChange(bool raise, MivoSDKUserID userID) override;
    void onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& userIDs) override;
    void onHostVideoOrderUpdated(const MivoSDKUserIDList& orderList) override;
    void onLocalVideoOrderUpdated(const MivoSDKUserIDList& orderList) override;
    void onFollowHostVideoOrderChanged(bool follow) override;
    void onHostAskUnmute() override;
    void onHostAskStartVideo() override;
    void onActiveSpeakerVideoUserChanged(MivoSDKUserID userID) override;
    void onHostChange(MivoSDKUserID userID) override;
    void onMeetingCoHostChanged(MivoSDKUserID userID, bool isCoHost) override;

private:
    void statusReaction(const std::optional<MeetingStatus>& value);
    void activeSpeakerChanged(std::uint32_t newValue);
    void hostRequest(bool audio);

    std::vector<std::int64_t> wasSpeaking_;
    Subscription statusWatch_;
    Subscription speakerWatch_;
};

} // namespace mivo
