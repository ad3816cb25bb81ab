#pragma once
// The capture used where the machine has no camera: the meeting's own
// cameras (the device model's list) stand in, each showing a test picture
// with its name and a frame counter that moves 30 times a second while the
// session runs. Each session's pictures are made on a lane of their own
// (TestPictureLane.h) at the size the view paints; the main thread only
// paints the newest one.

#include "videoin/preview/CameraCapture.h"

#include "core/rt/MediaClock.h"

#include <functional>
#include <thread>

namespace mivo::videoin {

class TestPictureLane;

class TestPictureCapture final : public CaptureBackend {
public:
    using List = std::function<std::vector<CaptureDevice>()>;
    using Watch = std::function<Subscription(std::function<void()> changed)>;
    // `list` gives the cameras to stand in for and `watch` tells of its
    // changes (main thread; none: the list never changes); the lanes keep
    // time on `clock`.
    explicit TestPictureCapture(List list, rt::MediaClock* clock = nullptr, Watch watch = {});
    // The device model's cameras, the meeting client's own virtual ones left out.
    static std::shared_ptr<TestPictureCapture> overMeetingCameras();

    std::vector<CaptureDevice> devices() const override { return list_(); }
    Subscription observeDevices(std::function<void()> changed) override;
    std::shared_ptr<CaptureSession> makeSession() override;

    // The threads that made the pictures of the live sessions, a default id
    // for a session without a picture yet (tests; main thread).
    std::vector<std::thread::id> pictureThreads() const;

private:
    List list_;
    Watch watch_;
    rt::MediaClock& clock_;
    std::vector<std::weak_ptr<const TestPictureLane>> lanes_;
};

} // namespace mivo::videoin
