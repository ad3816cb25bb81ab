#pragma once
// A bound talkback channel as an audio sink of the media routing core
// ("talkback-channel", Network | Named): whatever the core routes to it goes
// to the channel's SDK channel through the meeting's talkback send. Whether
// the channel is open is the routes' business alone: the voice gating
// routes to it only while it is open, so it keeps no switch of its own.
//
// The SDK channel id is fixed for the sink's life (a new id is a new sink).
// A mono block at unity gain goes out as it is; any other is mixed down to
// mono 16-bit on the stack (at most `kMaxFrames` per block), so a delivery
// allocates nothing and takes no lock.

#include "talkback/TalkbackSdkLink.h"

#include "core/media/MediaSink.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace mivo {

class TalkbackChannelSink final : public media::AudioSink {
public:
    static constexpr std::uint32_t kMaxFrames = 4800; // 100 ms at 48 kHz

    TalkbackChannelSink(std::shared_ptr<const TalkbackSdkLink> link, QString sdkChannelID)
        : link_(std::move(link)), sdkChannelID_(std::move(sdkChannelID))
    {
    }

    const QString& sdkChannelID() const { return sdkChannelID_; }

    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;
    // Between blocks of a shut gate: reads what the next packet's send reads
    // first (the link's controller, the sink's counter), sending nothing.
    void prepareDelivery() noexcept override;

private:
    // Blocks of another width or gain, mixed down to mono on the stack, and
    // the refusals: kept off the voice gate's way.
    [[gnu::cold, gnu::noinline]] media::Delivery consumeOther(const media::AudioBlock& block,
                                                              const media::AudioRouteSettings& route) noexcept;
    media::Delivery send(const std::int16_t* mono, std::uint32_t frames, std::uint32_t sampleRate) noexcept;

    const std::shared_ptr<const TalkbackSdkLink> link_;
    const QString sdkChannelID_;
};

} // namespace mivo
