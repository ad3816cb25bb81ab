#pragma once
// A simulated meeting, the media core and the virtual camera, with two
// picture sources standing for the NDI and Blackmagic bridges, a renderer
// subscribed to the local user, and every log line (application and
// console) kept in order.

#include "mivosdk/SimTestSupport.h"
#include "support/ClockScript.h"

#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/media/MediaCore.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/media/SimCameraSource.h"
#include "mivosdk/sim/media/SimMedia.h"
#include "videoin/camera/MISOVideoInputManager.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace mivo::test {

// A renderer delegate that hands every picture to `onFrame` (the media thread).
class FrameProbe final : public MivoSDKRendererDelegate {
public:
    void onRawDataReceived(MivoSDKYUVRawDataI420* data) override
    {
        frames.fetch_add(1);
        if (onFrame)
            onFrame(*data);
    }
    std::function<void(const MivoSDKYUVRawDataI420&)> onFrame;
    std::atomic<std::uint64_t> frames{0};
};

class VirtualCameraFixture : public SimMeetingFixture {
protected:
    using Camera = videoin::MISOVideoInputManager;

    void SetUp() override
    {
        SimMeetingFixture::SetUp();
        Camera::setSystemLogWriter([this](const QString& line) { lines.console(line); });
    }
    void TearDown() override
    {
        if (renderer) {
            MivoSDK::sharedSDK().getRawDataController()->destroyRender(renderer);
            renderer = nullptr;
        }
        camera.reset();
        for (auto* p : {&ndi, &sdi})
            if (*p) {
                media::MediaCore::shared().remove((*p)->id());
                p->reset();
            }
        Camera::setSystemLogWriter(nullptr);
        SimMeetingFixture::TearDown();
    }

    // The meeting (entered unless `inMeeting` is false, the local user's
    // camera on), the camera and the two sources, nothing routed yet.
    void makeCamera(bool inMeeting = true)
    {
        makeSim();
        if (inMeeting) {
            enter(true);
            ASSERT_TRUE(sim().setVideoOn(sim().myUserID(), true));
        }
        auto& core = media::MediaCore::shared();
        ndi = core.addVideoSource({"ndi-input", media::Medium::Video, media::Role::Source, "NDI input", media::Network});
        sdi = core.addVideoSource({"bmd-input", media::Medium::Video, media::Role::Source, "Blackmagic input",
                                   media::HardwareCard});
        camera = std::make_unique<Camera>();
        videoin::VirtualCameraHooks hooks;
        hooks.sourcePort = [this](std::uint64_t s) {
            return s == videoin::MISOVideoInputSourceNDI ? ndi->id()
                   : s == videoin::MISOVideoInputSourceSDI ? sdi->id()
                                                           : media::EndpointId{};
        };
        camera->setHooks(hooks);
        if (inMeeting)
            meetingStarted();
    }
    void meetingStarted() { NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification)); }
    void meetingEnded() { NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification)); }
    // The raw data right that lets the meeting's pictures flow.
    void holdRawData(bool on)
    {
        auto* rec = MivoSDK::sharedSDK().getMeetingService()->getRecordController();
        ASSERT_EQ(on ? rec->startRawRecording() : rec->stopRawRecording(), MivoSDKError_Success);
        settle();
    }
    // A renderer of the local user's camera feeding `probe`.
    void watchLocalUser()
    {
        auto* rdc = MivoSDK::sharedSDK().getRawDataController();
        ASSERT_EQ(rdc->createRender(&renderer, &probe), MivoSDKError_Success);
        ASSERT_EQ(renderer->setResolution(MivoSDKResolution_1080P), MivoSDKError_Success);
        ASSERT_EQ(renderer->subscribe(sim().myUserID(), MivoSDKRawDataType_Video), MivoSDKError_Success);
    }
    void choose(std::uint64_t source)
    {
        camera->setActiveVideoSource(source);
        settle();
    }
    // One picture through the NDI source's route.
    void feed(const I420View& picture, bool fullRange = false)
    {
        media::VideoFrame f;
        f.picture = picture;
        f.flags = fullRange ? media::FrameFullRange : 0u;
        ndi->deliver(f);
    }
    mivosdk::sim::SimCameraSource& simCam() { return sim().media().cameraSource(); }

    std::unique_ptr<Camera> camera;
    std::shared_ptr<media::VideoSourcePort> ndi, sdi;
    FrameProbe probe;
    MivoSDKRenderer* renderer = nullptr;
    LineCollector lines;
};

} // namespace mivo::test
