#include "audio/outputs/AudioRouting.h"

#include <algorithm>
#include <cmath>

namespace mivo {

bool AudioRouting::isAssigned(std::int64_t userID) const
{
    return std::binary_search(assigned.begin(), assigned.end(), userID);
}

bool AudioRouting::shouldMux(std::int64_t userID, const AudioRoutingNode& node, std::int64_t activeSpeaker) const
{
    const auto mode = node.underlying;
    if (mode != MISOAudioChannelMode::mixOfAllOutputs && mode != MISOAudioChannelMode::mixOfUnassignedParticipants &&
        mode != MISOAudioChannelMode::uniqueSpeaker)
        return false;
    // The local user's own voice never goes back out in a mix.
    if (userID == localUserID)
        return false;
    if (mode == MISOAudioChannelMode::uniqueSpeaker && userID != activeSpeaker)
        return false;
    const bool assignedNow = isAssigned(userID);
    return mode == MISOAudioChannelMode::mixOfAllOutputs ? assignedNow : !assignedNow;
}

void calculateRMS(const std::int16_t* samples, long long totalSamples, int channels, double* leftRMS, double* rightRMS)
{
    double left = 0.0, right = 0.0;
    if (samples && totalSamples >= 1 && channels > 0 && channels <= totalSamples && channels <= 2) {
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
    if (buffer.leftRMS != -9999.0f)
        return;
    double l = 0.0, r = 0.0;
    calculateRMS(reinterpret_cast<const std::int16_t*>(buffer.data), static_cast<long long>(buffer.size / 2),
                 buffer.channels, &l, &r);
    buffer.leftRMS = misoLibAudioLevelForRMS(l);
    buffer.rightRMS = misoLibAudioLevelForRMS(r);
}

} // namespace mivo
