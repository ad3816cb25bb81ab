/*
 * Captures from real cameras through Qt Multimedia. A session owns a camera, a capture session and
 * a sink; control calls hop to the main thread through onMain, while frames arrive at the sink and
 * are stored with a running count under frameLock_. A view compares that count and asks for the
 * picture, which is converted at that point. The backend itself lists the cameras, watches the
 * list and makes sessions.
 */
#include "videoin/preview/QtCameraCapture.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <mutex>

namespace mivo::videoin {

namespace {

QCameraDevice cameraById(const QString& id)
{
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (QString::fromUtf8(d.id()) == id)
            return d;
    // A default device answers isNull, which is how switchDevice learns that the id is not in the
    // list.
    return {};
}

class QtCaptureSession final : public CaptureSession {
public:
    QtCaptureSession()
    {
        session_ = new QMediaCaptureSession;
        sink_ = new QVideoSink;
        session_->setVideoSink(sink_);
        // The newest frame is kept; it is converted only when a view asks.
        QObject::connect(sink_, &QVideoSink::videoFrameChanged, sink_, [this](const QVideoFrame& frame) {
            // The direct connection runs this on whichever thread delivers the frame, hence the
            // lock shared with picture and pictureSerial. frames_ starts at 0, so a serial of 0
            // means no frame has come yet.
            std::lock_guard lock(frameLock_);
            frame_ = frame;
            ++frames_;
        }, Qt::DirectConnection);
    }
    ~QtCaptureSession() override
    {
        // Possibly on the session queue: Qt's objects go on their own thread.
        QObject::disconnect(sink_, nullptr, nullptr, nullptr);
        // onMain returns after the deletes, so this stays valid for the lambda even when the
        // destructor runs on another thread. The capture session goes first because it refers to
        // the camera and the sink.
        onMain([this] {
            delete session_;
            delete camera_;
            delete sink_;
        });
    }

    bool configure(const CaptureDevice& device) override { return switchDevice(device); }
    bool switchDevice(const CaptureDevice& device) override
    {
        bool ok = false;
        // Capturing locals by reference works because onMain blocks until the lambda has run.
        onMain([&] {
            const QCameraDevice d = cameraById(device.uniqueId);
            // An unknown device leaves the present camera in place and running as it was, and the
            // call returns false.
            if (d.isNull())
                return;
            // Remembered before the old camera goes, so that a switch in mid-run carries on with
            // the new one. On the first configure camera_ is null and nothing is started.
            const bool wasRunning = camera_ && camera_->isActive();
            session_->setCamera(nullptr);
            delete camera_;
            camera_ = new QCamera(d);
            session_->setCamera(camera_);
            if (wasRunning)
                camera_->start();
            ok = true;
        });
        return ok;
    }
    void startRunning() override
    {
        onMain([this] {
            if (camera_)
                camera_->start();
            // Atomic, so isRunning can be read from another thread without a hop to the main one.
            running_ = camera_ != nullptr;
        });
    }
    void stopRunning() override
    {
        onMain([this] {
            if (camera_)
                camera_->stop();
            running_ = false;
        });
    }
    bool isRunning() const override { return running_.load(); }

    QImage picture() override
    {
        QVideoFrame frame;
        std::uint64_t n = 0;
        {
            // Held only to copy the frame handle and its count; the costly conversion happens
            // after release and does not hold up frame delivery.
            std::lock_guard lock(frameLock_);
            frame = frame_;
            n = frames_;
        }
        // With frames_ at 7 and converted_ at 5, frame 7 is converted and frame 6 is skipped; a
        // second call at 7 returns the stored image. converted_ and image_ lie outside the lock,
        // so calls to picture must not overlap.
        if (n != converted_ && frame.isValid()) {
            converted_ = n;
            image_ = frame.toImage();
        }
        return image_;
    }
    std::uint64_t pictureSerial() override
    {
        std::lock_guard lock(frameLock_);
        return frames_;
    }

private:
    // Runs `fn` on the main thread and returns when it has run.
    template <class F>
    void onMain(F&& fn)
    {
        QCoreApplication* app = QCoreApplication::instance();
        // A blocking queued call to one's own thread would deadlock, so the main thread runs fn
        // directly. For the same reason the main thread must not be waiting on a thread that calls
        // this.
        if (!app || QThread::currentThread() == app->thread())
            fn();
        else
            QMetaObject::invokeMethod(app, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    }

    QMediaCaptureSession* session_ = nullptr;
    QCamera* camera_ = nullptr;
    QVideoSink* sink_ = nullptr;
    std::atomic<bool> running_{false};
    std::mutex frameLock_;
    QVideoFrame frame_;
    std::uint64_t frames_ = 0;
    std::uint64_t converted_ = 0;
    QImage image_;
};

} // namespace

bool QtCameraCapture::camerasPresent() { return !QMediaDevices::videoInputs().isEmpty(); }

QObject* QtCameraCapture::watchSystemCameras(QObject* owner, std::function<void()> changed)
{
    auto* devices = new QMediaDevices(owner);
    QObject::connect(devices, &QMediaDevices::videoInputsChanged, devices, std::move(changed));
    return devices;
}

Subscription QtCameraCapture::observeDevices(std::function<void()> changed)
{
    // The watcher has no parent, so the subscription owns it. If it is gone already the QPointer
    // is null, and deleting null does nothing.
    QPointer<QObject> watch = watchSystemCameras(nullptr, std::move(changed));
    return Subscription([watch] { delete watch.data(); });
}

std::vector<CaptureDevice> QtCameraCapture::devices() const
{
    std::vector<CaptureDevice> builtIn, external;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        CaptureDevice c{QString::fromUtf8(d.id()), d.description(), true, false,
                        d.position() != QCameraDevice::UnspecifiedPosition, d.position() == QCameraDevice::FrontFace};
        (c.builtIn ? builtIn : external).push_back(c);
    }
    // Puts built-in cameras ahead and keeps the system's order within each group: external A,
    // built-in B, external C becomes B, A, C.
    builtIn.insert(builtIn.end(), external.begin(), external.end());
    return builtIn;
}

std::shared_ptr<CaptureSession> QtCameraCapture::makeSession() { return std::make_shared<QtCaptureSession>(); }

} // namespace mivo::videoin
