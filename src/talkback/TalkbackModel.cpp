#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"
#include "talkback/TalkbackWatches.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/media/MediaCore.h"

#include <cmath>
#include <utility>

namespace mivo {

namespace talkback {

MivoSDKTalkbackController* sdkController()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getTalkbackController() : nullptr;
}

std::vector<double> tooFrequentDelays()
{
    const auto& d = MivoSDKErrorTooFrequentCallRetryDelays();
    return {d.begin(), d.end()};
}

float clampLevel(float level, float fallback)
{
    if (!std::isfinite(level))
        return fallback;
    return std::clamp(level, 0.0f, 1.0f);
}

int levelPercent(float level) { return int(std::lround(double(level) * 100.0)); }

} // namespace talkback

using namespace talkback;

// ---------------------------------------------------------------- making and installing

std::shared_ptr<TalkbackModel> TalkbackModel::install(TalkbackNeighbours neighbours)
{
    auto model = std::make_shared<TalkbackModel>(std::move(neighbours));
    model->start();
    TalkbackViewModel::setShared(model);
    return model;
}

std::shared_ptr<TalkbackModel> TalkbackModel::current()
{
    if (!TalkbackViewModel::hasShared())
        return nullptr;
    return std::dynamic_pointer_cast<TalkbackModel>(TalkbackViewModel::sharedPtr());
}

TalkbackModel::TalkbackModel(TalkbackNeighbours neighbours)
    : audio_(neighbours.audio ? std::move(neighbours.audio) : std::make_shared<TalkbackAudioSide>()),
      mediaCore_(neighbours.mediaCore ? *neighbours.mediaCore : media::MediaCore::shared()),
      sinks_(std::make_unique<TalkbackChannelSinks>(mediaCore_, link_))
{
}

TalkbackModel::~TalkbackModel()
{
    if (voiceGating_)
        voiceGating_->deactivate();
    // Nothing is sent any more, and no callback reaches this object: the
    // controller lives as long as its SDK object, which may be gone already.
    link_->setController(nullptr);
    if (delegateOn_)
        if (auto sdk = delegateSDK_.lock())
            delegateOn_->setDelegate(nullptr);
    sinks_.reset();
}

void TalkbackModel::adoptCaptureSettings(std::unique_ptr<TalkbackCaptureSettings> settings)
{
    ownedCaptureSettings_ = std::move(settings);
}

void TalkbackModel::followMeetingMicChoice(const MeetingMicChoiceObserver& observe)
{
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    meetingMicChoice_ = observe([weak] {
        if (auto self = weak.lock())
            self->audio_->meetingMicChoiceChanged();
    });
}

void TalkbackModel::start()
{
    observeStreams();
    observeOwnProperties();
    observeMeeting();
}

// ---------------------------------------------------------------- observers

void TalkbackModel::observeStreams()
{
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    // Bursts of list edits (outputs added, removed, moved) give one
    // synchronisation, once the list has been quiet for 200 ms.
    subscriptions_.push_back(StreamManagerModel::shared().streams.observe([weak](const auto&, const auto&) {
        auto model = weak.lock();
        if (!model)
            return;
        model->streamSyncTimer_.start(kStreamListQuietTime, false, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->pruneDeletedStreamState();
            if (self->isTalkbackSessionActive.get())
                self->syncChannelsWithStreams();
        });
    }));
}

