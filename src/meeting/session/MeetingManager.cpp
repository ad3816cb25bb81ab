/*
 * Turns the SDK's meeting callbacks into observable state, participant updates and notifications.
 * A status callback assigns meetingStatus, whose observer runs statusReaction; on InMeeting that
 * installs this object as the action controller's delegate, which is how the participant callbacks
 * reach it, and posts the meeting start. Many of those callbacks hand a user id on to the registry
 * and the UI manager. The active speaker can be set by the SDK, by the talking list or by a
 * departure, and all three go through activeSpeakerUserID to activeSpeakerChanged, which keeps the
 * participants' flags in step.
 */
#include "MeetingManager.h"

#include "MeetingService.h"
#include "MeetingUIManager.h"
#include "Neighbours.h"

#include "participants/Participant.h"
#include "participants/ParticipantManager.h"

#include "osc/MOSCManager.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingUIController.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/MivoSDKWebinarController.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <limits>

namespace mivo {

namespace {

// Raised just before the matching post, so the number in the BEGIN and END log lines is that of
// the post between them. Not reset between meetings.
std::atomic<std::int64_t> gStartPosts{0};
std::atomic<std::int64_t> gEndPosts{0};

MivoSDKMeetingActionController* actionController()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

// The local user's id, when the SDK has a meeting service and a local user.
std::optional<MivoSDKUserID> localUserID()
{
    auto* ac = actionController();
    auto me = ac ? ac->getMyself() : nullptr;
    if (!me)
        return std::nullopt;
    return me->getUserID();
}

template <class List>
QString printList(const List& list)
{
    QStringList parts;
    for (const auto& v : list)
        parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString printUsers(const std::vector<MivoSDKUserInfoPtr>& users)
{
    QStringList parts;
    for (const auto& u : users)
        parts << (u ? QString::number(u->getUserID()) : QStringLiteral("nil"));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void post(const char* name, std::any object = {})
{
    NotificationCenter::shared().post(QString::fromUtf8(name), std::move(object));
}

MOSCParticipantManager& registry() { return MOSCParticipantManager::shared(); }

} // namespace

MOSCMeetingManager::MOSCMeetingManager()
{
    statusWatch_ = meetingStatus.observe([this](const std::optional<MeetingStatus>& v, const auto&) { statusReaction(v); });
    speakerWatch_ = activeSpeakerUserID.observe([this](std::uint32_t v, std::uint32_t) { activeSpeakerChanged(v); });
}

MOSCMeetingManager::~MOSCMeetingManager() = default;

void MOSCMeetingManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    // The registrations watch this manager while it is the shared one.
    std::weak_ptr<const void> owner;
    if (this == &MOSCMeetingManager::shared())
        owner = MOSCMeetingManager::sharedPtr();
    osc.registerOutgoingMessage<std::optional<MeetingStatus>>(
        owner, meetingStatus, {QStringLiteral("meetingStatusChanged")}, {},
        [](const std::optional<MeetingStatus>& now, const std::optional<MeetingStatus>&) -> std::optional<MOSCResponseMessageSegments> {
            if (!now)
                return std::nullopt;
            MOSCResponseMessageSegments segment;
            segment.arguments = OscValues{OscValue::integer(now->status), OscValue::integer(now->error),
                                          OscValue::integer(now->endReason)};
            return segment;
        });
    // Only the participant who becomes the active speaker is announced.
    const std::function<Observable<bool>&(MOSCParticipant&)> flag = [](MOSCParticipant& p) -> Observable<bool>& {
        return p.isActiveSpeaker;
    };
    // activeSpeakerChanged also clears the flag of the previous speaker; that change to false
    // yields nothing here, so a switch from one speaker to another gives one announcement, not
    // two.
    const MOSCValidator<bool> becameSpeaker = [](const bool& now, const bool&) -> std::optional<int> {
        return now ? std::optional<int>(0) : std::nullopt;
    };
    osc.registerOutgoingMessageForUser<bool, MOSCParticipant>({QStringLiteral("activeSpeaker")}, flag, becameSpeaker);
}

std::int64_t MOSCMeetingManager::diagStartPost() { return gStartPosts.load(); }
std::int64_t MOSCMeetingManager::diagEndPost() { return gEndPosts.load(); }

// ---- status ----

void MOSCMeetingManager::onMeetingStatusChange(MivoSDKMeetingStatus status, MivoSDKMeetingError error,
                                               EndMeetingReason reason)
{
    // Equal values count too: a second InMeeting callback runs the whole setup again and posts
    // another start.
    meetingStatus = MeetingStatus{status, error, reason};
}

void MOSCMeetingManager::statusReaction(const std::optional<MeetingStatus>& value)
{
    // Runs before the check below so that an unset status reaches the UI manager as 0 instead of
    // being skipped.
    MOSCMeetingUIManager::shared().updateMeetingStatus(value ? int(value->status) : 0);
    if (!value)
        return;
    logMessage(3, QStringLiteral("got meeting status ") + MivoSDKMeetingStatusDescription(value->status));
    switch (value->status) {
    // Reaching a waiting state already ends the in-flight join or start request, though the local
    // user may not be in the meeting yet; the services are therefore set up only at InMeeting.
    case MivoSDKMeetingStatus_WaitingForHost:
    case MivoSDKMeetingStatus_AudioReady:
    case MivoSDKMeetingStatus_InWaitingRoom:
        MeetingService::setJoinOrStartInFlight(false);
        break;
    case MivoSDKMeetingStatus_InMeeting:
        MeetingService::setJoinOrStartInFlight(false);
        setupOurMeetingServices();
        break;
    case MivoSDKMeetingStatus_Reconnecting:
        post(MOSCMeetingReconnectingNotification);
        break;
    case MivoSDKMeetingStatus_Failed:
        MeetingService::presentFailedMeetingIfNeeded(int(value->error));
        break;
    case MivoSDKMeetingStatus_Ended:
        logMessage(3, QStringLiteral("got meeting end reason ") + EndMeetingReasonDescription(value->endReason));
        meetingEnded();
        break;
    default:
        break;
    }
}

void MOSCMeetingManager::setupOurMeetingServices()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms)
        return;
    if (auto* ac = ms->getMeetingActionController()) {
        ac->setShareSettingType(2);
        ac->setDelegate(this);
    }
    if (auto* as = ms->getASController())
        as->setDelegate(meetingNeighbours().shareManager());
    // Posted once the action and sharing delegates are set, so that code reacting to the start
    // finds those callbacks connected. The webinar delegate follows after it.
    meetingStarted();
    if (auto* webinar = ms->getWebinarController())
        webinar->setDelegate(meetingNeighbours().meetingStatusMgr());
}

