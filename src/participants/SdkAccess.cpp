/*
 * Each read walks from the shared SDK object to the meeting service and on to a controller,
 * testing every pointer before using it. SDK user objects are copied into plain structs, so no SDK
 * type reaches the caller. A missing list is answered in two ways: the participant and waiting
 * room reads turn it into an empty vector, while the video order and spotlight reads keep it as
 * none.
 */
#include "participants/SdkAccess.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"

namespace mivo::participants::sdk {

namespace {

MivoSDKMeetingService* service() { return MivoSDK::sharedSDK().getMeetingService(); }

MivoSDKMeetingActionController* actions()
{
    auto* ms = service();
    return ms ? ms->getMeetingActionController() : nullptr;
}

// Audio status and role keep the SDK's own numbers as plain ints, so code that reads them must
// compare against the SDK's values.
SdkUser snapshot(const MivoSDKUserInfo& info)
{
    SdkUser u;
    u.userID = info.getUserID();
    u.name = info.getUserName();
    u.persistentID = info.getPersistentId();
    u.audioStatus = int(info.getAudioStatus());
    u.videoOn = info.isVideoOn();
    u.role = int(info.getUserRole());
    u.raisingHand = info.isRaisingHand();
    u.supportTalkback = info.isSupportTalkback();
    u.isMySelf = info.isMySelf();
    u.avatarPath = info.getAvatarPath();
    return u;
}

// Keeps "no list" apart from "an empty list", and widens the ids to the signed 64-bit type that
// the optional-list reads return.
std::optional<std::vector<std::int64_t>> widen(const std::optional<MivoSDKUserIDList>& ids)
{
    if (!ids)
        return std::nullopt;
    return std::vector<std::int64_t>(ids->begin(), ids->end());
}

} // namespace

bool hasMeetingService() { return service() != nullptr; }

int meetingStatus()
{
    auto* ms = service();
    return ms ? int(ms->getMeetingStatus()) : 0;
}

int meetingType()
{
    auto* ms = service();
    return ms ? int(ms->getMeetingType()) : 0;
}

// An empty result does not tell a missing controller from a meeting whose list is missing or
// empty.
std::vector<std::uint32_t> participantsList()
{
    auto* ac = actions();
    if (!ac)
        return {};
    return ac->getParticipantsList().value_or(MivoSDKUserIDList{});
}

std::optional<SdkUser> userByID(std::uint32_t id)
{
    auto* ac = actions();
    if (!ac)
        return std::nullopt;
    const auto info = ac->getUserByUserID(id);
    if (!info)
        return std::nullopt;
    return snapshot(*info);
}

std::optional<SdkUser> myself()
{
    auto* ac = actions();
    if (!ac)
        return std::nullopt;
    const auto info = ac->getMyself();
    if (!info)
        return std::nullopt;
    return snapshot(*info);
}

std::vector<std::uint32_t> waitingRoomUsers()
{
    auto* ms = service();
    auto* wr = ms ? ms->getWaitingRoomController() : nullptr;
    if (!wr)
        return {};
    return wr->getWaitRoomUserList().value_or(MivoSDKUserIDList{});
}

std::optional<QString> waitingRoomUserName(std::uint32_t id)
{
    auto* ms = service();
    auto* wr = ms ? ms->getWaitingRoomController() : nullptr;
    if (!wr)
        return std::nullopt;
    const auto info = wr->getWaitingRoomUserInfo(id);
    // None stands both for an unknown user and for a known user without a name.
    return info ? info->getUserName() : std::nullopt;
}

std::optional<std::vector<std::int64_t>> localVideoOrder()
{
    auto* ac = actions();
    return ac ? widen(ac->getLocalVideoOrderList()) : std::nullopt;
}

std::optional<std::vector<std::int64_t>> spotlightedUsers()
{
    auto* ac = actions();
    return ac ? widen(ac->getSpotlightedUserList()) : std::nullopt;
}

} // namespace mivo::participants::sdk
