/*
 * Carries audio packets from several possible writers to one consumer through a ring of fixed
 * slots. push() checks a packet, takes the writer flag, fills the slots and then moves tail_; the
 * consumer calls peekDue(), uses the slot and calls pop(), which moves head_. Both indexes only
 * count up and are reduced modulo kSlots on access.
 */
#include "misolib/EmbeddedAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo {

EmbeddedAudioRing::EmbeddedAudioRing() : slots_(std::make_unique<Packet[]>(kSlots)) {}

bool EmbeddedAudioRing::push(const MISOLibAudioDataStruct& packet, float gain, TimePoint due, TimePoint arrival)
{
    const std::uint64_t frameBytes = 2ull * packet.channels;
    if (!packet.data || packet.size == 0 || packet.channels == 0 || packet.channels > kMaxChannels ||
        packet.sampleRate < 8000 || packet.sampleRate > 192000 || packet.size > kMaxPacketBytes ||
        packet.size % frameBytes != 0) {
        droppedMalformed_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // A second writer drops its packet instead of waiting, so an audio thread is not held up.
    if (writing_.test_and_set(std::memory_order_acquire)) {
        droppedBusy_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Whole frames per slot; a packet goes in whole or not at all.
    const std::uint64_t pieceBytes = kSlotBytes / frameBytes * frameBytes;
    // Rounds up. With 6 channels a frame is 12 bytes and a slot holds 8184, so 48000 bytes take 6
    // pieces.
    const std::size_t pieces = std::size_t((packet.size + pieceBytes - 1) / pieceBytes);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in pop(), so a slot counted as free is one the consumer
    // has finished reading.
    if (tail - head_.load(std::memory_order_acquire) + pieces > kSlots) {
        writing_.clear(std::memory_order_release);
        droppedFull_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // A gain of 0 passes and silences the packet.
    if (!std::isfinite(gain) || gain < 0.0f)
        gain = 1.0f;
    if (arrival == TimePoint{})
        arrival = due;
    std::uint64_t done = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        Packet& p = slots_[(tail + k) % kSlots];
        const std::uint64_t bytes = std::min(pieceBytes, packet.size - done);
        const std::size_t samples = bytes / 2;
        std::memcpy(p.samples, packet.data + done, bytes);
        // Loud samples saturate instead of wrapping: 30000 at gain 1.5 gives 45000, stored as
        // 32767.
        if (gain != 1.0f)
            for (std::size_t i = 0; i < samples; ++i)
                p.samples[i] = std::int16_t(std::clamp(std::lround(p.samples[i] * gain), -32768L, 32767L));
        p.bytes = std::uint32_t(bytes);
        p.channels = packet.channels;
        p.sampleRate = packet.sampleRate;
        p.due = due;
        p.timestamp = packet.sentTimestamp;
        p.arrival = arrival;
        p.offsetFrames = std::uint32_t(done / frameBytes);
        p.source = packet.nodeID;
        p.lastPiece = k + 1 == pieces;
        done += bytes;
    }
    // One store reveals all pieces together, so it must follow the filling of the last slot.
    tail_.store(tail + pieces, std::memory_order_release);
    writing_.clear(std::memory_order_release);
    pushed_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Looks at the oldest piece alone, so a later one that is already due waits behind it. The pointer
// holds until pop() or clear().
const EmbeddedAudioRing::Packet* EmbeddedAudioRing::peekDue(TimePoint now) const
{
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return nullptr;
    const Packet& p = slots_[head % kSlots];
    return p.due <= now ? &p : nullptr;
}

void EmbeddedAudioRing::pop()
{
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return;
    // Read before head_ moves, because a writer may refill the slot straight afterwards.
    const bool whole = slots_[head % kSlots].lastPiece;
    head_.store(head + 1, std::memory_order_release);
    if (whole)
        consumed_.fetch_add(1, std::memory_order_relaxed);
}

void EmbeddedAudioRing::clear()
{
    head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
}

EmbeddedAudioRing::Counters EmbeddedAudioRing::counters() const
{
    return {pushed_.load(std::memory_order_relaxed), consumed_.load(std::memory_order_relaxed),
            droppedFull_.load(std::memory_order_relaxed), droppedBusy_.load(std::memory_order_relaxed),
            droppedMalformed_.load(std::memory_order_relaxed)};
}

} // namespace mivo
