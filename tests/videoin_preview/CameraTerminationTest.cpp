// The local camera over a fake capture: the device chosen by the meeting's
// camera record, and the quit that stops every live preview first, each
// within 1.0 s of the program's clock while the event loop keeps running.

#include "videoin/preview/Camera.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace mivo;
using namespace mivo::videoin;

namespace {

// Waits (for real, on another thread's progress) until `done` holds.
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

// A capture session whose stop can be held, as a stuck camera driver's.
struct FakeSession final : CaptureSession {
    bool configure(const CaptureDevice& d) override { return switchDevice(d); }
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
    std::vector<QString> switched()
    {
        std::lock_guard l(lock);
        return devices;
    }

    std::mutex lock;
    std::condition_variable released;
    bool hang = false;
    std::vector<QString> devices;
    std::atomic<bool> running{false};
    std::atomic<int> stops{0};
};

struct FakeCapture final : CaptureBackend {
    std::vector<CaptureDevice> devices() const override { return list; }
    std::shared_ptr<CaptureSession> makeSession() override
    {
        auto s = std::make_shared<FakeSession>();
        sessions.push_back(s);
        return s;
    }
    std::vector<CaptureDevice> list{
        {"ext-usb-1-cam", "Desk Cam", false, false, false, false}, // unplugged
        {"ext-usb-2-cam", "Desk Cam", true, false, false, false},
        {"ext-usb-3-cam", "Desk Cam", true, false, false, false},
        {"ext-hdmi-7", "Capture Box", true, true, false, false}, // suspended
        {"built-in-0", "Built-in Camera", true, false, true, true},
    };
    std::vector<std::shared_ptr<FakeSession>> sessions;
};

class CameraTerminationTest : public test::CoreFixture {
protected:
    void TearDown() override
    {
        for (auto& s : backend->sessions)
            s->release();
        cameras.clear();
        CoreFixture::TearDown();
    }
    std::shared_ptr<Camera> startedCamera()
    {
        auto c = Camera::create(backend);
        c->start({QStringLiteral("built-in-0"), QStringLiteral("Built-in Camera")});
        FakeSession* s = backend->sessions.back().get();
        EXPECT_TRUE(eventually([&] { return s->isRunning(); }));
        test::drainMainThread();
        EXPECT_TRUE(c->hasPreview.get());
        cameras.push_back(c);
        return c;
    }