void TalkbackModel::observeOwnProperties()
{
    subscriptions_.push_back(isTalkbackEnabled.observe([this](bool on, bool) {
        if (on)
            activate();
        else
            deactivate();
    }));
    subscriptions_.push_back(activeChannelIDs.observe([this](const QSet<QUuid>& now, const QSet<QUuid>&) {
        const QSet<QUuid> before = std::exchange(previousActiveChannelIDs_, now);
        if (!isTalkbackSessionActive.get())
            return;
        applySuppressState(now);
        // Closed channels are restored, opened ones ducked as the trigger says.
        if (duckingManager_)
            duckingManager_->activeChannelsChanged(before, now);
        syncRoutingManagerWithActiveChannels(now);
        updateDuckingAllowed();
        audio_->activeChannelsChanged(now);
    }));
    subscriptions_.push_back(isTalkbackSessionActive.observe([this](bool on, bool) { audio_->sessionActiveChanged(on); }));
    // Talk to all opens every channel, also those without a participant:
    // its end must restore what it ducked, not only the channels it activated.
    subscriptions_.push_back(isTalkingToAll.observe([this](bool on, bool) {
        if (isTalkbackSessionActive.get() && duckingManager_)
            duckingManager_->talkToAllChanged(on);
    }));
    // The meeting microphone is released the moment the switch goes off,
    // not at the next voice or routing event.
    subscriptions_.push_back(suppressMeetingMic.observe([this](bool, bool) {
        if (isTalkbackSessionActive.get())
            applySuppressState(activeChannelIDs.get());
    }));
    subscriptions_.push_back(isDuckingEnabled.observe([this](bool, bool) { updateDuckingAllowed(); }));
    subscriptions_.push_back(duckingTrigger.observe([this](DuckingTrigger trigger, DuckingTrigger) {
        if (!duckingManager_)
            return;
        updateDuckingAllowed();
        duckingManager_->triggerChanged(int(trigger), activeChannelIDs.get(), isTalkingToAll.get());
    }));
}

void TalkbackModel::observeMeeting()
{
    // Every handler holds the model weakly.
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    auto& center = NotificationCenter::shared();
    subscriptions_.push_back(center.addObserver(QString::fromLatin1(MOSCMeetingEndNotification), [weak](const Notification&) {
        if (auto self = weak.lock())
            self->handleMeetingEnded();
    }));
    subscriptions_.push_back(center.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), [weak](const Notification&) {
        if (auto self = weak.lock())
            self->handleMeetingStarted();
    }));

    // The host role: any change of what decides it runs one reaction on a
    // later turn of the main thread, which reads the rights anew.
    auto roleChanged = [weak](const auto&, const auto&) {
        auto self = weak.lock();
        if (!self || self->hostRoleReactionQueued_)
            return;
        self->hostRoleReactionQueued_ = true;
        runOnMainThread([weak] {
            if (auto self = weak.lock()) {
                self->hostRoleReactionQueued_ = false;
                self->handleHostOrCohostChanged();
            }
        });
    };
    auto& ui = MOSCMeetingUIManager::shared();
    subscriptions_.push_back(ui.isHostOrCohost.observe(roleChanged));
    subscriptions_.push_back(ui.inBreakoutRoom.observe(roleChanged));
    subscriptions_.push_back(ui.isBreakoutRoomModerator.observe(roleChanged));

    // The local microphone decides whether ducking is allowed and whether
    // the muted-microphone warning is due.
    auto followMic = [weak](TalkbackModel& self, const MOSCParticipantPtr& me) {
        self.micSubscription_ = me ? me->audioIsOn.observe([weak](bool on, bool) {
            if (auto model = weak.lock()) {
                model->updateDuckingAllowed();
                model->audio_->localMicrophoneChanged(on);
            }
        })
                                   : Subscription();
    };
    followMic(*this, ui.me.get());
    subscriptions_.push_back(ui.me.observe([weak, followMic](const MOSCParticipantPtr& me, const MOSCParticipantPtr&) {
        if (auto self = weak.lock()) {
            followMic(*self, me);
            self->updateDuckingAllowed();
            // Without a local participant the microphone counts as off.
            self->audio_->localMicrophoneChanged(me && me->audioIsOn.get());
        }
    }));
}

// ---------------------------------------------------------------- caches and hooks

void TalkbackModel::rebuildLookupCaches()
{
    std::map<QUuid, int> indices;
    const auto& streams = StreamManagerModel::shared().streams.get();
    for (std::size_t i = 0; i < streams.size(); ++i)
        indices[streams[i]->id] = int(i); // a repeated id: the later position wins
    std::map<QUuid, TalkbackChannelPtr> byID, byStream;
    std::map<QString, TalkbackChannelPtr> bySDK;
    std::map<QUuid, TalkbackChannelID> published;
    for (const auto& c : channels.get()) {
        byID[c->id] = c;
        byStream[c->stream->id] = c;
        published[c->stream->id] = c->id;
        if (const auto& sdk = c->sdkChannelID.get())
            bySDK[*sdk] = c;
    }
    streamIndexByStreamID_ = std::move(indices);
    channelByID_ = std::move(byID);
    channelByStreamID_ = std::move(byStream);
    channelBySDKID_ = std::move(bySDK);
    channelByStreamID = std::move(published);
    cachedChannelsVersion_ = channelsVersion_;
    announceChannels();
}

