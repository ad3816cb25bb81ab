#pragma once
// Delayed restarts of SRT channels after an edit on the SRT page: one
// pending restart per channel, 1.5 s after that channel's last edit, so an
// edit of channel B never cancels channel A's restart. It outlives the page
// (a restart still runs after the page closed) and holds channels weakly (a
// deleted channel is not kept alive by its pending restart).
//
// A channel is restarted only when it is live (sending, or the output of an
// ISO output) and its settings can work: a channel whose address, port,
// latency, passphrase or stream ID would be refused keeps running with the
// settings it started with. Main thread only.

#include "misolib/SRTManager.h"

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <functional>
#include <map>
#include <memory>

namespace mivo {

class SRTRestartScheduler : public SharedInstance<SRTRestartScheduler> {
public:
    static constexpr Duration kDelay = std::chrono::milliseconds(1500);

    SRTRestartScheduler();
    ~SRTRestartScheduler();

    // Replaces the channel's pending restart with one `kDelay` from now.
    void schedule(const MISOLibSRTOutputPtr& channel);
    // Restarts the channel at once when it is live and its settings can work.
    void restartNow(const MISOLibSRTOutputPtr& channel);
    void cancel(const MISOLibSRTOutput* channel);
    bool isPending(const MISOLibSRTOutput* channel) const;
    std::size_t pendingCount() const { return pending_.size(); }

    // Whether the channel's settings can make a connection under the stored
    // encoding profile.
    static bool canWork(const MISOLibSRTOutput& channel);
    // Whether a restart has anything to do: the channel sends, or an ISO
    // output uses it (a listener waiting for its caller is not sending, yet
    // must move to its new port). Replaceable (tests).
    std::function<bool(const MISOLibSRTOutput&)> isLive;
    // The restart itself (`restartStream`); replaceable (tests).
    std::function<void(MISOLibSRTOutput&)> restart;

private:
    void fire(const MISOLibSRTOutput* key);

    struct Pending {
        std::weak_ptr<MISOLibSRTOutput> channel;
        std::unique_ptr<Timer> timer;
    };
    std::map<const MISOLibSRTOutput*, Pending> pending_;
};

// The stored encoding profile ("srtEncodingPreset", 0 when absent).
int storedSRTEncodingPreset();

} // namespace mivo
