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
    setDelegateOnController();
    duckingManager_ = audio_->makeDucking();
    if (captureSettings_)
        captureSettings_->sessionStarted();
    voiceGating_ = audio_->makeVoiceGating(*duckingManager_);
    voiceGating_->activate();
    syncChannelsWithStreams();
    // Kept channels: whoever came onto or left an output while the session
    // was off is joined to (or taken from) its channel now.
    const std::vector<TalkbackChannelPtr> keptChannels = channels.get();
    for (const auto& c : keptChannels)
        syncParticipantForChannel(c);
    updateDuckingAllowed();

    // Latches that outlived a deactivation open again.
    QSet<QUuid> kept;
    for (const auto& c : channels.get())
        if (latchedChannelIDs.get().contains(c->id))
            kept.insert(c->id);
    if (!kept.isEmpty()) {
        activeChannelIDs = activeChannelIDs.get() | kept;
        latchedChannelIDs = kept;
        applySuppressState(activeChannelIDs.get());
        log(3, QStringLiteral("Talkback: restored %1 latched channel(s)").arg(kept.size()));
    }
    resolvePendingLatches();
}

void TalkbackModel::deactivate()
{
    log(3, QStringLiteral("Talkback: dismissed"));
    if (captureSettings_)
        captureSettings_->sessionEnded();
    echoCancellationFailed = false;
    if (duckingManager_)
        duckingManager_->reset();
    activeChannelIDs = QSet<QUuid>{};
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    openedByTalkToAll_.clear();
    isTalkbackSessionActive = false;
    if (voiceGating_)
        voiceGating_->deactivate();
    // The gating was made over the ducking manager: it goes first.
    voiceGating_.reset();
    duckingManager_.reset();
    audio_->releaseMeetingMicSuppression();
}

// ---------------------------------------------------------------- the output list

void TalkbackModel::pruneDeletedStreamState()
{
    QSet<QUuid> existing;
    for (const auto& s : StreamManagerModel::shared().streams.get())
        existing.insert(s->id);
    // Copied and assigned only when an entry goes: an assignment of the same
    // value changes nothing, and this runs at every synchronisation.
    const QSet<QUuid>& pending = pendingLatchedStreamIDs.get();
    if (std::any_of(pending.begin(), pending.end(), [&](const QUuid& id) { return !existing.contains(id); }))
        pendingLatchedStreamIDs = pending & existing;
    const auto& levels = channelDuckingVolumes.get();
    if (std::any_of(levels.begin(), levels.end(), [&](const auto& entry) { return !existing.contains(entry.first); })) {
        auto kept = levels;
        std::erase_if(kept, [&](const auto& entry) { return !existing.contains(entry.first); });
        channelDuckingVolumes = std::move(kept);
    }
}

void TalkbackModel::reorderChannels(const std::map<QUuid, int>& indices)
{
    // Channels in their outputs' order; one waiting for the SDK to confirm its end goes last.
    std::vector<std::pair<int, TalkbackChannelPtr>> positioned;
    positioned.reserve(channels.get().size());
    for (const auto& c : channels.get()) {
        const auto at = indices.find(c->stream->id);
        positioned.emplace_back(at == indices.end() ? INT_MAX : at->second, c);
    }
    std::stable_sort(positioned.begin(), positioned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TalkbackChannelPtr> ordered;
    ordered.reserve(positioned.size());
    for (auto& entry : positioned)
        ordered.push_back(std::move(entry.second));
    channels = std::move(ordered);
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
        indices.size() == streamIndexByStreamID_.size() &&
        std::equal(indices.begin(), indices.end(), streamIndexByStreamID_.begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; });
    if (sameOutputs && servedAll_ && creationsInFlight_.empty() && syncedChannelsVersion_ == channelsVersion_ &&
        cachedChannelsVersion_ == channelsVersion_) {
        reorderChannels(indices);
        streamIndexByStreamID_ = std::move(indices);
        return;
    }

    // Outputs served: those with a channel, and those whose request waits for a retry.
    QHash<QUuid, TalkbackChannelPtr> served;
    for (const auto& request : creationsInFlight_)
        for (const auto& c : request->channels)
            if (!c->isCancelled)
                served.insert(c->stream->id, c);
    for (const auto& c : channels.get())
        served.insert(c->stream->id, c);

    std::vector<QUuid> removed;
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        if (!indices.count(it.key()))
            removed.push_back(it.key());
    for (const QUuid& id : removed) {
        const auto cached = channelForStream(id);
        destroyChannel(cached ? cached : served.value(id));
    }
    pruneDeletedStreamState();
    streamIndexByStreamID_ = indices;

    std::vector<MISOStreamPtr> missing;
    for (const auto& s : list)
        if (!served.contains(s->id)) {
            served.insert(s->id, nullptr); // an id twice in the list is served once
            missing.push_back(s);
        }
    const auto created = createChannelForStreams(missing);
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
    servedAll_ = channels.get().size() >= std::size_t(kMaxChannels) ||
                 std::all_of(list.begin(), list.end(), [&](const MISOStreamPtr& s) { return channelByStreamID_.count(s->id); });
    syncedChannelsVersion_ = channelsVersion_;
}

