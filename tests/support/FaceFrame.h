#pragma once
// A meeting frame as the auto-crop engine reads it: its size, rotation and
// face rectangles (the picture itself stays empty).

#include "mivosdk/MivoSDKRawDataController.h"

#include <initializer_list>

namespace mivo::test {

struct FaceBox {
    float left, top, right, bottom;
};

inline MivoSDKYUVRawDataI420 faceFrame(std::uint32_t width, std::uint32_t height, std::uint32_t rotation,
                                       std::initializer_list<FaceBox> faces)
{
    MivoSDKYUVRawDataI420 f;
    f.setPicture(width, height, nullptr, nullptr, nullptr);
    f.setRotation(rotation);
    for (const FaceBox& b : faces)
        f.addFaceRegion({b.left, b.top, b.right, b.bottom});
    return f;
}

} // namespace mivo::test
