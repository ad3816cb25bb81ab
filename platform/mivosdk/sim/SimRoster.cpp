/*
 * Keeps the users of the simulated meeting in one list of shared objects and turns changes to them
 * into delegate calls. Scripted changes and controller calls often meet in the same setters: a
 * controller call passes core_.enter, finds its target with resolve, checks rights and then
 * changes the user, while the setters ask core_.live() whether to report it. Changes in talking
 * run through talkingChanged into evaluateActiveSpeaker, which may arm a timed check. Jobs
 * scheduled for later often hold just an id or a counter and check it again when they fire,
 * because the roster may have changed by then.
 */
#include "mivosdk/sim/SimRoster.h"

#include "mivosdk/sim/SimLayouts.h"
#include "mivosdk/sim/SimRights.h"
#include "mivosdk/sim/SimSession.h"
#include "mivosdk/sim/SimWaitingRoom.h"

#include "core/TextLimits.h"

#include <algorithm>
#include <map>

namespace mivosdk::sim {

// ---------------------------------------------------------------- lookups

SimUserPtr SimRoster::user(MivoSDKUserID id) const
{
    // Finds waiting users as well, unlike resolve, and gives 0 no special meaning; callers that
    // accept 0 for the local user handle it themselves.
    for (const auto& u : users_)
        if (u->userID == id)
            return u;
    return nullptr;
}

SimUserPtr SimRoster::userNamed(const QString& name) const
{
    // Searches from the end of the join order, so of two users with the same name the later entry
    // wins. Users whose name has not arrived yet have an empty optional and are passed over.
    for (auto it = users_.rbegin(); it != users_.rend(); ++it)
        if ((*it)->name && *(*it)->name == name)
            return *it;
    return nullptr;
}

SimUserPtr SimRoster::userWithPersistentId(const QString& persistentId) const
{
    for (auto it = users_.rbegin(); it != users_.rend(); ++it)
        if ((*it)->persistentId && *(*it)->persistentId == persistentId)
            return *it;
    return nullptr;
}

SimUserPtr SimRoster::resolve(MivoSDKUserID id) const
{
    // Before the local user has entered, 0 gives a null pointer, so callers must check the result
    // even for 0. A waiting user also gives null, which makes controller calls on that id fail as
    // an invalid parameter.
    if (id == 0)
        return core_.me;
    for (const auto& u : users_)
        if (u->userID == id && !u->inWaitingRoom)
            return u;
    return nullptr;
}

std::vector<SimUserPtr> SimRoster::participants() const
{
    // The result is a fresh vector of shared pointers: a caller may add or remove users while it
    // walks the list, and what it changes in a user shows in the roster.
    std::vector<SimUserPtr> out;
    if (core_.me)
        out.push_back(core_.me);
    for (const auto& u : users_)
        if (u != core_.me && !u->inWaitingRoom)
            out.push_back(u);
    return out;
}

std::vector<SimUserPtr> SimRoster::waitingUsers() const
{
    std::vector<SimUserPtr> out;
    for (const auto& u : users_)
        if (u->inWaitingRoom)
            out.push_back(u);
    return out;
}

bool SimRoster::hostPresent() const
{
    // A host in the waiting room does not count, so it cannot release a local user who waits for
    // the host.
    return std::any_of(users_.begin(), users_.end(),
                       [](const SimUserPtr& u) { return u->role == UserRole_Host && !u->inWaitingRoom && !u->isSelf; });
}

void SimRoster::insertMe(const SimUserPtr& me)
{
    // The list and core_.me must hold the same object, because the code tells the local user apart
    // by comparing pointers.
    users_.insert(users_.begin(), me);
    core_.me = me;
}

void SimRoster::removeMe()
{
    // The erase compares with core_.me, so the reset has to come last. The other users stay in the
    // list.
    if (core_.me)
        users_.erase(std::remove(users_.begin(), users_.end(), core_.me), users_.end());
    core_.me.reset();
}

void SimRoster::moveToEnd(const SimUserPtr& u)
{
    // Pass a pointer of your own, not a reference to an element of users_: the erase shifts the
    // elements, and such a reference would name something else by the time of the push. A user not
    // yet in the list is simply appended.
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    users_.push_back(u);
}

// ---------------------------------------------------------------- scripting

MivoSDKUserID SimRoster::addUser(const SimUserSpec& spec)
{
    auto u = std::make_shared<SimUser>();
    u->userID = core_.nextUserID();
    u->name = spec.name;
    // An id is drawn from the core only when the spec gives none, so given ids do not advance that
    // sequence.
    u->persistentId = spec.persistentId ? spec.persistentId : std::optional<QString>(core_.nextPersistentId());
    u->role = spec.role;
    // One host at a time: a second host enters as co-host.
    if (u->role == UserRole_Host)
        for (const auto& other : users_)
            if (other->role == UserRole_Host)
                u->role = UserRole_CoHost;
    u->audioStatus = spec.audioUnmuted ? MivoSDKAudioStatus_Audio_UnMuted : MivoSDKAudioStatus_Audio_Muted;
    u->audioType = spec.audioType;
    u->videoOn = spec.videoOn;
    u->handRaised = spec.handRaised;
    u->supportTalkback = spec.supportTalkback;
    u->avatarPath = spec.avatarPath;
    u->microphone = spec.microphone;
    // The waiting room on entry applies only once the local user is in the meeting; users scripted
    // before that are placed straight into it unless their spec says they wait.
    u->inWaitingRoom = spec.inWaitingRoom || (waitingRoom().onEntry() && core_.me);
    // A late name makes the user join without one; with a delay of two seconds, onUserNamesChanged
    // follows two seconds after onUserJoin. The job holds the user weakly and renames only if the
    // user still exists, has not been named meanwhile and its id is still in the roster.
    if (spec.nameArrivesAfter > mivo::Duration::zero()) {
        u->name.reset();
        std::weak_ptr<SimUser> weak = u;
        const QString name = spec.name;
        core_.schedule(spec.nameArrivesAfter, [this, weak, name]() {
            if (auto late = weak.lock(); late && !late->name && user(late->userID))
                renameUser(late->userID, name);
        });
    }
    users_.push_back(u);
    // Has to follow the push, because hostArrived looks for a host in users_. A local user waiting
    // for the host can move on into the waiting room or the meeting within this call.
    session().hostArrived();
    if (core_.live()) {
        const auto id = u->userID;
        if (u->inWaitingRoom) {
            core_.toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserJoinWaitingRoom(id); });
        } else {
            std::vector<MivoSDKUserInfoPtr> joined{u};
            core_.toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
            layouts().videoOrderChanged();
        }
    }
    return u->userID;
}

