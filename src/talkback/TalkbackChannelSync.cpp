#include "talkback/TalkbackChannelSync.h"

#include "talkback/TalkbackAudioSide.h"
#include "talkback/TalkbackChannelIndex.h"
#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackDuckingLevels.h"
#include "talkback/TalkbackInternal.h"
#include "talkback/TalkbackLatching.h"
#include "talkback/TalkbackSettings.h"
#include "talkback/TalkbackViewModel.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <optional>

namespace mivo {

using namespace talkback;

namespace {

std::optional<std::int64_t> participantKey(const MOSCParticipantPtr& p)
{
    return p ? std::optional<std::int64_t>(p->mivoID.get()) : std::nullopt;
}

} // namespace

// One output's participant, debounced: a change counts only when it names
// someone else (none, or another `mivoID`) than the last change that counted.
struct TalkbackChannelSync::ParticipantWatch {
    MISOStreamPtr stream; // held while watched
    Subscription subscription;
    Timer settle;
    std::optional<std::int64_t> last;
};

// One channel's ducking level, debounced.
struct TalkbackChannelSync::DuckingWatch {
    Subscription subscription;
    Timer settle;
    float value = 0;
};

TalkbackChannelSync::TalkbackChannelSync(Parts parts, Session session)
    : parts_(parts),
      session_(std::move(session)),
      sdk_(std::make_shared<TalkbackSdkChannels>(static_cast<TalkbackSdkChannels::Owner&>(*this), parts.index, parts.levels)),
      sinks_(std::make_unique<TalkbackChannelSinks>(parts.mediaCore, sdk_->link()))
{
}

TalkbackChannelSync::~TalkbackChannelSync()
{
    // Nothing is sent any more; the SDK channels' object leaves the
    // controller when it goes.
    sdk_->link()->setController(nullptr);
    sinks_.reset();
}

void TalkbackChannelSync::start() { observeStreams(); }

void TalkbackChannelSync::observeStreams()
{
    std::weak_ptr<TalkbackChannelSync> weak = weak_from_this();
    // Bursts of list edits (outputs added, removed, moved) give one
    // synchronisation, once the list has been quiet for 200 ms.
    streams_ = StreamManagerModel::shared().streams.observe([weak](const auto&, const auto&) {
        auto model = weak.lock();
        if (!model)
            return;
        model->streamSyncTimer_.start(kStreamListQuietTime, false, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->parts_.settings.pruneDeletedStreamState();
            if (self->session_.active.get())
                self->syncChannelsWithStreams();
        });
    });
}

void TalkbackChannelSync::reorderChannels(const std::map<QUuid, int>& indices)
{
    // Channels in their outputs' order; one waiting for the SDK to confirm its end goes last.
    std::vector<std::pair<int, TalkbackChannelPtr>> positioned;
    positioned.reserve(parts_.index.channels.get().size());
    for (const auto& c : parts_.index.channels.get()) {
        const auto at = indices.find(c->stream->id);
        positioned.emplace_back(at == indices.end() ? INT_MAX : at->second, c);
    }
    std::stable_sort(positioned.begin(), positioned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TalkbackChannelPtr> ordered;
    ordered.reserve(positioned.size());
    for (auto& entry : positioned)
        ordered.push_back(std::move(entry.second));
    parts_.index.channels = std::move(ordered);
}

void TalkbackChannelSync::syncChannelsWithStreams()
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
        indices.size() == parts_.index.streamIndices().size() &&
        std::equal(indices.begin(), indices.end(), parts_.index.streamIndices().begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; });
    if (sameOutputs && servedAll_ && !sdk_->hasCreationsWaiting() && syncedChannelsVersion_ == parts_.index.version() &&
        parts_.index.isCurrent()) {
        reorderChannels(indices);
        parts_.index.setStreamIndices(std::move(indices));
        return;
    }

    // Outputs served: those with a channel, and those whose request waits for a retry.
    QHash<QUuid, TalkbackChannelPtr> served;
    sdk_->addWaitingOutputs(served);
    for (const auto& c : parts_.index.channels.get())
        served.insert(c->stream->id, c);

    std::vector<QUuid> removed;
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        if (!indices.count(it.key()))
            removed.push_back(it.key());
    for (const QUuid& id : removed) {
        const auto cached = parts_.index.channelForStream(id);
        destroyChannel(cached ? cached : served.value(id));
    }
    parts_.settings.pruneDeletedStreamState();
    parts_.index.setStreamIndices(indices);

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
    session_.routesChanged();
    servedAll_ = parts_.index.channels.get().size() >= std::size_t(kMaxChannels) ||
                 std::all_of(list.begin(), list.end(), [&](const MISOStreamPtr& s) { return parts_.index.channelForStream(s->id) != nullptr; });
    syncedChannelsVersion_ = parts_.index.version();
}

void TalkbackChannelSync::listChannels(const std::vector<TalkbackChannelPtr>& created)
{
    if (created.empty())
        return;
    auto all = parts_.index.channels.get();
    all.insert(all.end(), created.begin(), created.end());
    parts_.index.channels = std::move(all);
    parts_.index.channelsChanged();
    for (const auto& c : created)
        observeChannel(c);
}

void TalkbackChannelSync::channelsCreatedLate(const std::vector<TalkbackChannelPtr>& joined)
{
    auto all = parts_.index.channels.get();
    all.insert(all.end(), joined.begin(), joined.end());
    auto position = [this](const TalkbackChannelPtr& c) { return parts_.index.streamIndexOf(c->stream->id).value_or(INT_MAX); };
    std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    parts_.index.channels = std::move(all);
    parts_.index.channelsChanged();
    for (const auto& c : joined) {
        observeChannel(c);
        syncParticipantForChannel(c);
    }
    rebuildLookupCaches();
    session_.routesChanged();
}

