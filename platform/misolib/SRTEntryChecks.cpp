/*
 * Checks the settings of an SRT channel and says in words why a value cannot be used. Tests on
 * single characters and labels feed the IP literal and host name checks; the problem functions
 * turn a failed test into a field and a reason, and an empty optional means the value passed.
 * srtChannelProblem runs them in a fixed order over a whole channel. Nothing here keeps state or
 * looks a name up.
 */
#include "misolib/SRTEntryChecks.h"

#include "misolib/SRTOutput.h"

#include <QHostAddress>

#include <algorithm>

namespace mivo {

namespace {

// Plain ASCII ranges, because QChar::isLetter would also let "é" through. An internationalised
// name passes only in its "xn--" form.
bool isLabelChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

bool isAllDigits(QStringView text)
{
    // Empty text needs its own test, since all_of is true for an empty range.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isHostName(QStringView text)
{
    // The view is a local copy, so only the checks lose the dot: srtUrlHost still returns
    // "example.com." as given. A lone "." becomes empty and is refused below.
    if (text.endsWith(u'.'))
        text.chop(1); // a fully qualified name
    if (text.isEmpty() || text.size() > 253)
        return false;
    const auto labels = text.split(u'.');
    for (QStringView label : labels) {
        // Splitting keeps empty parts, so "a..b" fails here. The empty test comes first because
        // front and back need a character.
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label)
            if (!isLabelChar(c))
                return false;
    }
    // No top-level name is all digits: "192.168.1" is an address typed in
    // part, not a name.
    return !isAllDigits(labels.back());
}

// IPv4 only as four decimal numbers from 0 to 255: the short and octal
// forms the system parser also takes ("192.168.1" for 192.168.0.1,
// "010.0.0.1" for 8.0.0.1) are addresses typed in part or by mistake.
bool isDottedQuad(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        // The digit test comes first: it rules out signs and empty parts, so front has a character
        // to read. With three digits at most, toInt cannot overflow. "0" passes, "00" and "256" do
        // not.
        if (!isAllDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == u'0') || part.toInt() > 255)
            return false;
    }
    return true;
}

// The address of an IP literal (brackets only around IPv6), or none.
std::optional<QHostAddress> ipLiteral(const QString& text)
{
    if (text.contains(u'%'))
        return std::nullopt; // zones have no place in the URL
    const bool bracketed = text.startsWith(u'[') && text.endsWith(u']');
    QHostAddress address;
    if (!address.setAddress(bracketed ? text.mid(1, text.size() - 2) : text))
        return std::nullopt;
    if (bracketed && address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !isDottedQuad(text))
        return std::nullopt;
    return address;
}

std::optional<SRTEntryProblem> problem(SRTEntryField field, QString reason)
{
    return SRTEntryProblem{field, std::move(reason)};
}

} // namespace

QString srtEntryFieldTitle(SRTEntryField field, bool keyed)
{
    switch (field) {
    case SRTEntryField::address: return QStringLiteral("Destination IP");
    case SRTEntryField::port: return QStringLiteral("Port");
    case SRTEntryField::latency: return QStringLiteral("Latency (ms)");
    case SRTEntryField::passphrase: return QStringLiteral("Passphrase");
    case SRTEntryField::streamID: return keyed ? QStringLiteral("BMD Stream Key") : QStringLiteral("Stream ID");
    }
    return {};
}

bool isValidSRTHost(const QString& text) { return ipLiteral(text) || isHostName(text); }

QString srtUrlHost(const QString& host)
{
    const auto ip = ipLiteral(host);
    // The parsed address is written out again, so "::1" and "[::1]" both give "[::1]", never
    // double brackets.
    if (ip && ip->protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]").arg(ip->toString());
    return host;
}

QByteArray srtUrl(const QString& host, std::uint16_t port)
{
    return QByteArrayLiteral("srt://") + srtUrlHost(host).toUtf8() + ':' + QByteArray::number(port);
}

bool isValidSRTPort(std::int64_t port) { return port >= 1 && port <= 65535; }
bool isValidSRTLatency(std::int64_t milliseconds) { return milliseconds >= 0; }
qsizetype srtByteLength(const QString& text) { return text.toUtf8().size(); }

bool isValidSRTPassphrase(const QString& text)
{
    const qsizetype n = srtByteLength(text);
    return n >= kSRTPassphraseMinBytes && n <= kSRTPassphraseMaxBytes;
}

bool isValidSRTStreamID(const QString& text) { return srtByteLength(text) <= kSRTStreamIDMaxBytes; }

std::optional<SRTEntryProblem> srtHostProblem(const QString& host)
{
    if (host.isEmpty())
        return problem(SRTEntryField::address, QStringLiteral("is empty"));
    if (!isValidSRTHost(host))
        return problem(SRTEntryField::address, QStringLiteral("is not an IP address or host name"));
    return std::nullopt;
}

std::optional<SRTEntryProblem> srtPortProblem(std::int64_t port)
{
    if (!isValidSRTPort(port))
        return problem(SRTEntryField::port, QStringLiteral("must be a number from 1 to 65535"));
    return std::nullopt;
}

std::optional<SRTEntryProblem> srtLatencyProblem(std::int64_t milliseconds)
{
    if (!isValidSRTLatency(milliseconds))
        return problem(SRTEntryField::latency, QStringLiteral("must be 0 or more milliseconds"));
    return std::nullopt;
}

std::optional<SRTEntryProblem> srtPassphraseProblem(const std::optional<QString>& passphrase)
{
    // A missing passphrase counts as 0 bytes and so is a problem.
    const qsizetype n = passphrase ? srtByteLength(*passphrase) : 0;
    if (n < kSRTPassphraseMinBytes || n > kSRTPassphraseMaxBytes)
        return problem(SRTEntryField::passphrase,
                       QStringLiteral("must be 10 to 79 bytes long (it has %1 bytes in UTF-8)").arg(n));
    return std::nullopt;
}

std::optional<SRTEntryProblem> srtStreamIDProblem(const std::optional<QString>& streamID)
{
    // A missing stream ID counts as 0 bytes and passes, as it is optional.
    const qsizetype n = streamID ? srtByteLength(*streamID) : 0;
    if (n > kSRTStreamIDMaxBytes)
        return problem(SRTEntryField::streamID,
                       QStringLiteral("must be at most 512 bytes long (it has %1 bytes in UTF-8)").arg(n));
    return std::nullopt;
}

std::optional<SRTEntryProblem> srtChannelProblem(const MISOLibSRTOutputSettings& s, bool keyed)
{
    // With a key, a stored listener mode is ignored and the address is still checked. Without one,
    // a listener's address is not looked at and may be empty.
    const bool listener = !keyed && s.mode == SRTModeListener;
    if (!listener)
        if (auto p = srtHostProblem(s.ip_address))
            return p;
    if (auto p = srtPortProblem(s.port))
        return p;
    if (auto p = srtLatencyProblem(s.latency))
        return p;
    // Without encryption, a leftover passphrase of 3 bytes does not stop the channel.
    if (s.pbkeylen != SRTEncryptionKeyLengthNone)
        if (auto p = srtPassphraseProblem(s.passphrase))
            return p;
    return srtStreamIDProblem(keyed ? s.streamKey : s.streamID);
}

} // namespace mivo
