#pragma once
// The talkback model: one talkback channel per ISO output (sixteen at
// most), the channels' life in the meeting's talkback controller, which
// channels carry the operator's voice (held, latched, pending latches, talk
// to all), the ducking levels, the operator's talkback settings and their
// store ("talkbackStore"), and the talkback OSC commands.
//
// It installs itself as `TalkbackViewModel::shared()` (`install`), which the
// output cards' talk buttons read. Its work is spread over one file per
// concern:
//   TalkbackModel.cpp          state, lookup caches, the hooks, the observers it arms
//   TalkbackSession.cpp        sessions, channels following the output list, participants
//   TalkbackSdkResponses.cpp   the SDK's answers, invitations, removals, retries
//   TalkbackMeetingEvents.cpp  meeting start and end, host role, teardown, quit
//   TalkbackLatching.cpp       selection, latching, talk to all, disabled reasons
//   TalkbackDuckingLevels.cpp  ducking levels per output and position
//   TalkbackStore.cpp          the stored settings
//   TalkbackCommands.cpp       the OSC commands and status replies
//
// Main thread only: the SDK's answers hop there, debounces and retries run
// on the program's clock. The audio threads never read this object: what
// they send to a channel follows the routes talkback's voice gating puts in
// the media core from the open outputs (gate/TalkbackRoutePlan.h).

