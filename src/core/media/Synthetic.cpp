/*
 * Drives the media core with generated pictures and tones, and measures what arrives at the other
 * end. A source registers a port on construction, delivers from a buffer it reuses for each call,
 * and removes the port when destroyed. Video can be stepped by hand or paced by its own thread,
 * both through the same delivery call; audio is only stepped. The sinks publish their results
 * through atomics, raising the frame or block count last so that a reader who sees the count also
 * sees the values stored before it.
 */
#include "core/media/Synthetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo::media {

// ---- video ----

SyntheticVideoSource::SyntheticVideoSource(MediaCore& core, std::string name, int width, int height)
    : core_(core), port_(core.addVideoSource({"synthetic-video", Medium::Video, Role::Source, std::move(name),
                                              Synthetic})),
      width_(std::max(width, 8)), height_(std::max(height, 2)),
      planes_(std::size_t(packedI420Size(width_, height_)), kBlackY)
{
    // Grey picture, neutral colour.
    std::fill(planes_.begin() + std::ptrdiff_t(width_) * height_, planes_.end(), kNeutralChroma);
}

SyntheticVideoSource::~SyntheticVideoSource()
{
    // The thread has to end first, since it delivers through the port that is removed next.
    stop();
    core_.remove(port_->id());
}

int SyntheticVideoSource::deliverNext(rt::MediaTimePoint at)
{
    // Numbering starts at 1, which leaves 0 for a picture without a number. The number overwrites
    // the first eight luma bytes in native byte order; the constructor's minimum width of 8 keeps
    // them in the top row.
    const std::uint64_t n = next_.fetch_add(1, std::memory_order_relaxed) + 1;
    std::memcpy(planes_.data(), &n, sizeof n);
    const std::uint8_t* y = planes_.data();
    const std::uint8_t* u = y + std::size_t(width_) * height_;
    const std::uint8_t* v = u + std::size_t(chromaSize(width_)) * chromaSize(height_);
    VideoFrame f;
    f.picture = I420View::packed(y, u, v, width_, height_);
    f.at = at;
    f.index = std::int64_t(n);
    f.timestamp = std::int64_t(n);
    return port_->deliver(f);
}

void SyntheticVideoSource::start(rt::MediaClock& clock, double fps)
{
    // Assigning a new jthread over a running one would start the new thread before joining the
    // old, and both would write the same planes for a while.
    stop();
    // The rate is passed in thousandths, so 29.97 becomes 29970 over 1000.
    const auto cadence = rt::MediaCadence::frames(std::int64_t(std::llround(fps * 1000)), 1000);
    thread_ = std::jthread([this, &clock, cadence](std::stop_token st) {
        const rt::MediaTimePoint t0 = clock.now();
        // Each due time comes from the start time and the frame number, not from the previous
        // wake-up. The clock is held by reference and must outlive the thread.
        for (std::int64_t n = 0; clock.sleepUntil(cadence.due(t0, n), st); ++n)
            deliverNext(clock.now());
    });
}

void SyntheticVideoSource::stop()
{
    // Makes repeated calls harmless. The join waits for a delivery in progress, so this must not
    // be called from the delivering thread itself.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

std::uint64_t SyntheticVideoSource::frameNumberOf(const I420View& picture)
{
    std::uint64_t n = 0;
    if (picture.y && picture.width >= 8)
        std::memcpy(&n, picture.y, sizeof n);
    return n;
}

CountingVideoSink::~CountingVideoSink()
{
    if (onDestroyed_)
        onDestroyed_();
}

Delivery CountingVideoSink::consumeVideo(const VideoFrame& frame, const VideoRouteSettings& route) noexcept
{
    if (!running_.load(std::memory_order_relaxed))
        return Delivery::NotRunning;
    last_.store(SyntheticVideoSource::frameNumberOf(frame.picture), std::memory_order_relaxed);
    lastScale_.store(route.currentPose().scale, std::memory_order_relaxed);
    // Pairs with the acquire load in `frames()`.
    frames_.fetch_add(1, std::memory_order_release);
    stats().out.add();
    return Delivery::Taken;
}

// ---- audio ----

SyntheticAudioSource::SyntheticAudioSource(MediaCore& core, std::string name, std::int16_t amplitude)
    : core_(core), port_(core.addAudioSource({"synthetic-audio", Medium::Audio, Role::Source, std::move(name),
                                              Synthetic})),
      samples_(std::size_t(kFramesPerBlock) * 2)
{
    // A square wave: every sample has the amplitude, so sums are exact.
    for (std::size_t i = 0; i < samples_.size(); ++i)
        samples_[i] = (i / 2) % 96 < 48 ? amplitude : std::int16_t(-amplitude);
}

SyntheticAudioSource::~SyntheticAudioSource() { core_.remove(port_->id()); }

int SyntheticAudioSource::deliverNext(rt::MediaTimePoint at, std::int64_t key)
{
    AudioBlock b;
    b.samples = samples_.data();
    b.frames = kFramesPerBlock;
    b.channels = 2;
    b.sampleRate = kRate;
    // Counts from 0, unlike the video numbers. The samples are the same each time: 480 frames hold
    // five whole periods of 96, so consecutive blocks join without a jump in the wave.
    b.timestamp = std::int64_t(blocks_.fetch_add(1, std::memory_order_relaxed));
    b.at = at;
    b.key = key;
    return port_->deliver(b);
}

SyntheticAudioDevice::~SyntheticAudioDevice()
{
    if (onDestroyed_)
        onDestroyed_();
}

Delivery SyntheticAudioDevice::consumeAudio(const AudioBlock& block, const AudioRouteSettings& route) noexcept
{
    // Tested before the busy flag is taken; once it is held, the only way out is past the clear at
    // the end.
    if (!block.samples || block.channels == 0 || block.frames == 0)
        return Delivery::Malformed;
    // Two sources at once: one waits for nobody, the later one is turned away.
    if (busy_.test_and_set(std::memory_order_acquire))
        return Delivery::Busy;
    // Constant-power-free linear pan: -1 all left, +1 all right.
    const float pan = std::clamp(route.pan, -1.0f, 1.0f);
    // Pan lowers the far side and never raises the near one: gain 1 with pan 0.5 gives 0.5 left
    // and 1 right.
    const double gl = double(route.gain) * (1.0 - std::max(0.0f, pan));
    const double gr = double(route.gain) * (1.0 + std::min(0.0f, pan));
    double l = 0, r = 0;
    for (std::uint32_t i = 0; i < block.frames; ++i) {
        const std::int16_t* f = block.samples + std::size_t(i) * block.channels;
        l += std::abs(double(f[0])) * gl;
        // A mono block feeds both sides; channels after the second are ignored.
        r += std::abs(double(block.channels > 1 ? f[1] : f[0])) * gr;
    }
    left_.fetch_add(std::uint64_t(std::llround(l)), std::memory_order_relaxed);
    right_.fetch_add(std::uint64_t(std::llround(r)), std::memory_order_relaxed);
    lastDue_.store((block.at + route.delay).time_since_epoch().count(), std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_release);
    stats().out.add();
    // The release hands the device to the next block, whose acquire is in the test above.
    busy_.clear(std::memory_order_release);
    return Delivery::Taken;
}

} // namespace mivo::media
