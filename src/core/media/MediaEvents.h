#pragma once
// Events born on media threads (a voice started or ended, a device was
// lost) on their way to the main thread. Each producer has a queue of its
// own: bounded, single producer, single consumer. Posting never waits and
// never allocates; a full queue drops the event and counts it. The main
// thread drains the queue (MediaEventDrain in core/) when it is woken, so
// a model reacts on its own thread and no media thread ever calls it.
//
//   // main thread, once
//   MediaEventDrain drain([](const media::MediaEvent& e) { ... }, "Talkback gate");
//   gate->setEvents(drain.queue());
//   // the gate's audio thread
//   events->post({media::MediaEventKind::VoiceStarted, id, channel, 0, block.at});

#include "core/media/MediaTypes.h"
#include "core/rt/SpscRing.h"

#include <atomic>
#include <cstdint>

namespace mivo::media {

enum class MediaEventKind : std::uint16_t {
    VoiceStarted,
    VoiceEnded,
    DeviceLost,
    DeviceBack,
    FormatChanged,
    BufferRefused, // a producer turned malformed input away (`value`: why, the producer's own code)
    Dropped,       // a producer dropped a block for a reason of its own (`value`: the reason, its own code)
    FirstDelivery, // a producer handed its first block on since it was last reset (`value`: its own detail)
    Traced,        // a producer's diagnostic trace point (`key`, `value`: its own detail)
};

struct MediaEvent {
    MediaEventKind kind = MediaEventKind::VoiceStarted;
    EndpointId endpoint;    // the producer's endpoint
    std::int64_t key = 0;   // which channel or voice
    std::int64_t value = 0; // kind-specific
    rt::MediaTimePoint at{};
};

// Told, from the producer's thread, that an event is waiting. Must not
// allocate or block (the main thread's wake is one write to an eventfd).
class MediaEventWake {
public:
    virtual ~MediaEventWake() = default;
    virtual void poke() noexcept = 0;
};

class MediaEventQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    // `wake` (may be null: the reader looks on its own) must outlive the
    // producer's last `post`.
    explicit MediaEventQueue(MediaEventWake* wake = nullptr) : wake_(wake) {}
    MediaEventQueue(const MediaEventQueue&) = delete;
    MediaEventQueue& operator=(const MediaEventQueue&) = delete;

    // ---- the producer's thread ----
    // False (and counted) when the queue is full; the event is dropped.
    bool post(const MediaEvent& event) noexcept
    {
        if (!ring_.tryPush(event)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        posted_.fetch_add(1, std::memory_order_relaxed);
        if (wake_)
            wake_->poke();
        return true;
    }

    // ---- the main thread ----
    // Hands at most `max` events to `fn`, oldest first; returns how many.
    template <class Fn>
    std::size_t drain(Fn&& fn, std::size_t max = kCapacity)
    {
        std::size_t n = 0;
        while (n < max) {
            auto e = ring_.tryPop();
            if (!e)
                break;
            fn(*e);
            ++n;
        }
        return n;
    }

    // ---- any thread ----
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t posted() const noexcept { return posted_.load(std::memory_order_relaxed); }

private:
    MediaEventWake* const wake_;
    rt::SpscRing<MediaEvent, kCapacity> ring_;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> posted_{0};
};

} // namespace mivo::media
