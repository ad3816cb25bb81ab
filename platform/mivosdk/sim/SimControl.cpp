/*
 * Drives the captions, reactions and webinar roles of a simulated meeting. Captions and reactions
 * are pushed in by a script, while role changes come from SDK calls and take effect before the
 * call returns. In both cases the delegate is told later, by a task given to the meeting's script
 * scheduler. Calls that need host rights go through simHostActionCheck, and a code it yields is
 * returned unchanged. The lookup functions at the end lead from a meeting's SDK interface back to
 * these classes.
 */
#include "mivosdk/sim/SimControl.h"

#include "mivosdk/sim/SimMeeting.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {

// One transcript message. Nothing changes after construction, so a single shared instance can
// outlive the transcribe() call that made it and be handed out when the task runs.
class Line final : public MivoSDKLiveTranscriptionMessageInfo {
public:
    Line(QString id, MivoSDKUserID speaker, QString text) : id_(std::move(id)), speaker_(speaker), text_(std::move(text)) {}
    std::optional<QString> getMessageID() const override { return id_; }
    MivoSDKUserID getSpeakerID() const override { return speaker_; }
    std::optional<QString> getMessageContent() const override { return text_; }
    std::uint32_t getMessageType() const override { return 1; }

private:
    QString id_;
    MivoSDKUserID speaker_;
    QString text_;
};

} // namespace

MivoSDKError SimCloseCaption::startLiveTranscription()
{
    if (auto code = simHostActionCheck(m_, injections, "startLiveTranscription"))
        return *code;
    // Rights are checked before this, so a caller without them gets that error even when
    // transcription is already running.
    if (transcribing_)
        return MivoSDKError_WrongUsage;
    transcribing_ = true;
    return MivoSDKError_Success;
}

MivoSDKError SimCloseCaption::stopLiveTranscription()
{
    if (auto code = simHostActionCheck(m_, injections, "stopLiveTranscription"))
        return *code;
    if (!transcribing_)
        return MivoSDKError_WrongUsage;
    transcribing_ = false;
    return MivoSDKError_Success;
}

void SimCloseCaption::transcribe(MivoSDKUserID speaker, const QString& text, bool original)
{
    // The id is taken at the call, not at delivery: the first line is line-1, the next line-2.
    // reset() leaves the counter alone, so ids go on rising after it. Whether transcription is
    // running is not looked at, so a script can send lines at any time.
    auto line = std::make_shared<const Line>(QStringLiteral("line-%1").arg(nextLine_++), speaker, text);
    m_.scheduleScript(mivo::Duration::zero(), [this, line, original]() {
        slot.deliver([&](MivoSDKCloseCaptionControllerDelegate& d) {
            if (original)
                d.onOriginalLanguageMsgReceived(line);
            else
                d.onLiveTranscriptionMsgInfoReceived(line);
        });
    });
}

void SimReactions::react(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t skinTone)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, sender, type, skinTone]() {
        slot.deliver([&](MivoSDKReactionControllerDelegate& d) { d.onEmojiReactionReceived(sender, type, skinTone); });
    });
}

void SimReactions::reactInWebinar(MivoSDKEmojiReactionType type)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, type]() {
        slot.deliver([&](MivoSDKReactionControllerDelegate& d) { d.onEmojiReactionReceivedInWebinar(type); });
    });
}

// ---------------------------------------------------------------- webinar

