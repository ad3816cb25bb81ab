/*
 * Keeps the flags that say whether a participant may be spotlighted or pinned to the first or
 * second view, and mirrors the SDK's pin lists into the participants. Calls arrive through hooks
 * placed on the model. A refresh first recomputes the spotlight flags from cached answers, then,
 * after a quiet spell, queues up to three SDK probes per participant, whose answers correct the
 * cache and the flags. A generation counter ties the probes to the refresh that asked for them, so
 * a newer refresh makes the older ones void. Model and hooks are held weakly, so either side may
 * go first.
 */
#include "participants/LayoutInternal.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <algorithm>

namespace mivo {

using namespace layoutdetail;

// ---------------------------------------------------------------- gates

MOSCLayoutCapabilities::MOSCLayoutCapabilities(std::weak_ptr<MOSCParticipantManagerModel> model, Lookup lookup)
    : model_(std::move(model)), lookup_(std::move(lookup))
{
}

void MOSCLayoutCapabilities::setSpotlightThrottle(SpotlightThrottle t, const void* owner) { setThrottle(std::move(t), owner); }
void MOSCLayoutCapabilities::dropSpotlightThrottle(const void* owner) { dropThrottle(owner); }

// Needs an object already owned by a shared_ptr: in a constructor weak_from_this() would be empty
// and the hooks would do nothing. Each hook locks the weak pointer per call, so hooks left on the
// model after this object is gone are harmless no-ops.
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
    h.enqueuePinnedUserListRefresh = [weak](bool force) {
        if (auto self = weak.lock())
            self->enqueuePinnedUserListRefresh(force);
    };
    h.setVideoLayout = [weak](int kind, const MOSCParticipantPtr& p, bool on) {
        // The kind comes in as a plain int, so anything outside 0 to 2 is dropped before the cast
        // to the enum.
        if (auto self = weak.lock(); self && kind >= 0 && kind <= 2)
            self->setVideoLayout(ParticipantVideoLayoutKind(kind), p, on);
    };
}

// Makes no SDK call, so it can run after each single answer. Someone already spotlit passes
// regardless of the other conditions; anyone else needs host rights here, no cached refusal, and
// at least three online participants with video on. With two such participants nobody new
// qualifies; with three, a host gets the flag for all but those the SDK refused.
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
        // No cached answer counts as allowed, so a participant not yet probed is not held back.
        const bool allowed = it == m->lastSDKSpotlightAllowedByMivoID.end() || it->second;
        p->canBeSpotlighted = p->isSpotlit.get() || (host && allowed && withVideo > 2);
    }
}

// Gives a newcomer provisional flags borrowed from the others who are online, until its own probes
// answer.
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
    // Alone in the meeting, the newcomer starts as pinnable; otherwise one pinnable participant
    // among the others is enough.
    const bool first = others.empty() || std::any_of(others.begin(), others.end(), [](const auto& o) { return o->canBePinnedToFirstView.get(); });
    const bool second = others.empty() || std::any_of(others.begin(), others.end(), [](const auto& o) { return o->canBePinnedToSecondView.get(); });
    p->canBePinnedToFirstView = first;
    p->canBePinnedToSecondView = second;
    auto& cache = m->lastSDKSpotlightAllowedByMivoID;
    // An answer the SDK already gave for this participant is never overwritten by the borrowed
    // one.
    if (!others.empty() && !cache.count(p->mivoID.get())) {
        const auto it = cache.find(others.front()->mivoID.get());
        // The right side is evaluated before the new key is inserted, so the insertion cannot
        // invalidate the iterator it reads.
        cache[p->mivoID.get()] = it == cache.end() || it->second;
    }
    applySpotlightMeetingGates();
}

// A list with entries is taken as it is, while an empty one is doubted. If A is marked pinned and
// the list comes back empty, A stays pinned without force; with force A is cleared, unless a local
// pin succeeded within the trust window.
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
        // Tested before the force flag, so even a forced read cannot wipe a pin that was just
        // applied locally.
        if (recent)
            return true;
        return !forceFromSDK && std::any_of(list.begin(), list.end(), [&](const auto& p) { return flag(*p); });
    };
    const bool keepFirst = keep(first, [](const MOSCParticipant& p) { return p.isPinnedToFirstView.get(); });
    const bool keepSecond = keep(second, [](const MOSCParticipant& p) { return p.isPinnedToSecondView.get(); });
    // The views are decided separately: one may keep its flags while the other is rewritten.
    for (const auto& p : list) {
        if (!keepFirst)
            p->isPinnedToFirstView = contains(first, p->mivoID.get());
        if (!keepSecond)
            p->isPinnedToSecondView = contains(second, p->mivoID.get());
    }
}

// At most one poll waits at a time; the result is false when one is already queued or there is no
// engine.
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
    // Raised before pruning, so the earlier pass's probes already count as outdated when the queue
    // is pruned.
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

// Runs when the debounce timer fires; a generation that has moved on since then ends it here.
void MOSCLayoutCapabilities::queuePass(std::uint64_t g)
{
    auto m = model_.lock();
    auto* engineNow = engine();
    if (!m || !engineNow || g != layoutCapabilityProbeGeneration)
        return;
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    // True while this object and the model live and no newer pass has begun. The queue gets it
    // along with each probe, and the probe asks again when it runs, since things may change in
    // between.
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
                    // The SDK's error code goes back to the queue as the probe's result.
                    return ((*self).*check)(userID, mivoID);
                },
                current, kProbeSpeed);
        }
    }
}

// One participant's answer goes into the cache and the gates are then recomputed for everybody. On
// an error the earlier cached answer stands.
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

// On any error, or when the participant is no longer found, the flag keeps its last value.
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
    // The same SDK result can mean different things for pinning and unpinning, so the current pin
    // state is passed along with it.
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
    // Results other than these four leave the flag alone: a 1 after a 4 keeps it true. It is set
    // before logPin2, which prints it.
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

// Spotlight state is updated first because the gates read isSpotlit as soon as the capability
// refresh begins.
void MOSCLayoutCapabilities::refreshSpotlightAndPinState()
{
    if (auto m = model_.lock())
        m->updateSpotlitUsers();
    enqueuePinnedUserListRefresh(false);
    refreshSpotlightAndPinCapabilities();
}

// Empty optionals are left out of the line; the dual monitor flag is read from the member at the
// time of the call.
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

} // namespace mivo
