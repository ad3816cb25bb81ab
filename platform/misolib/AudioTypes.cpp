#include "misolib/AudioTypes.h"

namespace mivo {

QStringList MISOLibAudioChannelGainHelper::allLabels()
{
    return {QStringLiteral("Mute"),   QStringLiteral("0 dB"),   QStringLiteral("-3 dB"),
            QStringLiteral("-6 dB"),  QStringLiteral("-10 dB"), QStringLiteral("-20 dB")};
}

std::optional<MISOLibAudioChannelGain> MISOLibAudioChannelGainHelper::valueFor(int position)
{
    if (position < 0 || position >= kCount)
        return std::nullopt;
    return MISOLibAudioChannelGain(position);
}

QString MISOLibAudioChannelGainHelper::label(int gain)
{
    const QStringList labels = allLabels();
    return gain >= 0 && gain < labels.size() ? labels.at(gain) : QStringLiteral("0 dB");
}

float MISOLibAudioChannelGainHelper::linearFactor(int gain)
{
    switch (gain) {
    case MISOLibAudioChannelGainMute:
        return 0.0f;
    case MISOLibAudioChannelGainMinus3dB:
        return 0.70794578f;
    case MISOLibAudioChannelGainMinus6dB:
        return 0.50118723f;
    case MISOLibAudioChannelGainMinus10dB:
        return 0.31622777f;
    case MISOLibAudioChannelGainMinus20dB:
        return 0.1f;
    default:
        return 1.0f;
    }
}

} // namespace mivo