MivoSDKError SimWebinar::changeRole(const char* call, MivoSDKUserID userID, UserRole from, UserRole to, bool promote)
{
    // The checks run in a fixed order, and the first that fails decides the code: webinar mode,
    // then host rights, then the user.
    if (!webinar_)
        return MivoSDKError_WrongUsage;
    if (auto code = simHostActionCheck(m_, injections, call))
        return *code;
    const auto u = m_.user(userID);
    // The role must be exactly `from`. Promoting a co-host, or a user who is already a panelist,
    // is therefore an invalid parameter and not a silent success.
    if (!u || u->inWaitingRoom || u->role != from)
        return MivoSDKError_InvalidParameter;
    m_.setRole(userID, to);
    // Talk permission belongs to the attendee role. Without this, an attendee who was allowed to
    // talk, then promoted and later demoted, would come back with the old permission.
    std::erase(talking_, userID);
    m_.scheduleScript(mivo::Duration::zero(), [this, userID, promote]() {
        slot.deliver([&](MivoSDKWebinarControllerDelegate& d) {
            if (promote)
                d.onPromoteAttendee2PanelistResultNoti(userID);
            else
                d.onDepromotePanelist2AttendeeResultNoti(userID);
        });
    });
    return MivoSDKError_Success;
}

MivoSDKError SimWebinar::PromoteAttendee2Panelist(MivoSDKUserID userID)
{
    return changeRole("PromoteAttendee2Panelist", userID, UserRole_Attendee, UserRole_Panelist, true);
}

MivoSDKError SimWebinar::DepromotePanelist2Attendee(MivoSDKUserID userID)
{
    return changeRole("DepromotePanelist2Attendee", userID, UserRole_Panelist, UserRole_Attendee, false);
}

// Shared gate of the two talk calls. An empty result means that the user is an admitted attendee
// and the caller may go on; otherwise it holds the code to return.
std::optional<MivoSDKError> SimWebinar::attendee(const char* call, MivoSDKUserID userID)
{
    if (!webinar_)
        return MivoSDKError_WrongUsage;
    if (auto code = simHostActionCheck(m_, injections, call))
        return code;
    const auto u = m_.user(userID);
    if (!u || u->inWaitingRoom || u->role != UserRole_Attendee)
        return MivoSDKError_InvalidParameter;
    return std::nullopt;
}

MivoSDKError SimWebinar::AllowAttendeeTalk(MivoSDKUserID userID)
{
    if (auto code = attendee("AllowAttendeeTalk", userID))
        return *code;
    // Allowing twice succeeds but adds no second entry, so talking_ holds an id at most once.
    if (!mayTalk(userID))
        talking_.push_back(userID);
    return MivoSDKError_Success;
}

MivoSDKError SimWebinar::DisallowAttendeeTalk(MivoSDKUserID userID)
{
    if (auto code = attendee("DisallowAttendeeTalk", userID))
        return *code;
    if (!mayTalk(userID))
        return MivoSDKError_WrongUsage;
    std::erase(talking_, userID);
    return MivoSDKError_Success;
}

std::optional<MivoSDKUserIDList> SimWebinar::getAttendeeList()
{
    // No value means that there is no list to give; a webinar without attendees gives an empty
    // list instead. The local user is left out even when an attendee.
    if (!webinar_ || !simInMeeting(m_))
        return std::nullopt;
    MivoSDKUserIDList out;
    for (const auto& u : m_.participants())
        if (u->role == UserRole_Attendee && !u->isSelf)
            out.push_back(u->userID);
    return out;
}

bool SimWebinar::mayTalk(MivoSDKUserID userID) const
{
    return std::find(talking_.begin(), talking_.end(), userID) != talking_.end();
}

SimWebinar* simWebinar(SimMeeting& m)
{
    auto* ms = m.getMeetingService();
    // The cast gives null when the controller is not the simulation's own, so callers must test
    // the result.
    return ms ? dynamic_cast<SimWebinar*>(ms->getWebinarController()) : nullptr;
}

SimCloseCaption* simCloseCaption(SimMeeting& m)
{
    auto* ms = m.getMeetingService();
    return ms ? dynamic_cast<SimCloseCaption*>(ms->getCloseCaptionController()) : nullptr;
}

SimReactions* simReactions(SimMeeting& m)
{
    auto* ms = m.getMeetingService();
    return ms ? dynamic_cast<SimReactions*>(ms->getReactionController()) : nullptr;
}

} // namespace mivosdk::sim
