#pragma once
// An SRT channel: a named SRT sender that an ISO stream can use as its
// output. It sends the output's pictures as H.264 or HEVC (the user default
// "srtEncodingPreset") with AAC audio in MPEG-TS. Its settings are archived
// into the settings document as a versioned JSON archive (see Archive.h).

#include "misolib/OutputKinds.h"
#include "misolib/StreamOutput.h"

#include <QByteArray>

#include <mutex>

#include <cstdint>
#include <memory>
#include <optional>

namespace mivo {

// Connection mode; other values are kept as they are and read "Unknown".
enum SRTMode : std::int32_t { SRTModeCaller = 0, SRTModeListener = 1, SRTModeRendezvous = 2 };
// AES key length in bytes; 0 is unencrypted.
enum SRTEncryptionKeyLength : std::int32_t {
    SRTEncryptionKeyLengthNone = 0,
    SRTEncryptionKeyLengthAES128 = 16,
    SRTEncryptionKeyLengthAES192 = 24,
    SRTEncryptionKeyLengthAES256 = 32,
};

struct MISOLibSRTOutputSettings {
    std::int32_t channelIndex = 0;
    MISOLibStreamResolution resolution;
    QString ip_address;
    std::uint32_t port = 0;
    std::int32_t latency = 120; // milliseconds
    std::int32_t mode = SRTModeCaller;
    std::int32_t pbkeylen = SRTEncryptionKeyLengthNone;
    std::optional<QString> passphrase;
    std::optional<QString> streamID;
    std::optional<QString> streamKey;

    bool operator==(const MISOLibSRTOutputSettings&) const = default;
};

// The destination of an SRT output: the channel's settings and its sender.
// A channel is handed around as a pointer to this destination that keeps
// its output alive (`MISOLibSRTOutputPtr`); `output()` is the output.
class MISOLibSRTOutput final : public MISOLibOutputDestination {
public:
    explicit MISOLibSRTOutput(MISOLibSRTOutputSettings settings) : settings_(std::move(settings)) {}
    // A channel named `deviceName`. Not started: `restartStream` (an output
    // setting it up) starts it.
    static std::shared_ptr<MISOLibSRTOutput> make(MISOLibSRTOutputSettings settings, const QString& deviceName);
    // The library's constructor form.
    static std::shared_ptr<MISOLibSRTOutput> initWithChannelIndex(std::int32_t channelIndex,
                                                                  const MISOLibStreamResolution& resolution,
                                                                  const QString& ip, std::uint32_t port,
                                                                  std::int32_t latency, std::int32_t mode,
                                                                  const std::optional<QString>& streamId,
                                                                  const QString& deviceName);
    // The channel of `output`, or null; it keeps the output alive.
    static std::shared_ptr<MISOLibSRTOutput> of(const MISOLibStreamOutputPtr& output);

    // Started and not stopped: listening, calling or connected.
    bool started() const;
    // The channel's name (its output's destination name).
    QString deviceName() const;

    MISOLibSRTOutputSettings settings() const;
    void setSettings(const MISOLibSRTOutputSettings& settings);

    QString className() const override { return QStringLiteral("MISOLibSRTOutput"); }
    std::uint32_t capabilities() const override { return media::AcceptsAudio | media::Network | media::CanStall; }
    std::unique_ptr<OutputSink> makeSink() override;
    QJsonObject archivePart() const override;

    static inline const QString kArchiveType = QStringLiteral("MISOLibSRTOutput");
    static constexpr int kArchiveVersion = 1;
    // The settings page keeps names to 512 characters; the archive reads them all.
    static constexpr qsizetype kMaxNameLength = 512;

    QByteArray archive() const;

    enum class UnarchiveStatus {
        Ok,
        Unreadable,     // not an archive at all (too large, not JSON, no envelope, newer version)
        NotAnSRTOutput, // an archive of some other type
        Invalid,        // an SRT output archive with a missing, mistyped or out-of-range member
    };
    struct UnarchiveResult {
        UnarchiveStatus status = UnarchiveStatus::Unreadable;
        std::shared_ptr<MISOLibSRTOutput> output;
        QString error;
    };
    static UnarchiveResult unarchive(const QByteArray& bytes);

private:
    mutable std::mutex mutex_;
    MISOLibSRTOutputSettings settings_;
    Subscription resolutionFollower_;
};

// SRT channels as destinations: those of the shared SRT manager, in its order.
MISOLibOutputKind makeSRTOutputKind();

} // namespace mivo
