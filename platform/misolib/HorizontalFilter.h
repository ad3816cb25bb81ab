#pragma once
// Bilinear sampling across one row, sixteen outputs at a time, giving the
// very bytes of libyuv's SSSE3 column filter: output i reads source pixels
// p = (x + i·dx) >> 16 and p + 1, weighted by f = ((x + i·dx) >> 9) & 127 as
// ((128 − f)·a + f·b + 64) >> 7. libyuv's kernel works out two outputs per
// step with scalar indexing; here a block of sixteen takes one shuffle of a
// source window and one multiply-add per eight, from tables made once for
// the geometry. The tables cover steps up to two source pixels per output:
// up to one, sixteen outputs read one window; beyond (scaling down) each
// half of eight reads its own. Anything else is left to libyuv's kernel.

#include <cstdint>

namespace mivo {

class HorizontalFilter {
public:
    static constexpr int kMaxWidth = 8192;

    // Tables for `dw` outputs from a `sw`-pixel row, starting at `x` and
    // stepping `dx` (16.16 fixed point, as libyuv::ScaleSlope gives them).
    // Nothing is done when they are already made for that geometry: the
    // lane calls it for every row it samples.
    void prepare(int sw, int dw, int x, int dx)
    {
        if (sw != sw_ || dw != dw_ || x != x_ || dx != dx_)
            build(sw, dw, x, dx);
    }
    // Whether the blocks cover any of the row (else libyuv's kernel is used).
    bool useful() const { return blocks_ > 0; }
    // Samples the prepared geometry from `src` (`sw` bytes) into `dst`
    // (`dw` bytes); nothing outside either is touched. Only when `useful`.
    void run(std::uint8_t* dst, const std::uint8_t* src) const;

private:
    void build(int sw, int dw, int x, int dx);

    // Sixteen outputs at dst..dst+15 from the source bytes from..from+16
    // (spread: outputs 8..15 from from2..from2+16).
    struct alignas(64) Block {
        std::uint8_t pick[16];    // output k takes bytes pick[k] and pick[k] + 1 past its window
        std::uint8_t weights[32]; // (128 − f, f) per output
        std::int32_t from = 0;
        std::int32_t from2 = 0;
        std::int32_t dst = 0;
    };
    void runOneWindow(std::uint8_t* dst, const std::uint8_t* src) const;
    void runTwoWindows(std::uint8_t* dst, const std::uint8_t* src) const;

    int sw_ = -1, dw_ = -1, x_ = 0, dx_ = 0;
    bool spread_ = false; // more than one source pixel per output
    int blocks_ = 0;
    int rest_ = 0; // the first output the blocks leave to libyuv (dw when none)
    // One block per sixteen outputs, and one more for an uneven end.
    Block table_[kMaxWidth / 16 + 1];
};

// The row samplers of one picture's scale: luma, and chroma for both chroma
// planes. A lane keeps one (about 66 KB, made off the frame path); a new
// geometry remakes the tables, the same one costs a comparison.
struct ScaleRowFilters {
    HorizontalFilter luma, chroma;
};

} // namespace mivo
