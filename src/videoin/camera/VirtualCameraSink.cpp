/*
 * Takes frames from the media core on the delivery thread, filters them, packs them into one
 * reused buffer and passes them to the meeting SDK's sender. Control calls reach that path through
 * atomics, and a busy flag admits one frame at a time and lets publishSender wait until a
 * withdrawn sender is out of use. Frames that fail a check are counted under a reason and dropped.
 * Range changes and trace points leave as events on the queue, so the delivery thread does no
 * registering or formatting itself.
 */
#include "videoin/camera/VirtualCameraSink.h"

#include "mivosdk/MivoSDKRawDataController.h"

#include <libyuv/planar_functions.h>

#include <new>
#include <thread>

namespace mivo::videoin {

VirtualCameraSink::VirtualCameraSink(std::shared_ptr<media::MediaEventQueue> events) : events_(std::move(events)) {}

VirtualCameraSink::~VirtualCameraSink() = default;

void VirtualCameraSink::onRouted()
{
    if (routedChanged)
        routedChanged(true);
}

void VirtualCameraSink::onUnrouted()
{
    if (routedChanged)
        routedChanged(false);
}

void VirtualCameraSink::publishSender(MivoSDKRawDataSender* sender) noexcept
{
    // The store must come before the wait: a delivery entering later then loads null. Only null
    // waits; a new sender returns at once. Withdrawing from inside sendRawData would spin forever,
    // as that delivery holds the flag.
    sender_.store(sender, std::memory_order_seq_cst);
    if (sender)
        return;
    // A delivery that may have loaded the old sender raised the busy flag
    // before it did (both sequentially consistent): wait for it to leave.
    while (busy_.test(std::memory_order_seq_cst))
        std::this_thread::yield();
}

void VirtualCameraSink::resetHealth() noexcept
{
    input_.store(0, std::memory_order_relaxed);
    sent_.store(0, std::memory_order_relaxed);
    lastInputNs_.store(0, std::memory_order_relaxed);
    lastSendNs_.store(0, std::memory_order_relaxed);
    // Only this drop count restarts; the other reasons keep counting across resets.
    drops_[std::size_t(CameraDrop::GateShut)].store(0, std::memory_order_relaxed);
}

void VirtualCameraSink::stamp(std::atomic<std::int64_t>& at) noexcept
{
    // Clock::currentTime holds the clock for the call: no allocation, no wait.
    const std::int64_t ns = std::chrono::duration_cast<Duration>(Clock::currentTime().time_since_epoch()).count();
    // Zero is kept for "none" in stampOf, so a true reading of 0 is stored as 1 ns.
    at.store(ns == 0 ? 1 : ns, std::memory_order_relaxed);
}

std::optional<TimePoint> VirtualCameraSink::stampOf(const std::atomic<std::int64_t>& at) noexcept
{
    const std::int64_t ns = at.load(std::memory_order_relaxed);
    if (ns == 0)
        return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(Duration(ns)));
}

media::Delivery VirtualCameraSink::drop(CameraDrop reason, media::Delivery outcome) noexcept
{
    drops_[std::size_t(reason)].fetch_add(1, std::memory_order_relaxed);
    return outcome;
}

// Runs under the busy flag, which protects the plain run counters. After 450 shut frames, one
// event went out at run 300; the first open frame posts run 1 with a previous run of 450.
void VirtualCameraSink::traceGate(bool open, bool sender, bool active, std::uint64_t source) noexcept
{
    const bool changed = open != gateWasOpen_;
    if (changed) {
        gatePreviousRun_ = gateRun_;
        gateWasOpen_ = open;
        gateRun_ = 0;
    }
    ++gateRun_;
    if ((changed || gateRun_ % kCameraTraceEvery == 0) && events_) {
        const CameraGateTrace t{open, sender, active, enabled_.load(std::memory_order_acquire), source, gatePreviousRun_};
        events_->post({kCameraGateTrace, endpoint_, t.key(), std::int64_t(gateRun_), {}});
    }
}

