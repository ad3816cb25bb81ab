#include "videoin/preview/Camera.h"

#include "core/Clock.h"
#include "core/ConsoleLines.h"
#include "core/MainThread.h"
#include "core/TrackedWorkers.h"

#include <algorithm>
#include <map>

namespace mivo::videoin {

namespace {

TrackedWorkers& sessionThreads()
{
    // A session step that never returns (a camera driver that hangs) is let
    // go with the process after two seconds rather than holding the quit.
    static TrackedWorkers workers(std::chrono::seconds(2));
    return workers;
}

void consoleLine(const char* line)
{
    writeConsoleLine(ConsoleStream::output, line);
}

} // namespace

// ---- session queue ----

SessionQueue::SessionQueue() : state_(std::make_shared<State>())
{
    sessionThreads().start([state = state_] {
        std::unique_lock lock(state->lock);
        for (;;) {
            state->wake.wait(lock, [&] { return state->closed || !state->steps.empty(); });
            if (state->steps.empty())
                return; // closed, and nothing left
            auto step = std::move(state->steps.front());
            state->steps.pop_front();
            lock.unlock();
            step();
            step = nullptr;
            lock.lock();
        }
    });
}

SessionQueue::~SessionQueue()
{
    {
        std::lock_guard lock(state_->lock);
        state_->closed = true;
    }
    state_->wake.notify_one();
}

void SessionQueue::post(std::function<void()> step)
{
    {
        std::lock_guard lock(state_->lock);
        state_->steps.push_back(std::move(step));
    }
    state_->wake.notify_one();
}

// ---- camera ----

std::shared_ptr<Camera> Camera::create(std::shared_ptr<CaptureBackend> backend)
{
    std::shared_ptr<Camera> camera(new Camera(std::move(backend)));
    camera->initialize();
    return camera;
}

Camera::Camera(std::shared_ptr<CaptureBackend> backend)
    : backend_(std::move(backend)), session_(backend_->makeSession())
{
}

void Camera::initialize()
{
    MISOCameraPreviewTermination::add(this, weak_from_this());
    devicesWatch_ = backend_->observeDevices([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->devicesChanged();
    });
    const auto available = availableCaptureDevices();
    if (!available.empty())
        setCaptureDevice(available.front());
}

Camera::~Camera()
{
    alive_.reset();
    MISOCameraPreviewTermination::remove(this);
    queue_.post([session = session_] {
        if (session->isRunning())
            session->stopRunning();
    });
}

std::vector<CaptureDevice> Camera::availableCaptureDevices() const
{
    std::vector<CaptureDevice> out;
    for (const CaptureDevice& d : backend_->devices())
        if (d.connected && !d.suspended)
            out.push_back(d);
    return out;
}

void Camera::setCaptureDevice(const CaptureDevice& device)
{
    if (device_ && *device_ == device)
        return;
    device_ = device;
    // A camera not started yet configures at its start. A started one takes
    // the device now, whichever came first: its session is configured with
    // the first device it gets (the device list may fill after the start)
    // and switched to a later one, and it runs again after a device that
    // went away.
    const bool run = wanted_;
    if (!run && !isCaptureSessionConfigured())
        return;
    queue_.post([this, alive = std::weak_ptr<bool>(alive_), flags = flags_, session = session_, device, run] {
        if (flags->shutdown.load(std::memory_order_acquire))
            return;
        if (flags->configured.load(std::memory_order_acquire)) {
            session->switchDevice(device);
        } else {
            if (!run || !session->configure(device))
                return;
            flags->configured.store(true, std::memory_order_release);
        }
        if (!run)
            return;
        if (!session->isRunning())
            session->startRunning();
        publishPreview(this, alive);
    });
}

std::optional<CaptureDevice> Camera::deviceFor(const SDKDeviceInfoStruct& camera) const
{
    // The first device of that name whose id holds the record's id: two
    // cameras of one model differ by id only.
    for (const CaptureDevice& d : backend_->devices())
        if (d.localizedName == camera.deviceName && d.uniqueId.contains(camera.deviceId))
            return d;
    return std::nullopt;
}

void Camera::changeCaptureDevice(const SDKDeviceInfoStruct& camera)
{
    record_ = camera;
    if (const auto device = deviceFor(camera))
        setCaptureDevice(*device);
}

void Camera::devicesChanged()
{
    if (shutdownRequested())
        return;
    const std::vector<CaptureDevice> all = backend_->devices();
    if (device_ && std::none_of(all.begin(), all.end(), [&](const CaptureDevice& d) { return d == *device_ && d.connected; }))
        loseCaptureDevice();
    // The meeting's camera as soon as it is there; else, for a camera left
    // without one, the first available.
    if (record_)
        if (const auto device = deviceFor(*record_)) {
            setCaptureDevice(*device);
            return;
        }
    if (device_)
        return;
    const auto available = availableCaptureDevices();
    if (!available.empty())
        setCaptureDevice(available.front());
}

void Camera::loseCaptureDevice()
{
    device_.reset();
    // Nothing of the camera that went away stays on screen.
    hasPreview.set(false);
    queue_.post([session = session_] {
        if (session->isRunning())
            session->stopRunning();
    });
}

void Camera::start(const SDKDeviceInfoStruct& camera)
{
    if (shutdownRequested())
        return;
    const bool granted = backend_->accessGranted();
    consoleLine(granted ? "Camera access authorized." : "Camera access denied.");
    isAuthorized.set(granted);
    if (!granted || shutdownRequested())
        return;
    changeCaptureDevice(camera);
    wanted_ = true;
    if (isCaptureSessionConfigured()) {
        if (!device_)
            return; // its device went away: dark until another comes
        // A restart after a stop (the view came back): publish the picture
        // and run the session again, as the first start did.
        queue_.post([this, alive = std::weak_ptr<bool>(alive_), flags = flags_, session = session_] {
            if (flags->shutdown.load(std::memory_order_acquire))
                return;
            publishPreview(this, alive);
            if (!session->isRunning())
                session->startRunning();
        });
        return;
    }
    queueConfiguration();
}

void Camera::publishPreview(Camera* self, std::weak_ptr<bool> alive)
{
    // Queued from the session queue: `self` is only touched on the main
    // thread, and only while the camera lives. A stop since the start, or
    // the device gone since, wins.
    runOnMainThread([self, alive] {
        if (alive.lock() && self->wanted_ && self->device_ && !self->shutdownRequested())
            self->hasPreview.set(true);
    });
}

void Camera::queueConfiguration()
{
    if (!device_)
        return; // no capture device at all: nothing to configure
    std::weak_ptr<bool> alive = alive_;
    queue_.post([this, alive, flags = flags_, session = session_, device = *device_] {
        if (flags->shutdown.load(std::memory_order_acquire) || flags->configured.load(std::memory_order_acquire))
            return;
        if (!session->configure(device))
            return; // nothing added: the next start tries again
        flags->configured.store(true, std::memory_order_release);
        publishPreview(this, alive);
        if (!flags->shutdown.load(std::memory_order_acquire))
            session->startRunning();
    });
}

void Camera::stop()
{
    wanted_ = false;
    hasPreview.set(false);
    // Queued behind any start still on its way, so a quick start-stop ends stopped.
    queue_.post([session = session_] {
        if (session->isRunning())
            session->stopRunning();
    });
}

void Camera::stopSynchronouslyForTermination()
{
    flags_->shutdown.store(true, std::memory_order_release);
    hasPreview.set(false);
    if (!isCaptureSessionConfigured())
        return;
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    queue_.post([session = session_, stopped] {
        if (session->isRunning())
            session->stopRunning();
        stopped->store(true, std::memory_order_release);
    });
    Clock& clock = Clock::shared();
    const TimePoint deadline = clock.now() + 1s;
    while (!stopped->load(std::memory_order_acquire) && clock.now() < deadline)
        clock.processEventsFor(50ms);
}

QImage Camera::picture()
{
    return hasPreview.get() ? session_->picture() : QImage();
}

std::uint64_t Camera::pictureSerial()
{
    return hasPreview.get() ? session_->pictureSerial() : 0;
}

// ---- termination registry ----

namespace {
struct Registry {
    std::mutex lock;
    std::map<const Camera*, std::weak_ptr<Camera>> cameras;
};
Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

void MISOCameraPreviewTermination::add(const Camera* camera, std::weak_ptr<Camera> weak)
{
    std::lock_guard lock(registry().lock);
    registry().cameras[camera] = std::move(weak);
}

void MISOCameraPreviewTermination::remove(const Camera* camera)
{
    std::lock_guard lock(registry().lock);
    registry().cameras.erase(camera);
}

std::size_t MISOCameraPreviewTermination::liveCount()
{
    std::lock_guard lock(registry().lock);
    return registry().cameras.size();
}

void MISOCameraPreviewTermination::stopAllSessions()
{
    std::vector<std::shared_ptr<Camera>> live;
    {
        std::lock_guard lock(registry().lock);
        for (auto& [key, weak] : registry().cameras)
            if (auto c = weak.lock())
                live.push_back(std::move(c));
    }
    // Never under the lock: a stop may take its full second.
    for (auto& c : live)
        c->stopSynchronouslyForTermination();
}

} // namespace mivo::videoin
