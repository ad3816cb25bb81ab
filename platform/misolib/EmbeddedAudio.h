#pragma once
// The embedded audio of one output: a bounded ring of packets that any audio
// thread fills (`push`, with the output's gain applied while copying) and
// one consumer (the output's sink) empties once each packet's delay has
// passed. Nothing here blocks or allocates after construction.

#include "misolib/AudioTypes.h"

#include "core/Clock.h" // TimePoint

#include <atomic>
#include <cstdint>
#include <memory>

namespace mivo {

class EmbeddedAudioRing {
public:
    static constexpr std::size_t kSlots = 128;          // over a second of 10 ms packets
    static constexpr std::size_t kSlotBytes = 8192;     // 42 ms of 48 kHz stereo
    static constexpr int kMaxChannels = 8;

    struct Packet {
        std::int16_t samples[kSlotBytes / 2];
        std::uint32_t bytes = 0;
        std::uint8_t channels = 0;
        std::uint32_t sampleRate = 0;
        TimePoint due{};
        std::int64_t timestamp = 0;

        std::uint32_t frames() const { return channels ? bytes / (2u * channels) : 0; }
    };

    EmbeddedAudioRing();
    EmbeddedAudioRing(const EmbeddedAudioRing&) = delete;
    EmbeddedAudioRing& operator=(const EmbeddedAudioRing&) = delete;

    // Any thread. False (and counted) when the packet is malformed, larger
    // than a slot, the ring is full, or another writer is inside.
    bool push(const MISOLibAudioDataStruct& packet, float gain, TimePoint due);

    // Consumer: the oldest packet whose due time has come, or null.
    const Packet* peekDue(TimePoint now) const;
    void pop();
    // Consumer: drops every waiting packet (a sink that starts over).
    void clear();

    struct Counters {
        std::uint64_t pushed = 0, consumed = 0, droppedFull = 0, droppedBusy = 0, droppedMalformed = 0;
    };
    Counters counters() const;

private:
    std::unique_ptr<Packet[]> slots_;
    std::atomic_flag writing_ = ATOMIC_FLAG_INIT;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::atomic<std::uint64_t> pushed_{0}, consumed_{0}, droppedFull_{0}, droppedBusy_{0}, droppedMalformed_{0};
};

} // namespace mivo
