#pragma once
// The local camera preview: one `Camera` per preview view, showing the
// capture device that matches the meeting's chosen camera, straight from the
// platform's capture and independent of the meeting.
//
//   auto camera = Camera::create(backend);          // main thread: registered, a device chosen
//   camera->start(deviceModel.selectedCamera);      // checks access, configures once, runs
//   camera->changeCaptureDevice(record);            // follows the meeting's choice
//   camera->stop();                                 // the view went away
//
// The device list and the start may come in either order: a started camera
// that had no device configures and runs its session as soon as one comes.
// The camera follows the capture's device list: a device pulled out leaves
// the preview dark (no camera) rather than on its last picture, and a device
// plugged in is taken when it is the chosen camera or the camera had none.
//
// `MISOCameraPreviewTermination::stopAllSessions()` runs first at quit: every
// live camera is stopped for good, each within 1.0 s of the program's clock,
// waited in 0.05 s slices between which the event loop keeps running.
//
// Threads: everything here is for the main thread except the session work,
// which runs in order on the camera's own session queue (a thread).
// `shutdownRequested` and the configured flag are atomics, read on both.

#include "videoin/preview/CameraCapture.h"

#include "core/Observable.h"
#include "videoin/devices/DeviceModel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mivo::videoin {

// A serial queue on a tracked thread of its own ("session queue"). Closing
// it lets the queued work finish on that thread without waiting for it.
class SessionQueue {
public:
    SessionQueue();
    ~SessionQueue(); // closes
    SessionQueue(const SessionQueue&) = delete;
    SessionQueue& operator=(const SessionQueue&) = delete;
    void post(std::function<void()> step);

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> steps;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
};

class Camera : public std::enable_shared_from_this<Camera> {
public:
    static std::shared_ptr<Camera> create(std::shared_ptr<CaptureBackend> backend);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    Observable<bool> isAuthorized{false};
    // True while a picture is published for the view (the preview layer).
    Observable<bool> hasPreview{false};

    void start(const SDKDeviceInfoStruct& camera);
    void stop();
    void changeCaptureDevice(const SDKDeviceInfoStruct& camera);
    // The capture's device list changed (main thread; the camera watches it itself).
    void devicesChanged();
    // Stops for good; returns once the session has stopped or 1.0 s has passed.
    void stopSynchronouslyForTermination();

    // The view's picture: null while no preview is published.
    QImage picture();
    std::uint64_t pictureSerial();
    // The view's size in device pixels (main thread).
    void setWantedPictureSize(QSize devicePixels) { session_->setWantedSize(devicePixels); }

    std::optional<CaptureDevice> captureDevice() const { return device_; }
    bool isCaptureSessionConfigured() const { return flags_->configured.load(std::memory_order_acquire); }
    bool shutdownRequested() const { return flags_->shutdown.load(std::memory_order_acquire); }

    // Devices of the backend: all, the connected and not suspended ones, the front-facing ones.
    std::vector<CaptureDevice> allCaptureDevices() const { return backend_->devices(); }
    std::vector<CaptureDevice> availableCaptureDevices() const;

private:
    explicit Camera(std::shared_ptr<CaptureBackend> backend);
    void initialize();
    // The first device whose name is the record's and whose id holds the record's id.
    std::optional<CaptureDevice> deviceFor(const SDKDeviceInfoStruct& camera) const;
    // Takes the device; a started camera's session takes it at once.
    void setCaptureDevice(const CaptureDevice& device);
    // The device went away: the session stops and the picture goes dark.
    void loseCaptureDevice();
    // Written on the main thread or the session queue, read on the other;
    // shared with the queued steps, which may outlive the camera.
    struct Flags {
        std::atomic<bool> configured{false};
        std::atomic<bool> shutdown{false};
    };
    void queueConfiguration();
    // Called on the session queue as the session starts; `self` is touched on the main thread only.
    static void publishPreview(Camera* self, std::weak_ptr<bool> alive);

    std::shared_ptr<CaptureBackend> backend_;
    // Shared with the session queue's steps, which may outlive the camera.
    std::shared_ptr<CaptureSession> session_;
    std::optional<CaptureDevice> device_;
    // The meeting's camera as last asked for, taken again when it is plugged in.
    std::optional<SDKDeviceInfoStruct> record_;
    Subscription devicesWatch_;
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Main thread: started and not stopped since, so a late publish after a stop stays dark.
    bool wanted_ = false;
    SessionQueue queue_;
};

// The process's live cameras, so that quitting can stop them all first.
class MISOCameraPreviewTermination {
public:
    static void stopAllSessions();
    // Live cameras (tests).
    static std::size_t liveCount();

private:
    friend class Camera;
    static void add(const Camera* camera, std::weak_ptr<Camera> weak);
    static void remove(const Camera* camera);
};

} // namespace mivo::videoin
