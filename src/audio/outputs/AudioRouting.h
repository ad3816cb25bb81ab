#pragma once
// The routes the ISO audio outputs ask of the media routing core, worked out
// on the main thread from the render nodes of every chosen device and the
// ISO video outputs, and what the raw-audio intake reads beside them.
//
// The intake's sources (the paths of the meeting's raw audio):
//   Mix              the meeting's mix
//   Participant      each participant's own audio, keyed by their SDK user id
//   UnassignedVoices the same packets again, of participants heard nowhere on their own
//   Speaker          the same again, of the active speaker while heard nowhere on their own
//   Share            the screen share's audio
//   Interpretation   the interpreters, keyed by their language's number in `AudioVoices::languages`
// The local user's own voice never goes into the two last participant paths.

#include "audio/outputs/AudioChannelMode.h"

#include "core/media/MediaTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

enum class AudioPath : std::size_t { Mix, Participant, UnassignedVoices, Speaker, Share, Interpretation, Count };
inline constexpr std::size_t kAudioPathCount = std::size_t(AudioPath::Count);

// What the intake reads per packet (published with the routes).
struct AudioVoices {
    // Participants heard somewhere on their own (a Participant-mode video
    // output or render node), sorted.
    std::vector<std::int64_t> assigned;
    std::int64_t localUserID = 0;
    // The interpretation languages routes ask for; a language's key is its position + 1.
    std::vector<QString> languages;

    bool isAssigned(std::int64_t userID) const;
    // 0 when no route asks for the language (the text must match exactly).
    std::int64_t languageKey(const QString& language) const;
};

struct AudioRouteIntent {
    AudioPath path = AudioPath::Mix;
    std::int64_t key = 0; // 0: every block of the path
    media::EndpointId sink;
    // One voice of the sink's mix (`mix`), and an ISO output's own gain and
    // delay on its embedded audio.
    media::AudioRouteSettings settings;

    bool operator==(const AudioRouteIntent&) const = default;
};

// What the routes are worked out from.
struct AudioRoutingState {
    struct Node {
        media::EndpointId sink;
        MISOAudioChannelMode mode = MISOAudioChannelMode::off;
        MISOAudioChannelMode underlying = MISOAudioChannelMode::off;
        std::int64_t mivoID = 0; // participant mode
        std::int64_t userID = 0; // whose own audio it plays (0: none)
        std::optional<QString> language;
    };
    struct Stream {
        media::EndpointId sink; // the output's embedded audio (none: the output takes no audio)
        bool enabled = false;
        int audioMode = 0; // 0 off, 1 the shown participant, 2 the mix
        bool shareType = false;
        bool participantInputMode = false;
        std::int64_t participantID = 0; // 0: nobody shown
        float gain = 1.0f;              // the output's own embedded-audio gain (linear)
        rt::MediaDuration delay{0};     // and delay
    };
    std::vector<Node> nodes; // every device in list order, each pool in order
    std::vector<Stream> streams;
    std::int64_t localUserID = 0;
};

struct AudioRoutingPlan {
    AudioVoices voices;
    std::vector<AudioRouteIntent> routes;
};

AudioRoutingPlan planAudioRoutes(const AudioRoutingState& state);

} // namespace mivo
