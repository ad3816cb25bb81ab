#pragma once
// Which output device the meeting plays on (its speaker), found among the
// sound server's outputs from the meeting's own id and name for it. Echo
// cancellation needs a reference only when that speaker is one of ours.
//
// First match wins: a device whose uid is the id; whose name is the id;
// whose name is the speaker's name; then a partial match (one name contains
// the other, ignoring case); last the default output. Names shorter than
// `kMinPartialLength` take no part in the partial match: an empty name is
// contained in every name and would pick the first device whatever the
// speaker is.
//
// Device ids are the sound server's own numbers, where 0 is a device like
// any other (the first sink): "no device" is an empty optional, never 0.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo::audioproc {

struct OutputDeviceRecord {
    QString uid;
    QString name;
    std::uint32_t audioDeviceID = 0;
};

struct SpeakerMatch {
    enum class How { None, Uid, NameIsId, Name, Partial, Default };
    std::optional<std::uint32_t> audioDeviceID; // empty: no device
    How how = How::None;
    QString deviceName;
};

inline constexpr int kMinPartialLength = 3;

SpeakerMatch resolveSpeaker(const QString& sdkId, const QString& sdkName, const std::vector<OutputDeviceRecord>& outputs,
                            std::optional<std::uint32_t> defaultOutput);

} // namespace mivo::audioproc
