#pragma once
// The output library's audio packet record and its gain values.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace mivo {

// One packet of interleaved signed 16-bit samples as the meeting audio
// intake hands it on. The sample block belongs to the caller and is valid
// only during the call that receives the record.
struct MISOLibAudioDataStruct {
    const std::uint8_t* data = nullptr;
    const std::uint8_t* rightData = nullptr;
    std::uint64_t size = 0; // bytes
    std::uint8_t channels = 0;
    std::uint32_t sampleRate = 0; // Hz
    float leftRMS = -9999.0f; // 0 to 20; -9999: not computed
    float rightRMS = -9999.0f;
    std::uint32_t nodeID = 0;
    bool isFresh = false;
    bool haveHadUningestedLoop = false;
    std::int64_t sentTimestamp = 0;
    std::uint64_t rcvdTimestamp = 0;
};

// Gain reduction of an audio channel or of an output's embedded audio, as
// raw values in the order the pickers list them. 1 leaves the level alone.
enum MISOLibAudioChannelGain : int {
    MISOLibAudioChannelGainMute = 0,
    MISOLibAudioChannelGainUnity = 1,
    MISOLibAudioChannelGainMinus3dB = 2,
    MISOLibAudioChannelGainMinus6dB = 3,
    MISOLibAudioChannelGainMinus10dB = 4,
    MISOLibAudioChannelGainMinus20dB = 5,
};

// The level on the 0..20 scale of a signal with root mean square `rms`
// (16-bit full scale 16000 is 20; the floor is -90 dB).
float misoLibAudioLevelForRMS(double rms);
// Root mean square of 16-bit samples (mono, or interleaved stereo per side;
// other channel counts give 0).
void calculateRMS(const std::int16_t* samples, long long totalSamples, int channels, double* leftRMS, double* rightRMS);
// Fills the two levels (0..20) of a packet record while they are unset (-9999).
void updateStructVolume(MISOLibAudioDataStruct& buffer);

struct MISOLibAudioChannelGainHelper {
    static constexpr int kCount = 6;
    static QStringList allLabels();
    // The gain at a position of `allLabels`, or none outside it.
    static std::optional<MISOLibAudioChannelGain> valueFor(int position);
    static QString label(int gain);
    // The factor applied to the samples; unknown values leave them alone.
    static float linearFactor(int gain);
};

} // namespace mivo
