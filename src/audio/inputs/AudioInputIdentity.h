#pragma once
// Who an audio input is, whatever it comes from: a sound-server input (the
// `coreAudio` case, kept under that name in stored data), the embedded audio
// of a Blackmagic input, an NDI source, or one channel of an AJA card. The
// identifier is the key of every per-input table (capture, meters, routes),
// so its equality and stored form are shared by all of them.
//
//   auto id = AudioDeviceIdentifier::coreAudio(12, "alsa_input.usb-desk");
//   QJsonObject stored = id.encode();   // {"coreAudio": {"audioDeviceID": 12, "sourceName": "..."}}
//   auto back = AudioDeviceIdentifier::read(stored);  // or the reason it cannot be read
//
// The sound server renumbers a source whenever it is reloaded; its name stays.
// So a sound-server identifier carries the name beside the number and is
// matched by name first (`sameSoundServerSource`), the number only when a
// name is missing.

#include "audio/inputs/StoredData.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace mivo::audioin {

class AudioDeviceIdentifier {
public:
    struct CoreAudio {
        std::uint32_t audioDeviceID = 0;
        QString sourceName; // the server's stable name of the source
        bool operator==(const CoreAudio&) const = default;
    };
    struct SDI {
        std::int64_t persistentID = 0;
        bool operator==(const SDI&) const = default;
    };
    struct NDI {
        QString fullName;
        bool operator==(const NDI&) const = default;
    };
    struct AJA {
        QString persistentIDToken;
        std::int64_t channelIndex = 0;
        bool operator==(const AJA&) const = default;
    };
    using Payload = std::variant<CoreAudio, SDI, NDI, AJA>;

    // Spelled out: the nested structs' member initialisers are not usable for a
    // defaulted constructor inside the class that holds them (some compilers delete it).
    AudioDeviceIdentifier() : payload_(CoreAudio{}) {}
    static AudioDeviceIdentifier coreAudio(std::uint32_t audioDeviceID, QString sourceName = {});
    static AudioDeviceIdentifier sdi(std::int64_t persistentID);
    static AudioDeviceIdentifier ndi(QString fullName);
    static AudioDeviceIdentifier aja(QString persistentIDToken, std::int64_t channelIndex);

    // 0 coreAudio, 1 sdi, 2 ndi, 3 aja.
    int caseNumber() const { return static_cast<int>(payload_.index()); }
    template <class T>
    const T* as() const { return std::get_if<T>(&payload_); }
    const Payload& payload() const { return payload_; }

    bool operator==(const AudioDeviceIdentifier&) const = default;
    std::size_t hash() const;

    // A sound-server identifier naming the source `name` (numbered `id` now):
    // the names decide when both are known, else the numbers.
    bool sameSoundServerSource(std::uint32_t id, const QString& name) const;

    QJsonObject encode() const;
    static Read<AudioDeviceIdentifier> read(const QJsonValue& stored);
    // For log lines.
    QString describe() const;

private:
    explicit AudioDeviceIdentifier(Payload p) : payload_(std::move(p)) {}
    Payload payload_;
};

// The text form of an AJA card's persistent identifier, which the library
// hands over as a number or a text: "n:" and the number's unsigned decimal
// value, or "s:" and the text.
namespace AJAPersistentIDToken {
// None for a missing value or one of any other kind.
std::optional<QString> string(const QVariant& persistentID);
// The library's value back (a qulonglong or a QString); invalid for a token it cannot read.
QVariant object(const QString& token);
} // namespace AJAPersistentIDToken

// The stored form of an NDI source.
struct NDISourceSnapshot {
    QString fullName;
    QString urlAddress;
    QJsonObject encode() const;
    static Read<NDISourceSnapshot> read(const QJsonValue& stored);
};

enum class AudioInputDeviceRole { regular, talkbackMic, virtualNDI, virtualSDI, virtualAJA };
QString roleText(AudioInputDeviceRole role);
std::optional<AudioInputDeviceRole> roleFromText(const QString& text);

enum class AudioManagementMode { mivoManaged, mivoIsoManaged };
QString managementModeText(AudioManagementMode mode);
std::optional<AudioManagementMode> managementModeFromText(const QString& text);

} // namespace mivo::audioin

template <>
struct std::hash<mivo::audioin::AudioDeviceIdentifier> {
    std::size_t operator()(const mivo::audioin::AudioDeviceIdentifier& id) const noexcept { return id.hash(); }
};
