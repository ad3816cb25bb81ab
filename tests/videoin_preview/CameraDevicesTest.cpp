// The local camera while its device list changes: the live picture comes up
// whichever comes first, the device list or the view's start (at launch the
// meeting's cameras are listed only after the preview is on screen), a
// camera pulled out leaves the preview dark instead of on its last picture,
// and a camera plugged in is taken when it is the meeting's or the preview
// has none.

#include "FakeCapture.h"

#include "videoin/preview/Camera.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mivo;
using namespace mivo::videoin;

namespace {

using test::eventually;
using test::FakeCapture;
using test::FakeSession;

const CaptureDevice kIntegrated{"sim-camera-1", "Integrated Camera", true, false, true, true};
const CaptureDevice kDesk{"usb-desk-2", "Desk Camera", true, false, false, false};
const SDKDeviceInfoStruct kIntegratedRecord{"sim-camera-1", "Integrated Camera", true};
const SDKDeviceInfoStruct kDeskRecord{"usb-desk-2", "Desk Camera", true};

class CameraDevicesTest : public test::CoreFixture {
protected:
    void TearDown() override
    {
        camera.reset();
        CoreFixture::TearDown();
    }
    FakeSession& session() { return *backend->sessions.back(); }
    // Running on `device` with its picture published (the main thread has caught up).
    testing::AssertionResult live(const QString& device)
    {
        if (!eventually([&] { return session().isRunning() && session().device() == device; }))
            return testing::AssertionFailure() << "running " << session().isRunning() << " on '"
                                               << session().device().toStdString() << "'";
        test::drainMainThread();
        if (!camera->hasPreview.get())
            return testing::AssertionFailure() << "running on " << device.toStdString() << " but no picture published";
        return testing::AssertionSuccess();
    }

    std::shared_ptr<FakeCapture> backend = std::make_shared<FakeCapture>();
    std::shared_ptr<Camera> camera;
};

TEST_F(CameraDevicesTest, TheLivePictureComesUpWhicheverComesFirstTheDeviceListOrTheStart)
{
    struct Case {
        const char* order;
        std::function<void(Camera&, FakeCapture&)> steps;
        QString runsOn;
    };
    const Case cases[] = {
        {"the list, then the start with the meeting's camera",
         [](Camera& c, FakeCapture& b) {
             b.setList({kIntegrated, kDesk});
             c.start(kDeskRecord);
         },
         kDesk.uniqueId},
        {"the start, then the list, then the meeting's camera (a launch)",
         [](Camera& c, FakeCapture& b) {
             c.start(SDKDeviceInfoStruct::placeholder());
             b.setList({kIntegrated, kDesk});
             c.changeCaptureDevice(kDeskRecord);
         },
         kDesk.uniqueId},
        {"the start with the meeting's camera, then the list",
         [](Camera& c, FakeCapture& b) {
             c.start(kDeskRecord);
             b.setList({kIntegrated, kDesk});
         },
         kDesk.uniqueId},
        {"the start, the meeting's camera, then the list",
         [](Camera& c, FakeCapture& b) {
             c.start(SDKDeviceInfoStruct::placeholder());
             c.changeCaptureDevice(kDeskRecord);
             b.setList({kIntegrated, kDesk});
         },
         kDesk.uniqueId},
        {"the start, then the meeting's camera before its list is told",
         [](Camera& c, FakeCapture& b) {
             c.start(SDKDeviceInfoStruct::placeholder());
             b.list = {kIntegrated};
             c.changeCaptureDevice(kIntegratedRecord);
         },
         kIntegrated.uniqueId},
        {"the start, then a list without the meeting's camera",
         [](Camera& c, FakeCapture& b) {
             c.start(SDKDeviceInfoStruct::placeholder());
             b.setList({kIntegrated});
         },
         kIntegrated.uniqueId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        backend = std::make_shared<FakeCapture>();
        backend->list.clear();
        camera = Camera::create(backend);
        c.steps(*camera, *backend);
        EXPECT_TRUE(live(c.runsOn));
        EXPECT_EQ(session().configures, 1) << "configured once, with the first device it got";
        camera.reset();
    }
}

TEST_F(CameraDevicesTest, APulledCameraLeavesThePreviewDarkAndAPluggedOneIsTaken)
{
    backend->list = {kIntegrated};
    camera = Camera::create(backend);
    camera->start(kIntegratedRecord);
    ASSERT_TRUE(live(kIntegrated.uniqueId));

    // Pulled out: dark at once, the session stopped, no device.
    backend->setList({});
    EXPECT_FALSE(camera->hasPreview.get()) << "the gone camera's last picture stays on screen";
    EXPECT_FALSE(camera->captureDevice());
    EXPECT_TRUE(eventually([&] { return !session().isRunning(); }));
    test::drainMainThread();
    EXPECT_FALSE(camera->hasPreview.get());

    // Another camera comes: the preview had none, so it takes that one.
    backend->setList({kDesk});
    EXPECT_TRUE(live(kDesk.uniqueId));

    // The meeting's camera comes back: the preview goes back to it.
    backend->setList({kDesk, kIntegrated});
    EXPECT_TRUE(live(kIntegrated.uniqueId));

    // Yet another camera comes: the preview keeps the meeting's.
    backend->setList({kDesk, kIntegrated, CaptureDevice{"usb-9", "Spare Cam"}});
    test::drainMainThread();
    EXPECT_EQ(camera->captureDevice()->uniqueId, kIntegrated.uniqueId);

    // With the view gone, a pull and a plug change the device and run nothing.
    camera->stop();
    ASSERT_TRUE(eventually([&] { return !session().isRunning(); }));
    backend->setList({kDesk});
    backend->setList({kDesk, kIntegrated});
    ASSERT_TRUE(eventually([&] { return session().device() == kIntegrated.uniqueId; }));
    test::drainMainThread();
    EXPECT_FALSE(session().isRunning());
    EXPECT_FALSE(camera->hasPreview.get());
    // The view comes back: live again.
    camera->start(kIntegratedRecord);
    EXPECT_TRUE(live(kIntegrated.uniqueId));
    EXPECT_EQ(session().configures, 1);
}

TEST_F(CameraDevicesTest, AStartWithoutAnyCameraStaysDarkAndAShutDownCameraTakesNoDevice)
{
    backend->list.clear();
    camera = Camera::create(backend);
    camera->start(kIntegratedRecord);
    test::drainMainThread();
    EXPECT_TRUE(camera->isAuthorized.get());
    EXPECT_FALSE(camera->hasPreview.get());
    EXPECT_FALSE(camera->isCaptureSessionConfigured());

    MISOCameraPreviewTermination::stopAllSessions();
    backend->setList({kIntegrated});
    test::drainMainThread();
    EXPECT_FALSE(camera->isCaptureSessionConfigured()) << "a camera shut down for the quit configures nothing";
    EXPECT_FALSE(camera->hasPreview.get());
    EXPECT_FALSE(session().isRunning());
}

} // namespace
