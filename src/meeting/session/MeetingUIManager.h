#pragma once
// The observable summary of the local user's place in the meeting: whether
// there is one, the local user's roles, the local participant, the meeting
// number and status line of the meeting tab, and the failure alert of join
// and start requests. Also the operator's microphone and video actions.
// Main thread only, except presentMeetingFailure.

#include "MeetingFailureCopy.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class MivoSDKUserAudioStatus;

namespace mivo {

class MOSCParticipant;
using MOSCParticipantPtr = std::shared_ptr<MOSCParticipant>;

class MOSCMeetingUIManager : public SharedInstance<MOSCMeetingUIManager> {
public:
    MOSCMeetingUIManager() = default;

    // ---- observable fields, in declaration order ----
    Observable<bool> isHost{false};
    Observable<bool> isHostOrCohost{false};
    Observable<bool> isBreakoutRoomModerator{false};
    Observable<MOSCParticipantPtr> me;
    Observable<bool> inMeeting{false};
    // Waiting for the host (status 2) or in the waiting room (status 10):
    // not in the meeting yet, but the operator can leave it and starts nothing else.
    Observable<bool> waitingToEnter{false};
    Observable<bool> inBreakoutRoom{false};
    Observable<QString> meetingId{QStringLiteral("-")};
    Observable<QString> meetingStatusText{QStringLiteral("Not in Meeting")};
    Observable<bool> showMeetingError{false};
    Observable<QString> meetingErrorTitle{QStringLiteral("Failed to join meeting")};
    Observable<QString> meetingErrorMessage{QString()};
    Observable<bool> isJoinSheetPresented{false};

    // ---- operations ----
    void updateMeetingStatus(int status);
    void updateHostOrCohost();
    void updateAudioStatus(const std::vector<MivoSDKUserAudioStatus>& list);
    void updateVideoStatus(std::uint32_t userID);
    // Any thread: logs at once, applies the alert fields on the main thread.
    void presentMeetingFailure(const QString& title, const MeetingFailure& error, JoinFailureSource source);
    void muteUnmute();
    void showHideVideo();
    bool canReturnMainSession() const;
    // The meeting's own picture of the local user (empty when there is none),
    // asked afresh at each call.
    QString localAvatarPath() const;

private:
    void sendMeetingAction(int action);
};

} // namespace mivo
