#pragma once
// The capture used where the machine has no camera: the meeting's own
// cameras (the device model's list) stand in, each showing a test picture
// with its name and a frame counter that moves 30 times a second while the
// session runs. The picture is drawn on the main thread when the view asks
// for it, at most once per frame.

#include "videoin/preview/CameraCapture.h"

#include <functional>

namespace mivo::videoin {

class TestPictureCapture final : public CaptureBackend {
public:
    // `list` gives the cameras to stand in for (main thread).
    explicit TestPictureCapture(std::function<std::vector<CaptureDevice>()> list) : list_(std::move(list)) {}
    // The device model's cameras, the meeting client's own virtual ones left out.
    static std::shared_ptr<TestPictureCapture> overMeetingCameras();

    std::vector<CaptureDevice> devices() const override { return list_(); }
    std::shared_ptr<CaptureSession> makeSession() override;

private:
    std::function<std::vector<CaptureDevice>()> list_;
};

} // namespace mivo::videoin
