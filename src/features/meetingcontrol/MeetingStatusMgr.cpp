/*
 * Connects the OSC command words to their handlers, works out which user a command means, and
 * passes role changes and transcription lines on to the participant records. Registration comes
 * first: it hands each word to the OSC manager with its host requirement and handler, then sets up
 * the spotlight throttle and the meeting-end observer. When a command arrives, its handler turns
 * user id 0 into the local user, whose id comes from the SDK and is cached, or from the
 * participant model. The registered closures point back to this object, so it has to outlive their
 * use.
 */
#include "features/meetingcontrol/MeetingStatusMgr.h"

#include "features/FeatureRecords.h"
#include "features/meetingcontrol/MeetingControlSdk.h"

#include "core/Logging.h"
#include "core/Notifications.h"
#include "participants/LayoutCapabilities.h"
#include "participants/ParticipantManager.h"

#include "mivosdk/MivoSDKUserInfo.h"

namespace mivo {

using namespace meetingcontrol;

namespace {

// A transcription line as the participant record holds it.
class TranscriptionLine final : public participants::TranscriptionInfo {
public:
    // `info` must not be null, because the getters dereference it unchecked.
    // sendTranscriptionInfo, which builds these objects, returns early on null.
    explicit TranscriptionLine(MivoSDKLiveTranscriptionMessageInfoPtr info) : info_(std::move(info)) {}
    std::optional<QString> messageContent() const override { return info_->getMessageContent(); }
    std::uint32_t speakerID() const override { return info_->getSpeakerID(); }
    std::optional<QString> messageID() const override { return info_->getMessageID(); }
    std::uint32_t messageType() const override { return info_->getMessageType(); }

private:
    // Must be kept as long as the line itself: the getters read from it at each call, and nothing
    // is copied out beforehand.
    MivoSDKLiveTranscriptionMessageInfoPtr info_;
};

} // namespace

MOSCMeetingStatusMgr::MOSCMeetingStatusMgr() = default;

MOSCMeetingStatusMgr::~MOSCMeetingStatusMgr()
{
    // The throttle closure set in registerMessages captures this object. `this` is also the key it
    // was set under, so the same pointer removes it.
    MOSCLayoutCapabilities::dropSpotlightThrottle(this);
}

void MOSCMeetingStatusMgr::registerMessages()
{
    auto& osc = MOSCManager::shared();
    using Mode = MOSCRequireHostMode;
    // These helpers use `osc` by reference only while registering. The closures they hand over
    // stay behind after this function returns, so those capture just `this` and the handler
    // pointer, by value.
    auto user = [&osc, this](const char* word, Mode mode, void (MOSCMeetingStatusMgr::*handler)(std::uint32_t)) {
        osc.addOSCMessageUserActionForPart(QString::fromLatin1(word), mode, 0,
                                           [this, handler](const MOSCMessage&, std::uint32_t id, const QVariantList&,
                                                           std::optional<MOSCError>&) { (this->*handler)(id); });
    };
    // The meeting window's commands are user commands whose target is ignored.
    auto view = [&osc, this](const char* word, void (MOSCMeetingStatusMgr::*handler)()) {
        osc.addOSCMessageUserActionForPart(QString::fromLatin1(word), Mode::none, 0,
                                           [this, handler](const MOSCMessage&, std::uint32_t, const QVariantList&,
                                                           std::optional<MOSCError>&) { (this->*handler)(); });
    };
    // For commands without a user part; the handler gets no id and so never needs resolveTarget.
    auto full = [&osc, this](const char* word, Mode mode, void (MOSCMeetingStatusMgr::*handler)()) {
        osc.addOSCMessageActionForFullMessage(QString::fromLatin1(word), mode, 0,
                                              [this, handler](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                  (this->*handler)();
                                                  return std::nullopt;
                                              });
    };
    using M = MOSCMeetingStatusMgr;
    user("pin", Mode::none, &M::onOSCPin);
    user("unPin", Mode::none, &M::onOSCUnPin);
    user("addPin", Mode::none, &M::onOSCAddPin);
    user("togglePin", Mode::none, &M::onOSCTogglePin);
    full("clearPin", Mode::none, &M::onOSCClearPin);
    user("pin2", Mode::none, &M::onOSCPinScreen2);
    user("unPin2", Mode::none, &M::onOSCUnPinScreen2);
    full("clearPin2", Mode::none, &M::onOSCClearPinScreen2);
    user("togglePin2", Mode::none, &M::onOSCTogglePin2);
    // The host requirement of a command is stated here, with its word. resolveTarget does not look
    // at roles, so a new command needs the right mode in this table.
    user("spot", Mode::hostAlways, &M::onOSCSpotlight);
    user("unSpot", Mode::hostAlways, &M::onOSCUnSpotlight);
    user("addSpot", Mode::hostAlways, &M::onOSCAddSpotlight);
    user("toggleSpot", Mode::hostAlways, &M::onOSCToggleSpotlight);
    user("videoOn", Mode::hostToActOnOthers, &M::onOSCVideoOn);
    user("videoOff", Mode::hostToActOnOthers, &M::onOSCVideoOff);
    user("toggleVideo", Mode::hostToActOnOthers, &M::onOSCToggleVideo);
    user("mute", Mode::hostToActOnOthers, &M::onOSCMute);
    user("unMute", Mode::hostToActOnOthers, &M::onOSCUnMute);
    user("toggleMute", Mode::hostToActOnOthers, &M::onOSCToggleMute);
    user("raiseHand", Mode::hostToActOnOthers, &M::onOSCRaiseHand);
    user("lowerHand", Mode::hostToActOnOthers, &M::onOSCLowerHand);
    user("toggleHand", Mode::hostToActOnOthers, &M::onOSCToggleHand);
    // Registered by hand because the handler needs the message's arguments, which the `user`
    // helper drops.
    osc.addOSCMessageUserActionForPart(QStringLiteral("rename"), Mode::hostToActOnOthers, 1,
                                       [this](const MOSCMessage&, std::uint32_t id, const QVariantList& args,
                                              std::optional<MOSCError>&) { onOSCRename(id, args); });
    user("makeHost", Mode::hostToActOnOthers, &M::onOSCMakeHost);
    user("makeCoHost", Mode::hostToActOnOthers, &M::onOSCMakeCoHost);
    user("makeAttendee", Mode::hostToActOnOthers, &M::onOSCMakeAttendee);
    user("makePanelist", Mode::hostToActOnOthers, &M::onOSCMakePanelist);
    user("revokeCoHost", Mode::hostToActOnOthers, &M::onOSCRevokeCoHost);
    // The handler takes no target, yet `view` does not fit, as it fixes the mode to none.
    osc.addOSCMessageUserActionForPart(QStringLiteral("reclaimHost"), Mode::hostToActOnOthers, 0,
                                       [this](const MOSCMessage&, std::uint32_t, const QVariantList&,
                                              std::optional<MOSCError>&) { onOSCReclaimHost(); });
    user("eject", Mode::hostToActOnOthers, &M::onOSCEject);
    view("setGalleryView", &M::onOSCSwitchToGallery);
    view("setSpeakerView", &M::onOSCSwitchToSpeaker);
    view("showNonVideoParticipants", &M::onOSCShowNonVideoParticipants);
    view("hideNonVideoParticipants", &M::onOSCHideNonVideoParticipants);
    view("showUserNames", &M::onOSCShowUserNames);
    view("hideUserNames", &M::onOSCHideUserNames);
    view("galleryPageNext", &M::onOSCNextPage);
    view("galleryPagePrev", &M::onOSCPreviousPage);
    view("hideSelfView", &M::onOSCHideSelfView);
    view("showSelfView", &M::onOSCShowSelfView);
    view("stopIncomingAudio", &M::onOSCStopIncomingAudio);
    view("startIncomingAudio", &M::onOSCStartIncomingAudio);
    view("stopIncomingVideo", &M::onOSCStopIncomingVideo);
    view("startIncomingVideo", &M::onOSCStartIncomingVideo);
    user("allowToSpeak", Mode::hostToActOnOthers, &M::onOSCAllowToSpeak);
    user("disallowToSpeak", Mode::hostToActOnOthers, &M::onOSCDisAllowToSpeak);
    full("clearSpot", Mode::none, &M::onOSCClearSpotlight);
    full("enableUsersUnmute", Mode::none, &M::onOSCEnableUsersCanUnmute);
    full("disableUsersUnmute", Mode::none, &M::onOSCDisableUsersCanUnmute);
    full("leaveMeeting", Mode::none, &M::onOSCLeaveMeeting);
    full("endMeeting", Mode::hostAlways, &M::onOSCEndMeeting);
    full("all/mute", Mode::hostAlways, &M::onOSCMuteAll);
    full("all/unMute", Mode::hostAlways, &M::onOSCUnMuteAll);
    full("lowerAllHands", Mode::hostAlways, &M::onOSCLowerAllHands);
    full("ejectAttendees", Mode::hostAlways, &M::onOSCEjectAttendees);
    full("enableTranscription", Mode::hostAlways, &M::onOSCEnableTranscription);
    full("disableTranscription", Mode::hostAlways, &M::onOSCDisableTranscription);

    // The participant model's spotlight action shares this throttle.
    MOSCLayoutCapabilities::setSpotlightThrottle(
        [this](std::function<void()> action) { performOrQueueSpotlightCommand(std::move(action)); }, this);
    // Spotlight commands still waiting when a meeting ends must not be carried out in the next
    // one.
    endObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingEndNotification),
                                                            [this](const Notification&) { clearSpotlightQueue(); });
}

