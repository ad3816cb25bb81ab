#pragma once
// The few meeting-SDK reads the participant registry needs, as plain values.
//
// Every call fetches the meeting service and its controllers afresh, so a
// missing service (no meeting, SDK not ready) simply answers "none".
// Kept in one place so that the registry's rules stay independent of the
// shape of the SDK's objects.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo::participants {

struct SdkUser {
    std::uint32_t userID = 0;
    std::optional<QString> name;
    std::optional<QString> persistentID;
    int audioStatus = 0;
    bool videoOn = false;
    int role = 0;
    bool raisingHand = false;
    bool supportTalkback = true;
    bool isMySelf = false;
    std::optional<QString> avatarPath;
};

namespace sdk {

bool hasMeetingService();
// 0 (idle) without a meeting service.
int meetingStatus();
// 0 without a meeting service.
int meetingType();
// The users in the meeting, in the SDK's order; empty outside a meeting.
std::vector<std::uint32_t> participantsList();
std::optional<SdkUser> userByID(std::uint32_t id);
std::optional<SdkUser> myself();
// Ids of the users waiting in the waiting room, in order.
std::vector<std::uint32_t> waitingRoomUsers();
std::optional<QString> waitingRoomUserName(std::uint32_t id);
// Local video order and spotlight list; none without a service or list.
std::optional<std::vector<std::int64_t>> localVideoOrder();
std::optional<std::vector<std::int64_t>> spotlightedUsers();

} // namespace sdk
} // namespace mivo::participants
