#pragma once
// The talkback model: one talkback channel per ISO output (sixteen at
// most) carrying the operator's voice to the participant it shows. It is
// the entry point the views, the audio side and the OSC commands reach, and
// it keeps the session (its start and end, the meeting's events, the host
// role, ducking and the audio side); every other concern is a class of its
// own, made here and handed what it needs:
//   TalkbackChannelIndex   the channels and the look-ups over them
//   TalkbackChannelSync    channels following the outputs and participants, their sinks
//   TalkbackSdkChannels    the channels' life in the meeting's talkback controller
//   TalkbackLatching       held, latched and pending channels, talk to all, reasons
//   TalkbackDuckingLevels  ducking levels per output and position
//   TalkbackSettings       the operator's settings and their store ("talkbackStore")
// Files of the model itself: TalkbackModel.cpp (making, observers, the audio
// side), TalkbackSession.cpp, TalkbackMeetingEvents.cpp, TalkbackCommands.cpp
// (the OSC commands and status replies).
//
// It installs itself as `TalkbackViewModel::shared()` (`install`), which the
// output cards' talk buttons read. Main thread only: the SDK's answers hop
// there, debounces and retries run on the program's clock. The audio threads
// never read this object: what they send to a channel follows the routes
// talkback's voice gating puts in the media core from the open outputs
// (gate/TalkbackRoutePlan.h).

#include "talkback/DuckingTrigger.h"
#include "talkback/TalkbackAudioSide.h"
#include "talkback/TalkbackChannel.h"
#include "talkback/TalkbackChannelIndex.h"
#include "talkback/TalkbackChannelSync.h"
#include "talkback/TalkbackDuckingLevels.h"
#include "talkback/TalkbackLatching.h"
#include "talkback/TalkbackSdkChannels.h"
#include "talkback/TalkbackSettings.h"
#include "talkback/TalkbackSdkLink.h"
#include "talkback/TalkbackViewModel.h"

#include "osc/OscTypes.h"

#include "mivosdk/MivoSDKTalkbackController.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MivoSDK;

namespace mivo::media {
class MediaCore;
}