// ---------------------------------------------------------------- creation

float TalkbackModel::startingDuckingVolume(const MISOStream& stream) const
{
    const auto& levels = channelDuckingVolumes.get();
    if (const auto it = levels.find(stream.id); it != levels.end())
        return clampLevel(it->second, kDefaultDuckingLevel);
    const auto position = positionOf(stream);
    return position ? slotDuckingVolume(*position) : kDefaultDuckingLevel;
}

float TalkbackModel::duckingVolumeAt(const MISOStream& stream, int position) const
{
    const auto& levels = channelDuckingVolumes.get();
    if (const auto it = levels.find(stream.id); it != levels.end())
        return clampLevel(it->second, kDefaultDuckingLevel);
    return slotDuckingVolume(position);
}

float TalkbackModel::slotDuckingVolume(std::int64_t position) const
{
    const auto& positionLevels = slotDuckingVolumes.get();
    const auto it = positionLevels.find(position);
    return it == positionLevels.end() ? kDefaultDuckingLevel : clampLevel(it->second, kDefaultDuckingLevel);
}

std::vector<TalkbackChannelPtr> TalkbackModel::createChannelForStreams(const std::vector<MISOStreamPtr>& streams)
{
    if (!MOSCMeetingUIManager::shared().inMeeting.get())
        return {};
    int waiting = 0;
    for (const auto& request : creationsInFlight_)
        waiting += int(request->channels.size());
    const int room = kMaxChannels - int(channels.get().size()) - waiting;
    if (room < 1 || streams.empty())
        return {};

    auto request = std::make_shared<CreationRequest>();
    auto levels = channelDuckingVolumes.get();
    for (std::size_t i = 0; i < streams.size() && int(i) < room; ++i) {
        auto channel = std::make_shared<TalkbackChannel>(streams[i]);
        const float level = startingDuckingVolume(*streams[i]);
        channel->duckingVolume = level;
        levels[streams[i]->id] = level; // a level taken from the position becomes the output's own
        request->channels.push_back(std::move(channel));
    }
    channelDuckingVolumes = std::move(levels);
    const int n = int(request->channels.size());

    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    performWithRetry(
        QStringLiteral("creating %1 Talkback channels").arg(n), tooFrequentDelays(),
        [weak, request, n]() -> std::optional<MivoSDKError> {
            auto self = weak.lock();
            auto* tc = sdkController();
            if (!self || !tc || request->abandoned)
                return std::nullopt;
            return tc->createChannel(std::uint32_t(n));
        },
        [weak, request] {
            if (auto self = weak.lock())
                self->creationSucceeded(request, request->firstAttemptRunning);
        },
        [weak, request](std::optional<MivoSDKError> code) {
            if (auto self = weak.lock())
                self->creationFailed(request, code);
        });
    request->firstAttemptRunning = false;
    if (request->succeededAtOnce) {
        auto all = channels.get();
        all.insert(all.end(), request->channels.begin(), request->channels.end());
        channels = std::move(all);
        ++channelsVersion_;
        for (const auto& c : request->channels)
            observeChannel(c);
        return request->channels;
    }
    if (!request->finished)
        creationsInFlight_.push_back(request); // a retry is scheduled
    return {};
}

