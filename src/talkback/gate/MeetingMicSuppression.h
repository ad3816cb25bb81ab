#pragma once
// Holds the program's meeting microphone silent while talkback carries the
// operator's voice, when the operator asked for it ("suppress meeting mic"):
// on at once when the reason appears, released `kReleaseDelay` after it goes
// while channels stay active (voice that comes back within it cancels the
// release without a gap), at once when the session ends, the last channel
// closes, the mode changes or the setting is turned off.
//
// The switch itself is the gain of the meeting microphone's route (0 while
// suppressed), which its sink reads with each block; this object decides it
// on the main thread, on the program's clock.

#include "audio/inputs/AudioInputIdentity.h"

#include "core/Clock.h"

#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <unordered_set>

namespace mivo::talkback {

class MeetingMicSuppression {
public:
    using DeviceID = audioin::AudioDeviceIdentifier;
    static constexpr Duration kReleaseDelay = std::chrono::seconds(1);

    struct Neighbours {
        std::function<bool()> sessionActive;
        // "MivoISO managed" mode and the operator's setting on.
        std::function<bool()> conditionsMet;
        std::function<bool()> talkingToAll;
        // The inputs routed to the given active channels (all channels while talking to all).
        std::function<std::unordered_set<DeviceID>(const QSet<QUuid>&)> devicesRoutedTo;
        // The input that feeds the meeting microphone, if any.
        std::function<std::optional<DeviceID>()> meetingMicDevice;
        // The inputs carrying voice now.
        std::function<std::unordered_set<DeviceID>()> voiceDevices;
        std::function<void(bool)> setSuppressAudio;
        std::function<bool()> suppressAudio;
        std::function<QSet<QUuid>()> activeChannelIDs;
    };
    explicit MeetingMicSuppression(Neighbours n) : n_(std::move(n)) {}

    bool shouldSuppress(const QSet<QUuid>& active) const;
    void apply(const QSet<QUuid>& active);
    // The session ended: released at once.
    void release();
    bool isReleasePending() const { return pending_.isActive(); }

private:
    Neighbours n_;
    Timer pending_;
};

} // namespace mivo::talkback
