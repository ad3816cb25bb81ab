/*
 * Provides capture sessions whose pictures are drawn by a TestPictureLane instead of a camera. A
 * session owns its lane and forwards start, stop, size and picture calls to it. The capture keeps
 * weak references to the lanes, which pictureThreads walks to report on those still alive. The
 * device list and its change notice come in as functions, and overMeetingCameras supplies a pair
 * that reads the device model.
 */
#include "videoin/preview/TestPictureCapture.h"

#include "videoin/InputBridgeCommon.h"
#include "videoin/devices/DeviceModel.h"
#include "videoin/preview/TestPictureLane.h"

#include <algorithm>

namespace mivo::videoin {

namespace {

class TestPictureSession final : public CaptureSession {
public:
    explicit TestPictureSession(rt::MediaClock& clock) : lane_(std::make_shared<TestPictureLane>(clock)) {}

    bool configure(const CaptureDevice& device) override { return switchDevice(device); }
    bool switchDevice(const CaptureDevice& device) override
    {
        // Only the name of the device is used, so any device is accepted, and the lane is neither
        // started nor stopped by a switch.
        lane_->setName(device.localizedName);
        return true;
    }
    void startRunning() override { lane_->start(); }
    void stopRunning() override { lane_->stop(); }
    bool isRunning() const override { return lane_->running(); }

    std::uint64_t pictureSerial() override { return lane_->serial(); }
    QImage picture() override { return lane_->picture(); }
    void setWantedSize(QSize devicePixels) override { lane_->setWantedSize(devicePixels); }

    // Weak, so that the capture's list does not keep a lane alive after its session.
    std::weak_ptr<const TestPictureLane> lane() const { return lane_; }

private:
    std::shared_ptr<TestPictureLane> lane_;
};

} // namespace

// clock_ is a reference, so a clock passed in must outlive the capture; null selects the system
// bridge clock.
TestPictureCapture::TestPictureCapture(List list, rt::MediaClock* clock, Watch watch)
    : list_(std::move(list)), watch_(std::move(watch)), clock_(clock ? *clock : systemBridgeClock())
{
}

Subscription TestPictureCapture::observeDevices(std::function<void()> changed)
{
    // Without a watch function the callback is dropped and an empty subscription returned.
    return watch_ ? watch_(std::move(changed)) : Subscription();
}

std::shared_ptr<CaptureSession> TestPictureCapture::makeSession()
{
    auto session = std::make_shared<TestPictureSession>(clock_);
    // Clears out ended sessions before adding, so the list does not grow with each reopened
    // preview: after three sessions of which two have ended, the next call leaves two entries.
    std::erase_if(lanes_, [](const auto& weak) { return weak.expired(); });
    lanes_.push_back(session->lane());
    return session;
}

std::vector<std::thread::id> TestPictureCapture::pictureThreads() const
{
    std::vector<std::thread::id> out;
    for (const auto& weak : lanes_)
        if (const auto lane = weak.lock())
            out.push_back(lane->pictureThread());
    return out;
}

std::shared_ptr<TestPictureCapture> TestPictureCapture::overMeetingCameras()
{
    // Reads the device model at each call rather than taking a copy now, so devices() follows the
    // current list.
    const auto list = [] {
        std::vector<CaptureDevice> out;
        for (const SDKDeviceInfoStruct& c : DeviceModel::shared().cameras.get()) {
            // Skips records without an id, which could not be told apart, and those whose id
            // carries the virtual device prefix.
            if (c.deviceId.isEmpty() || c.deviceId.startsWith(QLatin1String(kVirtualDevicePrefix)))
                continue;
            out.push_back({c.deviceId, c.deviceName, true, false, false, false});
        }
        return out;
    };
    // The meeting's cameras come and go with its list.
    const auto watch = [](std::function<void()> changed) {
        // Adapts the two-value observer to the plain callback; the receiver asks devices() for the
        // new list.
        return DeviceModel::shared().cameras.observe([changed = std::move(changed)](const auto&, const auto&) { changed(); });
    };
    return std::make_shared<TestPictureCapture>(list, nullptr, watch);
}

} // namespace mivo::videoin
