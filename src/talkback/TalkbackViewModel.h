#pragma once
// The talkback model the output views read: whether talkback is on, which
// channels carry audio or are latched, which outputs wait for a latch, each
// output's channel, the actions of the talk buttons, and the reason
// talkback cannot be used (in general, or on one output).
//
// The talkback engine installs its own model with `setShared`; until then
// `shared()` is `TalkbackOff`: talkback is not enabled, every reason says
// so, and every action does nothing. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>

namespace mivo {

class MISOStream;
class TalkbackOff;

using TalkbackChannelID = QUuid;

class TalkbackViewModel : public SharedInstance<TalkbackViewModel, TalkbackOff> {
public:
    virtual ~TalkbackViewModel() = default;

    // ---- published state (views redraw when one of them changes) ----
    Observable<bool> isTalkbackEnabled{false};
    // Channels that carry audio now, and those of them that are latched.
    Observable<QSet<TalkbackChannelID>> activeChannelIDs{QSet<TalkbackChannelID>{}};
    Observable<QSet<TalkbackChannelID>> latchedChannelIDs{QSet<TalkbackChannelID>{}};
    // Outputs (`MISOStream::id`) whose latch wish is not resolved yet.
    Observable<QSet<QUuid>> pendingLatchedStreamIDs{QSet<QUuid>{}};
    // Output id to its channel; an output without an entry has no channel.
    Observable<std::map<QUuid, TalkbackChannelID>> channelByStreamID{std::map<QUuid, TalkbackChannelID>{}};

    // True only when talkback is enabled, the local user is host or co-host
    // (in a breakout room: its moderator), the output has a participant who
    // is not the local user, and that participant's client supports talkback.
    virtual bool isChannelEnabled(const MISOStream& stream) const = 0;

    // Start carrying audio, stop, mark latched, clear the latch and stop.
    virtual void selectChannel(const TalkbackChannelID& channel) = 0;
    virtual void deselectChannel(const TalkbackChannelID& channel) = 0;
    virtual void latchChannel(const TalkbackChannelID& channel) = 0;
    virtual void unlatchAndDeselectChannel(const TalkbackChannelID& channel) = 0;
    // The latch form of the talk button: the output's channel.
    virtual void latch(const MISOStream& stream) = 0;
    virtual void unlatch(const MISOStream& stream) = 0;
    // Adds or removes the output's pending latch.
    virtual void togglePendingLatch(const MISOStream& stream) = 0;

    // Why talkback cannot be used at all; empty when it can.
    virtual QString talkbackDisabledReason() const = 0;
    // Why talkback cannot be used on this output; empty when it can. A pure query.
    virtual QString talkbackDisabledReason(const MISOStream& stream) const = 0;
};

// What decides the reasons, in the order they are tested.
struct TalkbackConditions {
    bool enabled = false;
    bool inMeeting = false;
    bool hostOrModerator = false;
    // The output has a channel with an SDK channel id, no channels wait to be
    // made, and talkback is active.
    bool channelAvailable = false;
    bool participantMode = false;
    bool hasParticipant = false;
    bool participantIsMyself = false;
    bool participantSupportsTalkback = true;
};

// The general reason (the first three conditions), or empty.
QString talkbackGeneralReason(const TalkbackConditions& c);
// The first reason that applies to an output, or empty.
QString talkbackOutputReason(const TalkbackConditions& c);

// Talkback is not part of the program yet: never enabled, no channels.
class TalkbackOff : public TalkbackViewModel {
public:
    bool isChannelEnabled(const MISOStream&) const override { return false; }
    void selectChannel(const TalkbackChannelID&) override {}
    void deselectChannel(const TalkbackChannelID&) override {}
    void latchChannel(const TalkbackChannelID&) override {}
    void unlatchAndDeselectChannel(const TalkbackChannelID&) override {}
    void latch(const MISOStream&) override {}
    void unlatch(const MISOStream&) override {}
    void togglePendingLatch(const MISOStream&) override {}
    QString talkbackDisabledReason() const override;
    QString talkbackDisabledReason(const MISOStream& stream) const override;
};

} // namespace mivo
