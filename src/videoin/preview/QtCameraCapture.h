#pragma once
// The capture of a machine with cameras, through Qt Multimedia. Qt's
// camera objects belong to the main thread: the session queue's steps are
// carried out there (the queue waits for each), and a picture is converted
// only when a view asks for a new one.

#include "videoin/preview/CameraCapture.h"

class QObject;

namespace mivo::videoin {

class QtCameraCapture final : public CaptureBackend {
public:
    // Whether the system lists any camera (main thread).
    static bool camerasPresent();
    // Main thread: `changed` runs after each change of the system's camera
    // list (a camera plugged in or pulled out) while the returned watcher,
    // a child of `owner`, lives.
    static QObject* watchSystemCameras(QObject* owner, std::function<void()> changed);
    std::vector<CaptureDevice> devices() const override;
    Subscription observeDevices(std::function<void()> changed) override;
    std::shared_ptr<CaptureSession> makeSession() override;
};

} // namespace mivo::videoin
