/*
 * Resolves what a render node plays at the moment of the call. A node in output mode takes its
 * mode and participant from the stream it follows, and nothing is cached, so the answers change
 * with that stream.
 */
#include "audio/outputs/AudioRenderNode.h"

#include "streams/MISOStream.h"

namespace mivo {

MISOAudioRenderNode::MISOAudioRenderNode(std::shared_ptr<MISOLibAudioInputItem> inputItem)
    : inputItem_(std::move(inputItem))
{
}

MISOAudioChannelMode MISOAudioRenderNode::underlyingMode() const
{
    if (mode != MISOAudioChannelMode::output)
        return mode;
    // The link is weak: once the stream is gone, the node counts as off.
    const auto stream = followedStream();
    if (!stream)
        return MISOAudioChannelMode::off;
    switch (stream->mode.get()) {
    case MISOStreamInputMode::ScreenShare:
    case MISOStreamInputMode::ActiveScreenshare:
        return MISOAudioChannelMode::activeShare;
    case MISOStreamInputMode::UniqueSpeaker:
        return MISOAudioChannelMode::uniqueSpeaker;
    default:
        return MISOAudioChannelMode::participant;
    }
}

std::int64_t MISOAudioRenderNode::userID() const
{
    if (underlyingMode() != MISOAudioChannelMode::participant)
        return 0;
    if (mode == MISOAudioChannelMode::participant)
        return mivoID;
    // Only output mode gets this far, as no other mode resolves to participant.
    const auto stream = followedStream();
    const auto& participant = stream ? stream->participant.get() : nullptr;
    return participant ? participant->mivoID.get() : 0;
}

} // namespace mivo