bool SimRoster::removeUser(MivoSDKUserID id)
{
    auto u = user(id);
    // The local user cannot be removed here: its going also changes the meeting status, which the
    // session handles.
    if (!u || u == core_.me)
        return false;
    // The local pointer keeps the user alive after the erase, so its flags can still be read
    // below.
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    const bool live = core_.live();
    if (u->inWaitingRoom) {
        if (live)
            core_.toWaitingRoom([id](MivoSDKWaitingRoomControllerDelegate& d) { d.onUserLeftWaitingRoom(id); });
        return true;
    }
    // Comes after the erase, since the talking list and the next active speaker are worked out
    // from the users that remain.
    takeOutOfMeeting(id, u->talking, live, true);
    return true;
}

bool SimRoster::renameUser(MivoSDKUserID id, const QString& name)
{
    auto u = user(id);
    if (!u)
        return false;
    // Set before the report: the event for a user in the meeting carries only the id, and the
    // listener has to look up the name. The waiting-room event carries the name itself.
    u->name = name;
    if (core_.live()) {
        if (u->inWaitingRoom)
            core_.toWaitingRoom(
                [id, name](MivoSDKWaitingRoomControllerDelegate& d) { d.onWaitingRoomUserNameChanged(id, name); });
        else
            core_.toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserNamesChanged({id}); });
    }
    return true;
}

bool SimRoster::setTalking(MivoSDKUserID id, bool talking)
{
    auto u = id == 0 ? core_.me : user(id);
    if (!u || u->inWaitingRoom)
        return false;
    if (u->talking == talking)
        return true;
    // Both a start and a stop set the time, but evaluateActiveSpeaker reads it only for users who
    // are talking, where it is the start of the current stretch.
    u->talking = talking;
    u->talkingSince = mivo::Clock::shared().now();
    if (core_.live())
        talkingChanged();
    return true;
}

