/*
 * Each update either shows its banner and cancels the pending hide, or, once the reason is gone,
 * starts one delayed hide; dismissals and the microphone coming on hide at once.
 */
#include "talkback/gate/TalkbackBanners.h"

namespace mivo::talkback {

void TalkbackBanners::updateNoRouting(bool sessionActive, bool anyActive, bool unrouted)
{
    if (sessionActive && anyActive && unrouted) {
        // A tail left running would hide the banner while its reason still holds.
        routingTail_.stop();
        noRoutingBannerVisible = true;
        return;
    }
    // The length is fixed when the tail starts: closing the last channel 1 s into a 5 s tail does
    // not shorten it to 0.35 s.
    if (noRoutingBannerVisible.get() && !routingTail_.isActive())
        routingTail_.start(anyActive ? kNoRoutingTail : kNoRoutingLastChannelTail, false,
                           [this] { noRoutingBannerVisible = false; });
}

void TalkbackBanners::updateMicMuted(bool sessionActive, bool micOn, bool anyActive, bool voice)
{
    if (sessionActive && !micOn && anyActive && voice) {
        micTail_.stop();
        micMutedBannerVisible = true;
        return;
    }
    if (micMutedBannerVisible.get() && !micTail_.isActive())
        micTail_.start(kMicMutedTail, false, [this] { micMutedBannerVisible = false; });
}

void TalkbackBanners::microphoneChanged(bool on)
{
    if (on) {
        micMutedBannerVisible = false;
        micTail_.stop();
    } else if (lastMicWasOn_) {
        // Muted anew: a dismissal lasts until the next time the microphone is muted.
        micMutedDismissed = false;
    }
    // Initially true, so a first report of off counts as a fresh muting.
    lastMicWasOn_ = on;
}

void TalkbackBanners::sessionEnded()
{
    routingTail_.stop();
    noRoutingBannerVisible = false;
}

void TalkbackBanners::dismissMicMuted()
{
    micMutedDismissed = true;
    micMutedBannerVisible = false;
    micTail_.stop();
}

void TalkbackBanners::dismissNoRouting()
{
    noRoutingDismissed = true;
    noRoutingBannerVisible = false;
    routingTail_.stop();
}

} // namespace mivo::talkback
