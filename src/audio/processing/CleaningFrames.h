#pragma once
// The library works on 10 ms frames of mono sound at 8, 16, 32 or 48 kHz;
// captured blocks come in any length and at any rate. `CleaningFramer`
// carries a channel's blocks across: a block at another rate (44.1 kHz,
// 96 kHz...) is first resampled to 48 kHz, never handed to the library as
// it is; the samples are gathered into whole frames, each frame is worked
// on, and every block goes out as long as it came in (at the working
// rate), one frame late: the framer starts with one frame of silence.
//
//   CleaningFramer framer(/*force48k*/ false);
//   const std::int16_t* out = framer.run(block.samples, block.frames, block.sampleRate, n,
//                                        [&](std::int16_t* frame, std::uint32_t frames, std::uint32_t rate) {...});
//
// All memory is made with the framer; `run` allocates nothing (a change of
// rate only starts over). Blocks longer than `kMaxFrames` after resampling
// are refused (null).

#include <cstdint>
#include <memory>

namespace mivo::audioproc {

// Straight-line interpolation between neighbouring samples, carried across
// blocks; good enough for speech bound for a meeting.
class LinearResampler {
public:
    void reset(std::uint32_t from, std::uint32_t to) noexcept;
    // Writes the resampled `in` to `out` (room for `room`); returns how many.
    std::uint32_t run(const std::int16_t* in, std::uint32_t n, std::int16_t* out, std::uint32_t room) noexcept;

private:
    double step_ = 1.0;
    double pos_ = 0.0; // the next output's place, in input samples from this block's first
    std::int16_t last_ = 0;
};

// Whether the library takes this rate as it is.
bool libraryRate(std::uint32_t rate) noexcept;

class CleaningFramer {
public:
    static constexpr std::uint32_t kMaxFrames = 32768;
    static constexpr std::uint32_t kWorkRate = 48000;

    // `force48k`: work at 48 kHz whatever the input (the echo canceller's rate).
    explicit CleaningFramer(bool force48k);

    template <class Work>
    const std::int16_t* run(const std::int16_t* in, std::uint32_t frames, std::uint32_t rate, std::uint32_t& outFrames,
                            Work&& work) noexcept
    {
        if (rate != inRate_)
            start(rate);
        const std::int16_t* src = in;
        std::uint32_t n = frames;
        if (resampling_) {
            if (std::uint64_t(frames) * kWorkRate / rate + 2 > kMaxFrames)
                return nullptr;
            n = resampler_.run(in, frames, resampled_.get(), kMaxFrames);
            src = resampled_.get();
        } else if (frames > kMaxFrames) {
            return nullptr;
        }
        append(src, n);
        while (pending_ - read_ >= frame_) {
            std::int16_t* f = takeFrame();
            work(f, frame_, workRate_);
            putFrame(f);
        }
        compact();
        outFrames = n;
        return handOut(n);
    }

    std::uint32_t workRate() const noexcept { return workRate_; }
    std::uint32_t frameLength() const noexcept { return frame_; }

private:
    void start(std::uint32_t rate) noexcept;
    void append(const std::int16_t* s, std::uint32_t n) noexcept;
    std::int16_t* takeFrame() noexcept;
    void putFrame(const std::int16_t* f) noexcept;
    void compact() noexcept;
    const std::int16_t* handOut(std::uint32_t n) noexcept;

    bool force48k_;
    std::uint32_t inRate_ = 0, workRate_ = kWorkRate, frame_ = kWorkRate / 100;
    bool resampling_ = false;
    LinearResampler resampler_;
    std::unique_ptr<std::int16_t[]> resampled_, in_, frameBuf_, out_, handOut_;
    std::uint32_t pending_ = 0; // samples in `in_`, from `read_` on not yet worked
    std::uint32_t read_ = 0;
    std::uint32_t ready_ = 0;   // worked samples waiting in `out_`
};

} // namespace mivo::audioproc
