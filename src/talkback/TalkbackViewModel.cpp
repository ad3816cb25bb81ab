/*
 * Turns talkback conditions into one sentence of explanation by testing them in a fixed order, so
 * the first one that stands in the way wins. An empty string means that nothing does.
 */
#include "talkback/TalkbackViewModel.h"

namespace mivo {

QString talkbackGeneralReason(const TalkbackConditions& c)
{
    if (!c.enabled)
        return QStringLiteral("You must enable Talkback to use Talkback");
    if (!c.inMeeting)
        return QStringLiteral("You must connect to a meeting to use Talkback");
    if (!c.hostOrModerator)
        return QStringLiteral("You must be the host or co-host to use Talkback");
    return {};
}

QString talkbackOutputReason(const TalkbackConditions& c)
{
    // General obstacles go first: outside a meeting, an output without a participant still reports
    // the missing meeting.
    if (QString general = talkbackGeneralReason(c); !general.isEmpty())
        return general;
    if (!c.channelAvailable)
        return QStringLiteral("Talkback Channel unavailable");
    if (!c.participantMode)
        return QStringLiteral("You may only use Talkback on a participant");
    if (!c.hasParticipant)
        return QStringLiteral("Please assign a participant to the stream to use Talkback");
    if (c.participantIsMyself)
        return QStringLiteral("You cannot use Talkback on yourself");
    if (!c.participantSupportsTalkback)
        return QStringLiteral("This participant's client doesn't support Talkback");
    return {};
}

// Default conditions have `enabled` false, so the first test decides and the stream is not looked
// at.
QString TalkbackOff::talkbackDisabledReason() const { return talkbackGeneralReason({}); }

QString TalkbackOff::talkbackDisabledReason(const MISOStream&) const { return talkbackOutputReason({}); }

} // namespace mivo