void SimRoster::talkingChanged()
{
    // Reports the full list of talkers instead of the change: if 3 and 7 talk and 7 stops, the
    // callback gets just 3, and when the last one stops it gets an empty list.
    MivoSDKUserIDList talking;
    for (const auto& u : participants())
        if (u->talking)
            talking.push_back(u->userID);
    core_.toActions([talking](MivoSDKMeetingActionControllerDelegate& d) { d.onUserActiveAudioChange(talking); });
    evaluateActiveSpeaker();
}

void SimRoster::evaluateActiveSpeaker()
{
    if (!core_.live())
        return;
    const auto now = mivo::Clock::shared().now();
    // The test for 0 matters because resolve(0) is the local user: without it, a talking local
    // user would pass for a current speaker when there is none, and nobody would ever be chosen.
    if (auto current = resolve(activeSpeaker_); activeSpeaker_ != 0 && current && current->talking)
        return; // the active speaker keeps the floor while talking
    // Picks the user who has talked longest among those past the delay. With a delay of 2 s, A
    // talking since 10 s and B since 11 s, a look at 11.5 s finds nobody due and arms a check for
    // 12 s; that check picks A, as B is due only at 13 s.
    SimUserPtr best;
    std::optional<mivo::TimePoint> nextDue;
    for (const auto& u : participants()) {
        if (!u->talking)
            continue;
        const auto due = u->talkingSince + config().activeSpeakerDelay;
        if (due <= now) {
            // The strict comparison lets the earlier participant win when two began at the same
            // moment.
            if (!best || u->talkingSince < best->talkingSince)
                best = u;
        } else if (!nextDue || due < *nextDue) {
            nextDue = due;
        }
    }
    // With no candidate the old speaker stays in activeSpeaker_, so someone who falls silent
    // remains the active speaker until another user has talked long enough.
    if (best) {
        if (best->userID != activeSpeaker_) {
            activeSpeaker_ = best->userID;
            const auto id = activeSpeaker_;
            core_.toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onActiveSpeakerVideoUserChanged(id); });
        }
        // Makes a check armed earlier do nothing when it fires, as the choice has been made.
        ++activeSpeakerCheck_;
    } else if (nextDue) {
        // Each armed check remembers its own number. If check 4 is pending and a new evaluation
        // arms 5, the job for 4 sees 5 when it fires and returns, so only the latest one
        // evaluates.
        const auto check = ++activeSpeakerCheck_;
        core_.schedule(*nextDue - now, [this, check]() {
            if (check == activeSpeakerCheck_)
                evaluateActiveSpeaker();
        });
    }
}

void SimRoster::resetActiveSpeaker()
{
    activeSpeaker_ = 0;
    ++activeSpeakerCheck_;
}

bool SimRoster::setHandRaised(MivoSDKUserID id, bool raised)
{
    auto u = id == 0 ? core_.me : user(id);
    if (!u)
        return false;
    if (u->handRaised == raised)
        return true;
    // A waiting user's hand is remembered but not reported, since the event goes out only for
    // users in the meeting.
    u->handRaised = raised;
    const auto uid = u->userID;
    if (core_.live() && !u->inWaitingRoom)
        core_.toActions(
            [raised, uid](MivoSDKMeetingActionControllerDelegate& d) { d.onLowOrRaiseHandStatusChange(raised, uid); });
    return true;
}

