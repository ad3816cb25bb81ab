#pragma once
// What a local camera view holds: a new camera on the program's capture
// (none on a machine without one: the view stays black), started and
// stopped by the view, following the meeting's chosen camera while started.
// Main thread.

#include "core/Observable.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace mivo::videoin {

class Camera;

class CameraPreviewModel {
public:
    CameraPreviewModel();
    ~CameraPreviewModel(); // stops a started camera
    CameraPreviewModel(const CameraPreviewModel&) = delete;
    CameraPreviewModel& operator=(const CameraPreviewModel&) = delete;

    void start();
    void stop();
    bool started() const { return started_; }
    bool isAuthorized() const;
    // Told when the access answer changes.
    [[nodiscard]] Subscription observeAuthorization(std::function<void()> fn);
    QImage picture();
    std::uint64_t pictureSerial();
    // The view's size in device pixels.
    void setPictureSize(QSize devicePixels);
    Camera* camera() const { return camera_.get(); }

private:
    std::shared_ptr<Camera> camera_;
    Subscription following_;
    bool started_ = false;
};

} // namespace mivo::videoin
