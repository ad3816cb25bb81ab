#pragma once
// I420 pictures as media threads pass them around: views over planes that
// someone else owns, and the crop pose a video route or an output applies.
//
// Plane layout of a packed frame as the meeting SDK hands it over: Y is
// width × height bytes, U and V are ⌈width/2⌉ × ⌈height/2⌉ bytes each, rows
// without padding. Odd sizes are valid.

#include <cstdint>

namespace mivo {

inline constexpr int kMaxFrameDimension = 8192;

inline constexpr int chromaSize(int luma) { return (luma + 1) / 2; }

// Bytes that a packed I420 frame of this size needs; 0 for an empty or
// oversized frame.
inline constexpr std::uint64_t packedI420Size(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxFrameDimension || height > kMaxFrameDimension)
        return 0;
    return std::uint64_t(width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2));
}

// Black and the neutral chroma of limited-range video.
inline constexpr std::uint8_t kBlackY = 16;
inline constexpr std::uint8_t kNeutralChroma = 128;

struct I420View {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0 || !y; }
    // A packed frame's planes.
    static I420View packed(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width, int height)
    {
        return {y, u, v, width, chromaSize(width), chromaSize(width), width, height};
    }
};

struct I420MutView {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0 || !y; }
    operator I420View() const { return {y, u, v, strideY, strideU, strideV, width, height}; }
};

// Crop pose: the visible window is 1/scale of the frame on each axis, its
// centre offset from the frame centre by pan (in window widths and heights,
// positive right and down), the content turned by rotation degrees
// (positive clockwise on screen). (1, 0, 0, 0) is the whole frame.
struct CropPose {
    float scale = 1.0f;
    float panX = 0.0f;
    float panY = 0.0f;
    float rotation = 0.0f;

    bool operator==(const CropPose&) const = default;
};

} // namespace mivo