bool SimRoster::setRole(MivoSDKUserID id, UserRole role)
{
    auto u = id == 0 ? core_.me : user(id);
    if (!u)
        return false;
    const UserRole before = u->role;
    if (before == role)
        return true;
    const auto uid = u->userID;
    const bool live = core_.live();
    // The former host is set to attendee directly and not by a nested setRole, so the handover is
    // reported as one onHostChange with the new host's id.
    if (role == UserRole_Host) {
        for (auto& other : users_)
            if (other != u && other->role == UserRole_Host)
                other->role = UserRole_Attendee;
        u->role = role;
        if (live)
            core_.toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onHostChange(uid); });
        // These two run even when the meeting is not live, unlike the path for other roles: a
        // local user who waits for a host has not entered yet, and a promotion must be able to let
        // it in.
        rights().reevaluate();
        session().hostArrived();
        return true;
    }
    u->role = role;
    if (!live)
        return true;
    // A co-host made attendee gives two events, onMeetingCoHostChanged with false and then
    // onUserRoleChanged; an attendee made co-host gives only onMeetingCoHostChanged with true.
    if (role == UserRole_CoHost)
        core_.toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onMeetingCoHostChanged(uid, true); });
    else if (before == UserRole_CoHost)
        core_.toActions([uid](MivoSDKMeetingActionControllerDelegate& d) { d.onMeetingCoHostChanged(uid, false); });
    if (role != UserRole_CoHost)
        core_.toActions([uid, role](MivoSDKMeetingActionControllerDelegate& d) { d.onUserRoleChanged(uid, role); });
    // The local user's privileges follow its role.
    rights().reevaluate();
    return true;
}

void SimRoster::emitAudio(const std::vector<SimUserPtr>& list)
{
    if (list.empty())
        return;
    // The statuses are gathered as values at the time of the call, so a later change to a user
    // does not alter what this event reports.
    std::vector<MivoSDKUserAudioStatus> statuses;
    for (const auto& u : list)
        statuses.emplace_back(u->userID, u->audioStatus, u->audioType);
    core_.toActions([statuses](MivoSDKMeetingActionControllerDelegate& d) { d.onUserAudioStatusChange(statuses); });
}

bool SimRoster::setAudioUnmuted(MivoSDKUserID id, bool unmuted)
{
    auto u = id == 0 ? core_.me : user(id);
    if (!u)
        return false;
    // There is no check for an unchanged state here, so setting the same state again repeats the
    // event.
    u->audioStatus = unmuted ? MivoSDKAudioStatus_Audio_UnMuted : MivoSDKAudioStatus_Audio_Muted;
    if (core_.live() && !u->inWaitingRoom)
        emitAudio({u});
    // Muting ends talking as well; otherwise a muted user would stay in the talking list and could
    // hold the floor. The audio status is sent first.
    if (!unmuted && u->talking)
        setTalking(u->userID, false);
    return true;
}

bool SimRoster::setVideoOn(MivoSDKUserID id, bool on)
{
    auto u = id == 0 ? core_.me : user(id);
    if (!u)
        return false;
    if (u->videoOn == on)
        return true;
    u->videoOn = on;
    const auto uid = u->userID;
    if (core_.live() && !u->inWaitingRoom) {
        const auto status = on ? MivoSDKVideoStatus_On : MivoSDKVideoStatus_Off;
        core_.toActions([status, uid](MivoSDKMeetingActionControllerDelegate& d) { d.onVideoStatusChange(status, uid); });
    }
    return true;
}

bool SimRoster::setSharing(MivoSDKUserID id, bool sharing)
{
    auto u = user(id);
    if (!u || u->inWaitingRoom)
        return false;
    // A source id belongs to one stretch of sharing. The first share gets 1, stopping sets 0, and
    // the next share by any user gets 2; a repeated start while sharing keeps the id. No callback
    // is sent, so the state is read through getSharingSourceInfoList.
    if (sharing && !u->sharing)
        u->shareSourceID = ++lastShareSourceID_;
    else if (!sharing)
        u->shareSourceID = 0;
    u->sharing = sharing;
    simLog(4, QStringLiteral("user %1 %2 sharing").arg(QString::number(id),
                                                       sharing ? QStringLiteral("starts") : QStringLiteral("stops")));
    return true;
}

bool SimRoster::sendChat(MivoSDKUserID id, const QString& text)
{
    auto u = user(id);
    if (!u)
        return false;
    // A user whose name has not arrived is logged with an empty name, so the entry begins with the
    // colon.
    chatLog_.append(u->name.value_or(QString()) + QStringLiteral(": ") + text);
    return true;
}

void SimRoster::hostAsksUnmute()
{
    if (core_.live())
        core_.toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onHostAskUnmute(); });
}

void SimRoster::hostAsksStartVideo()
{
    if (core_.live())
        core_.toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onHostAskStartVideo(); });
}

// ---------------------------------------------------------------- comings and goings

