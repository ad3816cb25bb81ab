#pragma once
// What an SRT channel's settings must be before the library tries them:
// a destination that is an IP literal or a host name (so nothing but the
// address reaches the srt:// URL), a port of 1 to 65535, a latency of at
// least 0 ms, a passphrase of 10 to 79 bytes and a stream ID (or stream
// key) of at most 512 bytes, counted in UTF-8 as SRT counts them. The
// settings page and the sender ask the same questions.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace mivo {

struct MISOLibSRTOutputSettings;

inline constexpr int kSRTPassphraseMinBytes = 10;
inline constexpr int kSRTPassphraseMaxBytes = 79;
inline constexpr int kSRTStreamIDMaxBytes = 512;

enum class SRTEntryField { address, port, latency, passphrase, streamID };

// The column the field is edited in ("Destination IP", "Port", ...).
QString srtEntryFieldTitle(SRTEntryField field, bool keyed);

// An IPv4 or IPv6 literal (IPv6 also in brackets, without a zone) or a host
// name of dot-separated labels of letters, digits and inner hyphens.
bool isValidSRTHost(const QString& text);
// The host as it stands in an srt:// URL: IPv6 in brackets.
QString srtUrlHost(const QString& host);
// "srt://host:port", for a host that passed `isValidSRTHost`.
QByteArray srtUrl(const QString& host, std::uint16_t port);

bool isValidSRTPort(std::int64_t port);
bool isValidSRTLatency(std::int64_t milliseconds);
// Length in UTF-8 bytes, as the SRT library counts its options.
qsizetype srtByteLength(const QString& text);
bool isValidSRTPassphrase(const QString& text);
bool isValidSRTStreamID(const QString& text);

struct SRTEntryProblem {
    SRTEntryField field;
    QString reason; // "is not an IP address or host name", ...
};
// Why `value` cannot be used for `field`; none when it can.
std::optional<SRTEntryProblem> srtHostProblem(const QString& host);
std::optional<SRTEntryProblem> srtPortProblem(std::int64_t port);
std::optional<SRTEntryProblem> srtLatencyProblem(std::int64_t milliseconds);
std::optional<SRTEntryProblem> srtPassphraseProblem(const std::optional<QString>& passphrase);
std::optional<SRTEntryProblem> srtStreamIDProblem(const std::optional<QString>& streamID);

// The first reason a channel with these settings cannot work, checking
// what its mode and key length use; `keyed` sends the stream key as the
// stream ID and forces caller mode.
std::optional<SRTEntryProblem> srtChannelProblem(const MISOLibSRTOutputSettings& settings, bool keyed);

} // namespace mivo
