#pragma once
// A frame as the auto-crop engine reads it: its size, rotation and face
// rectangles (the picture itself stays empty), as the stream's source hands
// it to the face tracker's tap.

#include "core/media/MediaTypes.h"

#include <initializer_list>
#include <vector>

namespace mivo::test {

struct FaceBox {
    float left, top, right, bottom;
};

class FaceFrame {
public:
    FaceFrame(int width, int height, int rotation, std::initializer_list<FaceBox> faces)
    {
        frame_.picture.width = width;
        frame_.picture.height = height;
        frame_.rotation = rotation;
        for (const FaceBox& b : faces)
            faces_.push_back({b.left, b.top, b.right, b.bottom});
        relink();
    }
    FaceFrame(const FaceFrame& o) : faces_(o.faces_), frame_(o.frame_) { relink(); }
    FaceFrame& operator=(const FaceFrame& o)
    {
        faces_ = o.faces_;
        frame_ = o.frame_;
        relink();
        return *this;
    }

    void addFaceRegion(FaceBox b)
    {
        faces_.push_back({b.left, b.top, b.right, b.bottom});
        relink();
    }
    void setTimeStamp(std::int64_t t) { frame_.timestamp = t; }
    operator const media::VideoFrame&() const { return frame_; }

private:
    void relink()
    {
        frame_.faces = faces_.data();
        frame_.faceCount = int(faces_.size());
    }
    std::vector<media::FaceRegion> faces_;
    media::VideoFrame frame_;
};

inline FaceFrame faceFrame(int width, int height, int rotation, std::initializer_list<FaceBox> faces)
{
    return FaceFrame(width, height, rotation, faces);
}

} // namespace mivo::test