void TalkbackModel::creationSucceeded(const std::shared_ptr<CreationRequest>& request, bool firstAttempt)
{
    request->finished = true;
    std::erase(creationsInFlight_, request);
    // They take the SDK ids the creation answers bring, oldest first (a
    // channel dropped meanwhile too, so that its SDK channel is destroyed).
    for (const auto& c : request->channels)
        pendingChannels_.push_back(c);
    log(3, QStringLiteral("Talkback: successfully created %1 channel(s) for stream").arg(request->channels.size()));
    if (firstAttempt) {
        request->succeededAtOnce = true;
        return;
    }
    // A success on a retry: the channels join like a first-attempt success.
    auto all = channels.get();
    std::vector<TalkbackChannelPtr> joined;
    for (const auto& c : request->channels)
        if (!c->isCancelled) {
            all.push_back(c);
            joined.push_back(c);
        }
    auto position = [this](const TalkbackChannelPtr& c) {
        const auto it = streamIndexByStreamID_.find(c->stream->id);
        return it == streamIndexByStreamID_.end() ? INT_MAX : it->second;
    };
    std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    channels = std::move(all);
    ++channelsVersion_;
    for (const auto& c : joined) {
        observeChannel(c);
        syncParticipantForChannel(c);
    }
    rebuildLookupCaches();
    syncRoutingManagerWithActiveChannels(activeChannelIDs.get());
}

void TalkbackModel::creationFailed(const std::shared_ptr<CreationRequest>& request, std::optional<MivoSDKError> code)
{
    request->finished = true;
    std::erase(creationsInFlight_, request);
    if (request->abandoned)
        return;
    const QString description =
        code ? talkbackSdkErrorDescription(*code) : QStringLiteral("talkback controller unavailable");
    log(1, QStringLiteral("Talkback: failed to create %1 channel(s) for stream — ").arg(request->channels.size()) +
               description);
    if (code == MivoSDKError_WrongUsage)
        return;
    if (code == MivoSDKError_TooFrequentCall)
        errorMessage = MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."));
    else
        errorMessage = QStringLiteral("Error creating channel: ") + description + QLatin1Char('.');
}

// ---------------------------------------------------------------- destruction

void TalkbackModel::removeActive(const QUuid& channelID)
{
    if (activeChannelIDs.get().contains(channelID)) {
        auto s = activeChannelIDs.get();
        s.remove(channelID);
        activeChannelIDs = std::move(s);
    }
    if (latchedChannelIDs.get().contains(channelID)) {
        auto s = latchedChannelIDs.get();
        s.remove(channelID);
        latchedChannelIDs = std::move(s);
    }
    openedByTalkToAll_.remove(channelID);
}

void TalkbackModel::destroyChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    removeActive(channel->id);
    if (pendingLatchedStreamIDs.get().contains(channel->stream->id)) {
        auto s = pendingLatchedStreamIDs.get();
        s.remove(channel->stream->id);
        pendingLatchedStreamIDs = std::move(s);
    }
    if (channelDuckingVolumes.get().count(channel->stream->id)) {
        auto levels = channelDuckingVolumes.get();
        levels.erase(channel->stream->id);
        channelDuckingVolumes = std::move(levels);
    }
    if (const auto& sdk = channel->sdkChannelID.get()) {
        log(3, QStringLiteral("Talkback: destroying channel %1 (sdkID: %2)").arg(quoted(channel->outputName()), *sdk));
        if (auto* tc = sdkController())
            (void)tc->destroyChannels({*sdk});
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
    auto all = channels.get();
    std::erase_if(all, [&](const TalkbackChannelPtr& c) { return c->id == channel->id; });
    channels = std::move(all);
    ++channelsVersion_;
    removeActive(channel->id);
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
    resolvePendingLatches();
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
                removeUsers(channel, {q->mivoID.get()});
            else
                channel->setParticipant(nullptr);
        }
        channel->setParticipant(p);
        if (bound && p->isSupportTalkback.get())
            inviteUsers(channel, {p->mivoID.get()});
        return;
    }
    // Nobody on the output: a latch waits for the next participant.
    if (latchedChannelIDs.get().contains(channel->id)) {
        auto pending = pendingLatchedStreamIDs.get();
        pending.insert(channel->stream->id);
        pendingLatchedStreamIDs = std::move(pending);
    }
    removeActive(channel->id);
    if (q) {
        if (bound)
            removeUsers(channel, {q->mivoID.get()});
        else
            channel->setParticipant(nullptr);
    }
}

} // namespace mivo
