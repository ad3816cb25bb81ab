#include "misolib/OutputLevels.h"

#include "misolib/AudioDevices.h" // misoLibAudioLevelForRMS

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mivo {

namespace {

// Sum of squares of every `step`-th sample from `first`. The samples may sit
// at any address (the packet is the caller's), so each is read by memcpy.
std::uint64_t sumOfSquares(const std::uint8_t* bytes, std::uint64_t samples, unsigned step, unsigned first) noexcept
{
    std::uint64_t sum = 0;
    for (std::uint64_t i = first; i < samples; i += step) {
        std::int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        sum += std::uint64_t(std::int32_t(s) * std::int32_t(s));
    }
    return sum;
}

} // namespace

void MISOLibOutputLevels::measure(const MISOLibAudioDataStruct& packet, float gain, double nowSeconds) noexcept
{
    if (!packet.data || packet.channels == 0 || packet.size < 2u * packet.channels || !std::isfinite(gain))
        return;
    const unsigned channels = packet.channels;
    const std::uint64_t samples = packet.size / 2;
    const std::uint64_t frames = samples / channels;
    const double scale = double(gain < 0 ? 0 : gain);
    const auto rms = [&](unsigned channel) {
        return std::sqrt(double(sumOfSquares(packet.data, frames * channels, channels, channel)) / double(frames)) *
               scale;
    };
    const double left = rms(0);
    // Mono feeds both meters; of more channels, the first two are left and right.
    const double right = channels >= 2 ? rms(1) : left;
    left_.store(misoLibAudioLevelForRMS(left), std::memory_order_relaxed);
    right_.store(misoLibAudioLevelForRMS(right), std::memory_order_relaxed);
    last_.store(nowSeconds, std::memory_order_relaxed);
}

} // namespace mivo