void MOSCMeetingManager::meetingStarted()
{
    const std::int64_t n = ++gStartPosts;
    MISODiag("MTG", "POST MEETING_START #%lld BEGIN", static_cast<long long>(n));
    post(MOSCMeetingStartNotification);
    MISODiag("MTG", "POST MEETING_START #%lld END", static_cast<long long>(n));
    if (auto* ac = actionController())
        ac->enableSpeakerContrastEnhance(false);
}

void MOSCMeetingManager::meetingEnded()
{
    const std::int64_t n = ++gEndPosts;
    MISODiag("MTG", "POST MEETING_END #%lld BEGIN", static_cast<long long>(n));
    post(MOSCMeetingEndNotification);
    MISODiag("MTG", "POST MEETING_END #%lld END", static_cast<long long>(n));
}

// ---- active speaker ----

void MOSCMeetingManager::onActiveSpeakerVideoUserChanged(MivoSDKUserID userID)
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* ac = ms ? ms->getMeetingActionController() : nullptr;
    auto me = ac ? ac->getMyself() : nullptr;
    // Another user's id is taken as it is. For the local user, a missing video setting counts the
    // same as spotlight off, and returning leaves the previous speaker in place instead of
    // clearing it to 0.
    if (me && me->getUserID() == userID) {
        // The local user counts only while its own video takes part in speaker views.
        auto* settings = MivoSDK::sharedSDK().getSettingService();
        auto* video = settings ? settings->getVideoSetting() : nullptr;
        if (!video || !video->isSpotlightMyVideoOn())
            return;
    }
    activeSpeakerUserID = userID;
}

