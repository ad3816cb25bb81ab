#pragma once
// What the talkback views (talk to group, the talkback settings page, the
// warning banners) read and call of the talkback engine beyond
// TalkbackViewModel: talk to all, the operator's talkback settings, the
// ducking levels, the meeting microphone's management mode, whether the
// capture cleaning can run here, and the banners' state. The composition
// root supplies the program's own (src/app/TalkbackViewsStartup); tests
// give one of plain properties. Main thread.

#include "audio/inputs/AudioInputIdentity.h"
#include "talkback/DuckingTrigger.h"
#include "talkback/TalkbackChannel.h"

#include "core/Observable.h"

#include <functional>
#include <vector>

namespace mivo::talkback {
class TalkbackBanners;
}

namespace mivo::ui {

class TalkbackControlsModel {
public:
    virtual ~TalkbackControlsModel() = default;

    // ---- talk to all ----
    virtual Observable<bool>& isTalkingToAll() = 0;
    virtual Observable<bool>& isTalkToAllLatched() = 0;
    virtual Observable<bool>& isTalkbackSessionActive() = 0;
    // Starts the session when it can (the state above tells whether it did).
    virtual void activate() = 0;
    virtual void selectTalkToAll() = 0;
    virtual void deselectTalkToAll() = 0;

    // ---- the settings page ----
    virtual Observable<audioin::AudioManagementMode>& audioManagementMode() = 0;
    virtual Observable<bool>& suppressMeetingMic() = 0;
    virtual Observable<bool>& noiseSuppressionEnabled() = 0;
    // Percent, 0 to 100.
    virtual Observable<float>& noiseSuppressionLevel() = 0;
    virtual Observable<bool>& echoCancellationEnabled() = 0;
    virtual Observable<bool>& echoCancellationFailed() = 0;
    virtual Observable<bool>& isDuckingEnabled() = 0;
    virtual Observable<DuckingTrigger>& duckingTrigger() = 0;
    // One channel per output of the first 16, in output order.
    virtual Observable<std::vector<TalkbackChannelPtr>>& channels() = 0;
    // The level (0 to 1) of the output at `position`, or of the position
    // itself when no output is there; setting clamps and keeps it there.
    virtual float duckingVolume(int position) const = 0;
    virtual void setDuckingVolume(float level, int position) = 0;
    // Calls `changed` whenever a level kept per output or position changes.
    virtual std::vector<Subscription> watchDuckingLevels(std::function<void()> changed) = 0;
    // Whether noise suppression and echo cancellation can run on this machine.
    virtual bool isSoundIsolationAvailable() const = 0;
    virtual bool isEchoCancellationAvailable() const = 0;
    // Whether the cleaning works on a channel of the meeting microphone now
    // (it does whether or not talkback is on).
    virtual Observable<bool>& isMeetingMicCleaned() = 0;

    // ---- the warning banners ----
    virtual bool isHostOrCohostOrBreakoutRoomModerator() const = 0;
    virtual Observable<bool>& hostRoleDismissed() = 0;
    // The muted-microphone and no-routing state; null when the program
    // runs without the talkback audio side.
    virtual talkback::TalkbackBanners* banners() = 0;
};

} // namespace mivo::ui
