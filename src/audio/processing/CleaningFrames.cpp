/*
 * Cuts mono blocks of arbitrary length into whole 10 ms frames and joins the worked frames into
 * blocks again. `CleaningFramer::run` drives the private steps in a fixed order: append, then
 * takeFrame, the caller's work and putFrame for each whole frame, then compact and handOut.
 * Between blocks the unworked input and the finished output add up to exactly one frame, and the
 * buffer sizes rest on that sum.
 */
#include "audio/processing/CleaningFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo::audioproc {

void LinearResampler::reset(std::uint32_t from, std::uint32_t to) noexcept
{
    step_ = double(from) / double(to);
    pos_ = 0.0;
    last_ = 0;
}

// Interpolation needs in[i + 1], so the loop stops before the block's last sample and leaves that
// one to the next call. From 96 to 48 kHz the step is 2: with n = 3 it writes in[0], stops at 2
// and carries 2 - 3 = -1, so the next block begins exactly on last_.
std::uint32_t LinearResampler::run(const std::int16_t* in, std::uint32_t n, std::int16_t* out, std::uint32_t room) noexcept
{
    if (n == 0)
        return 0;
    std::uint32_t made = 0;
    // Input sample -1 is the previous block's last.
    while (pos_ < double(n) - 1.0 && made < room) {
        const double floorPos = std::floor(pos_);
        const auto i = std::int64_t(floorPos);
        const double t = pos_ - floorPos;
        const double a = i < 0 ? double(last_) : double(in[i]);
        const double b = double(in[i + 1]);
        out[made++] = std::int16_t(std::lround(a + (b - a) * t));
        pos_ += step_;
    }
    pos_ -= double(n);
    last_ = in[n - 1];
    return made;
}

bool libraryRate(std::uint32_t rate) noexcept
{
    return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

CleaningFramer::CleaningFramer(bool force48k)
    : force48k_(force48k), resampled_(std::make_unique<std::int16_t[]>(kMaxFrames)),
      in_(std::make_unique<std::int16_t[]>(kMaxFrames + kWorkRate / 100)),
      frameBuf_(std::make_unique<std::int16_t[]>(kWorkRate / 100)),
      out_(std::make_unique<std::int16_t[]>(kMaxFrames + 2 * (kWorkRate / 100))),
      handOut_(std::make_unique<std::int16_t[]>(kMaxFrames))
{
}

void CleaningFramer::start(std::uint32_t rate) noexcept
{
    inRate_ = rate;
    workRate_ = !force48k_ && libraryRate(rate) ? rate : kWorkRate;
    resampling_ = workRate_ != rate;
    if (resampling_)
        resampler_.reset(rate, workRate_);
    frame_ = workRate_ / 100;
    pending_ = 0;
    read_ = 0;
    // One frame of silence ahead: every block can go out whole.
    ready_ = frame_;
    std::fill(out_.get(), out_.get() + frame_, std::int16_t(0));
}

void CleaningFramer::append(const std::int16_t* s, std::uint32_t n) noexcept
{
    std::memcpy(in_.get() + pending_, s, std::size_t(n) * sizeof(std::int16_t));
    pending_ += n;
}

std::int16_t* CleaningFramer::takeFrame() noexcept
{
    std::memcpy(frameBuf_.get(), in_.get() + read_, std::size_t(frame_) * sizeof(std::int16_t));
    read_ += frame_;
    return frameBuf_.get();
}

// Runs after the frame loop, so less than one frame is left to move. The two ranges may overlap,
// hence memmove.
void CleaningFramer::compact() noexcept
{
    pending_ -= read_;
    std::memmove(in_.get(), in_.get() + read_, std::size_t(pending_) * sizeof(std::int16_t));
    read_ = 0;
}

void CleaningFramer::putFrame(const std::int16_t* f) noexcept
{
    std::memcpy(out_.get() + ready_, f, std::size_t(frame_) * sizeof(std::int16_t));
    ready_ += frame_;
}

// At 48 kHz a first block of 1024 gives two worked frames: ready_ is 480 + 960 = 1440, 1024 go out
// and 416 stay, which with the 64 unworked samples makes 480 again. The returned samples hold
// until the next call overwrites them.
const std::int16_t* CleaningFramer::handOut(std::uint32_t n) noexcept
{
    // ready_ = one frame + what came in - what went out - what still waits: never short of n.
    n = std::min(n, ready_);
    std::memcpy(handOut_.get(), out_.get(), std::size_t(n) * sizeof(std::int16_t));
    ready_ -= n;
    std::memmove(out_.get(), out_.get() + n, std::size_t(ready_) * sizeof(std::int16_t));
    return handOut_.get();
}

} // namespace mivo::audioproc