void TalkbackChannelSync::channelBound(const TalkbackChannelPtr& c)
{
    sinks_->bind(c->id, *c->sdkChannelID.get(), c->outputName());
    announceChannels(); // an open channel's routes reach its sink from now on
}

void TalkbackChannelSync::channelReady() { parts_.latching.resolvePendingLatches(); }

void TalkbackChannelSync::channelGone(const TalkbackChannelPtr& c)
{
    cleanupChannel(c);
    rebuildLookupCaches();
}

void TalkbackChannelSync::placeFreed()
{
    // The room it frees serves an output that waits for a channel now, not
    // at whatever change of the output list comes next.
    const auto outputs = std::min<std::size_t>(StreamManagerModel::shared().streams.get().size(), kMaxChannels);
    if (session_.active.get() && parts_.index.channels.get().size() < outputs)
        syncChannelsWithStreams();
}

// ---------------------------------------------------------------- destruction

void TalkbackChannelSync::destroyChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    parts_.latching.removeActive(channel->id);
    if (parts_.view.pendingLatchedStreamIDs.get().contains(channel->stream->id)) {
        auto s = parts_.view.pendingLatchedStreamIDs.get();
        s.remove(channel->stream->id);
        parts_.view.pendingLatchedStreamIDs = std::move(s);
    }
    parts_.levels.forget(channel->stream->id);
    if (const auto& sdk = channel->sdkChannelID.get()) {
        log(3, QStringLiteral("Talkback: destroying channel %1 (sdkID: %2)").arg(quoted(channel->outputName()), *sdk));
        sdk_->destroySdkChannel(*sdk);
        return; // it stays until the SDK confirms
    }
    log(3, QStringLiteral("Talkback: removing local-only channel %1 (no SDK ID)").arg(quoted(channel->outputName())));
    channel->isCancelled = true;
    cleanupChannel(channel);
}

void TalkbackChannelSync::cleanupChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    dropChannelSubscriptions(channel->id);
    auto all = parts_.index.channels.get();
    std::erase_if(all, [&](const TalkbackChannelPtr& c) { return c->id == channel->id; });
    parts_.index.channels = std::move(all);
    parts_.index.channelsChanged();
    parts_.latching.removeActive(channel->id);
    sinks_->remove(channel->id);
}

// ---------------------------------------------------------------- participants

void TalkbackChannelSync::observeStreamParticipant(const MISOStreamPtr& stream)
{
    auto watch = std::make_unique<ParticipantWatch>();
    watch->stream = stream;
    watch->last = participantKey(stream->participant.get());
    const QUuid id = stream->id;
    std::weak_ptr<TalkbackChannelSync> weak = weak_from_this();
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

void TalkbackChannelSync::participantSettled(const QUuid& streamID)
{
    if (!session_.active.get())
        return;
    if (auto channel = parts_.index.channelForStream(streamID))
        syncParticipantForChannel(channel);
    parts_.latching.resolvePendingLatches();
}

void TalkbackChannelSync::syncParticipantForChannel(const TalkbackChannelPtr& channel)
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
    if (parts_.view.latchedChannelIDs.get().contains(channel->id)) {
        auto pending = parts_.view.pendingLatchedStreamIDs.get();
        pending.insert(channel->stream->id);
        parts_.view.pendingLatchedStreamIDs = std::move(pending);
    }
    parts_.latching.removeActive(channel->id);
    if (q) {
        if (bound)
            sdk_->removeUsers(channel, {q->mivoID.get()});
        else
            channel->setParticipant(nullptr);
    }
}

// ---------------------------------------------------------------- per-channel subscriptions

void TalkbackChannelSync::observeChannel(const TalkbackChannelPtr& c)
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
    std::weak_ptr<TalkbackChannelSync> weak = weak_from_this();
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    const QUuid id = c->id;
    auto watchOf = [id](TalkbackChannelSync& self) -> DuckingWatch* {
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
            self->parts_.levels.keepLevel(channel->stream->id, level);
            const auto& sdk = channel->sdkChannelID.get();
            const bool open = self->parts_.view.activeChannelIDs.get().contains(channel->id) || self->parts_.latching.isTalkingToAll.get();
            if (sdk && open && self->session_.ducking() && self->session_.ducking()->duckedChannelIDs().contains(*sdk))
                self->sdk_->queueSetChannelBackgroundVolume(level, *sdk);
        });
    });
    duckingWatches_[c->id] = std::move(watch);
}

void TalkbackChannelSync::dropChannelSubscriptions(const QUuid& channelID)
{
    channelSubscriptions_.erase(channelID);
    duckingWatches_.erase(channelID);
}

void TalkbackChannelSync::teardownAllChannels()
{
    for (const auto& c : parts_.index.channels.get())
        c->setParticipant(nullptr);
    parts_.index.channels = std::vector<TalkbackChannelPtr>{};
    parts_.index.channelsChanged();
    sdk_->forgetAll();
    channelSubscriptions_.clear();
    duckingWatches_.clear();
    streamParticipantWatches_.clear();
    sinks_->removeAll();
    sdk_->link()->setController(nullptr);
    rebuildLookupCaches();
}

// ---------------------------------------------------------------- caches

void TalkbackChannelSync::rebuildLookupCaches()
{
    parts_.view.channelByStreamID = parts_.index.rebuild();
    announceChannels();
}

// The sinks talkback's routes go to may have come or gone.
void TalkbackChannelSync::announceChannels() { parts_.audio.routing().channelsChanged(); }

} // namespace mivo
