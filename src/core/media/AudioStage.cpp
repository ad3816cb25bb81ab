/*
 * Takes audio blocks in as a sink, works on them and hands them on through the stage's own source
 * port. `consumeAudio` checks the block, admits one thread, runs the stage's `process` and
 * delivers `out` if the result is `Taken`. The meter leaves `out` alone and writes gauges; the
 * gain points it at its own buffer.
 */
#include "core/media/AudioStage.h"

#include "core/media/AudioLevels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace mivo::media {

Delivery AudioStage::consumeAudio(const AudioBlock& block, const AudioRouteSettings& route) noexcept
{
    if (!port_)
        return Delivery::NotRunning;
    if (!block.samples || block.frames == 0 || block.channels == 0)
        return Delivery::Malformed;
    // The flag is held until the delivery below is over, because `out` may point into the stage's
    // buffer, which the next block would overwrite.
    if (busy_.test_and_set(std::memory_order_acquire))
        return Delivery::Busy;
    const auto t0 = std::chrono::steady_clock::now();
    AudioBlock out = block;
    const Delivery d = process(block, route, out);
    // Recorded before the final `deliver`, so the time of the sinks further on is not charged to
    // this stage.
    stats().processing.record(std::chrono::steady_clock::now() - t0);
    if (d == Delivery::Taken && port_->deliver(out) > 0)
        stats().out.add();
    busy_.clear(std::memory_order_release);
    return d;
}

bool AudioStage::handOnEarly(const AudioBlock& block) noexcept
{
    if (!port_ || port_->deliver(block) == 0)
        return false;
    stats().out.add();
    return true;
}

Delivery MeterStage::process(const AudioBlock& block, const AudioRouteSettings&, AudioBlock&) noexcept
{
    measure(block, stats());
    return Delivery::Taken;
}

void MeterStage::measure(const AudioBlock& block, rt::MediaStats& st) noexcept
{
    const std::uint32_t channels = block.channels;
    const std::int16_t* s = block.samples;
    // Left is the first channel, right the second (or the first again).
    const std::uint32_t rightAt = channels > 1 ? 1 : 0;
    std::int64_t sumL = 0, sumR = 0;
    int peakL = 0, peakR = 0;
    for (std::uint32_t f = 0; f < block.frames; ++f, s += channels) {
        const int l = s[0], r = s[rightAt];
        // A square is at most 32768 * 32768 = 2^30, which fits an int; the sums need 64 bits.
        sumL += l * l;
        sumR += r * r;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
    }
    // Must not be zero: `consumeAudio` turns empty blocks away, and a direct caller of `measure`
    // has to do the same.
    const double n = double(block.frames);
    // Gauges hold thousandths of a level. An RMS of 1600 is 20 dB below 16000, so 70 of 90 dB
    // remain: level 15.556, stored as 15556.
    st.setGauge(rt::Gauge::LevelLeftMilli, std::llround(levelForRms(std::sqrt(double(sumL) / n)) * 1000.0));
    st.setGauge(rt::Gauge::LevelRightMilli, std::llround(levelForRms(std::sqrt(double(sumR) / n)) * 1000.0));
    st.setGauge(rt::Gauge::PeakLeftMilli, std::llround(levelForRms(peakL) * 1000.0));
    st.setGauge(rt::Gauge::PeakRightMilli, std::llround(levelForRms(peakR) * 1000.0));
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(block.at.time_since_epoch()).count();
    // At least 1, so that a measured block never writes a time of 0.
    st.setGauge(rt::Gauge::LastAudioMicros, std::max<std::int64_t>(at, 1));
}

GainStage::GainStage(std::uint32_t maxSamples)
    : buffer_(std::make_unique<std::int16_t[]>(std::max<std::uint32_t>(maxSamples, 1))),
      capacity_(std::max<std::uint32_t>(maxSamples, 1))
{
}

bool GainStage::setGain(float gain) noexcept
{
    if (!std::isfinite(gain) || gain < 0.0f)
        return false;
    gain_.store(gain, std::memory_order_relaxed);
    return true;
}

void applyGain(const std::int16_t* in, std::int16_t* out, std::size_t n, float gain) noexcept
{
    for (std::size_t i = 0; i < n; ++i) {
        const float v = float(in[i]) * gain;
        // Clamped before the cast, which could not hold a larger value: 30000 at gain 1.5 is 45000
        // and becomes 32767.
        out[i] = std::int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
}

Delivery GainStage::process(const AudioBlock& block, const AudioRouteSettings&, AudioBlock& out) noexcept
{
    const float g = gain_.load(std::memory_order_relaxed);
    if (g == 1.0f)
        return Delivery::Taken; // the same samples go on
    // Multiplied in 64 bits so that a huge block cannot wrap round and pass the capacity check.
    const std::uint64_t n = std::uint64_t(block.frames) * block.channels;
    if (n > capacity_)
        return Delivery::Oversize;
    applyGain(block.samples, buffer_.get(), std::size_t(n), g);
    out.samples = buffer_.get();
    return Delivery::Taken;
}

} // namespace mivo::media