// The sinks talkback's routes go to may have come or gone.
void TalkbackModel::announceChannels() { audio_->routing().channelsChanged(); }

TalkbackChannelPtr TalkbackModel::channelForStream(const QUuid& streamID) const
{
    const auto it = channelByStreamID_.find(streamID);
    return it == channelByStreamID_.end() ? nullptr : it->second;
}

TalkbackChannelPtr TalkbackModel::channelWithID(const QUuid& channelID) const
{
    const auto it = channelByID_.find(channelID);
    return it == channelByID_.end() ? nullptr : it->second;
}

TalkbackChannelPtr TalkbackModel::channelWithSDKID(const QString& sdkChannelID) const
{
    const auto it = channelBySDKID_.find(sdkChannelID);
    return it == channelBySDKID_.end() ? nullptr : it->second;
}

std::optional<int> TalkbackModel::streamIndexOf(const QUuid& streamID) const
{
    const auto it = streamIndexByStreamID_.find(streamID);
    if (it != streamIndexByStreamID_.end())
        return it->second;
    return std::nullopt;
}

MISOStreamPtr TalkbackModel::streamWithID(const QUuid& streamID) const
{
    for (const auto& s : StreamManagerModel::shared().streams.get())
        if (s->id == streamID)
            return s;
    return nullptr;
}

void TalkbackModel::setDelegateOnController()
{
    auto* tc = sdkController();
    if (!tc)
        return;
    if (delegateOn_ && delegateOn_ != tc)
        if (auto sdk = delegateSDK_.lock())
            delegateOn_->setDelegate(nullptr);
    tc->setDelegate(this);
    delegateOn_ = tc;
    delegateSDK_ = MivoSDK::sharedSDKPtr();
    link_->setController(tc);
}

// ---------------------------------------------------------------- the audio side

void TalkbackModel::syncRoutingManagerWithActiveChannels(const QSet<QUuid>& active)
{
    // The outputs of the open channels, as one set: one change of the routes.
    QSet<QUuid> open;
    for (const auto& s : StreamManagerModel::shared().streams.get())
        if (const auto channel = channelForStream(s->id); channel && active.contains(channel->id))
            open.insert(s->id);
    audio_->routing().setEnabledTalkbackChannels(open);
}

void TalkbackModel::updateDuckingAllowed()
{
    const auto me = MOSCMeetingUIManager::shared().me.get();
    const bool micOn = me && me->audioIsOn.get();
    const bool allowed = isTalkbackEnabled.get() && isTalkbackSessionActive.get() && micOn && isDuckingEnabled.get();
    if (duckingManager_)
        duckingManager_->setDuckingAllowed(allowed);
}

void TalkbackModel::applySuppressState(const QSet<QUuid>& active) { audio_->applySuppressState(active); }

bool TalkbackModel::isTalkbackInputMissing(const MISOStream& stream) const
{
    const auto usable = audio_->routing().routedInputUsable(stream.id);
    return !usable || !*usable;
}

std::optional<int> TalkbackModel::streamIndex(std::int64_t channelNumber) const
{
    const auto count = std::int64_t(StreamManagerModel::shared().streams.get().size());
    const std::int64_t limit = std::min<std::int64_t>(count, kMaxChannels);
    if (channelNumber < 1 || channelNumber > limit)
        return std::nullopt;
    return int(channelNumber - 1);
}

bool TalkbackModel::isHostOrCohostOrBreakoutRoomModerator() const
{
    const auto& ui = MOSCMeetingUIManager::shared();
    return ui.inBreakoutRoom.get() ? ui.isBreakoutRoomModerator.get() : ui.isHostOrCohost.get();
}

} // namespace mivo
