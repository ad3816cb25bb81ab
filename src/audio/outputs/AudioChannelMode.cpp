/*
 * Converts audio channel modes to their labels and raw numbers to modes. A mode's integer value is
 * its position in the label list, so the list must keep the enum's order and length.
 */
#include "audio/outputs/AudioChannelMode.h"

namespace mivo {

QStringList audioChannelModeLabels()
{
    return {QStringLiteral("Off"),
            QStringLiteral("Mix"),
            QStringLiteral("Output"),
            QStringLiteral("Participant"),
            QStringLiteral("Mix of all outputs"),
            QStringLiteral("Mix of all unassigned participants"),
            QStringLiteral("Active Share"),
            QStringLiteral("Unique Speaker"),
            QStringLiteral("Interpretation")};
}

QString audioChannelModeLabel(MISOAudioChannelMode mode)
{
    const auto raw = static_cast<int>(mode);
    const QStringList labels = audioChannelModeLabels();
    return raw >= 0 && raw < labels.size() ? labels.at(raw) : QString();
}

std::optional<MISOAudioChannelMode> audioChannelModeFromRaw(long long raw)
{
    // The test runs on the full long long, before narrowing: 4294967297 gives none, not 1.
    if (raw < 0 || raw >= kAudioChannelModeCount)
        return std::nullopt;
    return static_cast<MISOAudioChannelMode>(raw);
}

} // namespace mivo
