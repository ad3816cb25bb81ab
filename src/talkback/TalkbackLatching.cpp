// Which channels carry the operator's voice: held, latched, pending latches
// and talk to all; and why talkback cannot be used.

#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackInternal.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

namespace mivo {

using namespace talkback;

namespace {

QSet<QUuid> with(QSet<QUuid> s, const QUuid& id)
{
    s.insert(id);
    return s;
}

QSet<QUuid> without(QSet<QUuid> s, const QUuid& id)
{
    s.remove(id);
    return s;
}

} // namespace

// ---------------------------------------------------------------- one channel

void TalkbackModel::selectChannel(const TalkbackChannelPtr& channel)
{
    if (!channel || activeChannelIDs.get().contains(channel->id))
        return;
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    log(3, QStringLiteral("Talkback: channel activated %1").arg(quoted(channel->outputName())));
    activeChannelIDs = with(activeChannelIDs.get(), channel->id);
}

void TalkbackModel::deselectChannel(const TalkbackChannelPtr& channel)
{
    if (!channel || !activeChannelIDs.get().contains(channel->id))
        return;
    log(3, QStringLiteral("Talkback: channel deactivated %1").arg(quoted(channel->outputName())));
    latchedChannelIDs = without(latchedChannelIDs.get(), channel->id);
    openedByTalkToAll_.remove(channel->id);
    activeChannelIDs = without(activeChannelIDs.get(), channel->id);
}

void TalkbackModel::latchChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    // Latched, the channel is the operator's own: talk to all no longer closes it.
    openedByTalkToAll_.remove(channel->id);
    latchedChannelIDs = with(latchedChannelIDs.get(), channel->id);
    log(3, QStringLiteral("Talkback: latched channel %1").arg(quoted(channel->outputName())));
}

void TalkbackModel::unlatchAndDeselectChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    pendingLatchedStreamIDs = without(pendingLatchedStreamIDs.get(), channel->stream->id);
    latchedChannelIDs = without(latchedChannelIDs.get(), channel->id);
    deselectChannel(channel);
    log(3, QStringLiteral("Talkback: unlatched channel %1").arg(quoted(channel->outputName())));
}

// ---------------------------------------------------------------- one output

void TalkbackModel::latch(const MISOStream& stream)
{
    const auto c = channelForStream(stream.id);
    if (c && activeChannelIDs.get().contains(c->id) && latchedChannelIDs.get().contains(c->id))
        return;
    if (pendingLatchedStreamIDs.get().contains(stream.id))
        return;
    if (c && canActivateLatch(stream)) {
        selectChannel(c);
        latchChannel(c);
        return;
    }
    togglePendingLatch(stream);
}

void TalkbackModel::unlatch(const MISOStream& stream)
{
    if (const auto c = channelForStream(stream.id)) {
        unlatchAndDeselectChannel(c);
        return;
    }
    if (pendingLatchedStreamIDs.get().contains(stream.id))
        togglePendingLatch(stream);
}

void TalkbackModel::togglePendingLatch(const MISOStream& stream)
{
    const QString name = quoted(stream.name.get());
    if (pendingLatchedStreamIDs.get().contains(stream.id)) {
        pendingLatchedStreamIDs = without(pendingLatchedStreamIDs.get(), stream.id);
        log(3, QStringLiteral("Talkback: removed pending latch for stream %1").arg(name));
        return;
    }
    pendingLatchedStreamIDs = with(pendingLatchedStreamIDs.get(), stream.id);
    log(3, QStringLiteral("Talkback: set pending latch for stream %1").arg(name));
    resolvePendingLatches();
}

void TalkbackModel::resolvePendingLatches()
{
    if (!isTalkbackSessionActive.get() || !isHostOrCohostOrBreakoutRoomModerator())
        return;
    // Output ids are unique; should two outputs share one (a hand-edited
    // settings file), the first stands for it and the clash is told once.
    std::map<QUuid, MISOStreamPtr> byID;
    for (const auto& s : StreamManagerModel::shared().streams.get())
        if (!byID.emplace(s->id, s).second && !reportedDuplicateIDs_.contains(s->id)) {
            reportedDuplicateIDs_.insert(s->id);
            log(2, QStringLiteral("Talkback: two outputs share the id %1; the first of them takes its latch")
                       .arg(s->id.toString(QUuid::WithoutBraces)));
        }
    QSet<QUuid> resolved;
    const QSet<QUuid> snapshot = pendingLatchedStreamIDs.get();
    for (const QUuid& id : snapshot) {
        const auto it = byID.find(id);
        if (it == byID.end())
            continue;
        const MISOStreamPtr& s = it->second;
        const auto c = channelForStream(id);
        const MOSCParticipantPtr p = s->participant.get();
        if (!c || !c->hasSDKChannelID() || !p || p->isMyself.get() || !p->isSupportTalkback.get())
            continue;
        selectChannel(c);
        latchChannel(c);
        resolved.insert(id);
        log(3, QStringLiteral("Talkback: auto-resolved pending latch for stream %1").arg(quoted(s->name.get())));
    }
    if (!resolved.isEmpty())
        pendingLatchedStreamIDs = pendingLatchedStreamIDs.get() - resolved;
}

