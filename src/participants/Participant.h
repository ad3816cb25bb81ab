#pragma once
// One person in the meeting: what the SDK reports about the user, the state
// the feature managers attach, the spotlight and pin flags, and presence.
//
// Records are shared objects compared by identity. Every field except the
// three frame figures is an Observable that tells its listeners only when the
// stored value really changes. Three fields carry rules that run after their
// assignment; write them through the setters (setMivoID, setIsOnline,
// setAudioStatus) or directly: a direct change runs the rule too, and
// setAudioStatus also runs it for an unchanged status.
// Main thread only, except frameRate / rcvdWidth / rcvdHeight.

#include "participants/SdkAccess.h"
#include "participants/SdkInfoTypes.h"

#include "core/Observable.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace mivo {

class MOSCParticipant;
using MOSCParticipantPtr = std::shared_ptr<MOSCParticipant>;

class MOSCParticipant : public std::enable_shared_from_this<MOSCParticipant> {
public:
    explicit MOSCParticipant(std::int64_t mivoID);
    ~MOSCParticipant();
    MOSCParticipant(const MOSCParticipant&) = delete;
    MOSCParticipant& operator=(const MOSCParticipant&) = delete;

    static MOSCParticipantPtr make(std::int64_t mivoID) { return std::make_shared<MOSCParticipant>(mivoID); }

    // ---- fields, in declaration order ----
    Observable<std::int64_t> mivoID;
    Observable<QString> persistentID;
    Observable<std::optional<QString>> currentBreakout;
    Observable<std::uint64_t> shareSourceID{0};
    Observable<bool> isMyself{false};
    Observable<std::optional<QString>> userName;
    Observable<bool> amSharing{false};
    Observable<bool> amAudioSharing{false};
    Observable<int> role{0};
    Observable<bool> isActiveSpeaker{false};
    Observable<bool> isOnline{false};
    Observable<int> audioStatus{0};
    Observable<bool> audioIsOn{false};
    Observable<bool> videoIsOn{false};
    Observable<bool> handIsRaised{false};
    Observable<bool> isInWaitingRoom{false};
    std::atomic<double> frameRate{0.0};
    std::atomic<std::int64_t> rcvdWidth{0};
    std::atomic<std::int64_t> rcvdHeight{0};
    Observable<std::optional<QDateTime>> offlineTime;
    Observable<bool> isTalking{false};
    Observable<bool> isSupportTalkback{true};
    Observable<bool> isSpotlit{false};
    Observable<bool> isPinnedToFirstView{false};
    Observable<bool> isPinnedToSecondView{false};
    Observable<bool> canBeSpotlighted{false};
    Observable<bool> canBePinnedToFirstView{false};
    Observable<bool> canBePinnedToSecondView{false};
    // Every reaction is news, the same one again included.
    Observable<int> lastReactionType{0, NotifyPolicy::OnEveryAssignment};
    Observable<participants::ChatInfoPtr> lastChatMessage;
    Observable<participants::TranscriptionInfoPtr> lastTranscriptionInfo;
    Observable<participants::QuestionInfoPtr> lastLiveQuestionReply;
    Observable<participants::QuestionInfoPtr> lastLiveQuestionReplyDone;
    Observable<participants::QuestionInfoPtr> lastDismissedQuestion;
    Observable<participants::QuestionInfoPtr> lastReopenedQuestion;
    Observable<participants::QuestionInfoPtr> lastAskedQuestion;
    Observable<participants::AnswerInfoPtr> lastQuestionAnswer;

    // ---- rule-carrying writes ----
    void setMivoID(std::int64_t id) { mivoID = id; }
    void setIsOnline(bool online) { isOnline = online; }
    // Runs the audio rule even when the status is unchanged.
    void setAudioStatus(int status);

    // ---- derived and SDK reads ----
    // True in a webinar (meeting type 3) for role 3.
    bool isWebinarAttendee() const;
    // The SDK's user for mivoID; none for ids <= 0, ids beyond 32 bits,
    // without a meeting service, or when the SDK does not know the id.
    std::optional<participants::SdkUser> getUserInfo() const;
    // Whether the SDK's own user has this record's persistent id.
    bool getIsMyself() const;
    // Refreshes the record from the SDK, or marks it offline without user.
    void updateUser();

    // A short readable description for log lines, its personal data
    // wrapped in the log's "{E}" "{/E}" markers.
    QString description() const;

private:
    void applyAudioRule();
    void onMivoIDChanged(std::int64_t newID);

    Subscription mivoIDRule_;
    Subscription onlineRule_;
    Subscription audioRule_;
};

// SDK audio statuses 2, 4 and 6 mean unmuted.
bool audioStatusMeansUnmuted(std::int64_t status);

} // namespace mivo
