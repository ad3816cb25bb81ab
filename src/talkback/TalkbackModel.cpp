#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"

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

#include <algorithm>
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
    model->channelSync_->start();
    model->observeOwnProperties();
    model->observeMeeting();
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
      channelSync_(std::make_shared<TalkbackChannelSync>(
          TalkbackChannelSync::Parts{*this, index_, levels_, settings_, latching_, *audio_,
                                     neighbours.mediaCore ? *neighbours.mediaCore : media::MediaCore::shared()},
          TalkbackChannelSync::Session{isTalkbackSessionActive, [this] { return duckingManager_.get(); },
                                       [this] { syncRoutingManagerWithActiveChannels(activeChannelIDs.get()); }}))
{
    audio_->attach(this);
}

TalkbackModel::~TalkbackModel()
{
    // What the session's end still reports reaches a side without a model, as after the model went.
    audio_->attach(nullptr);
    if (voiceGating_)
        voiceGating_->deactivate();
    // The channels' sinks leave the media core, and nothing is sent any
    // more, before the session's audio side goes.
    channelSync_.reset();
}

void TalkbackModel::followMeetingMicChoice(const MeetingMicChoiceObserver& observe)
{
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    meetingMicChoice_ = observe([weak] {
        if (auto self = weak.lock())
            self->audio_->meetingMicChoiceChanged();
    });
}

// ---------------------------------------------------------------- observers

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
    subscriptions_.push_back(settings_.suppressMeetingMic.observe([this](bool, bool) {
        if (isTalkbackSessionActive.get())
            applySuppressState(activeChannelIDs.get());
    }));
    subscriptions_.push_back(settings_.isDuckingEnabled.observe([this](bool, bool) { updateDuckingAllowed(); }));
    subscriptions_.push_back(settings_.duckingTrigger.observe([this](DuckingTrigger trigger, DuckingTrigger) {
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
    auto queued = std::make_shared<bool>(false);
    auto roleChanged = [weak, queued](const auto&, const auto&) {
        if (!weak.lock() || *queued)
            return;
        *queued = true;
        runOnMainThread([weak, queued] {
            *queued = false;
            if (auto self = weak.lock())
                self->handleHostOrCohostChanged();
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

// ---------------------------------------------------------------- the audio side

void TalkbackModel::syncRoutingManagerWithActiveChannels(const QSet<QUuid>& active)
{
    // The outputs of the open channels, as one set: one change of the routes.
    // Read from the open channels (a press: one), each output still in the list.
    // Each output once: a channel counts only as its output's channel. An
    // set is read from the latching's kept ids (a walk reads all its buckets,
    // used or not).
    talkback::ReusedIdSet::Ids open;
    const auto& streams = StreamManagerModel::shared().streams.get();
    latching_.anyActiveIn(active, [&](const QUuid& id) {
        const TalkbackChannel* channel = index_.findWithID(id);
        if (!channel || !channel->stream || index_.findForStream(channel->stream->id) != channel)
            return false;
        const QUuid& output = channel->stream->id;
        if (std::any_of(streams.begin(), streams.end(), [&](const MISOStreamPtr& s) { return s->id == output; })
            && std::find(open.begin(), open.end(), output) == open.end())
            open.append(output);
        return false;
    });
    audio_->routing().setEnabledTalkbackChannelList(std::span<const QUuid>(open.data(), std::size_t(open.size())));
}

void TalkbackModel::updateDuckingAllowed()
{
    const auto& me = MOSCMeetingUIManager::shared().me.get();
    const bool micOn = me && me->audioIsOn.get();
    const bool allowed = isTalkbackEnabled.get() && isTalkbackSessionActive.get() && micOn && settings_.isDuckingEnabled.get();
    if (duckingManager_)
        duckingManager_->setDuckingAllowed(allowed);
}

void TalkbackModel::applySuppressState(const QSet<QUuid>& active) { audio_->applySuppressState(active); }

bool TalkbackModel::isChannelDucked(const TalkbackChannel& channel) const
{
    if (!duckingManager_ || !duckingManager_->isDuckingAllowed())
        return false;
    if (settings_.duckingTrigger.get() == DuckingTrigger::channelOpen)
        return activeChannelIDs.get().contains(channel.id) || isTalkingToAll.get();
    const auto& sdk = channel.sdkChannelID.get();
    return sdk && duckingManager_->duckedChannelIDs().contains(*sdk);
}

bool TalkbackModel::isTalkbackInputMissing(const MISOStream& stream) const
{
    const auto usable = audio_->routing().routedInputUsable(stream.id);
    return !usable || !*usable;
}


} // namespace mivo
