#pragma once
// The state of two talkback warnings (their views come with the inputs
// side): the muted-microphone banner (the operator talks into a talkback
// input while a channel is active but is muted in the meeting) and the
// no-routing banner (an active channel's output has no usable input). A
// banner whose reason went stays visible for its tail, so that it does not
// flicker while the operator talks in bursts: muted microphone 5.0 s; no
// routing 5.0 s while a channel is still active, 0.35 s once none is. A
// pending tail is not restarted by further updates; the reason coming back
// cancels it. Main thread, on the program's clock.

#include "core/Clock.h"
#include "core/Observable.h"

namespace mivo::talkback {

class TalkbackBanners {
public:
    static constexpr Duration kMicMutedTail = std::chrono::milliseconds(5000);
    static constexpr Duration kNoRoutingTail = std::chrono::milliseconds(5000);
    static constexpr Duration kNoRoutingLastChannelTail = std::chrono::milliseconds(350);

    Observable<bool> micMutedBannerVisible{false};
    Observable<bool> noRoutingBannerVisible{false};
    Observable<bool> micMutedDismissed{false};
    Observable<bool> noRoutingDismissed{false};

    // `unrouted`: some active channel's output lacks a usable input.
    void updateNoRouting(bool sessionActive, bool anyActive, bool unrouted);
    // `voice`: some watched input carries voice.
    void updateMicMuted(bool sessionActive, bool micOn, bool anyActive, bool voice);
    // The local microphone changed.
    void microphoneChanged(bool on);
    // The session ended: the no-routing banner goes at once.
    void sessionEnded();
    void dismissMicMuted();
    void dismissNoRouting();

    bool isMicMutedTailPending() const { return micTail_.isActive(); }
    bool isNoRoutingTailPending() const { return routingTail_.isActive(); }

private:
    Timer micTail_;
    Timer routingTail_;
    bool lastMicWasOn_ = true;
};

} // namespace mivo::talkback