#include "talkback/DuckingTrigger.h"
#include "talkback/TalkbackAudioSide.h"
#include "talkback/TalkbackChannel.h"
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
                            public MivoSDKTalkbackControllerDelegate,
                            public std::enable_shared_from_this<TalkbackModel> {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr Duration kStreamListQuietTime = std::chrono::milliseconds(200);
    static constexpr Duration kParticipantQuietTime = std::chrono::milliseconds(100);
    static constexpr Duration kDuckingEditQuietTime = std::chrono::milliseconds(300);
    static constexpr float kDefaultDuckingLevel = 0.4f;
    static constexpr float kDefaultNoiseSuppressionLevel = 50.0f;
    static constexpr std::array<double, 3> kPermissionRetryDelays{0.5, 1.0, 2.0};

    // Makes the model, arms its observers and installs it as the shared talkback model.
    static std::shared_ptr<TalkbackModel> install(TalkbackNeighbours neighbours = {});
    // The installed model, or null while talkback is off.
    static std::shared_ptr<TalkbackModel> current();

    explicit TalkbackModel(TalkbackNeighbours neighbours = {});
    ~TalkbackModel() override;
    TalkbackModel(const TalkbackModel&) = delete;
    TalkbackModel& operator=(const TalkbackModel&) = delete;

    // ---- observable state (the view-facing sets are TalkbackViewModel's) ----
    Observable<std::vector<TalkbackChannelPtr>> channels{std::vector<TalkbackChannelPtr>{}};
    Observable<bool> isTalkingToAll{false};
    Observable<bool> isTalkToAllLatched{false};
    Observable<bool> isTalkbackSessionActive{false};
    Observable<bool> suppressMeetingMic{false};
    Observable<bool> noiseSuppressionEnabled{false};
    Observable<float> noiseSuppressionLevel{kDefaultNoiseSuppressionLevel};
    Observable<bool> echoCancellationEnabled{false};
    Observable<bool> echoCancellationFailed{false};
    Observable<bool> isDuckingEnabled{true};
    Observable<bool> isDucking{false};
    Observable<DuckingTrigger> duckingTrigger{DuckingTrigger::audioDetected};
    // Level (0 to 1) per output id, and per output position for positions
    // without an output of their own.
    Observable<std::map<QUuid, float>> channelDuckingVolumes{std::map<QUuid, float>{}};
    Observable<std::map<std::int64_t, float>> slotDuckingVolumes{std::map<std::int64_t, float>{}};
    Observable<std::optional<QString>> errorMessage{std::nullopt};
    Observable<bool> hostRoleDismissed{false};
    // Counts announcements that some channel changed (SDK id, participants,
    // membership, output name).
    Observable<std::uint64_t> channelChanges{0};

    // ---- sessions and channels ----
    // Starts a session (once: a running session is left as it is), or logs why it must wait.
    void activate();
    // Ends the session's audio side; channels and latches stay.
    void deactivate();
    void syncChannelsWithStreams();
    void pruneDeletedStreamState();
    void destroyChannel(const TalkbackChannelPtr& channel);
    void cleanupChannel(const TalkbackChannelPtr& channel);
    void syncParticipantForChannel(const TalkbackChannelPtr& channel);
    void rebuildLookupCaches();

    // ---- meeting and host role ----
    void handleMeetingStarted();
    void handleMeetingEnded();
    void handleHostOrCohostChanged();
    void teardownAllChannels();
    // The quit sequence's first step: latches become pending intents (so
    // they are saved), the session ends, the SDK channels are destroyed and
    // every channel and sink goes.
    void endSessionForQuit();
    bool isHostOrCohostOrBreakoutRoomModerator() const;

    // ---- SDK answers, invitations, retries ----
    void onCreateChannelResponse(const QString& channelID, MivoSDKTalkbackError error) override;
    void onDestroyChannelResponse(const QString& channelID, MivoSDKTalkbackError error) override;
    void onChannelUserJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error) override;
    void onChannelUserLeaveResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error) override;
    void onJoinTalkbackChannel(MivoSDKUserID inviterID) override;
    void onLeaveTalkbackChannel(MivoSDKUserID inviterID) override;
    void onInviterAudioLevel(MivoSDKUserID inviterID, std::uint32_t audioLevel) override;
    void inviteUsers(const TalkbackChannelPtr& channel, const std::vector<std::int64_t>& userIDs);
    void removeUsers(const TalkbackChannelPtr& channel, const std::vector<std::int64_t>& userIDs);
    using SdkOperation = std::function<std::optional<MivoSDKError>()>;
    void performWithRetry(const QString& description, std::vector<double> delays, SdkOperation operation,
                          std::function<void()> success, std::function<void(std::optional<MivoSDKError>)> failure);

    // ---- selection, latching, talk to all ----
    void selectChannel(const TalkbackChannelPtr& channel);
    void deselectChannel(const TalkbackChannelPtr& channel);
    void latchChannel(const TalkbackChannelPtr& channel);
    void unlatchAndDeselectChannel(const TalkbackChannelPtr& channel);
    void resolvePendingLatches();
    void revertActiveChannelsToPending();
    bool isLatchIntended(const MISOStream& stream) const;
    // The same for an output whose channel (or none) is known already.
    bool isLatchIntended(const MISOStream& stream, const TalkbackChannel* channel) const;
    std::vector<int> latchStatusBits() const;
    void selectTalkToAll();
    void deselectTalkToAll();
    bool canActivateLatch(const MISOStream& stream) const;

    // ---- ducking levels ----
    float duckingVolume(const MISOStream& stream) const;
    float duckingVolume(std::int64_t position) const;
    void setDuckingVolume(float level, std::int64_t position);
    int duckingLevelPercent(std::int64_t channelNumber) const;
    std::vector<int> duckingLevelPercents() const;
    bool isChannelDucked(const TalkbackChannel& channel) const;
    void queueSetChannelBackgroundVolume(float level, const QString& sdkChannelID);

    // ---- store ("talkbackStore") ----
    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);

    // ---- OSC ----
    void registerMessages();
    std::vector<MOSCResponseMessageSegments> talkbackChannelStatusSegments() const;

    // ---- the audio side ----
    void syncRoutingManagerWithActiveChannels(const QSet<QUuid>& active);
    void updateDuckingAllowed();
    void applySuppressState(const QSet<QUuid>& active);
    bool isTalkbackInputMissing(const MISOStream& stream) const;
    // The output position of talkback channel number n (1 to min(outputs, 16)).
    std::optional<int> streamIndex(std::int64_t channelNumber) const;

    // ---- lookups (main thread; tests and views) ----
    TalkbackChannelPtr channelForStream(const QUuid& streamID) const;
    TalkbackChannelPtr channelWithID(const QUuid& channelID) const;
    TalkbackChannelPtr channelWithSDKID(const QString& sdkChannelID) const;
    const std::deque<TalkbackChannelPtr>& pendingChannels() const { return pendingChannels_; }
    std::optional<int> streamIndexOf(const QUuid& streamID) const;
    TalkbackAudioSide& audioSide() { return *audio_; }
    // What cleans the inputs' capture; a session switches it on with its
    // settings and off at its end. Set by the settings object itself.
    void attachCaptureSettings(TalkbackCaptureSettings* settings) { captureSettings_ = settings; }
    // The model keeps the capture settings for as long as it lives.
    void adoptCaptureSettings(std::unique_ptr<TalkbackCaptureSettings> settings);
    TalkbackCaptureSettings* captureSettings() const { return captureSettings_; }
    // Watches what feeds the meeting microphone through `observe` (which
    // calls its argument after each change, until the subscription goes) and
    // has the audio side decide again after each change. The composition
    // root calls it once the camera and device models exist.
    using MeetingMicChoiceObserver = std::function<Subscription(std::function<void()> changed)>;
    void followMeetingMicChoice(const MeetingMicChoiceObserver& observe);
    TalkbackDucking* duckingManager() const { return duckingManager_.get(); }
    TalkbackChannelSinks& sinks() { return *sinks_; }

    // ---- TalkbackViewModel ----
    bool isChannelEnabled(const MISOStream& stream) const override;
    void selectChannel(const TalkbackChannelID& channel) override { selectChannel(channelWithID(channel)); }
    void deselectChannel(const TalkbackChannelID& channel) override { deselectChannel(channelWithID(channel)); }
    void latchChannel(const TalkbackChannelID& channel) override { latchChannel(channelWithID(channel)); }
    void unlatchAndDeselectChannel(const TalkbackChannelID& channel) override
    {
        unlatchAndDeselectChannel(channelWithID(channel));
    }
    void latch(const MISOStream& stream) override;
    void unlatch(const MISOStream& stream) override;
    void togglePendingLatch(const MISOStream& stream) override;
    QString talkbackDisabledReason() const override;
    QString talkbackDisabledReason(const MISOStream& stream) const override;

