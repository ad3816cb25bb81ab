#pragma once
// Cuts the meeting microphone's audio into 10 ms packets in memory made once.
//
// Samples of one format (rate, channels) queue up; every whole packet
// (2 x floor(rate x channels / 100) bytes: 960 for 48 kHz mono) is handed to
// `send` from the front of the queue, and what is left (less than a packet)
// waits for the next buffer. A change of rate or channel count throws the
// queued samples away: they are never sent in the wrong format. A format of
// less than 100 samples per second over all channels has no packet size and
// is refused before anything is queued.
//
// One thread at a time (the sink turns a second one away). No allocation, no
// lock, no wait.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace mivo::meetingmic {

class MicPacketChunker {
public:
    // The largest packet: 10 ms of 192 kHz with 8 channels.
    static constexpr std::size_t kMaxPacketSamples = 192000 * 8 / 100;
    static constexpr std::size_t kCapacity = 2 * kMaxPacketSamples;

    // Samples (over all channels) in one packet; 0 for a format that has none.
    static constexpr std::size_t packetSamples(int rate, int channels)
    {
        if (rate <= 0 || channels <= 0 || std::int64_t(rate) * channels < 100)
            return 0;
        const auto n = std::size_t(std::int64_t(rate) * channels / 100);
        return n <= kMaxPacketSamples ? n : 0;
    }

    struct Result {
        bool refused = false;     // no packet size for this format: nothing queued
        bool formatReset = false; // the queue held another format and was emptied
        int packets = 0;          // handed to `send`
    };

    // Appends `count` samples (or silence when `samples` is null) and hands
    // each whole packet to `send(const std::int16_t*, std::size_t bytes)`.
    template <class Send>
    Result push(const std::int16_t* samples, std::size_t count, int rate, int channels, Send&& send) noexcept
    {
        Result r;
        const std::size_t packet = packetSamples(rate, channels);
        if (packet == 0) {
            r.refused = true;
            return r;
        }
        if (rate != rate_ || channels != channels_) {
            r.formatReset = queued_ > 0;
            queued_ = 0;
            rate_ = rate;
            channels_ = channels;
        }
        while (count > 0) {
            const std::size_t take = std::min(count, kCapacity - queued_);
            if (samples) {
                std::memcpy(queue_.data() + queued_, samples, take * 2);
                samples += take;
            } else {
                std::memset(queue_.data() + queued_, 0, take * 2);
            }
            queued_ += take;
            count -= take;
            std::size_t front = 0;
            while (queued_ - front >= packet) {
                send(queue_.data() + front, packet * 2);
                front += packet;
                ++r.packets;
            }
            if (front > 0) { // less than one packet stays, moved to the front
                std::memmove(queue_.data(), queue_.data() + front, (queued_ - front) * 2);
                queued_ -= front;
            }
        }
        return r;
    }

    // Forgets the queued samples and the format (the meeting ended).
    void clear() noexcept
    {
        queued_ = 0;
        rate_ = channels_ = 0;
    }
    std::size_t queuedSamples() const noexcept { return queued_; }
    int rate() const noexcept { return rate_; }
    int channels() const noexcept { return channels_; }

private:
    std::array<std::int16_t, kCapacity> queue_{};
    std::size_t queued_ = 0;
    int rate_ = 0;
    int channels_ = 0;
};

} // namespace mivo::meetingmic
