#pragma once
// The road from the talkback channels' sinks to the meeting's talkback
// controller. The main thread sets the controller (when a session starts)
// and clears it (when channels are torn down); any thread sends through it.

#include <QString>

#include <atomic>
#include <cstdint>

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

} // namespace mivo
