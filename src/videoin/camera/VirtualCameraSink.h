#pragma once
// The program's camera in the media core: the video sink ("virtual-camera",
// CanStall) routed from the active input bridge's picture, which packs each
// frame into one reused buffer and hands it to the meeting SDK's sender.
//
// Each frame passes the checks in order; the first that fails drops it under
// its reason: the route carries a source other than the active one (both
// read on the route, `VideoRouteSettings::choice`; counted only, never
// logged), the send gate is shut (no sender, or the SDK does not
// want frames), the frame's colour range differs from the registered one
// (the first such frame asks the manager, through the event queue, to
// re-register in the new range; later ones are dropped until the format
// follows), or the buffer cannot grow.
//
// Delivery thread: no lock, no wait. The buffer grows on the first frame
// larger than any before and is never shrunk, so a steady stream allocates
// nothing. Sizes are 64-bit; the chroma planes have (width + 1) / 2 columns
// and (height + 1) / 2 rows; rows wider than the picture (padding) are
// packed tightly, since the SDK takes only the width and height. Everything
// the control side changes is an atomic; the sender is withdrawn with
// `publishSender(nullptr)`, which returns once no send is in flight.

#include "core/media/MediaEvents.h"
#include "core/Clock.h"
#include "core/media/MediaSink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MivoSDKRawDataSender;

namespace mivo::videoin {

// `MISOVideoInputSource`: whose frames the virtual camera sends.
enum MISOVideoInputSource : std::uint64_t {
    MISOVideoInputSourceNone = 0,
    MISOVideoInputSourceNDI = 1,
    MISOVideoInputSourceSDI = 2,
    MISOVideoInputSourceAJA = 3,
};

enum class CameraDrop : std::uint8_t { WrongSource, GateShut, RangeChange, NoBuffer, Count };

// The event the sink posts for a range change: key = the wanted format.
inline constexpr media::MediaEventKind kCameraRangeChanged = media::MediaEventKind::FormatChanged;
// While the raw-video trace is on, the sink posts its trace points for the
// main thread to write (formatting allocates, the delivery thread must not):
// every 300th frame of a wrong source (key: `wrongSourceKey`, value: the run)
// and each gate change and every 300th frame of a gate run (key: `gateKey`,
// value: the run).
inline constexpr media::MediaEventKind kCameraWrongSource = media::MediaEventKind::Dropped;
inline constexpr media::MediaEventKind kCameraGateTrace = media::MediaEventKind::Traced;
inline constexpr std::uint64_t kCameraTraceEvery = 300;
struct CameraGateTrace {
    bool open = false, sender = false, sendActive = false, enabled = false;
    std::uint64_t source = 0, previousRun = 0;
    std::int64_t key() const noexcept
    {
        return std::int64_t((previousRun << 8) | ((source & 0xf) << 4) | (std::uint64_t(enabled) << 3)
                            | (std::uint64_t(sendActive) << 2) | (std::uint64_t(sender) << 1) | std::uint64_t(open));
    }
    static CameraGateTrace fromKey(std::int64_t key) noexcept
    {
        const auto k = std::uint64_t(key);
        return {bool(k & 1), bool(k & 2), bool(k & 4), bool(k & 8), (k >> 4) & 0xf, k >> 8};
    }
};
inline std::int64_t wrongSourceKey(std::uint64_t in, std::uint64_t active) noexcept { return std::int64_t((in << 32) | (active & 0xffffffffu)); }

class VirtualCameraSink final : public media::VideoSink {
public:
    explicit VirtualCameraSink(std::shared_ptr<media::MediaEventQueue> events);
    ~VirtualCameraSink() override;

    // ---- delivery thread ----
    media::Delivery consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings& route) noexcept override;

    // ---- main thread ----
    void onRouted() override;
    void onUnrouted() override;
    std::function<void(bool routed)> routedChanged;
    void setEndpoint(media::EndpointId id) { endpoint_ = id; }

    // ---- control (any thread) ----
    void setEnabled(bool on) noexcept { enabled_.store(on, std::memory_order_release); }
    bool enabled() const noexcept { return enabled_.load(std::memory_order_acquire); }
    // Null withdraws the sender and returns once no frame is being handed to it.
    void publishSender(MivoSDKRawDataSender* sender) noexcept;
    bool hasSender() const noexcept { return sender_.load(std::memory_order_acquire) != nullptr; }
    void setSendActive(bool open) noexcept { sendActive_.store(open, std::memory_order_release); }
    bool sendActive() const noexcept { return sendActive_.load(std::memory_order_acquire); }
    // The frame data format of the registration: 0 limited range, 1 full range.
    void setDataFormat(int format) noexcept { format_.store(format, std::memory_order_release); }
    int dataFormat() const noexcept { return format_.load(std::memory_order_acquire); }
    // A range re-registration is under way (set by the frame that saw the change).
    bool reregistering() const noexcept { return reregistering_.load(std::memory_order_acquire); }
    void clearReregistering() noexcept { reregistering_.store(false, std::memory_order_release); }
    // Whether the trace points are posted (the main thread reads the trace switch).
    void setTraceOn(bool on) noexcept { traceOn_.store(on, std::memory_order_release); }

    // ---- figures (any thread) ----
    std::uint64_t dropCount(CameraDrop reason) const noexcept
    {
        return drops_[std::size_t(reason)].load(std::memory_order_relaxed);
    }
    // Frames of the active source that reached the gate, and frames sent.
    std::uint64_t inputFrames() const noexcept { return input_.load(std::memory_order_relaxed); }
    std::uint64_t sendAttempts() const noexcept { return sent_.load(std::memory_order_relaxed); }
    // When the last of each arrived, on the program's clock (none since the reset).
    std::optional<TimePoint> lastInputAt() const noexcept { return stampOf(lastInputNs_); }
    std::optional<TimePoint> lastSendAt() const noexcept { return stampOf(lastSendNs_); }
    // Bytes of the send buffer (grows, never shrinks).
    std::uint64_t bufferCapacity() const noexcept { return capacity_.load(std::memory_order_relaxed); }
    void resetHealth() noexcept;

private:
    media::Delivery drop(CameraDrop reason, media::Delivery outcome) noexcept;
    void traceGate(bool open, bool sender, bool active, std::uint64_t source) noexcept;
    // Frame times as nanoseconds of the program's clock; 0 is "none".
    static void stamp(std::atomic<std::int64_t>& at) noexcept;
    static std::optional<TimePoint> stampOf(const std::atomic<std::int64_t>& at) noexcept;

    std::shared_ptr<media::MediaEventQueue> events_;
    media::EndpointId endpoint_{};
    std::atomic<MivoSDKRawDataSender*> sender_{nullptr};
    std::atomic<bool> sendActive_{false};
    std::atomic<bool> enabled_{false};
    std::atomic<int> format_{0};
    std::atomic<bool> reregistering_{false};
    std::array<std::atomic<std::uint64_t>, std::size_t(CameraDrop::Count)> drops_{};
    std::atomic<std::uint64_t> input_{0}, sent_{0};
    std::atomic<std::int64_t> lastInputNs_{0}, lastSendNs_{0};
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> traceOn_{false};
    std::atomic<std::uint64_t> wrongSourceRun_{0};
    // The delivering thread's, under the busy flag: the gate's state at the last frame and its run.
    bool gateWasOpen_ = false;
    std::uint64_t gateRun_ = 0, gatePreviousRun_ = 0;
    // The delivering thread's, under the busy flag.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::atomic<std::uint64_t> capacity_{0};
};

} // namespace mivo::videoin
