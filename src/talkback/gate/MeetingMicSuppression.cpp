#include "talkback/gate/MeetingMicSuppression.h"

namespace mivo::talkback {

bool MeetingMicSuppression::shouldSuppress(const QSet<QUuid>& active) const
{
    if (!n_.sessionActive() || !n_.conditionsMet())
        return false;
    if (active.isEmpty() && !n_.talkingToAll())
        return false;
    const auto routed = n_.devicesRoutedTo(active);
    // The input that feeds the meeting also feeds an active channel: silent
    // for as long as that channel is active, voice or not.
    if (const auto mic = n_.meetingMicDevice(); mic && routed.count(*mic))
        return true;
    for (const auto& d : n_.voiceDevices())
        if (routed.count(d))
            return true;
    return false;
}

void MeetingMicSuppression::apply(const QSet<QUuid>& active)
{
    if (shouldSuppress(active)) {
        pending_.stop();
        n_.setSuppressAudio(true);
        return;
    }
    if (!n_.suppressAudio()) {
        pending_.stop();
        return;
    }
    const bool keep = n_.sessionActive() && (!active.isEmpty() || n_.talkingToAll()) && n_.conditionsMet();
    if (!keep) {
        release();
        return;
    }
    // A release on its way is not pushed back by further calls.
    if (pending_.isActive())
        return;
    pending_.start(kReleaseDelay, false, [this] {
        if (!shouldSuppress(n_.activeChannelIDs()))
            n_.setSuppressAudio(false);
    });
}

void MeetingMicSuppression::release()
{
    pending_.stop();
    n_.setSuppressAudio(false);
}

} // namespace mivo::talkback
