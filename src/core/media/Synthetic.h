#pragma once
// Endpoints made by the program itself, with nothing behind them: a moving
// test picture, a tone, a sink that counts what it is given and a stereo
// "device" that mixes what it is given with each route's gain, pan and
// delay. Tests and benchmarks drive the core with them; they are also the
// smallest examples of a source adapter and a sink (docs/architecture.md).

#include "core/media/MediaCore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mivo::media {

// A picture whose first eight luma bytes carry its frame number.
class SyntheticVideoSource {
public:
    SyntheticVideoSource(MediaCore& core, std::string name, int width, int height);
    ~SyntheticVideoSource(); // stops and leaves the core
    SyntheticVideoSource(const SyntheticVideoSource&) = delete;
    SyntheticVideoSource& operator=(const SyntheticVideoSource&) = delete;

    EndpointId id() const { return port_->id(); }
    // One thread at a time: draws the next frame and delivers it; returns
    // how many sinks took it.
    int deliverNext(rt::MediaTimePoint at = {});
    // A thread of its own that delivers at `fps` on `clock` until `stop`.
    void start(rt::MediaClock& clock, double fps);
    void stop();
    std::uint64_t delivered() const { return next_.load(std::memory_order_relaxed); }

    // The frame number a synthetic picture carries.
    static std::uint64_t frameNumberOf(const I420View& picture);

private:
    MediaCore& core_;
    std::shared_ptr<VideoSourcePort> port_;
    int width_, height_;
    std::vector<std::uint8_t> planes_;
    std::atomic<std::uint64_t> next_{0};
    std::jthread thread_;
};

// Counts the frames it takes and remembers the last frame number and pose.
class CountingVideoSink final : public VideoSink {
public:
    // `onDestroyed` runs in the destructor (tests check on which thread).
    explicit CountingVideoSink(std::function<void()> onDestroyed = {}) : onDestroyed_(std::move(onDestroyed)) {}
    ~CountingVideoSink() override;

    Delivery consumeVideo(const VideoFrame& frame, const VideoRouteSettings& route) noexcept override;

    std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
    std::uint64_t lastFrameNumber() const { return last_.load(std::memory_order_relaxed); }
    float lastCropScale() const { return lastScale_.load(std::memory_order_relaxed); }
    // Refuse everything from now on (as a stopped sink does).
    void setRunning(bool running) { running_.store(running, std::memory_order_relaxed); }

private:
    std::function<void()> onDestroyed_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> last_{0};
    std::atomic<float> lastScale_{1.0f};
    std::atomic<bool> running_{true};
};

// 10 ms blocks of a stereo tone at a fixed amplitude.
class SyntheticAudioSource {
public:
    static constexpr std::uint32_t kRate = 48000;
    static constexpr std::uint32_t kFramesPerBlock = kRate / 100;

    SyntheticAudioSource(MediaCore& core, std::string name, std::int16_t amplitude = 8000);
    ~SyntheticAudioSource();
    SyntheticAudioSource(const SyntheticAudioSource&) = delete;
    SyntheticAudioSource& operator=(const SyntheticAudioSource&) = delete;

    EndpointId id() const { return port_->id(); }
    // One thread at a time: delivers the next block (with `key`).
    int deliverNext(rt::MediaTimePoint at = {}, std::int64_t key = 0);
    std::uint64_t delivered() const { return blocks_.load(std::memory_order_relaxed); }

private:
    MediaCore& core_;
    std::shared_ptr<AudioSourcePort> port_;
    std::vector<std::int16_t> samples_;
    std::atomic<std::uint64_t> blocks_{0};
};

// A stereo output device in miniature: mixes every block it is given with
// its route's gain and pan, and notes when each block is due to play.
class SyntheticAudioDevice final : public AudioSink {
public:
    explicit SyntheticAudioDevice(std::function<void()> onDestroyed = {}) : onDestroyed_(std::move(onDestroyed)) {}
    ~SyntheticAudioDevice() override;

    Delivery consumeAudio(const AudioBlock& block, const AudioRouteSettings& route) noexcept override;

    std::uint64_t blocks() const { return blocks_.load(std::memory_order_acquire); }
    // Sum of the absolute sample values each side received (after gain and pan).
    double leftSum() const { return double(left_.load(std::memory_order_relaxed)); }
    double rightSum() const { return double(right_.load(std::memory_order_relaxed)); }
    // When the last block is due to play (its arrival plus the route's delay).
    rt::MediaTimePoint lastDue() const
    {
        return rt::MediaTimePoint(rt::MediaDuration(lastDue_.load(std::memory_order_relaxed)));
    }

private:
    std::function<void()> onDestroyed_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> left_{0}, right_{0};
    std::atomic<std::int64_t> lastDue_{0};
};

} // namespace mivo::media
