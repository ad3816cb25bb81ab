#pragma once
// The embedded audio of one output: a bounded ring of packets that any audio
// thread fills (`push`, with the output's gain applied while copying) and
// one consumer (the output's sink) empties once each packet's delay has
// passed. A packet larger than a slot (the intake takes up to 50,000 bytes)
// is kept as consecutive pieces, each knowing where it starts in its packet.
// Every piece carries when its packet arrived and the sender's time stamp, so
// a consumer can place the sound by its time. Nothing here blocks or
// allocates after construction.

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
    static constexpr std::size_t kMaxPacketBytes = 50000; // what the raw audio intake takes
    static constexpr int kMaxChannels = 8;

    struct Packet {
        std::int16_t samples[kSlotBytes / 2];
        std::uint32_t bytes = 0;
        std::uint8_t channels = 0;
        std::uint32_t sampleRate = 0;
        TimePoint due{};
        std::int64_t timestamp = 0;  // the sender's, in milliseconds
        TimePoint arrival{};         // when the packet reached the output
        std::uint32_t offsetFrames = 0; // where this piece starts in its packet
        std::uint32_t source = 0;    // the packet's node id (a new one: another sender)
        bool lastPiece = true;

        std::uint32_t frames() const { return channels ? bytes / (2u * channels) : 0; }
    };

    EmbeddedAudioRing();
    EmbeddedAudioRing(const EmbeddedAudioRing&) = delete;
    EmbeddedAudioRing& operator=(const EmbeddedAudioRing&) = delete;

    // Any thread. False (and counted) when the packet is malformed (larger
    // than kMaxPacketBytes among others), the ring has no room for all of
    // it, or another writer is inside. `arrival` defaults to `due`.
    bool push(const MISOLibAudioDataStruct& packet, float gain, TimePoint due, TimePoint arrival = {});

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