// Moves the flag with as few changes as possible: a participant already flagged under the new id
// is left alone, others lose the flag. From 5 to 7, the loop clears 5, finds no 7 flagged, and the
// registry lookup then flags 7. The notification goes out even when the registry provides no such
// participant.
void MOSCMeetingManager::activeSpeakerChanged(std::uint32_t newValue)
{
    bool found = false;
    // Works on a copy of the list, so that reactions to the flag changes cannot alter it during
    // the loop.
    const ParticipantList all = registry().model().participants.get();
    for (const auto& p : all) {
        if (!p->isActiveSpeaker.get())
            continue;
        if (newValue != 0 && p->mivoID.get() == std::int64_t(newValue))
            found = true;
        else
            p->isActiveSpeaker = false;
    }
    // 0 means nobody speaks: nobody is flagged (the registry would read 0 as
    // the local user).
    if (!found && newValue != 0) {
        if (auto p = registry().participantWithMivoID(std::int64_t(newValue)))
            p->isActiveSpeaker = true;
    }
    post(MOSCActiveSpeakerChangedNotification);
}

// Fills in a speaker while none is set, taking the first talking participant in list order. It
// never replaces a speaker already chosen.
void MOSCMeetingManager::forceDummyActiveSpeaker()
{
    if (activeSpeakerUserID.get() != 0)
        return;
    const ParticipantList all = registry().model().participants.get();
    for (const auto& p : all) {
        const std::int64_t id = p->mivoID.get();
        if (id == 0 || !p->isTalking.get())
            continue;
        // Participants hold 64-bit ids but the speaker id has 32 bits; an unchecked cast would
        // turn 4294967301 into 5 and name another user.
        if (id < 0 || id > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
            continue;
        // Flagged before the id is assigned, so activeSpeakerChanged finds it set and needs no
        // lookup.
        p->isActiveSpeaker = true;
        activeSpeakerUserID = std::uint32_t(id);
        return;
    }
}

// ---- hosts ----

void MOSCMeetingManager::onHostChange(MivoSDKUserID userID)
{
    post(MOSCHostsChangedNotification);
    MOSCMeetingUIManager::shared().updateHostOrCohost();
    registry().userStatusChanged(userID);
    // The callback names only the new host. When the role passes from 11 to 12, participant 11 may
    // still be recorded as host here, so it is refreshed as well; otherwise two hosts could stay
    // on record.
    const ParticipantList all = registry().model().participants.get();
    for (const auto& p : all) {
        if (p->role.get() == UserRole_Host && p->mivoID.get() != std::int64_t(userID))
            registry().userStatusChanged(p->mivoID.get());
    }
    if (localUserID())
        meetingNeighbours().onRecordPrivilegeChange(true);
}

void MOSCMeetingManager::onMeetingCoHostChanged(MivoSDKUserID userID, bool isCoHost)
{
    post(MOSCHostsChangedNotification);
    MOSCMeetingUIManager::shared().updateHostOrCohost();
    registry().userStatusChanged(userID);
    // An empty local id never equals userID, so nothing happens while the local user is unknown.
    // Losing the co-host role does not lead here either.
    if (isCoHost && localUserID() == userID)
        meetingNeighbours().onRecordPrivilegeChange(true);
    logMessage(4, QStringLiteral("host/cohost updated for userID {E}%1{/E}").arg(userID));
}

// ---- users ----

void MOSCMeetingManager::onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users)
{
    logMessage(4, QStringLiteral("got user join ") + printUsers(users));
    for (const auto& user : users) {
        if (!user)
            continue;
        const MivoSDKUserID id = user->getUserID();
        logMessage(4, QStringLiteral("got userID %1 join").arg(id));
        // Asks the controller again rather than using the passed entry, because what matters is
        // whether a lookup by id already yields a name. If it does not, the registry update waits
        // 0.1 seconds to give the name time to arrive.
        auto* ac = actionController();
        auto known = ac ? ac->getUserByUserID(id) : nullptr;
        const bool hasName = known && known->getUserName().has_value();
        Duration delay = Duration::zero();
        if (hasName) {
            logMessage(4, QStringLiteral("no need for delay.."));
        } else {
            logMessage(4, QStringLiteral("joined username was nil - delaying by 0.1 for %1").arg(id));
            delay = secondsF(0.1);
        }
        // Captures the id only and fetches the registry when it runs, so neither this object nor
        // the SDK's user entry has to outlive the delay.
        singleShot(delay, [id] { MOSCParticipantManager::shared().userStatusChanged(id); });
    }
    if (auto* ac = actionController()) {
        if (auto list = ac->getParticipantsList())
            logMessage(4, QStringLiteral("user list now ") + printList(*list));
    }
}

