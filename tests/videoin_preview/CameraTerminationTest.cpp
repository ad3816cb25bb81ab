// The local camera over a fake capture: the device chosen by the meeting's
// camera record, and the quit that stops every live preview first, each
// within 1.0 s of the program's clock while the event loop keeps running.

#include "FakeCapture.h"

#include "videoin/preview/Camera.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

using test::eventually;
using test::FakeCapture;
using test::FakeSession;

// Fixture whose sessions outlive its cameras: the backend keeps a shared reference to each session
// it made, so a raw FakeSession pointer taken from it stays valid after the camera is gone.
class CameraTerminationTest : public test::CoreFixture {
protected:
    void TearDown() override
    {
        // Release the sessions before dropping the cameras. A held stopRunning waits on its
        // condition variable with no timeout, so without this a stop held by a test would never
        // return.
        for (auto& s : backend->sessions)
            s->release();
        cameras.clear();
        CoreFixture::TearDown();
    }
    std::shared_ptr<Camera> startedCamera()
    {
        auto c = Camera::create(backend);
        c->start({QStringLiteral("built-in-0"), QStringLiteral("Built-in Camera")});
        // The newest session is this camera's, as long as nothing else makes one in between. Read
        // it only after create and start, when the session is sure to exist.
        FakeSession* s = backend->sessions.back().get();
        // The session starts on its own thread, so this wait uses real time, up to 10 s. Only then
        // can draining the main thread deliver the publish that sets hasPreview.
        EXPECT_TRUE(eventually([&] { return s->isRunning(); }));
        test::drainMainThread();
        EXPECT_TRUE(c->hasPreview.get());
        // Keeps the camera alive when the caller ignores the return value, as the quit test with
        // two cameras does.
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
    // ext-usb-1-cam comes first in the list but is unplugged, so the default skips it.
    EXPECT_EQ(camera->captureDevice()->uniqueId, "ext-usb-2-cam") << "the first connected, not suspended device";
    struct Case {
        const char* what;
        SDKDeviceInfoStruct record;
        const char* device;
    };
    // The rows share one camera and depend on their order. The second puts it on ext-usb-1-cam,
    // and the next two match nothing and expect that device to stay; a fall back to the default
    // would give ext-usb-2-cam.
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
    // The fake records configure and switchDevice in one list, so two entries mean the device
    // given at start plus one switch. The repeated change must add no third.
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
    // The clock has not moved even by one slice, so a camera that exists but was never configured
    // costs the quit no time.
    EXPECT_EQ(clock().now(), t0) << "created, never configured";
    EXPECT_TRUE(never->shutdownRequested());
    never->start({"built-in-0", "Built-in Camera"});
    EXPECT_FALSE(never->isAuthorized.get()) << "shut down: a later start does nothing";
    EXPECT_FALSE(never->isCaptureSessionConfigured());
    // This camera was not put in the fixture's list, so the reset drops the test's only reference
    // to it.
    never.reset();
    EXPECT_EQ(MISOCameraPreviewTermination::liveCount(), 0u) << "unregistered when destroyed";
}

TEST_F(CameraTerminationTest, EachLivePreviewWhoseStopHangsHoldsTheQuitForAtMostOneSecond)
{
    startedCamera();
    startedCamera();
    // From here each stopRunning blocks until TearDown releases it, so neither stop can end within
    // its second.
    for (auto& s : backend->sessions)
        s->hold();
    bool served = false;
    // Due at 0.3 s, well inside the 2 s wait, so it fires only if timers are served during the
    // quit.
    singleShot(300ms, [&] { served = true; });

    const TimePoint t0 = clock().now();
    MISOCameraPreviewTermination::stopAllSessions();
    const Duration waited = clock().now() - t0;
    // Two cameras at 1.0 s each give 2 s, or 40 slices of 0.05 s. The upper bound leaves room for
    // less than two slices more.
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
    // The fixture holds a second reference, so the camera is destroyed only once both are gone.
    // The session is still readable through the backend.
    cameras.clear();
    EXPECT_FALSE(s->isRunning()) << "nothing ran it again";
    EXPECT_EQ(MISOCameraPreviewTermination::liveCount(), 0u);
}

TEST_F(CameraTerminationTest, ThePreviewComesBackWhenTheViewStartsTheCameraAgainAfterAStop)
{
    auto camera = startedCamera();
    FakeSession* s = backend->sessions.back().get();
    // The second round shows that an ordinary stop, unlike the quit, can be followed by a start
    // any number of times in the same way.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        camera->stop();
        // Checked without draining the main thread: stop itself must clear the flag, not a later
        // publish.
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
    // The fake clears running before it counts the stop, so once the count is 2 the session has
    // settled and isRunning can be checked without another wait.
    ASSERT_TRUE(eventually([&] { return s->stops == 2; })) << "stopped, started, stopped again in order";
    // Lets a publish queued by the start arrive before the check; otherwise the test could pass
    // without having met it.
    test::drainMainThread();
    EXPECT_FALSE(camera->hasPreview.get()) << "the late publish of the start does not override the stop";
    EXPECT_FALSE(s->isRunning());
}

} // namespace
