#pragma once
// Helpers shared by the spotlight and pin sources (not part of the interface).

#include "participants/LayoutCapabilities.h"

#include "osc/MOSCManager.h"

#include "mivosdk/MivoSDKMeetingActionController.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mivo::layoutdetail {

inline constexpr int kNotInMeeting = MivoSDKError_NotInMeeting;
inline constexpr int kTooFrequent = MivoSDKError_TooFrequentCall;

MivoSDKMeetingActionController* actions();
std::vector<std::int64_t> toInts(const std::optional<MivoSDKUserIDList>& list);
// The OSC engine when there is one: work asked for while the services are
// torn down must not make a new engine (it would outlive the quit).
MOSCManager* engine();
// A mivoID as the SDK's user id; negative or too large ids have none.
std::optional<std::uint32_t> sdkID(std::int64_t mivoID);
// An SDK error as the pin log lines write it.
QString errorText(int error);
QString flag(bool b);
QString eid(std::int64_t id);
bool contains(const std::vector<std::int64_t>& list, std::int64_t id);
// Hands a spotlight block to the installed throttle (at once without one).
void throttled(std::function<void()> block);
void setThrottle(MOSCLayoutCapabilities::SpotlightThrottle throttle, const void* owner);
void dropThrottle(const void* owner);

} // namespace mivo::layoutdetail