    std::shared_ptr<FakeCapture> backend = std::make_shared<FakeCapture>();
    std::vector<std::shared_ptr<Camera>> cameras;
};

TEST_F(CameraTerminationTest, TheDeviceFollowsTheRecordByExactNameAndAnIdThatContainsTheRecordsId)
{
    auto camera = Camera::create(backend);
    ASSERT_TRUE(camera->captureDevice());
    EXPECT_EQ(camera->captureDevice()->uniqueId, "ext-usb-2-cam") << "the first connected, not suspended device";
    struct Case {
        const char* what;
        SDKDeviceInfoStruct record;
        const char* device;
    };
    const Case cases[] = {
        {"two of one name: the first whose id holds the record's", {"usb-3", "Desk Cam"}, "ext-usb-3-cam"},
        {"a shorter id matches the first in discovery order", {"cam", "Desk Cam"}, "ext-usb-1-cam"},
        {"the name must match exactly", {"built-in-0", "built-in camera"}, "ext-usb-1-cam"},
        {"the placeholder matches nothing", SDKDeviceInfoStruct::placeholder(), "ext-usb-1-cam"},
        {"the built-in camera", {"built-in-0", "Built-in Camera"}, "built-in-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->changeCaptureDevice(c.record);
        EXPECT_EQ(camera->captureDevice()->uniqueId, QString::fromLatin1(c.device));
    }
}

TEST_F(CameraTerminationTest, ADeviceSwitchReachesOnlyAConfiguredSessionAndTheSameDeviceSwitchesNothing)
{
    auto camera = startedCamera();
    FakeSession* s = backend->sessions.back().get();
    camera->changeCaptureDevice({"usb-3", "Desk Cam"});
    camera->changeCaptureDevice({"usb-3", "Desk Cam"});
    ASSERT_TRUE(eventually([&] { return s->switched().size() == 2; }));
    EXPECT_EQ(s->switched(), (std::vector<QString>{"built-in-0", "ext-usb-3-cam"}))
        << "configured with the record's device, switched once";
}

TEST_F(CameraTerminationTest, QuittingWithoutAConfiguredPreviewWaitsForNothing)
{
    const TimePoint t0 = clock().now();
    MISOCameraPreviewTermination::stopAllSessions();
    EXPECT_EQ(clock().now(), t0) << "no camera";

    auto never = Camera::create(backend);
    MISOCameraPreviewTermination::stopAllSessions();
    EXPECT_EQ(clock().now(), t0) << "created, never configured";
    EXPECT_TRUE(never->shutdownRequested());
    never->start({"built-in-0", "Built-in Camera"});
    EXPECT_FALSE(never->isAuthorized.get()) << "shut down: a later start does nothing";
    EXPECT_FALSE(never->isCaptureSessionConfigured());
    never.reset();
    EXPECT_EQ(MISOCameraPreviewTermination::liveCount(), 0u) << "unregistered when destroyed";
}

TEST_F(CameraTerminationTest, EachLivePreviewWhoseStopHangsHoldsTheQuitForAtMostOneSecond)
{
    startedCamera();
    startedCamera();
    for (auto& s : backend->sessions)
        s->hold();
    bool served = false;
    singleShot(300ms, [&] { served = true; });

    const TimePoint t0 = clock().now();
    MISOCameraPreviewTermination::stopAllSessions();
    const Duration waited = clock().now() - t0;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 2s + 100ms) << "1.0 s per live preview, in 0.05 s slices";
    EXPECT_TRUE(served) << "the event loop ran between the slices";
    for (auto& c : cameras) {
        EXPECT_TRUE(c->shutdownRequested());
        EXPECT_FALSE(c->hasPreview.get());
    }
}

TEST_F(CameraTerminationTest, AStopThatFinishesStopsTheSessionAndNothingStartsItAgain)
{
    auto camera = startedCamera();
    FakeSession* s = backend->sessions.back().get();
    MISOCameraPreviewTermination::stopAllSessions();
    ASSERT_TRUE(eventually([&] { return !s->isRunning(); }));
    camera->start({"built-in-0", "Built-in Camera"});
    camera->stop();
    camera.reset();
    cameras.clear();
    EXPECT_FALSE(s->isRunning()) << "nothing ran it again";
    EXPECT_EQ(MISOCameraPreviewTermination::liveCount(), 0u);
}

TEST_F(CameraTerminationTest, ThePreviewComesBackWhenTheViewStartsTheCameraAgainAfterAStop)
{
    auto camera = startedCamera();
    FakeSession* s = backend->sessions.back().get();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        camera->stop();
        EXPECT_FALSE(camera->hasPreview.get()) << "dark as soon as the view goes away";
        ASSERT_TRUE(eventually([&] { return !s->isRunning(); }));
        camera->start({"built-in-0", "Built-in Camera"});
        ASSERT_TRUE(eventually([&] { return s->isRunning(); }));
        test::drainMainThread();
        EXPECT_TRUE(camera->hasPreview.get()) << "the picture is published again on the view's return";
    }
}

TEST_F(CameraTerminationTest, AStopRightAfterAStartLeavesTheSessionStoppedAndThePreviewDark)
{
    auto camera = startedCamera();
    FakeSession* s = backend->sessions.back().get();
    camera->stop();
    camera->start({"built-in-0", "Built-in Camera"});
    camera->stop(); // before the queued start ran
    ASSERT_TRUE(eventually([&] { return s->stops == 2; })) << "stopped, started, stopped again in order";
    test::drainMainThread();
    EXPECT_FALSE(camera->hasPreview.get()) << "the late publish of the start does not override the stop";
    EXPECT_FALSE(s->isRunning());
}

} // namespace
