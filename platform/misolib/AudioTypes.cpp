/*
 * Turns 16-bit sample blocks into meter levels and maps picker positions to gain labels and
 * factors. A packet's bytes are reduced to one root mean square per side, and each is then mapped
 * onto the 0 to 20 scale and stored in the packet itself.
 */
#include "misolib/AudioTypes.h"

#include <algorithm>
#include <cmath>

namespace mivo {

// The decibel span of -90 to 0 is stretched over 0 to 20: an rms of 1600 is -20 dB, so v is 70 and
// the level about 15.6. Zero skips the logarithm and gives 0; anything above 16000 is held at 20.
float misoLibAudioLevelForRMS(double rms)
{
    double v = 0.0;
    if (rms > 0.0)
        v = std::max(20.0 * std::log10(rms / 16000.0), -90.0) + 90.0;
    return static_cast<float>(std::min(std::max(v / 90.0 * 20.0, 0.0), 20.0));
}

void calculateRMS(const std::int16_t* samples, long long totalSamples, int channels, double* leftRMS, double* rightRMS)
{
    double left = 0.0, right = 0.0;
    // Input failing this test leaves both results at 0, so the outputs are still written.
    if (samples && totalSamples >= 1 && channels > 0 && channels <= totalSamples && channels <= 2) {
        // The division drops an incomplete last stereo frame: 5 samples on 2 channels make 2
        // frames.
        const long long frames = totalSamples / channels;
        double l = 0.0, r = 0.0;
        if (channels == 1) {
            for (long long i = 0; i < frames; ++i)
                l += static_cast<double>(samples[i]) * samples[i];
            left = right = std::sqrt(l / static_cast<double>(frames));
        } else {
            for (long long i = 0; i < frames; ++i) {
                l += static_cast<double>(samples[2 * i]) * samples[2 * i];
                r += static_cast<double>(samples[2 * i + 1]) * samples[2 * i + 1];
            }
            left = std::sqrt(l / static_cast<double>(frames));
            right = std::sqrt(r / static_cast<double>(frames));
        }
    }
    if (leftRMS)
        *leftRMS = left;
    if (rightRMS)
        *rightRMS = right;
}

void updateStructVolume(MISOLibAudioDataStruct& buffer)
{
    // The left level alone marks a packet as done, so a second call costs nothing and a right
    // level set by itself is overwritten.
    if (buffer.leftRMS != -9999.0f)
        return;
    double l = 0.0, r = 0.0;
    calculateRMS(reinterpret_cast<const std::int16_t*>(buffer.data), static_cast<long long>(buffer.size / 2),
                 buffer.channels, &l, &r);
    buffer.leftRMS = misoLibAudioLevelForRMS(l);
    buffer.rightRMS = misoLibAudioLevelForRMS(r);
}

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
    // An unknown gain reads "0 dB", matching the factor of 1 that linearFactor gives it.
    return gain >= 0 && gain < labels.size() ? labels.at(gain) : QStringLiteral("0 dB");
}

float MISOLibAudioChannelGainHelper::linearFactor(int gain)
{
    // Factors are 10^(dB/20), so -20 dB gives 0.1.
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
