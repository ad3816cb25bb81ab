#pragma once
// The join sheet's rules as pure functions: its tabs, the cleaning of the
// meeting number as it is typed, when "Join" may be pressed, where a
// request comes from, and what a meeting status means to a running join.

#include "meeting/session/MeetingFailureCopy.h"

#include <QString>

#include <optional>

namespace mivo {

enum class JoinMeetingSheetTabs : int { meetingInfo = 0, url = 1, mak = 2 };

inline constexpr JoinMeetingSheetTabs kAllJoinMeetingSheetTabs[] = {
    JoinMeetingSheetTabs::meetingInfo, JoinMeetingSheetTabs::url, JoinMeetingSheetTabs::mak};

// "Meeting Info", "URL", "MAK".
QString joinTabLabel(JoinMeetingSheetTabs tab);
// 0, 1 and 2 give a tab; any other raw value none.
std::optional<JoinMeetingSheetTabs> joinTabFromRaw(qint64 raw);

// Fewest characters a cleaned meeting number needs before Join is allowed.
inline constexpr int kMeetingIdCharacterLimit = 9;
// Most characters the meeting number field holds after cleaning.
inline constexpr int kPersonalMeetingIdCharacterLimit = 11;

// What an edit of the meeting number field leads to.
struct MeetingIdEdit {
    enum class Kind {
        keep,       // stored as typed
        shorten,    // stored as `value`: the cleaned number cut to 11 characters
        refuseLink, // a link: the edit is refused and the field keeps its previous value
    };
    Kind kind = Kind::keep;
    QString value;           // what the field and the store hold afterwards (keep, shorten)
    bool clearsError = false; // a non-empty, accepted value clears the field's error text
    bool operator==(const MeetingIdEdit&) const = default;
};
MeetingIdEdit constrainMeetingId(const QString& value);

// The text a pasted link leaves under the meeting ID field.
QString meetingIdLinkText();

// Whether "Join" may be pressed: not while joining; on the URL tab a link
// (blanks count); on the other two a meeting number of at least 9
// characters after cleaning, and on the access-key tab a key that is not
// blank.
bool joinAvailable(JoinMeetingSheetTabs tab, const QString& meetingId, const QString& meetingLink,
                   const QString& makToken, bool isJoining);

JoinFailureSource failureSourceFor(JoinMeetingSheetTabs tab);

// What a meeting status does to a join the sheet has running.
enum class JoinLifecycleStep {
    none,    // still on the way (connecting, reconnecting, ...)
    reached, // waiting for the host, in the meeting, audio ready, in the waiting room: the sheet closes
    failed,  // status 6: back to editing, the failure routed to a field or the alert
    stopped, // ended or idle before the meeting was reached: back to editing with a message
};
JoinLifecycleStep joinLifecycleStep(int meetingStatus);

// The messages of a join that stopped without a failure code.
QString joinStoppedText();
QString joinTimedOutText();
// How long a join may go on before the sheet gives it up.
inline constexpr int kJoinTimeoutSeconds = 60;

} // namespace mivo