private:
    struct ParticipantWatch;
    struct DuckingWatch;
    struct CreationRequest;

    void start();
    // The SDK's answers, on the main thread.
    void createResponse(const QString& channelID, MivoSDKTalkbackError error);
    void destroyResponse(const QString& channelID, MivoSDKTalkbackError error);
    void joinResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error);
    void leaveResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error);
    // Observers of the output list, the enable switch, the active channels,
    // the host role, the local microphone and the meeting notifications.
    void observeStreams();
    void observeOwnProperties();
    void observeMeeting();
    void observeStreamParticipant(const MISOStreamPtr& stream);
    void participantSettled(const QUuid& streamID);
    void observeChannel(const TalkbackChannelPtr& channel);
    void dropChannelSubscriptions(const QUuid& channelID);
    std::vector<TalkbackChannelPtr> createChannelForStreams(const std::vector<MISOStreamPtr>& streams);
    void reorderChannels(const std::map<QUuid, int>& indices);
    void creationSucceeded(const std::shared_ptr<CreationRequest>& request, bool firstAttempt);
    void creationFailed(const std::shared_ptr<CreationRequest>& request, std::optional<MivoSDKError> code);
    void bindChannel(const TalkbackChannelPtr& channel, const QString& sdkChannelID);
    void permissionRetry(const TalkbackChannelPtr& channel);
    void removeActive(const QUuid& channelID);
    void announceChannels();
    void publishChannelChange() { channelChanges = channelChanges.get() + 1; }
    void setDelegateOnController();
    float startingDuckingVolume(const MISOStream& stream) const;
    // The same for an output whose position in the list is known.
    float duckingVolumeAt(const MISOStream& stream, int position) const;
    // The level kept for a position, or the default.
    float slotDuckingVolume(std::int64_t position) const;
    std::optional<int> positionOf(const MISOStream& stream) const;
    MISOStreamPtr streamWithID(const QUuid& streamID) const;

    std::shared_ptr<TalkbackAudioSide> audio_;
    TalkbackCaptureSettings* captureSettings_ = nullptr;
    media::MediaCore& mediaCore_;
    const std::shared_ptr<TalkbackSdkLink> link_ = std::make_shared<TalkbackSdkLink>();
    std::unique_ptr<TalkbackChannelSinks> sinks_;

    std::deque<TalkbackChannelPtr> pendingChannels_;
    // Creation requests refused as too frequent and waiting for a retry:
    // their outputs count as served and their channels count against the room.
    std::vector<std::shared_ptr<CreationRequest>> creationsInFlight_;
    // Channels that talk to all opened and no control holds or latches since.
    QSet<QUuid> openedByTalkToAll_;
    QSet<QUuid> previousActiveChannelIDs_;
    QSet<QUuid> reportedDuplicateIDs_;

    // Lookup caches (rebuilt at once by rebuildLookupCaches).
    std::map<QUuid, TalkbackChannelPtr> channelByID_;
    std::map<QUuid, TalkbackChannelPtr> channelByStreamID_;
    std::map<QString, TalkbackChannelPtr> channelBySDKID_;
    std::map<QUuid, int> streamIndexByStreamID_;
    // Counts changes of which channels exist and of their SDK ids (not of
    // their order); the caches were built at `cachedChannelsVersion_`.
    std::uint64_t channelsVersion_ = 0;
    std::uint64_t cachedChannelsVersion_ = 0;
    // The last synchronisation (at `syncedChannelsVersion_`) left no output
    // without a channel that the room allowed.
    bool servedAll_ = false;
    std::uint64_t syncedChannelsVersion_ = 0;

    std::map<QUuid, std::vector<Subscription>> channelSubscriptions_;
    std::map<QUuid, std::unique_ptr<DuckingWatch>> duckingWatches_;
    std::map<QUuid, std::unique_ptr<ParticipantWatch>> streamParticipantWatches_;

    std::unique_ptr<TalkbackDucking> duckingManager_;
    std::unique_ptr<TalkbackVoiceGating> voiceGating_;

    std::vector<Subscription> subscriptions_;
    Subscription micSubscription_;
    Subscription meetingMicChoice_;
    Timer streamSyncTimer_;
    bool hostRoleReactionQueued_ = false;

    // The controller the model is delegate of, and the SDK object owning it.
    MivoSDKTalkbackController* delegateOn_ = nullptr;
    std::weak_ptr<MivoSDK> delegateSDK_;

    // Last, so it goes first: its observations of the properties above end
    // while they still exist.
    std::unique_ptr<TalkbackCaptureSettings> ownedCaptureSettings_;
};

// Texts of the two SDK code families.
QString talkbackSdkErrorDescription(std::uint32_t code);
QString talkbackErrorDescription(std::uint32_t talkbackCode, const QString& context);

} // namespace mivo