void MOSCMeetingManager::onUserLeft(const MivoSDKUserIDList& userIDs)
{
    logMessage(4, QStringLiteral("got user left ") + printList(userIDs));
    for (const MivoSDKUserID id : userIDs) {
        logMessage(4, QStringLiteral("got userID {E}%1{/E} left").arg(id));
        // The neighbours, the video state and the status are dealt with before removeUserWithID,
        // while the registry has not yet been told to drop the participant.
        meetingNeighbours().participantDidLeave(id);
        onVideoStatusChange(MivoSDKVideoStatus_Off, id);
        registry().userStatusChanged(id);
        registry().removeUserWithID(id);
        // Setting 0 goes through activeSpeakerChanged, which clears any flag left and posts the
        // change, so the speaker id does not point at someone who has gone.
        if (id != 0 && activeSpeakerUserID.get() == id)
            activeSpeakerUserID = 0;
    }
}

void MOSCMeetingManager::onUserNamesChanged(const MivoSDKUserIDList& userIDs)
{
    for (const MivoSDKUserID id : userIDs) {
        logMessage(3, QStringLiteral("got username change for id {E}%1{/E}").arg(id));
        registry().userStatusChanged(id);
    }
}

void MOSCMeetingManager::onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses)
{
    MOSCMeetingUIManager::shared().updateAudioStatus(statuses);
    const auto local = localUserID();
    for (const auto& s : statuses) {
        const MivoSDKUserID id = s.getUserID();
        if (local && *local == id) {
            const bool unmuted = audioStatusMeansUnmuted(s.getStatus());
            MISODiag("MTG", "SELF audio -> %s status=%u type=%u", unmuted ? "UNMUTED" : "MUTED",
                     unsigned(s.getStatus()), unsigned(s.getType()));
            // Acts only when the audio type and the started state disagree, so a VoIP report while
            // audio is started changes nothing. The type decides, not the mute state: a mute that
            // leaves the type at VoIP does not stop audio.
            const bool started = meetingNeighbours().audioIsStarted();
            if (!started && s.getType() == MivoSDKAudioType_VoIP) {
                logMessage(3, QStringLiteral("audio now started"));
                meetingNeighbours().startAudio();
            } else if (started && s.getType() != MivoSDKAudioType_VoIP) {
                logMessage(3, QStringLiteral("audio stopped"));
                meetingNeighbours().stopAudio();
            }
        }
        // A user the registry cannot provide is skipped; the rest of the list still counts.
        auto p = registry().participantWithMivoID(id);
        if (!p)
            continue;
        // When the status number is unchanged, audioIsOn is still written from it, so the flag
        // agrees with the status; a new number goes through setAudioStatus.
        if (int(s.getStatus()) == p->audioStatus.get())
            p->audioIsOn = audioStatusMeansUnmuted(s.getStatus());
        else
            p->setAudioStatus(int(s.getStatus()));
        post(MOSCParticipantFilterPropertyChangedNotification);
    }
}

void MOSCMeetingManager::onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID userID)
{
    logMessage(4, QStringLiteral("got video status change for {E}%1{/E} - ").arg(userID) +
                      MivoSDKVideoStatusDescription(status));
    // NotReceiving does not say that the user's camera is off. Below, anything but On counts as
    // off, so letting it through would mark a running video as stopped.
    if (status == MivoSDKVideoStatus_NotReceiving)
        return;
    if (localUserID() == userID)
        MISODiag("MTG", "SELF video -> %s", status == MivoSDKVideoStatus_On ? "ON" : "OFF");
    MOSCMeetingUIManager::shared().updateVideoStatus(userID);
    registry().gotVideoChangeForUserID(userID, status == MivoSDKVideoStatus_On);
}