void TalkbackModel::revertActiveChannelsToPending()
{
    for (const auto& c : channels.get())
        if (latchedChannelIDs.get().contains(c->id))
            pendingLatchedStreamIDs = with(pendingLatchedStreamIDs.get(), c->stream->id);
}

bool TalkbackModel::isLatchIntended(const MISOStream& stream) const
{
    return isLatchIntended(stream, channelForStream(stream.id).get());
}

bool TalkbackModel::isLatchIntended(const MISOStream& stream, const TalkbackChannel* channel) const
{
    return pendingLatchedStreamIDs.get().contains(stream.id) || (channel && latchedChannelIDs.get().contains(channel->id));
}

std::vector<int> TalkbackModel::latchStatusBits() const
{
    std::vector<int> bits;
    const auto& streams = StreamManagerModel::shared().streams.get();
    for (std::size_t i = 0; i < streams.size() && i < std::size_t(kMaxChannels); ++i)
        bits.push_back(isLatchIntended(*streams[i]) ? 1 : 0);
    return bits;
}

// ---------------------------------------------------------------- talk to all

void TalkbackModel::selectTalkToAll()
{
    if (isTalkingToAll.get())
        return;
    log(3, QStringLiteral("Talkback: talk-to-all started"));
    isTalkingToAll = true;
    activeChannelIDs = QSet<QUuid>{};
    latchedChannelIDs = QSet<QUuid>{};
    openedByTalkToAll_.clear();
    for (const auto& c : channels.get()) {
        const auto p = c->participant();
        if (p && !p->isMyself.get()) {
            openedByTalkToAll_.insert(c->id);
            activeChannelIDs = with(activeChannelIDs.get(), c->id);
        }
    }
    applySuppressState(activeChannelIDs.get());
}

void TalkbackModel::deselectTalkToAll()
{
    if (!isTalkingToAll.get()) {
        // A channel pressed during talk to all ended the flags; the channels
        // talk to all opened still close with its release, so that no
        // microphone stays open without a control that holds or latches it.
        if (openedByTalkToAll_.isEmpty())
            return;
        log(3, QStringLiteral("Talkback: talk-to-all ended"));
        const QSet<QUuid> opened = std::exchange(openedByTalkToAll_, {});
        activeChannelIDs = activeChannelIDs.get() - opened;
        applySuppressState(activeChannelIDs.get());
        return;
    }
    log(3, QStringLiteral("Talkback: talk-to-all ended"));
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    openedByTalkToAll_.clear();
    activeChannelIDs = QSet<QUuid>{};
    latchedChannelIDs = QSet<QUuid>{};
    applySuppressState(activeChannelIDs.get());
}

// ---------------------------------------------------------------- what can be used

bool TalkbackModel::isChannelEnabled(const MISOStream& stream) const
{
    if (!isTalkbackEnabled.get() || !isHostOrCohostOrBreakoutRoomModerator())
        return false;
    const MOSCParticipantPtr p = stream.participant.get();
    return p && !p->isMyself.get() && p->isSupportTalkback.get();
}

bool TalkbackModel::canActivateLatch(const MISOStream& stream) const
{
    if (!isTalkbackEnabled.get() || !isHostOrCohostOrBreakoutRoomModerator() || !isChannelEnabled(stream))
        return false;
    const auto c = channelForStream(stream.id);
    return c && c->hasSDKChannelID() && pendingChannels_.empty() && isTalkbackSessionActive.get();
}

QString TalkbackModel::talkbackDisabledReason() const
{
    TalkbackConditions c;
    c.enabled = isTalkbackEnabled.get();
    c.inMeeting = MOSCMeetingUIManager::shared().inMeeting.get();
    c.hostOrModerator = isHostOrCohostOrBreakoutRoomModerator();
    return talkbackGeneralReason(c);
}

QString TalkbackModel::talkbackDisabledReason(const MISOStream& stream) const
{
    TalkbackConditions c;
    c.enabled = isTalkbackEnabled.get();
    c.inMeeting = MOSCMeetingUIManager::shared().inMeeting.get();
    c.hostOrModerator = isHostOrCohostOrBreakoutRoomModerator();
    const auto channel = channelForStream(stream.id);
    c.channelAvailable =
        channel && channel->hasSDKChannelID() && pendingChannels_.empty() && isTalkbackSessionActive.get();
    c.participantMode = stream.mode.get() == MISOStreamInputMode::Participant;
    const MOSCParticipantPtr p = stream.participant.get();
    c.hasParticipant = p != nullptr;
    c.participantIsMyself = p && p->isMyself.get();
    c.participantSupportsTalkback = !p || p->isSupportTalkback.get();
    return talkbackOutputReason(c);
}

} // namespace mivo
