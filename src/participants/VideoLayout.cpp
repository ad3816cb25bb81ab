// The spotlight and pin action: flags set at once, SDK calls through the
// paced queue (spotlights through the throttle), room made in full lists.

#include "participants/LayoutInternal.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <algorithm>

namespace mivo {

using namespace layoutdetail;

// Compares with the participant's local flag, not with the SDK's list. Since the flag changes as
// soon as a request is made, asking for the same state again while the first call still waits does
// nothing.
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
        // Only the spotlight asks for host rights; the two pins go ahead without them.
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
    // Must come first: the loop below derives every participant's flag from the list that this
    // call renews.
    m->updateSpotlitUsers();
    // The flags set at once: an unchanged list would not bring them back.
    const auto& spot = m->spotlitUsers.get();
    for (const auto& p : m->participants.get())
        p->isSpotlit = std::find(spot.begin(), spot.end(), p->mivoID.get()) != spot.end();
    updatePinnedUsers(true);
    applySpotlightMeetingGates();
}

// Runs after a pin or unpin call has been answered. Only an accepted call stamps
// lastLocalPinApplySuccess, and it does so before the pinned users are updated; a refusal leaves
// the earlier time in place.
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

// Works in two stages: the closure built by `spot` goes to the throttle, and when it runs it puts
// the real SDK call into the slow queue. The local flag changes at once, and refreshAfterSpotlight
// later sets it from the SDK's answer.
void MOSCLayoutCapabilities::setSpotlight(const MOSCParticipantPtr& p, bool on)
{
    const auto target = sdkID(p->mivoID.get());
    // Leaves before any flag is touched, so the participant never shows a spotlight for which no
    // call was made.
    if (!target) {
        logMessage(2, QStringLiteral("cannot spotlight {E}%1{/E}: no SDK user id").arg(p->mivoID.get()));
        return;
    }
    // The closures hold only a weak reference, so waiting work does not keep this object alive. If
    // the object or its model has gone when the throttle runs the closure, nothing is queued; once
    // queued, the SDK call is still made and only the refresh is skipped.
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
                    // After kTooFrequent there is no refresh, so the flags set at once stay as
                    // they are instead of falling back to the SDK's old list.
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
    // Someone has to leave only when the list is full and this user is not in it; a user already
    // listed takes no further place. One occupant is removed, which is enough for one newcomer.
    if (list.size() >= kMaxSpotlit && !contains(list, p->mivoID.get())) {
        if (const auto occ = MOSCParticipantManagerModel::firstOccupant(list, p->mivoID.get())) {
            const std::uint32_t occID = *occ;
            // Handed to the throttle ahead of the new spotlight, so the place is given up before
            // it is asked for. This removal has no refresh of its own; the one that follows the
            // new spotlight covers both.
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

// The first view makes room by dropping one occupant when its list is full, while the second view
// drops everybody else, so it is left with a single pin. The unpins are queued first, then the
// call for the target, and the target's flag is set last without waiting for the outcome.
void MOSCLayoutCapabilities::setPinned(const MOSCParticipantPtr& p, bool toFirstView, bool on)
{
    auto m = model_.lock();
    if (!m)
        return;
    // A participant whose video is off cannot be pinned to the second view, but can still be
    // unpinned from it.
    if (!toFirstView && on && !p->videoIsOn.get())
        return;
    const auto target = sdkID(p->mivoID.get());
    if (!target) {
        logMessage(2, QStringLiteral("cannot pin {E}%1{/E}: no SDK user id").arg(p->mivoID.get()));
        return;
    }
    auto& queue = MOSCManager::shared();
    std::weak_ptr<MOSCLayoutCapabilities> weak = weak_from_this();
    // Read before any of the calls below has been queued, so it shows the pins as they stood when
    // the request was made.
    const auto list = toFirstView ? layoutsdk::pinnedUserListFromFirstView() : layoutsdk::pinnedUserListFromSecondView();
    // Holding the queue by reference works because room2 is called only inside this function; the
    // closure it queues carries just the id.
    auto room2 = [&queue](std::uint32_t id) {
        queue.queueSlowSDKComand(
            [id]() {
                const int error = layoutsdk::sdkUnPinUserFromSecondView(id);
                logMessage(3, QStringLiteral("[Pin2] unpinToMakeRoom mivoID=") + eid(id) + QStringLiteral(" sdkError=") + errorText(error));
                return error;
            },
            QStringLiteral("Unpinned user to make room"), QStringLiteral("Failed to unpin user with error"), kProbeSpeed);
    };
    // Two passes, because the local flags and the SDK's list can differ. With target 9, flags on 5
    // and 7 and an SDK list of 5 and 11, the first pass unpins 5 and 7 and the second adds only
    // 11, as `remembered` stops 5 from being queued twice.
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
            // An occupant without a participant record is still unpinned; there is just no flag to
            // clear.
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
            // Checked after the SDK call, which needs only the id. Without the object, the log
            // line and the refresh are dropped, but the queue still gets the error code.
            auto self = weak.lock();
            if (!self || self->model_.expired())
                return error;
            if (!toFirstView) {
                // Read again after the call, so the log shows who really occupies the second view,
                // whether or not the call succeeded.
                const auto now = layoutsdk::pinnedUserListFromSecondView();
                QStringList ids;
                for (auto v : now)
                    ids << eid(v);
                logMessage(3, QStringLiteral("[Pin2] ") + (on ? QStringLiteral("pinToSecondView") : QStringLiteral("unpinFromSecondView")) +
                                  QStringLiteral(" mivoID=") + eid(id) + QStringLiteral(" sdkError=") + errorText(error) +
                                  QStringLiteral(" secondViewPinListCount=%1 occupants=[").arg(now.size()) + ids.join(QLatin1Char(',')) +
                                  QLatin1Char(']'));
            }
            // kTooFrequent counts neither as success nor as refusal: the flags set at once stay,
            // and no success time is stamped.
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
