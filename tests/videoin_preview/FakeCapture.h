#pragma once
// A capture for the local camera's tests: sessions that record the devices
// they were given and whose stop can be held (as a stuck camera driver's),
// over a device list the test changes and announces as a plug or a pull
// would.

#include "videoin/preview/CameraCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace mivo::test {

using videoin::CaptureBackend;
using videoin::CaptureDevice;
using videoin::CaptureSession;

// Waits (for real, on the session thread's progress) until `done` holds.
template <class F>
bool eventually(F done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct FakeSession final : CaptureSession {
    bool configure(const CaptureDevice& d) override
    {
        ++configures;
        return switchDevice(d);
    }
    bool switchDevice(const CaptureDevice& d) override
    {
        std::lock_guard l(lock);
        devices.push_back(d.uniqueId);
        return true;
    }
    void startRunning() override { running = true; }
    void stopRunning() override
    {
        std::unique_lock l(lock);
        released.wait(l, [this] { return !hang; });
        running = false;
        ++stops;
    }
    bool isRunning() const override { return running; }
    QImage picture() override { return {}; }
    std::uint64_t pictureSerial() override { return 0; }
    void hold()
    {
        std::lock_guard l(lock);
        hang = true;
    }
    void release()
    {
        {
            std::lock_guard l(lock);
            hang = false;
        }
        released.notify_all();
    }
    // The devices configured and switched to, in order.
    std::vector<QString> switched()
    {
        std::lock_guard l(lock);
        return devices;
    }
    QString device()
    {
        std::lock_guard l(lock);
        return devices.empty() ? QString() : devices.back();
    }

    std::mutex lock;
    std::condition_variable released;
    bool hang = false;
    std::vector<QString> devices;
    std::atomic<bool> running{false};
    std::atomic<int> stops{0};
    std::atomic<int> configures{0};
};

struct FakeCapture final : CaptureBackend {
    std::vector<CaptureDevice> devices() const override { return list; }
    Subscription observeDevices(std::function<void()> changed) override
    {
        const int id = nextWatch++;
        watches[id] = std::move(changed);
        return Subscription([this, id] { watches.erase(id); });
    }
    std::shared_ptr<CaptureSession> makeSession() override
    {
        auto s = std::make_shared<FakeSession>();
        sessions.push_back(s);
        return s;
    }
    // A new list, told to every watcher as the system tells a plug or a pull.
    void setList(std::vector<CaptureDevice> devices)
    {
        list = std::move(devices);
        const auto now = watches;
        for (const auto& [id, fn] : now)
            fn();
    }

    std::vector<CaptureDevice> list{
        {"ext-usb-1-cam", "Desk Cam", false, false, false, false}, // unplugged
        {"ext-usb-2-cam", "Desk Cam", true, false, false, false},
        {"ext-usb-3-cam", "Desk Cam", true, false, false, false},
        {"ext-hdmi-7", "Capture Box", true, true, false, false}, // suspended
        {"built-in-0", "Built-in Camera", true, false, true, true},
    };
    std::vector<std::shared_ptr<FakeSession>> sessions;
    std::map<int, std::function<void()>> watches;
    int nextWatch = 0;
};

} // namespace mivo::test
