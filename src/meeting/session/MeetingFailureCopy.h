#pragma once
// Where a join or start request came from, the errors the join and start
// operations raise themselves, and the one sentence an operator sees for any
// failure of such a request.

#include <QString>

#include <optional>

namespace mivo {

enum class JoinFailureSource : int {
    meetingNumber = 0, // OSC "joinMeeting", the join sheet's meeting-information tab, events-session joins
    inviteLink = 1,    // invite links, the URL scheme and its redirects, OSC "jmakjoin"
    mak = 2,           // joins with a caller-supplied access key: OSC "makJoin", the access-key tab
    start = 3,         // instant, personal meeting ID, OSC "startMeeting" and "makStart"
};

// The join sheet's input field that shows a failure; none sends it to the alert.
enum class JoinSheetField : int { meetingId = 0, inviteLink = 1 };

enum class MeetingServiceErrors {
    meetingServiceNotFound,
    pmiNotFound,
    invalidMeetingId,
    invalidMeetingURL,
    invalidDomain,
    meetingIdLooksLikeURL,
};

// The meeting domain: the two-label host suffix of meeting links. Configuration;
// "MIVO_MEETING_DOMAIN" in the environment or the user default of the same name
// overrides the built-in value. Safe from any thread.
QString meetingDomain();
void setMeetingDomain(const QString& domain); // tests and configuration

QString localizedDescription(MeetingServiceErrors e);

// Any failure of a join or start request, as a value.
struct MeetingFailure {
    enum class Kind {
        sdkMeetingError, // the SDK's meeting failure code (status 6)
        sdkError,        // the SDK's general result code
        notSignedIn,     // the sign-in service's "not signed in"
        service,         // MeetingServiceErrors
        other,           // anything else: carries its own description
    };
    Kind kind = Kind::other;
    int code = 0;
    MeetingServiceErrors serviceError = MeetingServiceErrors::meetingServiceNotFound;
    QString description;

    static MeetingFailure sdkMeetingError(int code);
    static MeetingFailure sdkError(int code);
    static MeetingFailure notSignedIn();
    static MeetingFailure service(MeetingServiceErrors e);
    static MeetingFailure other(QString description);

    // The error's own description (the texts of MeetingServiceErrors, the SDK's code names).
    QString localizedDescription() const;
    bool operator==(const MeetingFailure&) const = default;
};

namespace MeetingFailureCopy {
QString message(const MeetingFailure& error, JoinFailureSource source);
std::optional<JoinSheetField> sheetField(const MeetingFailure& error, JoinFailureSource source);
} // namespace MeetingFailureCopy

} // namespace mivo
