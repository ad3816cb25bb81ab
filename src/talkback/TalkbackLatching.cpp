/*
 * Decides which talkback channels are open, which are latched, and which outputs still wait for a
 * latch, and keeps these as id sets in the view model. A latch request opens and latches a usable
 * channel at once; otherwise the output's id waits until resolvePendingLatches finds its channel
 * and participant ready. Waiting is recorded by output id because a channel may not exist yet,
 * while the open and latched sets hold channel ids. Talk to all replaces both of those sets and
 * remembers what it opened, so its release can close those channels even after a single press has
 * ended its flags.
 */
#include "talkback/TalkbackLatching.h"

#include "talkback/TalkbackAudioSide.h"
#include "talkback/TalkbackChannelIndex.h"
#include "talkback/TalkbackInternal.h"
#include "talkback/TalkbackViewModel.h"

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

TalkbackLatching::TalkbackLatching(TalkbackViewModel& view, const TalkbackChannelIndex& index, TalkbackAudioSide& audio,
                                   Session session)
    : view_(view), index_(index), audio_(audio), session_(session)
{
}

bool isHostOrCohostOrBreakoutRoomModerator()
{
    const auto& ui = MOSCMeetingUIManager::shared();
    // In a breakout room only the moderator role there counts: a host who doesn't moderate the
    // room gets false.
    return ui.inBreakoutRoom.get() ? ui.isBreakoutRoomModerator.get() : ui.isHostOrCohost.get();
}

// ---------------------------------------------------------------- one channel

void TalkbackLatching::selectChannel(const TalkbackChannelPtr& channel)
{
    // A channel that is already open returns before the flags are touched, so latching one that
    // talk to all opened doesn't end talk to all.
    if (!channel || view_.activeChannelIDs.get().contains(channel->id))
        return;
    // Pressing a single channel ends the talk-to-all state, but openedByTalkToAll_ is kept on
    // purpose: deselectTalkToAll still needs it to close the other channels.
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    log(3, channel->pressLine(true));
    setActive(channel->id, true);
}

void TalkbackLatching::deselectChannel(const TalkbackChannelPtr& channel)
{
    if (!channel || !view_.activeChannelIDs.get().contains(channel->id))
        return;
    log(3, channel->pressLine(false));
    // A closed channel keeps no latch; otherwise the views and the OSC status would go on showing
    // it as latched.
    if (view_.latchedChannelIDs.get().contains(channel->id))
        view_.latchedChannelIDs = without(view_.latchedChannelIDs.get(), channel->id);
    openedByTalkToAll_.remove(channel->id);
    setActive(channel->id, false);
}

void TalkbackLatching::setActive(const QUuid& channelID, bool on) { activeIDs_.toggle(view_.activeChannelIDs, channelID, on); }

// Only marks the latch and doesn't open the channel. latch() and resolvePendingLatches call
// selectChannel first for that reason.
void TalkbackLatching::latchChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    // Latched, the channel is the operator's own: talk to all no longer closes it.
    openedByTalkToAll_.remove(channel->id);
    view_.latchedChannelIDs = with(view_.latchedChannelIDs.get(), channel->id);
    log(3, QStringLiteral("Talkback: latched channel %1").arg(quoted(channel->outputName())));
}

void TalkbackLatching::unlatchAndDeselectChannel(const TalkbackChannelPtr& channel)
{
    if (!channel)
        return;
    view_.pendingLatchedStreamIDs = without(view_.pendingLatchedStreamIDs.get(), channel->stream->id);
    // The latch is removed here rather than left to deselectChannel, which returns early when the
    // channel isn't open.
    view_.latchedChannelIDs = without(view_.latchedChannelIDs.get(), channel->id);
    deselectChannel(channel);
    log(3, QStringLiteral("Talkback: unlatched channel %1").arg(quoted(channel->outputName())));
}

// Takes an id, so it works without the channel object. It writes the sets directly and leaves the
// talk-to-all flags alone, and each set is assigned only if it holds the id.
void TalkbackLatching::removeActive(const QUuid& channelID)
{
    if (view_.activeChannelIDs.get().contains(channelID))
        view_.activeChannelIDs = without(view_.activeChannelIDs.get(), channelID);
    if (view_.latchedChannelIDs.get().contains(channelID))
        view_.latchedChannelIDs = without(view_.latchedChannelIDs.get(), channelID);
    openedByTalkToAll_.remove(channelID);
}

// ---------------------------------------------------------------- one output

