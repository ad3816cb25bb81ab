// Screen sharing of the simulated meeting (SimCollaboration.h).

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/SimRoster.h"

#include <algorithm>

namespace mivosdk::sim {

// Keeps the local user's screen, camera and audio shares and the list of other participants who
// share, and reports changes to the delegate. Calls that need a running meeting pass through check
// first, where an injected result wins over the meeting test, so it comes back even outside a
// meeting. Local starts and stops update the roster and local_, then queue a report through tell;
// shareChanged does the same bookkeeping for a change to a given user. The roster's sharing flag
// and local_ must stay in step, since stopShare consults both.
std::optional<MivoSDKError> SimShare::check(const char* call)
{
    if (auto code = injections.take(call))
        return code;
    if (!simInMeeting(m_))
        return MivoSDKError_NotInMeeting;
    return std::nullopt;
}

void SimShare::tell(MivoSDKSharingSourceInfo info)
{
    // The info is captured by value, so the report carries the state at the time of the call even
    // if the share changes before it is delivered.
    m_.scheduleScript(mivo::Duration::zero(), [this, info] { slot.deliver([&](auto& d) { d.onSharingStatusChanged(info); }); });
}

std::optional<std::vector<MivoSDKSharingSourceInfo>> SimShare::getSharingSourceInfoList(MivoSDKUserID userID)
{
    return m_.core().parts.roster->getSharingSourceInfoList(userID);
}

MivoSDKError SimShare::startLocal(const char* call, MivoSDKShareContentType content, std::uint32_t target)
{
    if (auto code = check(call))
        return *code;
    // Zero means no display or window was named. Camera shares are exempt, as they are told apart
    // by content.
    if (target == 0 && content != MivoSDKShareContentType_Camera)
        return MivoSDKError_InvalidParameter;
    auto& roster = *m_.core().parts.roster;
    const MivoSDKUserID me = m_.myUserID();
    // A new share replaces the running one: it gets a new source id.
    roster.setSharing(me, false);
    roster.setSharing(me, true);
    // Written after both roster calls, so that it holds the content and target of the new share.
    local_ = Local{content, target};
    // The user is read after sharing was switched on again, because the report must carry the new
    // source id.
    const auto u = m_.user(me);
    tell({me, MivoSDKShareStatus_SelfStart, content, u ? u->shareSourceID : 0});
    return MivoSDKError_Success;
}

MivoSDKError SimShare::startMonitorShare(std::uint32_t displayID)
{
    return startLocal("startMonitorShare", MivoSDKShareContentType_Desktop, displayID);
}

MivoSDKError SimShare::startAppShare(std::uint32_t windowID)
{
    return startLocal("startAppShare", MivoSDKShareContentType_Application, windowID);
}

MivoSDKError SimShare::startShareCamera() { return startLocal("startShareCamera", MivoSDKShareContentType_Camera, 1); }

MivoSDKError SimShare::switchToShareNextCamera()
{
    if (auto code = check("switchToShareNextCamera"))
        return *code;
    if (!local_ || local_->content != MivoSDKShareContentType_Camera)
        return MivoSDKError_WrongUsage;
    // Counts up without wrapping, so a share started on camera 1 goes to 2, then 3. No status
    // report is sent, as the share itself goes on.
    ++local_->target;
    return MivoSDKError_Success;
}

MivoSDKError SimShare::stopShare()
{
    if (auto code = check("stopShare"))
        return *code;
    const MivoSDKUserID me = m_.myUserID();
    const auto u = m_.user(me);
    // Either record is enough to stop: local_ or the roster's flag. With the flag alone the
    // content is unknown and is reported as Desktop.
    if (!local_ && !(u && u->sharing))
        return MivoSDKError_WrongUsage;
    // Must be read before local_ is reset, or a camera share would be reported as Desktop.
    const auto content = local_ ? local_->content : MivoSDKShareContentType_Desktop;
    local_.reset();
    m_.core().parts.roster->setSharing(me, false);
    tell({me, MivoSDKShareStatus_SelfStop, content, 0});
    return MivoSDKError_Success;
}

MivoSDKError SimShare::startAudioShare()
{
    if (auto code = check("startAudioShare"))
        return *code;
    if (audioSharing_)
        return MivoSDKError_WrongUsage;
    audioSharing_ = true;
    // Audio shares count their own source ids and leave local_ and the roster alone.
    tell({m_.myUserID(), MivoSDKShareStatus_SelfStartAudioShare, MivoSDKShareContentType_Audio, ++audioSourceID_});
    return MivoSDKError_Success;
}

MivoSDKError SimShare::enableShareComputerSoundWhenSharing(bool enable)
{
    if (auto code = check("enableShareComputerSoundWhenSharing"))
        return *code;
    // An audio share does not set local_, so it does not satisfy this test.
    if (!local_)
        return MivoSDKError_WrongUsage;
    computerSound_ = enable;
    return MivoSDKError_Success;
}

MivoSDKError SimShare::enableOptimizingScreenShareForVideoClipWhenSharing(bool enable)
{
    if (auto code = check("enableOptimizingScreenShareForVideoClipWhenSharing"))
        return *code;
    if (!local_)
        return MivoSDKError_WrongUsage;
    optimizeForVideo_ = enable;
    return MivoSDKError_Success;
}

MivoSDKError SimShare::enableShareComputerSound(bool enable)
{
    // Skips check, so the setting can be made before a meeting or a share; it writes the same
    // field as the variant for a running share.
    if (auto code = injections.take("enableShareComputerSound"))
        return *code;
    computerSound_ = enable;
    return MivoSDKError_Success;
}

MivoSDKError SimShare::enableOptimizingScreenShareForVideoClip(bool enable)
{
    if (auto code = injections.take("enableOptimizingScreenShareForVideoClip"))
        return *code;
    optimizeForVideo_ = enable;
    return MivoSDKError_Success;
}

std::optional<MivoSDKUserIDList> SimShare::getViewableSharingUserList()
{
    // No value means the list is unavailable, while an empty list means that nobody else is
    // sharing.
    if (!simInMeeting(m_) || !viewableAvailable_)
        return std::nullopt;
    MivoSDKUserIDList out;
    for (auto id : sharers_) {
        const auto u = m_.user(id);
        // Entries are tested against the current user state, so someone who left, stopped or sits
        // in the waiting room is passed over.
        if (u && u->sharing && !u->inWaitingRoom)
            out.push_back(id);
    }
    return out;
}

void SimShare::shareChanged(MivoSDKUserID userID, bool sharing)
{
    const auto u = m_.user(userID);
    if (!u)
        return;
    const bool self = userID == m_.myUserID();
    // Removing first prevents duplicates and puts a restarted share last: with 5 and 7 listed, a
    // new start by 5 gives 7, 5.
    sharers_.erase(std::remove(sharers_.begin(), sharers_.end(), userID), sharers_.end());
    if (sharing && !self)
        sharers_.push_back(userID);
    if (self && !sharing)
        local_.reset();
    else if (self)
        local_ = Local{MivoSDKShareContentType_Desktop, 1};
    const MivoSDKShareStatus status = self ? (sharing ? MivoSDKShareStatus_SelfStart : MivoSDKShareStatus_SelfStop)
                                           : (sharing ? MivoSDKShareStatus_OtherStart : MivoSDKShareStatus_OtherStop);
    tell({userID, status, MivoSDKShareContentType_Desktop, sharing ? u->shareSourceID : 0});
}

} // namespace mivosdk::sim