void SimRoster::takeOutOfMeeting(MivoSDKUserID id, bool wasTalking, bool live, bool reportLeave)
{
    // The caller must have erased the user from users_ already; only the id and the old talking
    // flag are needed from here on. Both kinds of departure share these steps and differ in the
    // one event chosen by reportLeave.
    if (live) {
        layouts().removeFromLayouts(id);
        if (reportLeave)
            core_.toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserLeft({id}); });
        else
            core_.toActions([id](MivoSDKMeetingActionControllerDelegate& d) { d.onUserNamesChanged({id}); });
        if (wasTalking)
            talkingChanged();
        layouts().videoOrderChanged();
    } else {
        layouts().forget(id);
    }
    // If the user was talking, talkingChanged above may already have chosen a successor, and then
    // this is skipped. Otherwise the id is cleared so that it does not outlive its user, and a new
    // speaker is looked for.
    if (activeSpeaker_ == id) {
        activeSpeaker_ = 0;
        if (live)
            evaluateActiveSpeaker();
    }
}

void SimRoster::renewUserIDs()
{
    std::map<MivoSDKUserID, MivoSDKUserID> renewed;
    for (auto& u : users_) {
        if (u == core_.me)
            continue;
        // A fresh info object: one the program still holds keeps the old id.
        auto fresh = std::make_shared<SimUser>(*u);
        fresh->userID = core_.nextUserID();
        renewed[u->userID] = fresh->userID;
        // The loop variable is a reference, so this replaces the entry in place and the join order
        // stays. The local user is left out and keeps both its object and its id.
        u = fresh;
    }
    auto follow = [&renewed](MivoSDKUserID& id) {
        if (auto it = renewed.find(id); it != renewed.end())
            id = it->second;
    };
    // Ids not in the map, such as the local user's or 0, pass through unchanged. If 12 became 31,
    // a layout that held 12 now holds 31.
    layouts().followIDs(follow);
    follow(activeSpeaker_);
    simLog(3, QStringLiteral("%1 participants are back under new ids").arg(renewed.size()));
}

bool SimRoster::dropUserConnection(MivoSDKUserID id, std::optional<mivo::Duration> rejoinAfter)
{
    auto u = user(id);
    if (!u || u == core_.me || u->inWaitingRoom)
        return false;
    simLog(3, QStringLiteral("user {E}%1{/E} lost the connection").arg(id));
    users_.erase(std::remove(users_.begin(), users_.end(), u), users_.end());
    // No leave event: the meeting only reports that the id's info changed.
    takeOutOfMeeting(id, u->talking, core_.live(), false);
    // The return works on a copy, because the program may still hold the old object and
    // rejoinAfterDrop gives the returning one a new id. Talking and sharing end with the
    // connection; the name, role and audio and video state come back.
    auto returning = std::make_shared<SimUser>(*u);
    returning->talking = false;
    returning->sharing = false;
    returning->shareSourceID = 0;
    core_.schedule(rejoinAfter.value_or(config().reconnectDelay), [this, returning]() { rejoinAfterDrop(returning); });
    return true;
}

void SimRoster::rejoinAfterDrop(const SimUserPtr& returning)
{
    returning->userID = core_.nextUserID();
    // One host at a time: someone may have taken the role meanwhile.
    if (returning->role == UserRole_Host && std::any_of(users_.begin(), users_.end(), [](const SimUserPtr& o) {
            return o->role == UserRole_Host;
        }))
        returning->role = UserRole_CoHost;
    users_.push_back(returning);
    simLog(3, QStringLiteral("user is back as {E}%1{/E}").arg(returning->userID));
    // A returning host may be the one the local user is waiting for, so this follows the push just
    // as in addUser.
    session().hostArrived();
    if (core_.live()) {
        std::vector<MivoSDKUserInfoPtr> joined{returning};
        core_.toActions([joined](MivoSDKMeetingActionControllerDelegate& d) { d.onUserJoin(joined); });
        layouts().videoOrderChanged();
    }
}

// ---------------------------------------------------------------- action controller

MivoSDKUserInfoPtr SimRoster::getMyself()
{
    if (core_.me)
        return core_.me;
    // While the local user waits in the waiting room the meeting knows it too.
    return session().waitingSelf();
}

