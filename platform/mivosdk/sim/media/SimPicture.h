#pragma once
// The pictures of one simulated source at one size.
//
// Everything that needs drawing (background, name, the face, the digits of
// the frame counter, a share's desktop and pointer) is drawn once, when the
// picture is made (main thread). A frame then only copies the parts that
// move into the picture's own working frame: the face (or pointer) at its
// new place and the counter. A sprite carries a margin of background at
// least as wide as one frame's movement, so drawing it at the new place also
// erases it at the old one; after a jump (dropped frames) the old place is
// restored from the background first. No frame allocates.

#include "mivosdk/MivoSDKRawDataController.h"

#include <QRgb>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace mivosdk::sim {

// A packed I420 image (no padding between rows), even width and height.
struct SimI420 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    void allocate(int w, int h);
    std::uint8_t* y() { return bytes.data(); }
    std::uint8_t* u() { return bytes.data() + std::size_t(width) * std::size_t(height); }
    std::uint8_t* v() { return u() + std::size_t(width / 2) * std::size_t(height / 2); }
    const std::uint8_t* y() const { return bytes.data(); }
    const std::uint8_t* u() const { return bytes.data() + std::size_t(width) * std::size_t(height); }
    const std::uint8_t* v() const { return u() + std::size_t(width / 2) * std::size_t(height / 2); }
};

// Picture size of a renderer's resolution code; `share` picks the sender's
// own size for code 100 (1920 x 1080 for a share, 1280 x 720 for a camera).
// False for an unknown code.
bool simPictureSize(MivoSDKResolution code, bool share, int* width, int* height);

class SimPicture {
public:
    enum class Kind { Video, Share };

    // `phase` (any number) spreads the motion of different participants.
    static std::unique_ptr<SimPicture> makeVideo(int width, int height, const QString& name, QRgb colour, std::uint32_t phase);
    static std::unique_ptr<SimPicture> makeShare(int width, int height, const QString& sharerName, QRgb colour);

    // ---- the media thread ----
    // Brings the working frame to frame `n` (the source's frame number).
    void compose(std::int64_t n);
    const SimI420& frame() const { return frame_; }
    // The face shown by the last compose (video), as fractions of the frame.
    MivoSDKFaceRegion face() const { return face_; }
    // Pointer position of the last compose (share), in pixels.
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }

    Kind kind() const { return kind_; }
    int width() const { return frame_.width; }
    int height() const { return frame_.height; }

private:
    SimPicture() = default;
    void drawCounter(std::int64_t n);

    Kind kind_ = Kind::Video;
    SimI420 background_;
    SimI420 frame_;
    // Video: the face on background with its margin.
    SimI420 sprite_;
    int margin_ = 0;
    int faceInsetX_ = 0; // head's bounding box inside the sprite
    int faceInsetY_ = 0;
    int faceW_ = 0;
    int faceH_ = 0;
    int pathCx_ = 0, pathCy_ = 0, pathAx_ = 0, pathAy_ = 0;
    double phase_ = 0;
    int lastX_ = -1, lastY_ = -1;
    // Share: pointer mask (0 none, 1 outline, 2 fill), restored from the background.
    std::vector<std::uint8_t> cursorMask_;
    int cursorW_ = 0, cursorH_ = 0;
    int cursorX_ = -1, cursorY_ = -1;
    // Counter: ten digit tiles side by side, and where they go.
    SimI420 digits_;
    int digitW_ = 0, digitH_ = 0, counterX_ = 0, counterY_ = 0;
    MivoSDKFaceRegion face_{};
};

} // namespace mivosdk::sim
