/*
 * Holds the join sheet's decisions as functions without state of their own, so the same arguments
 * lead to the same branch. The model asks them on each edit of the meeting number, whenever an
 * input of "Join" changes and on each meeting status, and carries out the result itself.
 */
#include "JoinSheetRules.h"

#include "meeting/session/MeetingLinks.h"

namespace mivo {

QString joinTabLabel(JoinMeetingSheetTabs tab)
{
    switch (tab) {
    case JoinMeetingSheetTabs::meetingInfo: return QStringLiteral("Meeting Info");
    case JoinMeetingSheetTabs::url: return QStringLiteral("URL");
    case JoinMeetingSheetTabs::mak: return QStringLiteral("MAK");
    }
    return {};
}

std::optional<JoinMeetingSheetTabs> joinTabFromRaw(qint64 raw)
{
    // Checked on the full 64-bit value before narrowing; 4294967297 cut to an int could otherwise
    // pass as tab 1.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return JoinMeetingSheetTabs(int(raw));
}

QString meetingIdLinkText()
{
    return MeetingFailureCopy::message(MeetingFailure::service(MeetingServiceErrors::meetingIdLooksLikeURL),
                                       JoinFailureSource::meetingNumber);
}

MeetingIdEdit constrainMeetingId(const QString& value)
{
    MeetingIdEdit edit;
    if (MeetingLinks::looksLikeMeetingURL(value)) {
        edit.kind = MeetingIdEdit::Kind::refuseLink;
        return edit;
    }
    // Emptying the field leaves its error text standing; only new content clears it.
    edit.clearsError = !value.isEmpty();
    const QString cleaned = MeetingLinks::cleanMeetingNumber(value);
    // The limit counts cleaned characters: twelve digits are cut to the first eleven, while a
    // value within the limit stays as typed, including anything cleaning would remove.
    if (cleaned.size() > kPersonalMeetingIdCharacterLimit) {
        edit.kind = MeetingIdEdit::Kind::shorten;
        edit.value = cleaned.left(kPersonalMeetingIdCharacterLimit);
    } else {
        edit.value = value;
    }
    return edit;
}

bool joinAvailable(JoinMeetingSheetTabs tab, const QString& meetingId, const QString& meetingLink,
                   const QString& makToken, bool isJoining)
{
    if (isJoining)
        return false;
    if (tab == JoinMeetingSheetTabs::url)
        return !meetingLink.isEmpty();
    // Eight characters after cleaning are refused, nine are enough; a missing passcode does not
    // block joining.
    if (MeetingLinks::cleanMeetingNumber(meetingId).size() < kMeetingIdCharacterLimit)
        return false;
    // An empty key would be sent as the operator's key: the tab exists to give one.
    return tab != JoinMeetingSheetTabs::mak || !makToken.trimmed().isEmpty();
}

JoinFailureSource failureSourceFor(JoinMeetingSheetTabs tab)
{
    switch (tab) {
    case JoinMeetingSheetTabs::meetingInfo: return JoinFailureSource::meetingNumber;
    case JoinMeetingSheetTabs::url: return JoinFailureSource::inviteLink;
    case JoinMeetingSheetTabs::mak: return JoinFailureSource::mak;
    }
    return JoinFailureSource::meetingNumber;
}

JoinLifecycleStep joinLifecycleStep(int meetingStatus)
{
    switch (meetingStatus) {
    case 2: case 3: case 8: case 10: return JoinLifecycleStep::reached;
    case 6: return JoinLifecycleStep::failed;
    case 0: case 7: return JoinLifecycleStep::stopped;
    // Any other status, such as 1, leaves the join running, so only a later status, an answer, the
    // user or the timeout ends it.
    default: return JoinLifecycleStep::none;
    }
}

QString joinStoppedText() { return QStringLiteral("The meeting ended before it could be joined."); }

QString joinTimedOutText()
{
    // The number is filled in from the constant that also sets the timer, so the text and the real
    // wait stay equal.
    return QStringLiteral("The meeting did not answer within %1 seconds. Check the meeting ID and the network, then try again.")
        .arg(kJoinTimeoutSeconds);
}

} // namespace mivo
