#pragma once
// Which channels carry the operator's voice: held (selected), latched,
// pending latches waiting for their output's channel or participant, and
// talk to all; and why talkback cannot be used. It edits the view-facing
// sets (active, latched, pending) that the output cards read, and keeps
// the talk-to-all flags and the channels talk to all opened.
// Main thread only.

#include "talkback/ReusedIdSet.h"
#include "talkback/TalkbackChannel.h"

#include "core/Observable.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <deque>
#include <vector>

namespace mivo {

class MISOStream;
class TalkbackAudioSide;
class TalkbackChannelIndex;
class TalkbackViewModel;

class TalkbackLatching {
public:
    // What the latches depend on beyond the channels: whether a session
    // runs, and the channels that still wait for their SDK id.
    struct Session {
        const Observable<bool>& active;
        const std::deque<TalkbackChannelPtr>& pendingChannels;
    };

    TalkbackLatching(TalkbackViewModel& view, const TalkbackChannelIndex& index, TalkbackAudioSide& audio,
                     Session session);

    Observable<bool> isTalkingToAll{false};
    Observable<bool> isTalkToAllLatched{false};

    // ---- one channel ----
    void selectChannel(const TalkbackChannelPtr& channel);
    void deselectChannel(const TalkbackChannelPtr& channel);
    void latchChannel(const TalkbackChannelPtr& channel);
    void unlatchAndDeselectChannel(const TalkbackChannelPtr& channel);
    // The channel no longer carries audio nor holds a latch (it went, or lost its participant).
    void removeActive(const QUuid& channelID);

    // ---- one output ----
    void latch(const MISOStream& stream);
    void unlatch(const MISOStream& stream);
    void togglePendingLatch(const MISOStream& stream);
    // Opens and latches every pending output whose channel and participant are ready.
    void resolvePendingLatches();
    // Latched channels become pending latches of their outputs (kept as intents).
    void revertActiveChannelsToPending();
    bool isLatchIntended(const MISOStream& stream) const;
    // The same for an output whose channel (or none) is known already.
    bool isLatchIntended(const MISOStream& stream, const TalkbackChannel* channel) const;
    // One bit per output (sixteen at most): a latch is held or pending.
    std::vector<int> latchStatusBits() const;

    // ---- talk to all ----
    void selectTalkToAll();
    void deselectTalkToAll();
    // The session ended: talk to all ends with it, without a line.
    void endTalkToAll();

    // ---- what can be used ----
    bool isChannelEnabled(const MISOStream& stream) const;
    bool canActivateLatch(const MISOStream& stream) const;
    QString talkbackDisabledReason() const;
    QString talkbackDisabledReason(const MISOStream& stream) const;

    // Whether `pred` holds for an id of `active` (the active set, now or as
    // its listeners are told the one it replaced), read without walking it.
    template <class Pred>
    bool anyActiveIn(const QSet<QUuid>& active, Pred pred) const
    {
        return activeIDs_.anyIn(active, pred);
    }

private:
    // Opens or closes one channel in the view's active set.
    void setActive(const QUuid& channelID, bool on);
    // The output has a bound channel and the session is ready for it.
    bool isChannelAvailable(const TalkbackChannel* channel) const;

    TalkbackViewModel& view_;
    const TalkbackChannelIndex& index_;
    TalkbackAudioSide& audio_;
    Session session_;
    // Channels that talk to all opened and no control holds or latches since.
    QSet<QUuid> openedByTalkToAll_;
    // Output ids found twice in the list, told once each.
    QSet<QUuid> reportedDuplicateIDs_;
    // Presses and releases change the active set in storage kept from the last change.
    talkback::ReusedIdSet activeIDs_;
};

// Whether the local user may use talkback: host or co-host, in a breakout
// room its moderator.
bool isHostOrCohostOrBreakoutRoomModerator();

} // namespace mivo
