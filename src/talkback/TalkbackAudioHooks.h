#pragma once
// The road from the audio capture side to the meeting's talkback channels.
//
// `TalkbackSdkLink` holds the SDK talkback controller that sends go to; the
// main thread sets it (when a session starts) and clears it (when channels
// are torn down), any thread sends through it. `TalkbackAudioHooks` is the
// one immutable object the capture thread reads: which SDK channel serves
// each output, and the send. The talkback model publishes a new one
// whenever its channels change and never changes a published one, so a
// capture thread that loaded it may use it for as long as it holds it.

#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class MivoSDKTalkbackController;

namespace mivo {

class TalkbackSdkLink {
public:
    // Main thread. The controller lives as long as the SDK object
    // (MivoSDKTalkbackController.h); null drops every later packet.
    void setController(MivoSDKTalkbackController* controller) { controller_.store(controller, std::memory_order_release); }
    MivoSDKTalkbackController* controller() const { return controller_.load(std::memory_order_acquire); }
    // Any thread: `length` bytes of mono 16-bit samples at `sampleRate` to
    // the SDK channel (layout 0). False when no controller takes them.
    bool send(const QString& sdkChannelID, const void* data, std::uint32_t length, std::uint32_t sampleRate) const noexcept;

private:
    std::atomic<MivoSDKTalkbackController*> controller_{nullptr};
};

struct TalkbackAudioHooks {
    std::shared_ptr<const TalkbackSdkLink> link;
    // Output id to the SDK channel id of its channel (bound channels only).
    std::map<QUuid, QString> sdkChannelIDs;

    // Any thread: the SDK channel of an output, or null (nothing is sent to
    // it). Valid while this object is held.
    const QString* sdkChannelIDForStreamID(const QUuid& streamID) const noexcept
    {
        const auto it = sdkChannelIDs.find(streamID);
        return it == sdkChannelIDs.end() ? nullptr : &it->second;
    }
    bool sendAudio(const QString& sdkChannelID, const void* data, std::uint32_t length, std::uint32_t sampleRate) const noexcept
    {
        return link && link->send(sdkChannelID, data, length, sampleRate);
    }
};

} // namespace mivo