namespace mivo {

class MISOStream;
class TalkbackChannelSinks;
class TalkbackCaptureSettings;
using MISOStreamPtr = std::shared_ptr<MISOStream>;

// What the model reaches beyond itself. Unset members take the program's own.
struct TalkbackNeighbours {
    std::shared_ptr<TalkbackAudioSide> audio;
    media::MediaCore* mediaCore = nullptr; // MediaCore::shared() when unset
};

class TalkbackModel final : public TalkbackViewModel,
                            public std::enable_shared_from_this<TalkbackModel> {
public:

    // Makes the model, arms its observers and installs it as the shared talkback model.
    static std::shared_ptr<TalkbackModel> install(TalkbackNeighbours neighbours = {});
    // The installed model, or null while talkback is off.
    static std::shared_ptr<TalkbackModel> current();

    explicit TalkbackModel(TalkbackNeighbours neighbours = {});
    ~TalkbackModel() override;
    TalkbackModel(const TalkbackModel&) = delete;
    TalkbackModel& operator=(const TalkbackModel&) = delete;

    // ---- observable state (the view-facing sets are TalkbackViewModel's) ----
    Observable<bool> isTalkbackSessionActive{false};
    Observable<bool> isDucking{false};
    Observable<bool> hostRoleDismissed{false};

    // ---- sessions and channels ----
    // Starts a session (once: a running session is left as it is), or logs why it must wait.
    void activate();
    // Ends the session's audio side; channels and latches stay.
    void deactivate();
    // The channels following the outputs and their participants.
    TalkbackChannelSync& channelSync() { return *channelSync_; }
    void syncChannelsWithStreams() { channelSync_->syncChannelsWithStreams(); }

    // ---- meeting and host role ----
    void handleMeetingStarted();
    void handleMeetingEnded();
    void handleHostOrCohostChanged();
    // The quit sequence's first step: latches become pending intents (so
    // they are saved), the session ends, the SDK channels are destroyed and
    // every channel and sink goes.
    void endSessionForQuit();

    // ---- the channels' life in the meeting's talkback controller ----
    TalkbackSdkChannels& sdkChannels() { return channelSync_->sdkChannels(); }
    void queueSetChannelBackgroundVolume(float level, const QString& sdkChannelID)
    {
        sdkChannels().queueSetChannelBackgroundVolume(level, sdkChannelID);
    }
    void setChannelBackgroundVolumeNowOrQueue(float level, const QString& sdkChannelID)
    {
        sdkChannels().setChannelBackgroundVolumeNowOrQueue(level, sdkChannelID);
    }

    // ---- selection, latching, talk to all ----
    TalkbackLatching& latching() { return latching_; }
    void selectChannel(const TalkbackChannelPtr& channel) { latching_.selectChannel(channel); }
    void deselectChannel(const TalkbackChannelPtr& channel) { latching_.deselectChannel(channel); }
    void latchChannel(const TalkbackChannelPtr& channel) { latching_.latchChannel(channel); }
    void unlatchAndDeselectChannel(const TalkbackChannelPtr& channel) { latching_.unlatchAndDeselectChannel(channel); }

    // ---- ducking ----
    TalkbackDuckingLevels& duckingLevels() { return levels_; }
    float duckingVolume(const MISOStream& stream) const { return levels_.duckingVolume(stream); }
    bool isChannelDucked(const TalkbackChannel& channel) const;

    // ---- the operator's settings and their store ("talkbackStore") ----
    TalkbackSettings& settings() { return settings_; }

    // ---- OSC ----
    void registerMessages();

    // ---- the audio side ----
    void syncRoutingManagerWithActiveChannels(const QSet<QUuid>& active);
    void updateDuckingAllowed();
    void applySuppressState(const QSet<QUuid>& active);
    bool isTalkbackInputMissing(const MISOStream& stream) const;

    // ---- lookups (main thread; tests and views) ----
    TalkbackChannelPtr channelForStream(const QUuid& streamID) const { return index_.channelForStream(streamID); }
    TalkbackChannelPtr channelWithID(const QUuid& channelID) const { return index_.channelWithID(channelID); }
    // Without a count on the channel: valid until the channels change.
    const TalkbackChannel* findChannelForStream(const QUuid& streamID) const { return index_.findForStream(streamID); }
    const TalkbackChannel* findChannelWithID(const QUuid& channelID) const { return index_.findWithID(channelID); }
    TalkbackAudioSide& audioSide() { return *audio_; }
    // Watches what feeds the meeting microphone through `observe` (which
    // calls its argument after each change, until the subscription goes) and
    // has the audio side decide again after each change. The composition
    // root calls it once the camera and device models exist.
    using MeetingMicChoiceObserver = std::function<Subscription(std::function<void()> changed)>;
    void followMeetingMicChoice(const MeetingMicChoiceObserver& observe);
    TalkbackDucking* duckingManager() const { return duckingManager_.get(); }
    TalkbackChannelSinks& sinks() { return channelSync_->sinks(); }

    // ---- TalkbackViewModel ----
    bool isChannelEnabled(const MISOStream& stream) const override { return latching_.isChannelEnabled(stream); }
    void selectChannel(const TalkbackChannelID& channel) override { selectChannel(index_.channelWithID(channel)); }
    void deselectChannel(const TalkbackChannelID& channel) override { deselectChannel(index_.channelWithID(channel)); }
    void latchChannel(const TalkbackChannelID& channel) override { latchChannel(index_.channelWithID(channel)); }
    void unlatchAndDeselectChannel(const TalkbackChannelID& channel) override
    {
        unlatchAndDeselectChannel(index_.channelWithID(channel));
    }
    void latch(const MISOStream& stream) override { latching_.latch(stream); }
    void unlatch(const MISOStream& stream) override { latching_.unlatch(stream); }
    void togglePendingLatch(const MISOStream& stream) override { latching_.togglePendingLatch(stream); }
    QString talkbackDisabledReason() const override { return latching_.talkbackDisabledReason(); }
    QString talkbackDisabledReason(const MISOStream& stream) const override
    {
        return latching_.talkbackDisabledReason(stream);
    }

private:
    TalkbackChannelIndex index_;
    TalkbackDuckingLevels levels_{index_};
    TalkbackSettings settings_{*this, levels_};

public:
    // The channels in their outputs' order (the index's list).
    Observable<std::vector<TalkbackChannelPtr>>& channels = index_.channels;
    // The two switches the audio side reads (the settings' own).
    Observable<bool>& suppressMeetingMic = settings_.suppressMeetingMic;
    Observable<DuckingTrigger>& duckingTrigger = settings_.duckingTrigger;

private:
    void observeOwnProperties();
    void observeMeeting();

    std::shared_ptr<TalkbackAudioSide> audio_;
    // Shared for its callbacks' sake, which hold it weakly. It is made with
    // a reference to the latching below, which it uses only once both exist.
    std::shared_ptr<TalkbackChannelSync> channelSync_;

    QSet<QUuid> previousActiveChannelIDs_;

    std::unique_ptr<TalkbackDucking> duckingManager_;
    std::unique_ptr<TalkbackVoiceGating> voiceGating_;

    std::vector<Subscription> subscriptions_;
    Subscription micSubscription_;
    Subscription meetingMicChoice_;

    TalkbackLatching latching_{*this, index_, *audio_, {isTalkbackSessionActive, channelSync_->sdkChannels().pendingChannels()}};

public:
    // The flag the audio side reads (the latching's own).
    Observable<bool>& isTalkingToAll = latching_.isTalkingToAll;
    Observable<std::uint64_t>& channelChanges = channelSync_->channelChanges;
};

} // namespace mivo
