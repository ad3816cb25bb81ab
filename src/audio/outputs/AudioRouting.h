#pragma once
// What the meeting audio threads read: the render nodes of every chosen
// device and the ISO video outputs, as one immutable value the manager
// publishes on the main thread whenever any of them changes.

#include "audio/outputs/AudioChannelMode.h"

#include "misolib/AudioDevices.h"
#include "misolib/StreamOutput.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

struct AudioRoutingNode {
    std::shared_ptr<MISOLibAudioInputItem> input;
    MISOAudioChannelMode mode = MISOAudioChannelMode::off;
    MISOAudioChannelMode underlying = MISOAudioChannelMode::off;
    std::int64_t mivoID = 0; // participant mode
    std::int64_t userID = 0; // whose own audio it plays (0: none)
    std::optional<QString> language;
};

struct AudioRoutingStream {
    MISOLibStreamOutputPtr output;
    bool enabled = false;
    int audioMode = 0; // 0 off, 1 the shown participant, 2 the mix
    bool shareType = false;
    bool participantInputMode = false;
    std::int64_t participantID = 0; // 0: nobody shown
};

struct AudioRouting {
    std::vector<AudioRoutingNode> nodes; // every device in list order, each pool in order
    std::vector<AudioRoutingStream> streams;
    // Participants heard somewhere on their own (a Participant-mode video
    // output or render node), sorted.
    std::vector<std::int64_t> assigned;
    std::int64_t localUserID = 0;

    bool isAssigned(std::int64_t userID) const;
    // Whether a participant's audio joins the mix that `node` plays.
    bool shouldMux(std::int64_t userID, const AudioRoutingNode& node, std::int64_t activeSpeaker) const;
};

// Root mean square of 16-bit samples (mono, or interleaved stereo per side).
void calculateRMS(const std::int16_t* samples, long long totalSamples, int channels, double* leftRMS, double* rightRMS);
// Fills the two levels (0..20) of a packet record while they are unset (-9999).
void updateStructVolume(MISOLibAudioDataStruct& buffer);

} // namespace mivo
