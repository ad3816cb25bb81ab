#pragma once
// One source of sound inside an output device: a participant, a mix, the
// screen share, an interpretation language or what an ISO video output
// shows. Channels that play the same source share one render node and so one
// input item of the library: a sink of the media routing core (the meeting's
// audio is routed into it) and a source (the channels that play it are
// routed from it, with their pan, gain and delay). Main thread only: the
// meeting audio threads reach the input item through the routes the manager
// publishes from these nodes (AudioRouting.h).

#include "audio/outputs/AudioChannelMode.h"

#include "misolib/AudioDevices.h"

#include "core/media/MediaTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOStream;
class MOSCParticipant;

class MISOAudioRenderNode {
public:
    explicit MISOAudioRenderNode(std::shared_ptr<MISOLibAudioInputItem> inputItem);
    MISOAudioRenderNode(const MISOAudioRenderNode&) = delete;
    MISOAudioRenderNode& operator=(const MISOAudioRenderNode&) = delete;

    const std::shared_ptr<MISOLibAudioInputItem>& inputItem() const { return inputItem_; }
    // The input item's sink in the media core.
    media::EndpointId sink() const { return inputItem_->sinkEndpoint(); }

    MISOAudioChannelMode mode = MISOAudioChannelMode::off; // off: free
    std::int64_t mivoID = 0;                               // participant mode
    // Participant mode: the record played, so that the node follows its
    // participant back into the meeting under a new id.
    std::weak_ptr<MOSCParticipant> participant;
    std::optional<QString> languageName;                   // interpretation mode
    std::weak_ptr<MISOStream> outputStream;                // output mode: the ISO output followed
    std::vector<std::shared_ptr<MISOLibAudioOutputItem>> subscribers;

    // Output mode plays what the followed stream's input mode shows.
    MISOAudioChannelMode underlyingMode() const;
    // The participant whose own audio this node plays (0: none).
    std::int64_t userID() const;
    std::shared_ptr<MISOStream> followedStream() const { return outputStream.lock(); }

private:
    std::shared_ptr<MISOLibAudioInputItem> inputItem_;
};
using MISOAudioRenderNodePtr = std::shared_ptr<MISOAudioRenderNode>;

} // namespace mivo
