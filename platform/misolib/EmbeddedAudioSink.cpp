#include "misolib/EmbeddedAudioSink.h"

#include "misolib/EmbeddedAudio.h"

namespace mivo {

media::Delivery MISOLibEmbeddedAudioSink::consumeAudio(const media::AudioBlock& block,
                                                       const media::AudioRouteSettings&) noexcept
{
    const std::uint64_t bytes = std::uint64_t(block.frames) * block.channels * 2;
    if (!block.samples || block.channels == 0 || bytes == 0)
        return media::Delivery::Malformed;
    if (bytes > EmbeddedAudioRing::kMaxPacketBytes)
        return media::Delivery::Oversize;
    MISOLibAudioDataStruct packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(block.samples);
    packet.size = bytes;
    packet.channels = static_cast<std::uint8_t>(block.channels);
    packet.sampleRate = block.sampleRate;
    packet.nodeID = static_cast<std::uint32_t>(block.key);
    packet.sentTimestamp = block.timestamp;
    packet.isFresh = true;
    // The output's meters read the packet's levels.
    updateStructVolume(packet);
    output_->audioLoop(packet);
    stats().setGauge(rt::Gauge::LevelLeftMilli, std::int64_t(packet.leftRMS * 1000));
    stats().setGauge(rt::Gauge::LevelRightMilli, std::int64_t(packet.rightRMS * 1000));
    return media::Delivery::Taken;
}

media::EndpointDescriptor MISOLibEmbeddedAudioSink::describe(const MISOLibStreamOutput& output)
{
    return {"embedded-audio", media::Medium::Audio, media::Role::Sink, output.deviceName().toStdString(),
            media::AcceptsAudio | media::CanStall};
}

} // namespace mivo
