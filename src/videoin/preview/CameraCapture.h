#pragma once
// What the local camera preview needs of the platform's capture: the video
// capture devices, in discovery order, and one capture session that takes a
// device and runs. Qt Multimedia serves it where a camera exists; without
// one the meeting's own cameras stand in with a test picture
// (TestPictureCapture.h), and tests use a fake.
//
// Threads: `devices` and the picture are read on the main thread, where the
// device list's changes are told too; the session's `configure`,
// `switchDevice`, `startRunning` and `stopRunning` run on the camera's
// session queue and may take their time.

#include "core/Observable.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mivo::videoin {

struct CaptureDevice {
    QString uniqueId;
    QString localizedName;
    bool connected = true;
    bool suspended = false;
    bool builtIn = false;   // the machine's own camera (else an external one)
    bool frontFacing = false;
    bool operator==(const CaptureDevice& o) const { return uniqueId == o.uniqueId; }
};

class CaptureSession {
public:
    virtual ~CaptureSession() = default;
    // Session queue. Adds the device's input and the frame output; false
    // when either is refused (nothing added then).
    virtual bool configure(const CaptureDevice& device) = 0;
    // Session queue. Replaces the device input; false leaves the session
    // without one.
    virtual bool switchDevice(const CaptureDevice& device) = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    // Any thread.
    virtual bool isRunning() const = 0;
    // Main thread: the newest picture (null before the first) and a
    // number that moves with each new one. The picture may point into the
    // capture's own buffers: it stays valid until the next call, so paint
    // it and drop it.
    virtual QImage picture() = 0;
    virtual std::uint64_t pictureSerial() = 0;
    // Main thread: the size in device pixels the view paints; a capture
    // that makes its pictures itself makes them that size.
    virtual void setWantedSize(QSize) {}
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // Main thread. Built-in cameras first, then external ones.
    virtual std::vector<CaptureDevice> devices() const = 0;
    // Main thread: `changed` runs after each change of `devices` (a camera
    // plugged in or pulled out) until the subscription goes.
    virtual Subscription observeDevices(std::function<void()> changed) = 0;
    // Whether the system lets the program use the camera.
    virtual bool accessGranted() const { return true; }
    virtual std::shared_ptr<CaptureSession> makeSession() = 0;
};

} // namespace mivo::videoin
