#include "participants/LayoutCapabilities.h"

#include "core/Logging.h"
#include "core/ServiceRegistry.h"
#include "osc/MOSCManager.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <algorithm>
#include <limits>

namespace mivo {

namespace {

constexpr int kNotInMeeting = MivoSDKError_NotInMeeting;
constexpr int kTooFrequent = MivoSDKError_TooFrequentCall;
constexpr int kUnknownResult = 100;

MivoSDKMeetingActionController* actions()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

std::vector<std::int64_t> toInts(const std::optional<MivoSDKUserIDList>& list)
{
    std::vector<std::int64_t> out;
    if (list)
        for (auto id : *list)
            out.push_back(std::int64_t(id));
    return out;
}

template <class Fn>
int act(Fn fn)
{
    auto* c = actions();
    return c ? int(fn(*c)) : kNotInMeeting;
}

// The OSC engine when there is one: work asked for while the services are
// torn down must not make a new engine (it would outlive the quit).
MOSCManager* engine() { return MOSCManager::hasShared() ? &MOSCManager::shared() : nullptr; }

// A mivoID as the SDK's user id; negative or too large ids have none.
std::optional<std::uint32_t> sdkID(std::int64_t mivoID)
{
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

MOSCLayoutCapabilities::SpotlightThrottle& throttle()
{
    static MOSCLayoutCapabilities::SpotlightThrottle t;
    return t;
}
const void*& throttleOwner()
{
    static const void* owner = nullptr;
    return owner;
}

[[maybe_unused]] const bool kThrottleReset = ServiceRegistry::registerStateReset("spotlight throttle hook", [] {
    throttle() = {};
    throttleOwner() = nullptr;
});

void throttled(std::function<void()> block)
{
    if (throttle())
        throttle()(std::move(block));
    else
        block();
}

} // namespace

// ---------------------------------------------------------------- SDK wrappers

namespace layoutsdk {

int sdkSpotlightCheckUser(std::uint32_t userID, bool* allowed)
{
    MivoSDKSpotlightResult result = MivoSDKSpotlightResult_Unknown;
    const int error = act([&](auto& c) { return c.canSpotlight(userID, &result); });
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

bool pinToggleAllowed(int result, bool alreadyPinned)
{
    if (alreadyPinned)
        return true; // an unpin is always offered
    switch (result) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 100: return false;
    default: return true;
    }
}

// ---------------------------------------------------------------- gates

MOSCLayoutCapabilities::MOSCLayoutCapabilities(std::weak_ptr<MOSCParticipantManagerModel> model, Lookup lookup)
    : model_(std::move(model)), lookup_(std::move(lookup))
{
}

void MOSCLayoutCapabilities::setSpotlightThrottle(SpotlightThrottle t, const void* owner)
{
    throttle() = std::move(t);
    throttleOwner() = owner;
}

void MOSCLayoutCapabilities::dropSpotlightThrottle(const void* owner)
{
    if (throttleOwner() != owner)
        return;
    throttle() = {};
    throttleOwner() = nullptr;
}

void MOSCLayoutCapabilities::install()
{
    auto m = model_.lock();
    if (!m)
        return;
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    auto& h = m->capabilityHooks;
    h.seedLayoutCapabilities = [weak](const MOSCParticipantPtr& p) {
        if (auto self = weak.lock())
            self->seedLayoutCapabilities(p);
    };
    h.applySpotlightMeetingGates = [weak] {
        if (auto self = weak.lock())
            self->applySpotlightMeetingGates();
    };
    h.refreshSpotlightAndPinCapabilities = [weak] {
        if (auto self = weak.lock())
            self->refreshSpotlightAndPinCapabilities();
    };
    h.refreshSpotlightAndPinState = [weak] {
        if (auto self = weak.lock())
            self->refreshSpotlightAndPinState();
    };
    h.updatePinnedUsers = [weak](bool force) {
        if (auto self = weak.lock())
            self->updatePinnedUsers(force);
    };
    h.setVideoLayout = [weak](int kind, const MOSCParticipantPtr& p, bool on) {
        if (auto self = weak.lock(); self && kind >= 0 && kind <= 2)
            self->setVideoLayout(ParticipantVideoLayoutKind(kind), p, on);
    };
}

void MOSCLayoutCapabilities::applySpotlightMeetingGates()
{
    auto m = model_.lock();
    if (!m)
        return;
    const bool host = m->myselfHasHostPriv();
    const auto& list = m->participants.get();
    const auto withVideo = std::count_if(list.begin(), list.end(), [](const auto& p) { return p->isOnline.get() && p->videoIsOn.get(); });
    for (const auto& p : list) {
        const auto it = m->lastSDKSpotlightAllowedByMivoID.find(p->mivoID.get());
        const bool allowed = it == m->lastSDKSpotlightAllowedByMivoID.end() || it->second;
        p->canBeSpotlighted = p->isSpotlit.get() || (host && allowed && withVideo > 2);
    }
}

void MOSCLayoutCapabilities::seedLayoutCapabilities(const MOSCParticipantPtr& p)
{
    auto m = model_.lock();
    if (!m || !p)
        return;
    m->updateSpotlitUsers();
    updatePinnedUsers(false);
    std::vector<MOSCParticipantPtr> others;
    for (const auto& o : m->participants.get())
        if (o.get() != p.get() && o->isOnline.get())
            others.push_back(o);
    const bool first = others.empty() || std::any_of(others.begin(), others.end(), [](const auto& o) { return o->canBePinnedToFirstView.get(); });
    const bool second = others.empty() || std::any_of(others.begin(), others.end(), [](const auto& o) { return o->canBePinnedToSecondView.get(); });
    p->canBePinnedToFirstView = first;
    p->canBePinnedToSecondView = second;
    auto& cache = m->lastSDKSpotlightAllowedByMivoID;
    if (!others.empty() && !cache.count(p->mivoID.get())) {
        const auto it = cache.find(others.front()->mivoID.get());
        cache[p->mivoID.get()] = it == cache.end() || it->second;
    }
    applySpotlightMeetingGates();
}

void MOSCLayoutCapabilities::updatePinnedUsers(bool forceFromSDK)
{
    auto m = model_.lock();
    if (!m)
        return;
    const auto first = layoutsdk::pinnedUserListFromFirstView();
    const auto second = layoutsdk::pinnedUserListFromSecondView();
    const bool recent = lastLocalPinApplySuccess &&
                        Clock::shared().now() - *lastLocalPinApplySuccess < secondsF(kPinTrustWindow);
    const auto& list = m->participants.get();
    auto keep = [&](const std::vector<std::int64_t>& ids, auto flag) {
        if (!ids.empty())
            return false;
        if (recent)
            return true;
        return !forceFromSDK && std::any_of(list.begin(), list.end(), [&](const auto& p) { return flag(*p); });
    };
    const bool keepFirst = keep(first, [](const MOSCParticipant& p) { return p.isPinnedToFirstView.get(); });
    const bool keepSecond = keep(second, [](const MOSCParticipant& p) { return p.isPinnedToSecondView.get(); });
    for (const auto& p : list) {
        if (!keepFirst)
            p->isPinnedToFirstView = contains(first, p->mivoID.get());
        if (!keepSecond)
            p->isPinnedToSecondView = contains(second, p->mivoID.get());
    }
}

bool MOSCLayoutCapabilities::enqueuePinnedUserListRefresh(bool forceFromSDK)
{
    auto* queue = engine();
    if (pinListPollQueued || !queue)
        return false;
    pinListPollQueued = true;
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    queue->queueProbeSDKComand(
        [weak, forceFromSDK]() {
            if (auto self = weak.lock()) {
                self->updatePinnedUsers(forceFromSDK);
                self->pinListPollQueued = false;
            }
            return 0;
        },
        {}, kProbeSpeed);
    return true;
}

void MOSCLayoutCapabilities::refreshSpotlightAndPinCapabilities()
{
    applySpotlightMeetingGates();
    const std::uint64_t g = ++layoutCapabilityProbeGeneration;
    // The earlier pass's probes leave the queue now.
    if (auto* queue = engine())
        queue->pruneProbes();
    auto m = model_.lock();
    if (!m || m->participants.get().empty()) {
        passTimer_.stop();
        return;
    }
    // A burst of joins asks for a pass each: the probes are queued once it is quiet.
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    passTimer_.start(kPassDebounce, false, [weak, g]() {
        if (auto self = weak.lock())
            self->queuePass(g);
    });
}

void MOSCLayoutCapabilities::queuePass(std::uint64_t g)
{
    auto m = model_.lock();
    auto* engineNow = engine();
    if (!m || !engineNow || g != layoutCapabilityProbeGeneration)
        return;
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    auto current = [weak, g]() {
        auto self = weak.lock();
        return self && self->layoutCapabilityProbeGeneration == g && !self->model_.expired();
    };
    auto& queue = *engineNow;
    for (const auto& p : m->participants.get()) {
        const std::int64_t mivoID = p->mivoID.get();
        // A record without an SDK id (the anonymous asker) has nothing to ask about:
        // id 0 would ask about the local user instead.
        const auto sid = sdkID(mivoID);
        if (!sid || *sid == 0)
            continue;
        const std::uint32_t userID = *sid;
        for (auto check : {&MOSCLayoutCapabilities::probeSpotlight, &MOSCLayoutCapabilities::probeFirstView,
                           &MOSCLayoutCapabilities::probeSecondView}) {
            queue.queueProbeSDKComand(
                [weak, current, check, userID, mivoID]() {
                    auto self = weak.lock();
                    if (!self || !current())
                        return 0;
                    return ((*self).*check)(userID, mivoID);
                },
                current, kProbeSpeed);
        }
    }
}

int MOSCLayoutCapabilities::probeSpotlight(std::uint32_t userID, std::int64_t mivoID)
{
    bool allowed = false;
    const int error = layoutsdk::sdkSpotlightCheckUser(userID, &allowed);
    if (error == 0) {
        if (auto model = model_.lock()) {
            model->lastSDKSpotlightAllowedByMivoID[mivoID] = allowed;
            applySpotlightMeetingGates();
        }
    }
    return error;
}

int MOSCLayoutCapabilities::probeFirstView(std::uint32_t userID, std::int64_t mivoID)
{
    int error = 0;
    const int result = layoutsdk::sdkPinResultToFirstView(userID, &error);
    if (error == kTooFrequent) {
        logMessage(3, QStringLiteral("[Pin1 canPin] TooFrequentCall mivoID=") + eid(mivoID) + QStringLiteral(" retrying"));
        return error;
    }
    auto p = error == 0 && mivoID >= 0 ? lookup_(mivoID) : nullptr;
    if (!p)
        return error;
    const bool already = p->isPinnedToFirstView.get();
    const bool enabled = pinToggleAllowed(result, already);
    p->canBePinnedToFirstView = enabled;
    logMessage(3, QStringLiteral("[Pin1 canPin] mivoID=") + eid(mivoID) + QStringLiteral(" sdkError=Success result=") + pinResultName(result) +
                      QStringLiteral(" enabled=") + flag(enabled) + QStringLiteral(" alreadyPinned=") + flag(already));
    return error;
}

int MOSCLayoutCapabilities::probeSecondView(std::uint32_t userID, std::int64_t mivoID)
{
    int error = 0;
    const int result = layoutsdk::sdkPinResultToSecondView(userID, &error);
    if (error == kTooFrequent) {
        logPin2(mivoID, error, result, std::nullopt, std::nullopt, std::nullopt);
        return error;
    }
    auto p = error == 0 && mivoID >= 0 ? lookup_(mivoID) : nullptr;
    if (!p)
        return error;
    if (result == 0 || result == 2)
        pinSecondViewBlockedByDualMonitor = false;
    else if (result == 4 || result == 6)
        pinSecondViewBlockedByDualMonitor = true;
    const bool already = p->isPinnedToSecondView.get();
    const bool enabled = pinToggleAllowed(result, already);
    p->canBePinnedToSecondView = enabled;
    logPin2(mivoID, 0, result, enabled, already, std::nullopt);
    return error;
}

void MOSCLayoutCapabilities::refreshSpotlightAndPinState()
{
    if (auto m = model_.lock())
        m->updateSpotlitUsers();
    enqueuePinnedUserListRefresh(false);
    refreshSpotlightAndPinCapabilities();
}

void MOSCLayoutCapabilities::logPin2(std::int64_t mivoID, int error, std::optional<int> result, std::optional<bool> enabled,
                                     std::optional<bool> alreadyPinned, std::optional<std::size_t> count) const
{
    QStringList parts{QStringLiteral("[Pin2] mivoID=") + eid(mivoID), QStringLiteral("sdkError=") + errorText(error)};
    if (result)
        parts << QStringLiteral("result=") + pinResultName(*result);
    if (enabled)
        parts << QStringLiteral("enabled=") + flag(*enabled);
    if (alreadyPinned)
        parts << QStringLiteral("alreadyPinned=") + flag(*alreadyPinned);
    parts << QStringLiteral("blockedByDualMonitor=") + flag(pinSecondViewBlockedByDualMonitor);
    if (count)
        parts << QStringLiteral("secondViewPinListCount=%1").arg(*count);
    logMessage(3, parts.join(QLatin1Char(' ')));
}

// ---------------------------------------------------------------- actions

void MOSCLayoutCapabilities::setVideoLayout(ParticipantVideoLayoutKind kind, const MOSCParticipantPtr& p, bool on)
{
    auto m = model_.lock();
    if (!m || !p)
        return;
    switch (kind) {
    case ParticipantVideoLayoutKind::firstViewPin:
        if (p->isPinnedToFirstView.get() != on)
            setPinned(p, true, on);
        break;
    case ParticipantVideoLayoutKind::secondViewPin:
        if (p->isPinnedToSecondView.get() != on)
            setPinned(p, false, on);
        break;
    case ParticipantVideoLayoutKind::spotlight:
        if (m->myselfHasHostPriv() && p->isSpotlit.get() != on)
            setSpotlight(p, on);
        break;
    }
}

void MOSCLayoutCapabilities::refreshAfterSpotlight()
{
    auto m = model_.lock();
    if (!m)
        return;
    m->updateSpotlitUsers();
    // The flags set at once: an unchanged list would not bring them back.
    const auto& spot = m->spotlitUsers.get();
    for (const auto& p : m->participants.get())
        p->isSpotlit = std::find(spot.begin(), spot.end(), p->mivoID.get()) != spot.end();
    updatePinnedUsers(true);
    applySpotlightMeetingGates();
}

void MOSCLayoutCapabilities::refreshAfterPin(bool accepted)
{
    if (model_.expired())
        return;
    if (!accepted) {
        // The flags set at once did not happen: back to what the SDK lists.
        updatePinnedUsers(true);
        return;
    }
    lastLocalPinApplySuccess = Clock::shared().now();
    updatePinnedUsers(false);
    refreshSpotlightAndPinCapabilities();
}

void MOSCLayoutCapabilities::setSpotlight(const MOSCParticipantPtr& p, bool on)
{
    const auto target = sdkID(p->mivoID.get());
    if (!target) {
        logMessage(2, QStringLiteral("cannot spotlight {E}%1{/E}: no SDK user id").arg(p->mivoID.get()));
        return;
    }
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    // Runs the SDK call's outcome: a refusal (not 8) brings the flags back from the SDK too.
    auto spot = [weak](std::uint32_t id, bool add) {
        return [weak, id, add]() {
            auto self = weak.lock();
            if (!self || self->model_.expired())
                return;
            MOSCManager::shared().queueSlowSDKComand(
                [weak, id, add]() {
                    const int error = add ? layoutsdk::sdkSpotlightUser(id) : layoutsdk::sdkUnSpotlightUser(id);
                    if (error != kTooFrequent)
                        if (auto s = weak.lock())
                            s->refreshAfterSpotlight();
                    return error;
                },
                add ? QStringLiteral("Spotlit user") : QStringLiteral("Unspotlit user"),
                add ? QStringLiteral("Failed to add spotlight for user") : QStringLiteral("Failed to unspotlight user with error"),
                kProbeSpeed);
        };
    };
    if (!on) {
        throttled(spot(*target, false));
        p->isSpotlit = false;
        return;
    }
    const auto list = layoutsdk::spotlightedUserList();
    if (list.size() >= kMaxSpotlit && !contains(list, p->mivoID.get())) {
        if (const auto occ = MOSCParticipantManagerModel::firstOccupant(list, p->mivoID.get())) {
            const std::uint32_t occID = *occ;
            throttled([occID]() {
                MOSCManager::shared().queueSlowSDKComand([occID]() { return layoutsdk::sdkUnSpotlightUser(occID); },
                                                         QStringLiteral("Unspotlit user to make room"),
                                                         QStringLiteral("Failed to unspotlight user with error"), kProbeSpeed);
            });
            if (auto o = lookup_(std::int64_t(occID)))
                o->isSpotlit = false;
        }
    }
    throttled(spot(*target, true));
    p->isSpotlit = true;
}

void MOSCLayoutCapabilities::setPinned(const MOSCParticipantPtr& p, bool toFirstView, bool on)
{
    auto m = model_.lock();
    if (!m)
        return;
    if (!toFirstView && on && !p->videoIsOn.get())
        return;
    const auto target = sdkID(p->mivoID.get());
    if (!target) {
        logMessage(2, QStringLiteral("cannot pin {E}%1{/E}: no SDK user id").arg(p->mivoID.get()));
        return;
    }
    auto& queue = MOSCManager::shared();
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    const auto list = toFirstView ? layoutsdk::pinnedUserListFromFirstView() : layoutsdk::pinnedUserListFromSecondView();
    auto room2 = [&queue](std::uint32_t id) {
        queue.queueSlowSDKComand(
            [id]() {
                const int error = layoutsdk::sdkUnPinUserFromSecondView(id);
                logMessage(3, QStringLiteral("[Pin2] unpinToMakeRoom mivoID=") + eid(id) + QStringLiteral(" sdkError=") + errorText(error));
                return error;
            },
            QStringLiteral("Unpinned user to make room"), QStringLiteral("Failed to unpin user with error"), kProbeSpeed);
    };
    if (on && !toFirstView) {
        std::vector<std::int64_t> remembered;
        for (const auto& o : m->participants.get()) {
            if (o->mivoID.get() == p->mivoID.get() || !o->isPinnedToSecondView.get())
                continue;
            room2(sdkID(o->mivoID.get()).value_or(0));
            o->isPinnedToSecondView = false;
            remembered.push_back(o->mivoID.get());
        }
        for (const auto id : list) {
            if (id == p->mivoID.get() || contains(remembered, id))
                continue;
            if (const auto sid = sdkID(id)) {
                room2(*sid);
                if (auto o = lookup_(id))
                    o->isPinnedToSecondView = false;
            }
        }
    }
    if (on && toFirstView && list.size() >= kMaxFirstViewPins && !contains(list, p->mivoID.get())) {
        if (const auto occ = MOSCParticipantManagerModel::firstOccupant(list, p->mivoID.get())) {
            const std::uint32_t occID = *occ;
            queue.queueSlowSDKComand([occID]() { return layoutsdk::sdkUnPinUserFromFirstView(occID); },
                                     QStringLiteral("Unpinned user to make room"), QStringLiteral("Failed to unpin user with error"),
                                     kProbeSpeed);
            if (auto o = lookup_(std::int64_t(occID)))
                o->isPinnedToFirstView = false;
        }
    }
    const std::uint32_t id = *target;
    queue.queueSlowSDKComand(
        [weak, id, toFirstView, on]() {
            int error = 0;
            if (toFirstView)
                error = on ? layoutsdk::sdkPinUserToFirstView(id) : layoutsdk::sdkUnPinUserFromFirstView(id);
            else
                error = on ? layoutsdk::sdkPinUserToSecondView(id) : layoutsdk::sdkUnPinUserFromSecondView(id);
            auto self = weak.lock();
            if (!self || self->model_.expired())
                return error;
            if (!toFirstView) {
                const auto now = layoutsdk::pinnedUserListFromSecondView();
                QStringList ids;
                for (auto v : now)
                    ids << eid(v);
                logMessage(3, QStringLiteral("[Pin2] ") + (on ? QStringLiteral("pinToSecondView") : QStringLiteral("unpinFromSecondView")) +
                                  QStringLiteral(" mivoID=") + eid(id) + QStringLiteral(" sdkError=") + errorText(error) +
                                  QStringLiteral(" secondViewPinListCount=%1 occupants=[").arg(now.size()) + ids.join(QLatin1Char(',')) +
                                  QLatin1Char(']'));
            }
            if (error != kTooFrequent)
                self->refreshAfterPin(error == 0);
            return error;
        },
        on ? QStringLiteral("Pinned user") : QStringLiteral("Unpinned user"),
        on ? QStringLiteral("Failed to pin user with error") : QStringLiteral("Failed to unpin user with error"), kProbeSpeed);
    if (toFirstView)
        p->isPinnedToFirstView = on;
    else
        p->isPinnedToSecondView = on;
}

} // namespace mivo
