#pragma once
// What an audio output channel plays.

#include <QString>
#include <QStringList>

#include <optional>

namespace mivo {

enum class MISOAudioChannelMode : int {
    off = 0,
    mix = 1,
    output = 2,
    participant = 3,
    mixOfAllOutputs = 4,
    mixOfUnassignedParticipants = 5,
    activeShare = 6,
    uniqueSpeaker = 7,
    interpretation = 8,
};
inline constexpr int kAudioChannelModeCount = 9;

QString audioChannelModeLabel(MISOAudioChannelMode mode);
// The labels of all modes in value order.
QStringList audioChannelModeLabels();
// The mode of a stored or sent raw value; none outside 0..8.
std::optional<MISOAudioChannelMode> audioChannelModeFromRaw(long long raw);

} // namespace mivo
