// The SDK calls behind spotlight and pin, and the helpers the spotlight and
// pin sources share.

#include "participants/LayoutInternal.h"

#include "core/ServiceRegistry.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <algorithm>
#include <limits>

namespace mivo {

namespace layoutdetail {

namespace {
// Runs one SDK call on the controller of the moment and gives its error back as a plain int.
// Without a controller `fn` is not run at all, so a result variable it would fill keeps the value
// its caller started it with.
template <class Fn>
int act(Fn fn)
{
    auto* c = actions();
    return c ? int(fn(*c)) : kNotInMeeting;
}
} // namespace

// Looked up anew for each call and not kept, because the controller belongs to the current
// meeting. Null stands for a missing service as well as a missing controller, so callers have one
// case to test.
MivoSDKMeetingActionController* actions()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

// The ids are widened to 64 bits so that they compare directly with a mivoID. An absent list and
// an empty one come out the same.
std::vector<std::int64_t> toInts(const std::optional<MivoSDKUserIDList>& list)
{
    std::vector<std::int64_t> out;
    if (list)
        for (auto id : *list)
            out.push_back(std::int64_t(id));
    return out;
}

MOSCManager* engine() { return MOSCManager::hasShared() ? &MOSCManager::shared() : nullptr; }

std::optional<std::uint32_t> sdkID(std::int64_t mivoID)
{
    // The range is tested in 64 bits before the cast. Unchecked, 4294967296 would wrap to 0 and -1
    // to 4294967295, and the call would name another user. An id of 0 passes here.
    if (mivoID < 0 || mivoID > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return std::uint32_t(mivoID);
}

QString errorText(int error)
{
    if (error == kTooFrequent)
        return QStringLiteral("TooFrequentCall");
    if (error == 0)
        return QStringLiteral("Success");
    return MivoSDKErrorDescription(std::uint32_t(error));
}

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString eid(std::int64_t id) { return QStringLiteral("{E}%1{/E}").arg(id); }

bool contains(const std::vector<std::int64_t>& list, std::int64_t id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

namespace {
// The meeting control's spotlight throttle, and who installed it.
MOSCLayoutCapabilities::SpotlightThrottle& throttle()
{
    // A function-local static is built on first use, so the hook is ready even when another
    // source's static initialiser reaches it first.
    static MOSCLayoutCapabilities::SpotlightThrottle t;
    return t;
}
const void*& throttleOwner()
{
    static const void* owner = nullptr;
    return owner;
}
// Only the registration done by the initialiser matters, not the constant. The reset clears the
// owner together with the hook, and blocks then run at once until a throttle is installed again.
[[maybe_unused]] const bool kThrottleReset = ServiceRegistry::registerStateReset("spotlight throttle hook", [] {
    throttle() = {};
    throttleOwner() = nullptr;
});
} // namespace

void throttled(std::function<void()> block)
{
    // A throttle may run the block after this call has returned, so whatever the block captures
    // must still be valid then.
    if (throttle())
        throttle()(std::move(block));
    else
        block();
}

void setThrottle(MOSCLayoutCapabilities::SpotlightThrottle t, const void* owner)
{
    // A second install replaces both hook and owner without asking the first one.
    throttle() = std::move(t);
    throttleOwner() = owner;
}

void dropThrottle(const void* owner)
{
    // If A installs, then B, a late drop by A finds B as owner and leaves B's throttle in place.
    if (throttleOwner() != owner)
        return;
    throttle() = {};
    throttleOwner() = nullptr;
}

} // namespace layoutdetail

using namespace layoutdetail;

// ---------------------------------------------------------------- SDK wrappers

namespace layoutsdk {

int sdkSpotlightCheckUser(std::uint32_t userID, bool* allowed)
{
    MivoSDKSpotlightResult result = MivoSDKSpotlightResult_Unknown;
    const int error = act([&](auto& c) { return c.canSpotlight(userID, &result); });
    // Written on failure too: without a controller the error is 17, so `*allowed` becomes false
    // whatever `result` holds.
    if (allowed)
        *allowed = error == 0 && (result == 0 || result == 2);
    return error;
}
bool sdkCanSpotlightUser(std::uint32_t userID)
{
    bool allowed = false;
    return sdkSpotlightCheckUser(userID, &allowed) == 0 && allowed;
}
int sdkPinResultToFirstView(std::uint32_t userID, int* error)
{
    // Without a controller the caller gets this start value, 100, along with error 17.
    MivoSDKPinResult result = MivoSDKPinResult_Unknown;
    const int e = act([&](auto& c) { return c.canPinToFirstView(userID, &result); });
    if (error)
        *error = e;
    return int(result);
}
int sdkPinResultToSecondView(std::uint32_t userID, int* error)
{
    MivoSDKPinResult result = MivoSDKPinResult_Unknown;
    const int e = act([&](auto& c) { return c.canPinToSecondView(userID, &result); });
    if (error)
        *error = e;
    return int(result);
}
bool sdkCanPinUserToFirstView(std::uint32_t userID)
{
    int error = 0;
    const int r = sdkPinResultToFirstView(userID, &error);
    // Result 2 means too many users are pinned already, not that this user is refused, so it
    // counts as pinnable.
    return error == 0 && (r == 0 || r == 2);
}
bool sdkCanPinUserToSecondView(std::uint32_t userID)
{
    int error = 0;
    const int r = sdkPinResultToSecondView(userID, &error);
    return error == 0 && (r == 0 || r == 2);
}
int sdkSpotlightUser(std::uint32_t id) { return act([&](auto& c) { return c.spotlightVideo(id); }); }
int sdkUnSpotlightUser(std::uint32_t id) { return act([&](auto& c) { return c.unSpotlightVideo(id); }); }
int sdkPinUserToFirstView(std::uint32_t id) { return act([&](auto& c) { return c.pinVideoToFirstView(id); }); }
int sdkUnPinUserFromFirstView(std::uint32_t id) { return act([&](auto& c) { return c.unPinVideoFromFirstView(id); }); }
int sdkPinUserToSecondView(std::uint32_t id) { return act([&](auto& c) { return c.pinVideoToSecondView(id); }); }
int sdkUnPinUserFromSecondView(std::uint32_t id) { return act([&](auto& c) { return c.unPinVideoFromSecondView(id); }); }
std::vector<std::int64_t> spotlightedUserList()
{
    auto* c = actions();
    return c ? toInts(c->getSpotlightedUserList()) : std::vector<std::int64_t>{};
}
std::vector<std::int64_t> pinnedUserListFromFirstView()
{
    auto* c = actions();
    return c ? toInts(c->getPinnedUserListFromFirstView()) : std::vector<std::int64_t>{};
}
std::vector<std::int64_t> pinnedUserListFromSecondView()
{
    auto* c = actions();
    return c ? toInts(c->getPinnedUserListFromSecondView()) : std::vector<std::int64_t>{};
}

} // namespace layoutsdk

// The numbers are the ones pinToggleAllowed switches on; a changed SDK result has to be carried
// into both.
QString pinResultName(int result)
{
    switch (result) {
    case 0: return QStringLiteral("Success");
    case 1: return QStringLiteral("Fail_NotEnoughUsers");
    case 2: return QStringLiteral("Fail_ToMuchPinnedUsers");
    case 3: return QStringLiteral("Fail_UserCannotBePinned");
    case 4: return QStringLiteral("Fail_VideoModeDoNotSupport");
    case 5: return QStringLiteral("Fail_NoPrivilegeToPin");
    case 6: return QStringLiteral("Fail_MeetingDoNotSupport");
    case 7: return QStringLiteral("Fail_TooManyUsers");
    case 100: return QStringLiteral("Unknown");
    default: return QStringLiteral("raw(%1)").arg(result);
    }
}

// Judges the result only, so the caller has to look at the SDK error itself. Numbers without a
// case are offered: 9 gives true here, while sdkCanPinUserToFirstView accepts just 0 and 2.
bool pinToggleAllowed(int result, bool alreadyPinned)
{
    if (alreadyPinned)
        return true; // an unpin is always offered
    switch (result) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 100: return false;
    default: return true;
    }
}

} // namespace mivo