void MOSCMeetingManager::onUserActiveAudioChange(const MivoSDKUserIDList& userIDs)
{
    // Finds who fell silent by elimination: current talkers are struck from the previous list and
    // whoever remains loses the flag. With 5 and 7 before and 7 and 9 now, 7 is struck, 9 is
    // flagged and 5 is cleared.
    std::vector<std::int64_t> now;
    for (const MivoSDKUserID id : userIDs) {
        now.push_back(id);
        std::erase(wasSpeaking_, std::int64_t(id));
        if (auto p = registry().participantWithMivoID(id))
            p->isTalking = true;
    }
    for (const std::int64_t id : wasSpeaking_) {
        if (auto p = registry().participantWithMivoID(id))
            p->isTalking = false;
    }
    wasSpeaking_ = std::move(now);
    // Comes last because it picks from the isTalking flags that were just updated.
    forceDummyActiveSpeaker();
}

void MOSCMeetingManager::onLowOrRaiseHandStatusChange(bool raise, MivoSDKUserID userID)
{
    auto p = registry().participantWithMivoID(userID);
    if (!p)
        return;
    p->handIsRaised = raise;
    post(MOSCParticipantFilterPropertyChangedNotification, p);
}

void MOSCMeetingManager::onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& userIDs)
{
    logMessage(3, QStringLiteral("got spotlight change - users now ") +
                      printList(userIDs.value_or(MivoSDKUserIDList{})));
    auto& model = registry().model();
    // An absent list is treated like an empty one and clears the spotlight. It is stored first so
    // that the two calls after it work on a model that already has it.
    model.spotlitUsers = userIDs ? userIDListFromSDK(*userIDs) : UserIDList{};
    model.updatePinnedUsers(true);
    model.applySpotlightMeetingGates();
    if (meetingNeighbours().forceGalleryView()) {
        logMessage(3, QStringLiteral("Force gallery view enabled - returning to gallery"));
        if (auto* ms = MivoSDK::sharedSDK().getMeetingService()) {
            if (auto* ui = ms->getMeetingUIController())
                ui->switchToVideoWallView();
        }
    }
}

// The order or flag sent by the SDK is not used in these three; each just asks the model to update
// its gallery.
void MOSCMeetingManager::onHostVideoOrderUpdated(const MivoSDKUserIDList&) { registry().model().updateGallery(); }
void MOSCMeetingManager::onLocalVideoOrderUpdated(const MivoSDKUserIDList&) { registry().model().updateGallery(); }
void MOSCMeetingManager::onFollowHostVideoOrderChanged(bool) { registry().model().updateGallery(); }

void MOSCMeetingManager::onHostAskUnmute() { hostRequest(true); }
void MOSCMeetingManager::onHostAskStartVideo() { hostRequest(false); }

void MOSCMeetingManager::hostRequest(bool audio)
{
    const QString what = audio ? QStringLiteral("audio") : QStringLiteral("video");
    if (!meetingNeighbours().automaticallyAcceptMicCamera()) {
        logMessage(3, QStringLiteral("automatically starting %1 at host's request is disabled").arg(what));
        return;
    }
    logMessage(3, QStringLiteral("automatically starting %1 at host's request").arg(what));
    // The controller is taken now; the action runs later from the queue.
    MivoSDKMeetingActionController* ac = actionController();
    const ActionMeetingCmd cmd = audio ? ActionMeetingCmd_UnMuteAudio : ActionMeetingCmd_UnMuteVideo;
    // The lambda holds copies of the pointer and the command because it runs after this function
    // has returned. Its result is the SDK's own code, or NotInMeeting.
    MOSCManager::shared().queueSDKComand(
        [ac, cmd]() -> int {
            // Without a controller nothing was started: that is a failure, not a success.
            if (!ac)
                return int(MivoSDKError_NotInMeeting);
            return int(ac->actionMeetingWithCmd(cmd, 0, false));
        },
        audio ? QStringLiteral("forced start audio") : QStringLiteral("force started video"),
        audio ? QStringLiteral("failed to force start audio") : QStringLiteral("failed to force start video"));
}

} // namespace mivo
