#pragma once
// A bound talkback channel as an audio sink of the media routing core
// ("talkback-channel", Network | Named): whatever the core routes to it goes
// to the channel's SDK channel through the meeting's talkback send.
//
// Its settings (the SDK channel id, whether the channel is open) are
// published by the main thread as one immutable value; the delivering
// thread loads them once per block and never reads the talkback model.
// A block is mixed down to mono 16-bit on the stack (at most `kMaxFrames`
// per block), so a delivery allocates nothing and takes no lock.

#include "talkback/TalkbackAudioHooks.h"

#include "core/media/MediaSink.h"
#include "core/rt/Snapshot.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace mivo {

struct TalkbackChannelSinkSettings {
    QString sdkChannelID;
    // The channel is open (its output's talkback is enabled): blocks go out.
    bool enabled = false;
};

class TalkbackChannelSink final : public media::AudioSink {
public:
    static constexpr std::uint32_t kMaxFrames = 4800; // 100 ms at 48 kHz

    explicit TalkbackChannelSink(std::shared_ptr<const TalkbackSdkLink> link) : link_(std::move(link)) {}

    // Main thread.
    void publish(TalkbackChannelSinkSettings settings)
    {
        settings_.publish(std::make_shared<const TalkbackChannelSinkSettings>(std::move(settings)));
    }
    std::shared_ptr<const TalkbackChannelSinkSettings> settings() const { return settings_.load(); }

    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override;

private:
    const std::shared_ptr<const TalkbackSdkLink> link_;
    Snapshot<TalkbackChannelSinkSettings> settings_;
};

} // namespace mivo