// Returns the local user's id, or -1 without an action controller or when no listed participant is
// the local user. Callers must test for a positive value before using it as an id.
std::int32_t MOSCMeetingStatusMgr::getMyUserID()
{
    auto* c = actions();
    if (!c)
        return -1;
    // The cached id is trusted only while the SDK still says that it belongs to the local user;
    // otherwise the list is searched again and the cache replaced on a match.
    if (myUserID_ > 0) {
        const auto u = c->getUserByUserID(MivoSDKUserID(myUserID_));
        if (u && u->isMySelf())
            return myUserID_;
    }
    for (const auto id : c->getParticipantsList().value_or(MivoSDKUserIDList{})) {
        const auto u = c->getUserByUserID(id);
        // Larger ids do not fit the signed return type: 3000000000 would turn into -1294967296 and
        // read as "no local user".
        if (u && u->isMySelf() && id <= MivoSDKUserID(std::numeric_limits<std::int32_t>::max())) {
            myUserID_ = std::int32_t(id);
            return myUserID_;
        }
    }
    return -1;
}

// Turns the id of a command into the one to act on, 0 standing for the local user. Any other id is
// returned as it is, without a check that such a participant exists. With `viaModel` the local id
// comes from the participant model. Callers must stop on nullopt, which is already logged.
std::optional<std::uint32_t> MOSCMeetingStatusMgr::resolveTarget(std::uint32_t userId, const QString& word, bool viaModel)
{
    if (userId != 0)
        return userId;
    const std::int32_t me = viaModel ? MOSCParticipantManager::shared().model().getMyUserID() : getMyUserID();
    // Covers -1 as well as 0. Without this test -1 would be cast to 4294967295 and sent to the SDK
    // as a user id.
    if (me <= 0) {
        logMessage(2, QStringLiteral("no local user to act on for ") + word);
        return std::nullopt;
    }
    return std::uint32_t(me);
}

// A user without a participant record is skipped silently.
void MOSCMeetingStatusMgr::roleChanged(std::uint32_t userId)
{
    auto p = MOSCParticipantManager::shared().participantWithMivoID(std::int64_t(userId));
    if (!p)
        return;
    // The record is refreshed before the notification goes out, so that observers reading it find
    // the updated user.
    p->updateUser();
    NotificationCenter::shared().post(QString::fromLatin1(MOSCParticipantFilterPropertyChangedNotification), p);
}

void MOSCMeetingStatusMgr::sendTranscriptionInfo(const MivoSDKLiveTranscriptionMessageInfoPtr& info)
{
    if (!info)
        return;
    participants::TranscriptionInfoPtr line = std::make_shared<const TranscriptionLine>(info);
    // The closure holds its own shared pointer to the line, so the record can keep it after this
    // function returns. A false result is logged and the line is dropped, not held back for a
    // later record.
    if (!features::writeOnRecord(std::int64_t(info->getSpeakerID()),
                                 [line](MOSCParticipant& p) { p.lastTranscriptionInfo = line; }))
        logMessage(1, QStringLiteral("No user found for transcription"));
}

} // namespace mivo
