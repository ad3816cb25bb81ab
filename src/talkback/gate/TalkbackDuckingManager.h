#pragma once
// Ducking of one talkback session: while the operator talks to a
// participant, that participant hears the rest of the meeting at the
// channel's ducking level, and at full level (1.0) again afterwards.
//
// One record per input device: whether voice is on it and which SDK channels
// its voice ducked. Under the `audioDetected` trigger a device's voice start
// ducks the open channels routed from it at once; its voice end arms the
// single restore check (`kRestoreDelay` later, not moved by later ends), which
// restores every device whose voice is still off. Under `channelOpen` a
// channel is ducked while it is open; those channels are recorded too, so
// closing them, disallowing ducking, the session's end and the change of
// trigger all restore them, and `isDucking` counts them.
//
// Whatever the trigger, a ducked channel that stops being open (its channel
// closed, talk to all ended) is restored at once.
//
// A channel fed by two inputs is restored only when no input that still
// talks holds it. Volume changes go through the talkback model's SDK
// command queue and are sent only on transitions; a voice start's duck is
// made at once when that queue is idle, before the records the views read
// are published. Main thread; the check runs on the program's clock.

#include "talkback/TalkbackAudioSide.h"
#include "talkback/TalkbackModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"

#include "core/Clock.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <unordered_set>
#include <unordered_map>
#include <vector>

namespace mivo::talkback {

struct DuckingChannel {
    QUuid id;
    QUuid streamID;
    std::optional<QString> sdkChannelID;
    float duckingVolume = 0.4f;
};

// What the ducking manager reads of the talkback model and asks of it.
class TalkbackDuckingModel {
public:
    virtual ~TalkbackDuckingModel() = default;
    virtual std::vector<DuckingChannel> channels() const = 0;
    // The first of `channels()` that serves the output (a voice start asks
    // only for the outputs its input feeds, not for every channel).
    virtual std::optional<DuckingChannel> channelForStream(const QUuid& streamID) const
    {
        for (auto& c : channels())
            if (c.streamID == streamID)
                return std::move(c);
        return std::nullopt;
    }
    // The channel with this id (a press asks for the one channel it changed).
    virtual std::optional<DuckingChannel> channelWithID(const QUuid& channelID) const
    {
        for (auto& c : channels())
            if (c.id == channelID)
                return std::move(c);
        return std::nullopt;
    }
    virtual QSet<QUuid> activeChannelIDs() const = 0;
    virtual bool isTalkingToAll() const = 0;
    virtual DuckingTrigger duckingTrigger() const = 0;
    virtual void queueSetChannelBackgroundVolume(float volume, const QString& sdkChannelID) = 0;
    // A voice start's duck: the same call, made at once when the SDK command
    // queue is idle (what the participant hears changes with the voice).
    virtual void setChannelBackgroundVolumeNowOrQueue(float volume, const QString& sdkChannelID)
    {
        queueSetChannelBackgroundVolume(volume, sdkChannelID);
    }
    virtual void setIsDucking(bool ducking) = 0;
};

class TalkbackDuckingManager final : public TalkbackDucking {
public:
    using DeviceID = audioin::AudioDeviceIdentifier;
    static constexpr Duration kRestoreDelay = std::chrono::seconds(1);

    TalkbackDuckingManager(AudioInputRoutingManager& routing, std::weak_ptr<TalkbackDuckingModel> model);

    // ---- TalkbackDucking ----
    void setDuckingAllowed(bool allowed) override;
    QSet<QString> duckedChannelIDs() const override { return ducked_; }
    void reset() override;
    void activeChannelsChanged(const QSet<QUuid>& from, const QSet<QUuid>& to) override;
    void triggerChanged(int trigger, const QSet<QUuid>& active, bool talkingToAll) override;
    void talkToAllChanged(bool on) override;
    void routingChanged() override;

    // ---- voice, from the gating ----
    void voiceStarted(const DeviceID& device);
    void voiceEnded(const DeviceID& device);
    void removeDevice(const DeviceID& device);
    void setDevicesWithVoice(std::function<std::unordered_set<DeviceID>()> f) { devicesWithVoice_ = std::move(f); }

    // ---- the talkback model's reports ----
    void reevaluateDevice(const DeviceID& device);
    void duckActiveChannels(const QSet<QUuid>& activated);
    void duckActivatedChannelsIfVoiceActive(const QSet<QUuid>& activated);
    void restoreChannels(const QSet<QString>& sdkChannelIDs);
    void transitionToChannelOpen(const QSet<QUuid>& activeChannelIDs, bool isTalkingToAll);
    void transitionToAudioDetected(const std::unordered_set<DeviceID>& devicesWithVoice);

    bool isRestoreCheckPending() const { return restoreCheck_.isActive(); }

private:
    struct DeviceState {
        bool isVoiceActive = false;
        QSet<QString> duckedChannelIDs;
        // Set at voice end: until then the silent device still holds its channels ducked.
        std::optional<TimePoint> holdUntil;
    };
    // How a volume goes out: through the SDK command queue, or made at once
    // when the queue is idle (a voice start's duck).
    enum class Send { queued, nowOrQueue };
    void duckChannelsForDevice(const DeviceID& device, Send send = Send::queued);
    // Full volume for the channels these devices ducked (each once), but
    // not for those a device that still talks holds.
    void restoreDevices(const std::vector<DeviceID>& devices);
    void restoreAll();
    // Full volume for every ducked channel that is no longer open: a duck
    // ends with its cause, whichever report says the channel closed.
    void restoreClosedChannels();
    void startRestoreCheckTimerIfNeeded(Duration delay = kRestoreDelay);
    void applyBackgroundVolume(float volume, const QString& sdkChannelID, Send send = Send::queued);
    // Whether the device's voice is on or its hold after the voice not yet over.
    bool holds(const DeviceState& state) const;
    // Whether another device that holds (voice on or in its hold) has the channel ducked.
    bool heldByTalkingDevice(const QString& sdkChannelID, const DeviceID& except) const;
    void publish();
    // Ducks one activated channel as `duckActiveChannels` does; true when it sent a level.
    bool duckOpenChannel(const DuckingChannel& c);
    // Ducks one activated channel as `duckActivatedChannelsIfVoiceActive` does; true when it sent a level.
    bool duckIfItsInputTalks(const DuckingChannel& c);
    bool anyVoiceActive() const;
    std::optional<DuckingChannel> channelBySDKID(const QString& sdkChannelID) const;
    bool isOpen(const DuckingChannel& c) const;

    AudioInputRoutingManager& routing_;
    std::weak_ptr<TalkbackDuckingModel> model_;
    std::unordered_map<DeviceID, DeviceState> deviceStates_;
    // Channels ducked because they are open (trigger `channelOpen`).
    QSet<QString> openDucked_;
    QSet<QString> ducked_;
    Timer restoreCheck_;
    std::function<std::unordered_set<DeviceID>()> devicesWithVoice_;
};

} // namespace mivo::talkback
