#pragma once
// What the inputs pane asks of the engine beyond the inputs model and the two
// routing managers (which it reads and calls directly): the live level of an
// input channel, and the talkback model's state of the session and of each
// output. The composition root fills it from the running engine; until then
// every answer is "no", every level 0. Main thread only.
//
// `level` must stay cheap: the meters call it for every visible channel on
// every 0.1 s tick (a relaxed atomic load in the engine; no lock, no
// allocation).

#include "audio/inputs/AudioInputIdentity.h"

#include "core/Observable.h"

#include <QUuid>

#include <functional>
#include <vector>

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

struct AudioInputsPaneModel {
    // 0..20; 0 for an input that does not run.
    std::function<float(const audioin::AudioDeviceIdentifier&, int channel)> level;
    std::function<bool()> isTalkbackSessionActive;
    // Talkback channels are still being made.
    std::function<bool()> hasPendingChannels;
    std::function<bool(const MISOStream&)> canActivateLatch;
    // The output's talkback channel has its meeting-side id.
    std::function<bool(const QUuid& streamID)> hasSDKChannel;
    std::function<bool(const QUuid& streamID)> isDucked;
    // A ducking manager exists and holds at least one ducked channel.
    std::function<bool()> hasDuckedChannels;
    // Calls the action whenever one of the answers above (but the level) may have changed.
    std::function<std::vector<Subscription>(std::function<void()>)> watch;

    static AudioInputsPaneModel& shared();
    static void setShared(AudioInputsPaneModel model);

    // The answers with a fallback for what was not given.
    float levelOf(const audioin::AudioDeviceIdentifier& id, int channel) const
    {
        return level ? level(id, channel) : 0.0f;
    }
    bool sessionActive() const { return isTalkbackSessionActive && isTalkbackSessionActive(); }
    bool pendingChannels() const { return hasPendingChannels && hasPendingChannels(); }
    bool canLatch(const MISOStream& s) const { return canActivateLatch && canActivateLatch(s); }
    bool sdkChannel(const QUuid& id) const { return hasSDKChannel && hasSDKChannel(id); }
    bool ducked(const QUuid& id) const { return isDucked && isDucked(id); }
    bool anyDucked() const { return hasDuckedChannels && hasDuckedChannels(); }
};

// The meter's movement on each tick: up to a higher level at once, down by
// 12 % of the gap, never below 0 nor above full scale (20).
struct InputMeterBallistics {
    static constexpr double kFullScale = 20.0;
    static constexpr double kRelease = 0.12;
    static double next(double shown, double level);
};

} // namespace mivo::ui
