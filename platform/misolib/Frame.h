#pragma once
// I420 pictures as the output library handles them: the views of the media
// core (core/media/Picture.h), and an owning buffer that is allocated once
// and reused.

#include "core/media/Picture.h"
#include "core/rt/MediaMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mivo {

// An owned I420 picture. `reserve` allocates (main thread or set-up only);
// `setSize` within the reserved capacity never allocates.
class I420Buffer {
public:
    I420Buffer() = default;
    I420Buffer(int width, int height)
    {
        reserve(width, height);
        setSize(width, height);
    }
    I420Buffer(const I420Buffer&) = delete;
    I420Buffer& operator=(const I420Buffer&) = delete;
    I420Buffer(I420Buffer&&) noexcept = default;
    I420Buffer& operator=(I420Buffer&&) noexcept = default;

    // Room for any picture of at most `maxWidth` × `maxHeight` pixels,
    // cleared; or not (`cleared` false) for a buffer always drawn into
    // before it is read, whose memory then takes no room in the machine's
    // until it is first drawn into.
    void reserve(int maxWidth, int maxHeight, bool cleared = true)
    {
        const std::uint64_t need = packedI420Size(maxWidth, maxHeight);
        if (need > capacity_) {
            data_ = cleared ? std::make_unique<std::uint8_t[]>(need) : std::make_unique_for_overwrite<std::uint8_t[]>(need);
            capacity_ = need;
            counted_.set(std::int64_t(need));
        }
    }
    // False (and nothing changed) when the picture does not fit the capacity.
    bool setSize(int width, int height)
    {
        if (packedI420Size(width, height) > capacity_ || width <= 0 || height <= 0)
            return false;
        width_ = width;
        height_ = height;
        return true;
    }
    bool fits(int width, int height) const
    {
        return width > 0 && height > 0 && packedI420Size(width, height) <= capacity_;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t capacity() const { return capacity_; }
    bool empty() const { return width_ == 0; }

    I420MutView view()
    {
        if (!data_ || width_ == 0)
            return {};
        std::uint8_t* y = data_.get();
        std::uint8_t* u = y + std::size_t(width_) * height_;
        std::uint8_t* v = u + std::size_t(chromaSize(width_)) * chromaSize(height_);
        return {y, u, v, width_, chromaSize(width_), chromaSize(width_), width_, height_};
    }
    I420View constView() const { return const_cast<I420Buffer*>(this)->view(); }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint64_t capacity_ = 0;
    rt::CountedBytes counted_{rt::MemoryUse::Pictures};
    int width_ = 0;
    int height_ = 0;
};

// An I420 picture with a full-resolution alpha plane, for overlays.
struct I420ALayer {
    I420Buffer picture;
    std::unique_ptr<std::uint8_t[]> alpha; // width × height
    int alphaStride = 0;
    // The part of the picture where alpha is not zero (even-aligned), or empty.
    int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;

    bool hasContent() const { return boxWidth > 0 && boxHeight > 0; }
};

} // namespace mivo