void TalkbackLatching::latch(const MISOStream& stream)
{
    const auto c = index_.channelForStream(stream.id);
    if (c && view_.activeChannelIDs.get().contains(c->id) && view_.latchedChannelIDs.get().contains(c->id))
        return;
    // A repeated request must stop here: togglePendingLatch below would take the waiting latch
    // away again.
    if (view_.pendingLatchedStreamIDs.get().contains(stream.id))
        return;
    if (c && canActivateLatch(stream)) {
        selectChannel(c);
        latchChannel(c);
        return;
    }
    // The wait can be over before this returns, because togglePendingLatch tries to resolve at
    // once, and resolving doesn't ask whether session_.pendingChannels is empty as
    // canActivateLatch does.
    togglePendingLatch(stream);
}

void TalkbackLatching::unlatch(const MISOStream& stream)
{
    if (const auto c = index_.channelForStream(stream.id)) {
        unlatchAndDeselectChannel(c);
        return;
    }
    // With a channel, unlatchAndDeselectChannel has cleared any waiting latch as well. Without
    // one, the check keeps the toggle from adding a latch instead of removing it.
    if (view_.pendingLatchedStreamIDs.get().contains(stream.id))
        togglePendingLatch(stream);
}

void TalkbackLatching::togglePendingLatch(const MISOStream& stream)
{
    const QString name = quoted(stream.name.get());
    if (view_.pendingLatchedStreamIDs.get().contains(stream.id)) {
        view_.pendingLatchedStreamIDs = without(view_.pendingLatchedStreamIDs.get(), stream.id);
        log(3, QStringLiteral("Talkback: removed pending latch for stream %1").arg(name));
        return;
    }
    view_.pendingLatchedStreamIDs = with(view_.pendingLatchedStreamIDs.get(), stream.id);
    log(3, QStringLiteral("Talkback: set pending latch for stream %1").arg(name));
    resolvePendingLatches();
}

void TalkbackLatching::resolvePendingLatches()
{
    // Without a running session or the needed role nothing is dropped; the latches go on waiting
    // for a later call.
    if (!session_.active.get() || !isHostOrCohostOrBreakoutRoomModerator())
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
    // The loop runs over a copy because selectChannel and latchChannel assign the view's
    // observables on the way. An id with no matching output is skipped and stays waiting.
    const QSet<QUuid> snapshot = view_.pendingLatchedStreamIDs.get();
    for (const QUuid& id : snapshot) {
        const auto it = byID.find(id);
        if (it == byID.end())
            continue;
        const MISOStreamPtr& s = it->second;
        const auto c = index_.channelForStream(id);
        const MOSCParticipantPtr p = s->participant.get();
        // All of these must hold at once: a channel, its SDK id, and a participant who isn't the
        // operator and supports talkback. If one is missing the id simply stays for the next
        // attempt.
        if (!c || !c->hasSDKChannelID() || !p || p->isMyself.get() || !p->isSupportTalkback.get())
            continue;
        selectChannel(c);
        latchChannel(c);
        resolved.insert(id);
        log(3, QStringLiteral("Talkback: auto-resolved pending latch for stream %1").arg(quoted(s->name.get())));
    }
    // Subtracted from the set as it is now, not from the snapshot, so a latch that was added
    // during the loop isn't lost.
    if (!resolved.isEmpty())
        view_.pendingLatchedStreamIDs = view_.pendingLatchedStreamIDs.get() - resolved;
}

void TalkbackLatching::revertActiveChannelsToPending()
{
    // Turns latched channel ids into output ids, which outlive the channels, so the latches can be
    // resolved again on new ones. Channels that are open but not latched get no waiting latch, and
    // the latched set itself is left as it is.
    for (const auto& c : index_.channels.get())
        if (view_.latchedChannelIDs.get().contains(c->id))
            view_.pendingLatchedStreamIDs = with(view_.pendingLatchedStreamIDs.get(), c->stream->id);
}

bool TalkbackLatching::isLatchIntended(const MISOStream& stream) const
{
    return isLatchIntended(stream, index_.channelForStream(stream.id).get());
}

bool TalkbackLatching::isLatchIntended(const MISOStream& stream, const TalkbackChannel* channel) const
{
    // `channel` may be null, and then only a waiting latch counts. A caller that already has the
    // channel saves the look-up.
    return view_.pendingLatchedStreamIDs.get().contains(stream.id) || (channel && view_.latchedChannelIDs.get().contains(channel->id));
}

std::vector<int> TalkbackLatching::latchStatusBits() const
{
    std::vector<int> bits;
    const auto& streams = StreamManagerModel::shared().streams.get();
    // One value per output in list order: with three outputs and only the second latched or
    // waiting, the result is 0, 1, 0.
    for (std::size_t i = 0; i < streams.size() && i < std::size_t(kMaxChannels); ++i)
        bits.push_back(isLatchIntended(*streams[i]) ? 1 : 0);
    return bits;
}

// ---------------------------------------------------------------- talk to all

