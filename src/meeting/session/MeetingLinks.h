#pragma once
// Meeting numbers and invite links: cleaning, validation, the host check and
// the parsing of join links. Pure functions, safe from any thread.

#include "MeetingFailureCopy.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace mivo {

// A value or the failure that prevented it.
template <class T>
class Outcome {
public:
    Outcome(T value) : v_(std::move(value)) {}
    Outcome(MeetingFailure failure) : v_(std::move(failure)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    const MeetingFailure& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, MeetingFailure> v_;
};

struct ParsedJoinLink {
    QString meetingNumber;        // the link's last path component, as it stands
    QString passcode;             // "" when the link carries no "pwd"
    std::optional<QString> token; // the "tk" value
    bool operator==(const ParsedJoinLink&) const = default;
};

namespace MeetingLinks {

// Removes every run of white space (line feeds included).
QString cleanMeetingNumber(const QString& text);
// An optional sign and ASCII digits within the signed 64-bit range.
std::optional<qint64> readDecimalInteger(const QString& text);
bool looksLikeMeetingURL(const QString& text);
std::optional<MeetingFailure> validateMeetingNumberForJoin(const QString& text);
std::optional<MeetingFailure> verifyMeetingHost(const QUrl& url);
Outcome<ParsedJoinLink> parseJoinURL(const QUrl& url);

// The URL's path as components: "/" first for an absolute path, then every
// non-empty segment, decoded.
QStringList pathComponents(const QUrl& url);
QString lastPathComponent(const QUrl& url);
// A link whose path is "/my/<name>..." (at least three components).
bool isVanityPath(const QUrl& url);
// Text that forms a URL (after trimming white space), or nothing.
std::optional<QUrl> urlFromText(const QString& text);
// True when the host lies in the meeting domain (the domain itself or a sub-domain).
bool hostInMeetingDomain(const QString& host);

} // namespace MeetingLinks

// Groups a meeting number for display: 9, 10 or 11 characters become groups
// of 3-3-3, 3-3-4 or 3-4-4 separated by spaces; anything else stays as it is.
struct MeetingNumberFormatter {
    QString format(const QString& input) const;
    bool operator==(const MeetingNumberFormatter&) const = default;
};

} // namespace mivo