MivoSDKUserInfoPtr SimRoster::getUserByUserID(MivoSDKUserID userID)
{
    if (!core_.me)
        return nullptr;
    if (auto u = resolve(userID))
        return u;
    // Users in the waiting room are known too (their info says they wait).
    auto u = user(userID);
    return u && u->inWaitingRoom ? u : nullptr;
}

std::optional<MivoSDKUserIDList> SimRoster::getParticipantsList()
{
    // Outside the meeting the result is empty, which differs from an empty list: in the meeting
    // the list has at least the local user's id.
    if (!core_.me || !isInMeetingStatus(core_.status))
        return std::nullopt;
    MivoSDKUserIDList ids;
    for (const auto& u : participants())
        ids.push_back(u->userID);
    return ids;
}

MivoSDKError SimRoster::actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID userID, bool)
{
    if (auto err = core_.enter("actionMeetingWithCmd"))
        return *err;
    const auto& me = core_.me;
    // The first switch takes the commands that ignore userID, because they concern the whole
    // meeting or just the local user. The rest go through default to the target and rights checks
    // below.
    switch (cmd) {
    case ActionMeetingCmd_EnableUnmuteBySelf:
    case ActionMeetingCmd_DisableUnmuteBySelf: {
        if (!core_.myselfHasHostPriv())
            return MivoSDKError_NoPermission;
        allowUnmuteSelf_ = cmd == ActionMeetingCmd_EnableUnmuteBySelf;
        const bool allow = allowUnmuteSelf_;
        core_.toActions(
            [allow](MivoSDKMeetingActionControllerDelegate& d) { d.onAllowParticipantsUnmuteSelfNotification(allow); });
        return MivoSDKError_Success;
    }
    case ActionMeetingCmd_MuteAll:
    case ActionMeetingCmd_UnmuteAll: {
        if (!core_.myselfHasHostPriv())
            return MivoSDKError_NoPermission;
        const bool mute = cmd == ActionMeetingCmd_MuteAll;
        std::vector<SimUserPtr> changed;
        for (const auto& u : participants()) {
            // Hosts and the local user keep their state. Talking is cleared directly instead of
            // through setTalking, so that the calls after the loop report all users in one audio
            // event and one talking list.
            if (u == me || u->role == UserRole_Host)
                continue;
            if (mute) {
                u->audioStatus = MivoSDKAudioStatus_Audio_MutedAll_ByHost;
                u->talking = false;
                changed.push_back(u);
            }
        }
        if (mute) {
            emitAudio(changed);
            talkingChanged();
        } else if (config().remoteUsersComply) {
            // The list is built when the job fires, so it covers users who joined during the delay
            // and leaves out those who left.
            core_.schedule(config().remoteComplyDelay, [this]() {
                std::vector<SimUserPtr> unmuted;
                for (const auto& u : participants()) {
                    if (u == core_.me || u->role == UserRole_Host)
                        continue;
                    u->audioStatus = MivoSDKAudioStatus_Audio_UnMutedAll_ByHost;
                    unmuted.push_back(u);
                }
                if (core_.live())
                    emitAudio(unmuted);
            });
        }
        return MivoSDKError_Success;
    }
    case ActionMeetingCmd_JoinVoip:
        // The local user's audio joins the computer audio; no one else's can be moved.
        if (me->audioType != MivoSDKAudioType_VoIP) {
            me->audioType = MivoSDKAudioType_VoIP;
            emitAudio({me});
        }
        return MivoSDKError_Success;
    default: break;
    }

    // The target is checked before the rights: an unknown or waiting id gives InvalidParameter
    // even to a caller without host rights, who gets NoPermission for a valid id of someone else.
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    const bool self = target == me;
    if (!self && !core_.myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    // From here the real id is used, since the userID passed in may have been 0.
    const auto uid = target->userID;
    switch (cmd) {
    case ActionMeetingCmd_MuteVideo:
        setVideoOn(uid, false);
        return MivoSDKError_Success;
    case ActionMeetingCmd_UnMuteVideo:
        if (self) {
            setVideoOn(uid, true);
        } else if (config().remoteUsersComply) {
            // A host can only ask; the simulated user agrees a moment later.
            core_.schedule(config().remoteComplyDelay, [this, uid]() { setVideoOn(uid, true); });
        }
        return MivoSDKError_Success;
    case ActionMeetingCmd_MuteAudio:
        target->audioStatus = self ? MivoSDKAudioStatus_Audio_Muted : MivoSDKAudioStatus_Audio_Muted_ByHost;
        emitAudio({target});
        if (target->talking)
            setTalking(uid, false);
        return MivoSDKError_Success;
    case ActionMeetingCmd_UnMuteAudio:
        if (self) {
            // The ban on unmuting oneself does not bind a local user with host rights.
            if (!allowUnmuteSelf_ && !core_.myselfHasHostPriv())
                return MivoSDKError_NoPermission;
            target->audioStatus = MivoSDKAudioStatus_Audio_UnMuted;
            emitAudio({target});
        } else if (config().remoteUsersComply) {
            // Captures the id and not the user, so someone who left during the delay is not found
            // and nothing happens.
            core_.schedule(config().remoteComplyDelay, [this, uid]() {
                auto u = resolve(uid);
                if (!u || u == core_.me)
                    return;
                u->audioStatus = MivoSDKAudioStatus_Audio_UnMuted_ByHost;
                if (core_.live())
                    emitAudio({u});
            });
        }
        return MivoSDKError_Success;
    default:
        return MivoSDKError_InvalidParameter;
    }
}

MivoSDKError SimRoster::stopIncomingAudio(bool)
{
    if (auto err = core_.enter("stopIncomingAudio"))
        return *err;
    return MivoSDKError_Success;
}

MivoSDKError SimRoster::stopIncomingVideo(bool)
{
    if (auto err = core_.enter("stopIncomingVideo"))
        return *err;
    return MivoSDKError_Success;
}

MivoSDKError SimRoster::changeUserName(MivoSDKUserID userID, const QString& newName)
{
    if (auto err = core_.enter("changeUserName"))
        return *err;
    auto target = resolve(userID);
    // A name of exactly the longest length passes. Trimming serves only to refuse blank names; the
    // name is stored with any outer spaces it has.
    if (!target || newName.trimmed().isEmpty() || newName.size() > mivo::kLongestMeetingName)
        return MivoSDKError_InvalidParameter;
    if (target != core_.me && !core_.myselfHasHostPriv())
        return MivoSDKError_NoPermission;
    renameUser(target->userID, newName);
    return MivoSDKError_Success;
}

MivoSDKError SimRoster::raiseHand(bool raise, MivoSDKUserID userID)
{
    if (auto err = core_.enter("raiseHand"))
        return *err;
    auto target = resolve(userID);
    if (!target)
        return MivoSDKError_InvalidParameter;
    if (target != core_.me) {
        // Nobody raises another user's hand; lowering it needs rights.
        if (raise || !core_.myselfHasHostPriv())
            return MivoSDKError_NoPermission;
    }
    setHandRaised(target->userID, raise);
    return MivoSDKError_Success;
}

MivoSDKError SimRoster::lowerAllHands(bool)
{
    if (auto err = core_.enter("lowerAllHands", SimCore::Right::HostOrCoHost))
        return *err;
    // Each raised hand gives its own event, and onAllHandsLowered follows once, even if no hand
    // was up. Hands of waiting users stay as they are.
    for (const auto& u : participants())
        if (u->handRaised)
            setHandRaised(u->userID, false);
    core_.toActions([](MivoSDKMeetingActionControllerDelegate& d) { d.onAllHandsLowered(); });
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim

namespace mivosdk::sim {

std::optional<std::vector<MivoSDKSharingSourceInfo>> SimRoster::getSharingSourceInfoList(MivoSDKUserID userID)
{
    // A user has at most one source, so a result holds exactly one entry, and someone who is not
    // sharing gives no list instead of an empty one.
    if (!core_.live())
        return std::nullopt;
    auto u = resolve(userID);
    if (!u || !u->sharing)
        return std::nullopt;
    MivoSDKSharingSourceInfo info;
    info.userID = u->userID;
    info.status = u == core_.me ? MivoSDKShareStatus_SelfStart : MivoSDKShareStatus_OtherStart;
    info.contentType = MivoSDKShareContentType_Desktop;
    info.shareSourceID = u->shareSourceID;
    return std::vector<MivoSDKSharingSourceInfo>{info};
}

} // namespace mivosdk::sim