void TalkbackLatching::selectTalkToAll()
{
    if (isTalkingToAll.get())
        return;
    log(3, QStringLiteral("Talkback: talk-to-all started"));
    isTalkingToAll = true;
    // Starts from empty sets, so earlier latches end here. Channels whose output shows nobody, or
    // the operator, aren't opened.
    view_.activeChannelIDs = QSet<QUuid>{};
    view_.latchedChannelIDs = QSet<QUuid>{};
    openedByTalkToAll_.clear();
    for (const auto& c : index_.channels.get()) {
        const auto p = c->participant();
        if (p && !p->isMyself.get()) {
            openedByTalkToAll_.insert(c->id);
            view_.activeChannelIDs = with(view_.activeChannelIDs.get(), c->id);
        }
    }
    // Called once, after the loop, so the audio side gets the finished set and not each step of
    // it.
    audio_.applySuppressState(view_.activeChannelIDs.get());
}

void TalkbackLatching::deselectTalkToAll()
{
    if (!isTalkingToAll.get()) {
        // A channel pressed during talk to all ended the flags; the channels
        // talk to all opened still close with its release, so that no
        // microphone stays open without a control that holds or latches it.
        if (openedByTalkToAll_.isEmpty())
            return;
        log(3, QStringLiteral("Talkback: talk-to-all ended"));
        // Example: talk to all opened A and B, then C was pressed and A latched. Latching took A
        // off the record, so this release closes B alone, and A and C stay open.
        const QSet<QUuid> opened = std::exchange(openedByTalkToAll_, {});
        view_.activeChannelIDs = view_.activeChannelIDs.get() - opened;
        audio_.applySuppressState(view_.activeChannelIDs.get());
        return;
    }
    log(3, QStringLiteral("Talkback: talk-to-all ended"));
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    openedByTalkToAll_.clear();
    view_.activeChannelIDs = QSet<QUuid>{};
    view_.latchedChannelIDs = QSet<QUuid>{};
    audio_.applySuppressState(view_.activeChannelIDs.get());
}

// Clears the state without closing anything: the open channels stay in the active set, and a later
// deselectTalkToAll finds nothing left to close.
void TalkbackLatching::endTalkToAll()
{
    isTalkingToAll = false;
    isTalkToAllLatched = false;
    openedByTalkToAll_.clear();
}

// ---------------------------------------------------------------- what can be used

bool TalkbackLatching::isChannelAvailable(const TalkbackChannel* channel) const
{
    // session_.pendingChannels belongs to the whole session, so a single entry in it makes every
    // channel unavailable, including those that have their SDK id.
    return channel && channel->hasSDKChannelID() && session_.pendingChannels.empty() && session_.active.get();
}

bool TalkbackLatching::isChannelEnabled(const MISOStream& stream) const
{
    if (!view_.isTalkbackEnabled.get() || !isHostOrCohostOrBreakoutRoomModerator())
        return false;
    const MOSCParticipantPtr p = stream.participant.get();
    return p && !p->isMyself.get() && p->isSupportTalkback.get();
}

bool TalkbackLatching::canActivateLatch(const MISOStream& stream) const
{
    if (!view_.isTalkbackEnabled.get() || !isHostOrCohostOrBreakoutRoomModerator() || !isChannelEnabled(stream))
        return false;
    // isChannelEnabled looks at the operator's role and the participant; this adds the channel's
    // own state, so an enabled output can still be unable to latch right now.
    return isChannelAvailable(index_.channelForStream(stream.id).get());
}

QString TalkbackLatching::talkbackDisabledReason() const
{
    TalkbackConditions c;
    c.enabled = view_.isTalkbackEnabled.get();
    c.inMeeting = MOSCMeetingUIManager::shared().inMeeting.get();
    c.hostOrModerator = isHostOrCohostOrBreakoutRoomModerator();
    return talkbackGeneralReason(c);
}

QString TalkbackLatching::talkbackDisabledReason(const MISOStream& stream) const
{
    TalkbackConditions c;
    c.enabled = view_.isTalkbackEnabled.get();
    c.inMeeting = MOSCMeetingUIManager::shared().inMeeting.get();
    c.hostOrModerator = isHostOrCohostOrBreakoutRoomModerator();
    c.channelAvailable = isChannelAvailable(index_.channelForStream(stream.id).get());
    c.participantMode = stream.mode.get() == MISOStreamInputMode::Participant;
    const MOSCParticipantPtr p = stream.participant.get();
    c.hasParticipant = p != nullptr;
    c.participantIsMyself = p && p->isMyself.get();
    // With no participant this counts as supported, so the absence is reported through
    // hasParticipant alone and not also as missing support.
    c.participantSupportsTalkback = !p || p->isSupportTalkback.get();
    return talkbackOutputReason(c);
}

} // namespace mivo
