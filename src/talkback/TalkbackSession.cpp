// Sessions, and the channels following the output list and each output's participant.

#include "talkback/TalkbackCaptureSettings.h"
#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"
#include "talkback/TalkbackWatches.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKTalkbackController.h"

#include <QHash>

#include <algorithm>
#include <climits>

namespace mivo {

using namespace talkback;

namespace {

std::optional<std::int64_t> participantKey(const MOSCParticipantPtr& p)
{
    return p ? std::optional<std::int64_t>(p->mivoID.get()) : std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- sessions

void TalkbackModel::activate()
{
    // A second activation (the talk-to-group press, then the enable switch)
    // would leave the first session's voice gating feeding the channels.
    if (isTalkbackSessionActive.get())
        return;
    if (!sdkController()) {
        log(3, MOSCMeetingUIManager::shared().inMeeting.get()
                   ? QStringLiteral("Talkback: in meeting but not host/cohost — deferring until role change")
                   : QStringLiteral("Talkback: enabled but no active meeting — deferring activation"));
        isTalkbackSessionActive = false;
        return;
    }
    log(3, QStringLiteral("Talkback: activated"));
    isTalkbackSessionActive = true;
    sdk_->becomeDelegate();
    duckingManager_ = audio_->makeDucking();
    if (captureSettings_)
        captureSettings_->sessionStarted();
    voiceGating_ = audio_->makeVoiceGating(*duckingManager_);
    publishHooks();
    voiceGating_->activate();
    syncChannelsWithStreams();
    // Kept channels: whoever came onto or left an output while the session
    // was off is joined to (or taken from) its channel now.
    const std::vector<TalkbackChannelPtr> keptChannels = index_.channels.get();
    for (const auto& c : keptChannels)
        syncParticipantForChannel(c);
    updateDuckingAllowed();

    // Latches that outlived a deactivation open again.
    QSet<QUuid> kept;
    for (const auto& c : index_.channels.get())
        if (latchedChannelIDs.get().contains(c->id))
            kept.insert(c->id);
    if (!kept.isEmpty()) {
        activeChannelIDs = activeChannelIDs.get() | kept;
        latchedChannelIDs = kept;
        applySuppressState(activeChannelIDs.get());
        log(3, QStringLiteral("Talkback: restored %1 latched channel(s)").arg(kept.size()));
    }
    latching_.resolvePendingLatches();
}

void TalkbackModel::deactivate()
{
    log(3, QStringLiteral("Talkback: dismissed"));
    if (captureSettings_)
        captureSettings_->sessionEnded();
    settings_.echoCancellationFailed = false;
    if (duckingManager_)
        duckingManager_->reset();
    activeChannelIDs = QSet<QUuid>{};
    latching_.endTalkToAll();
    isTalkbackSessionActive = false;
    if (voiceGating_)
        voiceGating_->deactivate();
    // The gating was made over the ducking manager: it goes first.
    voiceGating_.reset();
    duckingManager_.reset();
    audio_->releaseMeetingMicSuppression();
}

// ---------------------------------------------------------------- the output list

void TalkbackModel::reorderChannels(const std::map<QUuid, int>& indices)
{
    // Channels in their outputs' order; one waiting for the SDK to confirm its end goes last.
    std::vector<std::pair<int, TalkbackChannelPtr>> positioned;
    positioned.reserve(index_.channels.get().size());
    for (const auto& c : index_.channels.get()) {
        const auto at = indices.find(c->stream->id);
        positioned.emplace_back(at == indices.end() ? INT_MAX : at->second, c);
    }
    std::stable_sort(positioned.begin(), positioned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TalkbackChannelPtr> ordered;
    ordered.reserve(positioned.size());
    for (auto& entry : positioned)
        ordered.push_back(std::move(entry.second));
    index_.channels = std::move(ordered);
}

void TalkbackModel::syncChannelsWithStreams()
{
    const std::vector<MISOStreamPtr> list = StreamManagerModel::shared().streams.get();
    std::map<QUuid, int> indices;
    for (std::size_t i = 0; i < list.size(); ++i)
        indices[list[i]->id] = int(i);

    // The same outputs as at the last synchronisation, each served as far as
    // the room allowed, and no channel changed since: only the order is new.
    // Nothing is destroyed, asked for, watched or published; the positions
    // and the order of the channels follow the list.
    const bool sameOutputs =
        indices.size() == index_.streamIndices().size() &&
        std::equal(indices.begin(), indices.end(), index_.streamIndices().begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; });
    if (sameOutputs && servedAll_ && !sdk_->hasCreationsWaiting() && syncedChannelsVersion_ == index_.version() &&
        index_.isCurrent()) {
        reorderChannels(indices);
        index_.setStreamIndices(std::move(indices));
        return;
    }

    // Outputs served: those with a channel, and those whose request waits for a retry.
    QHash<QUuid, TalkbackChannelPtr> served;
    sdk_->addWaitingOutputs(served);
    for (const auto& c : index_.channels.get())
        served.insert(c->stream->id, c);

    std::vector<QUuid> removed;
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        if (!indices.count(it.key()))
            removed.push_back(it.key());
    for (const QUuid& id : removed) {
        const auto cached = channelForStream(id);
        destroyChannel(cached ? cached : served.value(id));
    }
    settings_.pruneDeletedStreamState();
    index_.setStreamIndices(indices);

    std::vector<MISOStreamPtr> missing;
    for (const auto& s : list)
        if (!served.contains(s->id)) {
            served.insert(s->id, nullptr); // an id twice in the list is served once
            missing.push_back(s);
        }
    const auto created = sdk_->createChannelForStreams(missing);
    listChannels(created);
    reorderChannels(indices);

    for (const auto& c : created)
        syncParticipantForChannel(c);
    for (const auto& s : list)
        if (!streamParticipantWatches_.count(s->id))
            observeStreamParticipant(s);
    for (const auto& id : removed)
        streamParticipantWatches_.erase(id);
    rebuildLookupCaches();
    syncRoutingManagerWithActiveChannels(activeChannelIDs.get());
    servedAll_ = index_.channels.get().size() >= std::size_t(kMaxChannels) ||
                 std::all_of(list.begin(), list.end(), [&](const MISOStreamPtr& s) { return index_.channelForStream(s->id) != nullptr; });
    syncedChannelsVersion_ = index_.version();
}

void TalkbackModel::listChannels(const std::vector<TalkbackChannelPtr>& created)
{
    if (created.empty())
        return;
    auto all = index_.channels.get();
    all.insert(all.end(), created.begin(), created.end());
    index_.channels = std::move(all);
    index_.channelsChanged();
    for (const auto& c : created)
        observeChannel(c);
}

void TalkbackModel::channelsCreatedLate(const std::vector<TalkbackChannelPtr>& joined)
{
    auto all = index_.channels.get();
    all.insert(all.end(), joined.begin(), joined.end());
    auto position = [this](const TalkbackChannelPtr& c) { return index_.streamIndexOf(c->stream->id).value_or(INT_MAX); };
    std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    index_.channels = std::move(all);
    index_.channelsChanged();
    for (const auto& c : joined) {
        observeChannel(c);
        syncParticipantForChannel(c);
    }
    rebuildLookupCaches();
    syncRoutingManagerWithActiveChannels(activeChannelIDs.get());
}

void TalkbackModel::channelBound(const TalkbackChannelPtr& c)
{
    sinks_->bind(c->id, *c->sdkChannelID.get(), c->outputName(), activeChannelIDs.get().contains(c->id));
}

void TalkbackModel::channelGone(const TalkbackChannelPtr& c)
{
    cleanupChannel(c);
    rebuildLookupCaches();
}

void TalkbackModel::placeFreed()
{
    // The room it frees serves an output that waits for a channel now, not
    // at whatever change of the output list comes next.
    const auto outputs = std::min<std::size_t>(StreamManagerModel::shared().streams.get().size(), kMaxChannels);
    if (isTalkbackSessionActive.get() && index_.channels.get().size() < outputs)
        syncChannelsWithStreams();
}

// ---------------------------------------------------------------- destruction

void TalkbackModel::destroyChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    latching_.removeActive(channel->id);
    if (pendingLatchedStreamIDs.get().contains(channel->stream->id)) {
        auto s = pendingLatchedStreamIDs.get();
        s.remove(channel->stream->id);
        pendingLatchedStreamIDs = std::move(s);
    }
    levels_.forget(channel->stream->id);
    if (const auto& sdk = channel->sdkChannelID.get()) {
        log(3, QStringLiteral("Talkback: destroying channel %1 (sdkID: %2)").arg(quoted(channel->outputName()), *sdk));
        sdk_->destroySdkChannel(*sdk);
        return; // it stays until the SDK confirms
    }
    log(3, QStringLiteral("Talkback: removing local-only channel %1 (no SDK ID)").arg(quoted(channel->outputName())));
    channel->isCancelled = true;
    cleanupChannel(channel);
}

void TalkbackModel::cleanupChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    dropChannelSubscriptions(channel->id);
    auto all = index_.channels.get();
    std::erase_if(all, [&](const TalkbackChannelPtr& c) { return c->id == channel->id; });
    index_.channels = std::move(all);
    index_.channelsChanged();
    latching_.removeActive(channel->id);
    sinks_->remove(channel->id);
}

// ---------------------------------------------------------------- participants

void TalkbackModel::observeStreamParticipant(const MISOStreamPtr& stream)
{
    auto watch = std::make_unique<ParticipantWatch>();
    watch->stream = stream;
    watch->last = participantKey(stream->participant.get());
    const QUuid id = stream->id;
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    auto settle = [weak, id] {
        if (auto self = weak.lock())
            self->participantSettled(id);
    };
    // Looked up on each change: a notification under way may reach this
    // listener after the watch (or the model) is gone.
    watch->subscription = stream->participant.observe([weak, id, settle](const MOSCParticipantPtr& now, const MOSCParticipantPtr&) {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = self->streamParticipantWatches_.find(id);
        if (it == self->streamParticipantWatches_.end())
            return;
        ParticipantWatch& w = *it->second;
        const auto key = participantKey(now);
        if (key == w.last)
            return; // the same person (or nobody again)
        w.last = key;
        w.settle.start(kParticipantQuietTime, false, settle);
    });
    // The participant of the moment counts as the first change.
    watch->settle.start(kParticipantQuietTime, false, settle);
    streamParticipantWatches_[id] = std::move(watch);
}

void TalkbackModel::participantSettled(const QUuid& streamID)
{
    if (!isTalkbackSessionActive.get())
        return;
    if (auto channel = channelForStream(streamID))
        syncParticipantForChannel(channel);
    latching_.resolvePendingLatches();
}

void TalkbackModel::syncParticipantForChannel(const TalkbackChannelPtr& channel)
{
    const MOSCParticipantPtr p = channel->stream->participant.get();
    MOSCParticipantPtr q = channel->participant();
    const bool bound = channel->hasSDKChannelID();
    if (p) {
        if (p->isMyself.get())
            return; // the channel keeps whatever it carries
        if (q && q->mivoID.get() == p->mivoID.get())
            return;
        if (q) {
            if (bound)
                sdk_->removeUsers(channel, {q->mivoID.get()});
            else
                channel->setParticipant(nullptr);
        }
        channel->setParticipant(p);
        if (bound && p->isSupportTalkback.get())
            sdk_->inviteUsers(channel, {p->mivoID.get()});
        return;
    }
    // Nobody on the output: a latch waits for the next participant.
    if (latchedChannelIDs.get().contains(channel->id)) {
        auto pending = pendingLatchedStreamIDs.get();
        pending.insert(channel->stream->id);
        pendingLatchedStreamIDs = std::move(pending);
    }
    latching_.removeActive(channel->id);
    if (q) {
        if (bound)
            sdk_->removeUsers(channel, {q->mivoID.get()});
        else
            channel->setParticipant(nullptr);
    }
}

// ---------------------------------------------------------------- per-channel subscriptions

void TalkbackModel::observeChannel(const TalkbackChannelPtr& c)
{
    auto announce = [this](const auto&, const auto&) { publishChannelChange(); };
    std::vector<Subscription> subs;
    subs.push_back(c->sdkChannelID.observe(announce));
    subs.push_back(c->participants.observe(announce));
    subs.push_back(c->memberStatus.observe(announce));
    subs.push_back(c->announcements.observe(announce));
    channelSubscriptions_[c->id] = std::move(subs);

    // Level edits settle for 300 ms; a channel ducked now takes the new level at once.
    auto watch = std::make_unique<DuckingWatch>();
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    const QUuid id = c->id;
    auto watchOf = [id](TalkbackModel& self) -> DuckingWatch* {
        const auto it = self.duckingWatches_.find(id);
        return it == self.duckingWatches_.end() ? nullptr : it->second.get();
    };
    watch->subscription = c->duckingVolume.observe([weak, weakChannel, watchOf](float v, float) {
        auto self = weak.lock();
        DuckingWatch* w = self ? watchOf(*self) : nullptr;
        if (!w)
            return;
        w->value = v;
        w->settle.start(kDuckingEditQuietTime, false, [weak, weakChannel, watchOf] {
            auto self = weak.lock();
            auto channel = weakChannel.lock();
            DuckingWatch* w = self ? watchOf(*self) : nullptr;
            if (!self || !channel || !w)
                return;
            // What is stored is what is sent: a level beyond 0...1 is held to it.
            const float level = clampLevel(w->value, TalkbackDuckingLevels::kDefaultDuckingLevel);
            self->levels_.keepLevel(channel->stream->id, level);
            const auto& sdk = channel->sdkChannelID.get();
            const bool open = self->activeChannelIDs.get().contains(channel->id) || self->isTalkingToAll.get();
            if (sdk && open && self->duckingManager_ && self->duckingManager_->duckedChannelIDs().contains(*sdk))
                self->queueSetChannelBackgroundVolume(level, *sdk);
        });
    });
    duckingWatches_[c->id] = std::move(watch);
}

void TalkbackModel::dropChannelSubscriptions(const QUuid& channelID)
{
    channelSubscriptions_.erase(channelID);
    duckingWatches_.erase(channelID);
}

} // namespace mivo
