/*
 * Turns typed text and links into a checked meeting number, or into a MeetingFailure that says why
 * not. Typed numbers go to validateMeetingNumberForJoin; links go to parseJoinURL, which checks
 * the host before it reads the query and the path. Both end in readDecimalInteger and demand a
 * value above zero. Nothing is stored between calls, but the host and look-alike checks depend on
 * the configured meetingDomain.
 */
#include "MeetingLinks.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <limits>

namespace mivo {

namespace MeetingLinks {

QString cleanMeetingNumber(const QString& text)
{
    // The Unicode option lets \s match white space outside ASCII too, such as a no-break space in
    // a pasted number.
    static const QRegularExpression ws(QStringLiteral("[\\s\\n]+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(ws);
    return out;
}

std::optional<qint64> readDecimalInteger(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. Division truncates toward
        // zero: at -922337203685477580 the digit 8 passes and gives the minimum, while 9 moves the
        // limit to -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool hostInMeetingDomain(const QString& host)
{
    // Compares whole labels from the right: with the domain b.c, the host a.b.c passes and xb.c
    // does not. A configured domain without exactly two labels matches no host.
    const QStringList labels = host.split(QLatin1Char('.'));
    const QStringList domain = meetingDomain().split(QLatin1Char('.'));
    if (labels.size() < 2 || domain.size() != 2)
        return false;
    return labels[labels.size() - 2].toLower() == domain[0].toLower() &&
           labels[labels.size() - 1].toLower() == domain[1].toLower();
}

bool looksLikeMeetingURL(const QString& text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("://")) || lower.contains(meetingDomain().toLower());
}

std::optional<MeetingFailure> validateMeetingNumberForJoin(const QString& text)
{
    // Comes first so that a pasted link gets its own error. The text is not cleaned here, so 123
    // 456 789 fails at its first space.
    if (looksLikeMeetingURL(text))
        return MeetingFailure::service(MeetingServiceErrors::meetingIdLooksLikeURL);
    const auto number = readDecimalInteger(text);
    if (!number || *number <= 0)
        return MeetingFailure::service(MeetingServiceErrors::invalidMeetingId);
    return std::nullopt;
}

std::optional<MeetingFailure> verifyMeetingHost(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL);
    if (!hostInMeetingDomain(host))
        return MeetingFailure::service(MeetingServiceErrors::invalidDomain);
    return std::nullopt;
}

QStringList pathComponents(const QUrl& url)
{
    // Decoding precedes the split, so an encoded slash separates too. The path /j/123 gives "/",
    // "j" and "123", hence the tests on index 1 elsewhere.
    const QString path = url.path(QUrl::FullyDecoded);
    QStringList out;
    if (path.startsWith(QLatin1Char('/')))
        out << QStringLiteral("/");
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << segment;
    return out;
}

QString lastPathComponent(const QUrl& url)
{
    const QStringList parts = pathComponents(url);
    return parts.isEmpty() ? QString() : parts.last();
}

bool isVanityPath(const QUrl& url)
{
    const QStringList parts = pathComponents(url);
    return parts.size() >= 3 && parts[1] == QLatin1String("my");
}

std::optional<QUrl> urlFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Outcome<ParsedJoinLink> parseJoinURL(const QUrl& url)
{
    if (auto failure = verifyMeetingHost(url))
        return *failure;
    if (!url.isValid())
        return MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL);

    ParsedJoinLink link;
    // Query items in order; a later item of the same name replaces an earlier one.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        // Splits the query while still encoded and decodes the pieces, so pwd=a%26b&tk=x gives the
        // passcode a&b and the token x.
        for (const QString& item : query.split(QLatin1Char('&'))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString name =
                QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8()).toLower();
            // Only the first = separates. A bare tk leaves the token unset, while tk= sets an
            // empty string.
            const std::optional<QString> value =
                eq < 0 ? std::nullopt : std::optional<QString>(QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8()));
            if (name == QLatin1String("pwd"))
                link.passcode = value.value_or(QString());
            else if (name == QLatin1String("tk"))
                link.token = value;
        }
    }

    const QStringList parts = pathComponents(url);
    const QString last = parts.isEmpty() ? QString() : parts.last();
    // Stricter than readDecimalInteger: /j/+123 is refused here although the sign would parse
    // below. A bare /j/ fails too, as its last component is then "j".
    if (parts.size() >= 2 && parts[1] == QLatin1String("j")) {
        bool digits = !last.isEmpty();
        for (const QChar c : last)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            return MeetingFailure::service(MeetingServiceErrors::invalidMeetingId);
    }
    // Cleaning serves this check only; the link keeps the component unchanged. A path ending in a
    // name fails here, and so does /j/0.
    const auto number = readDecimalInteger(cleanMeetingNumber(last));
    if (!number || *number <= 0)
        return MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL);
    link.meetingNumber = last;
    return link;
}

} // namespace MeetingLinks

QString MeetingNumberFormatter::format(const QString& input) const
{
    QList<qsizetype> starts; // start of each user-perceived character
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, input);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        starts << p;
    // `starts` now holds the end of each character.
    const qsizetype count = starts.size();
    if (count < 9 || count > 11)
        return input;
    // Turns a count of characters into a string offset. For 12345678901 the cuts fall at 3 and 7,
    // giving 123 4567 8901.
    auto endOf = [&](qsizetype characters) { return characters == 0 ? 0 : starts[characters - 1]; };
    const qsizetype second = count == 11 ? 4 : 3;
    const qsizetype a = endOf(3);
    const qsizetype b = endOf(3 + second);
    return input.left(a) + QLatin1Char(' ') + input.mid(a, b - a) + QLatin1Char(' ') + input.mid(b);
}

} // namespace mivo