media::Delivery VirtualCameraSink::consumeVideo(const media::VideoFrame& frame, const media::VideoRouteSettings& route) noexcept
{
    // 1. Only the active source's frames go on.
    const std::uint64_t feed = route.choice.feed, active = route.choice.active;
    if (!route.choice.carriesActive()) {
        if (traceOn_.load(std::memory_order_acquire) && events_) {
            // Counted atomically because these frames return before the busy flag is taken, so
            // several bridges can be here at once.
            const std::uint64_t run = wrongSourceRun_.fetch_add(1, std::memory_order_relaxed) + 1;
            if (run % kCameraTraceEvery == 0)
                events_->post({kCameraWrongSource, endpoint_, wrongSourceKey(feed, active), std::int64_t(run), frame.at});
        }
        return drop(CameraDrop::WrongSource, media::Delivery::NotRunning);
    }
    if (busy_.test_and_set(std::memory_order_seq_cst))
        return media::Delivery::Busy; // another bridge is inside: one frame at a time
    // Lowers the flag on every return below; one missed path would block later frames and leave
    // publishSender waiting.
    struct Leave {
        std::atomic_flag& f;
        ~Leave() { f.clear(std::memory_order_release); }
    } leave{busy_};

    // 2. The gate: a sender exists and the SDK wants frames.
    input_.fetch_add(1, std::memory_order_relaxed);
    stamp(lastInputNs_);
    const bool hasSender = sender_.load(std::memory_order_seq_cst) != nullptr;
    const bool wanted = sendActive_.load(std::memory_order_acquire);
    if (traceOn_.load(std::memory_order_acquire))
        traceGate(hasSender && wanted, hasSender, wanted, active);
    if (!hasSender || !wanted)
        return drop(CameraDrop::GateShut, media::Delivery::NotRunning);

    // 3. The registration's range must be the frame's.
    const int range = (frame.flags & media::FrameFullRange) ? 1 : 0;
    // With format 0, a full-range frame gives 1: it stores the new format, posts one event and is
    // dropped. While reregistering_ stays set, another change of range is dropped without an
    // event.
    if (range != format_.load(std::memory_order_acquire)) {
        bool expected = false;
        if (reregistering_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            format_.store(range, std::memory_order_release);
            if (events_)
                events_->post({kCameraRangeChanged, endpoint_, range, 0, frame.at});
        }
        return drop(CameraDrop::RangeChange, media::Delivery::NotRunning);
    }

    // 4. Pack the three planes tightly into the one buffer.
    const I420View& p = frame.picture; // well formed (the core's promise)
    const std::uint64_t w = std::uint64_t(p.width), h = std::uint64_t(p.height);
    // Rounded up for odd sizes: 5 x 3 gives 15 luma bytes and two chroma planes of 3 x 2, 27 bytes
    // in total.
    const std::uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::uint64_t ySize = w * h, cSize = cw * ch, total = ySize + 2 * cSize;
    if (capacity_.load(std::memory_order_relaxed) < total) {
        // A bigger picture than any before: the one growth, on this thread.
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[total]);
        // The old buffer and capacity stay in place on failure, so smaller frames still go
        // through.
        if (!grown)
            return drop(CameraDrop::NoBuffer, media::Delivery::PoolExhausted);
        buffer_ = std::move(grown);
        capacity_.store(total, std::memory_order_relaxed);
    }
    std::uint8_t* y = buffer_.get();
    std::uint8_t* u = y + ySize;
    std::uint8_t* v = u + cSize;
    libyuv::I420Copy(p.y, p.strideY, p.u, p.strideU, p.v, p.strideV, y, int(w), u, int(cw), v, int(cw), int(w), int(h));

    // 5. Send, when the gate is still open.
    MivoSDKRawDataSender* sender = sender_.load(std::memory_order_seq_cst);
    // Loaded again because the sender may have been withdrawn or the gate shut during the copy.
    if (!sender || !sendActive_.load(std::memory_order_acquire))
        return drop(CameraDrop::GateShut, media::Delivery::NotRunning);
    (void)sender->sendRawData(y, std::uint32_t(w), std::uint32_t(h), total, MivoSDKVideoRotation_None);
    // Counts attempts: the SDK's result is ignored, so a rejected frame counts too.
    sent_.fetch_add(1, std::memory_order_relaxed);
    stamp(lastSendNs_);
    stats().out.add(1);
    return media::Delivery::Taken;
}

} // namespace mivo::videoin
