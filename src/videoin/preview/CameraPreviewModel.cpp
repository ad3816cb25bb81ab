/*
 * Wraps one optional Camera for a view. The constructor builds it on the backend that
 * MeetingVideoPreviewModel holds at that moment; without a backend the members below do nothing or
 * give an empty answer. started_ pairs start with stop and also gates the device observer, so a
 * new camera choice is passed on only between the two.
 */
#include "videoin/preview/CameraPreviewModel.h"

#include "videoin/preview/Camera.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"

namespace mivo::videoin {

CameraPreviewModel::CameraPreviewModel()
{
    if (auto backend = MeetingVideoPreviewModel::captureBackend())
        camera_ = Camera::create(std::move(backend));
    if (!camera_)
        return;
    // A new record switches the device while the preview runs (not at the first showing).
    following_ = DeviceModel::shared().selectedCamera.observe([this](const SDKDeviceInfoStruct& now, const SDKDeviceInfoStruct& was) {
        // A change while stopped can be dropped, because start reads the selected camera afresh.
        // Equal old and new records cause no switch.
        if (started_ && !(now == was))
            camera_->changeCaptureDevice(now);
    });
}

CameraPreviewModel::~CameraPreviewModel() { stop(); }

void CameraPreviewModel::start()
{
    if (!camera_ || started_)
        return;
    started_ = true;
    camera_->start(DeviceModel::shared().selectedCamera.get());
}

void CameraPreviewModel::stop()
{
    if (!camera_ || !started_)
        return;
    started_ = false;
    camera_->stop();
}

bool CameraPreviewModel::isAuthorized() const { return camera_ && camera_->isAuthorized.get(); }

Subscription CameraPreviewModel::observeAuthorization(std::function<void()> fn)
{
    if (!camera_)
        return {};
    // Both flag values are dropped, so fn has to ask isAuthorized for the answer.
    return camera_->isAuthorized.observe([fn = std::move(fn)](bool, bool) { fn(); });
}

QImage CameraPreviewModel::picture() { return camera_ ? camera_->picture() : QImage(); }

void CameraPreviewModel::setPictureSize(QSize devicePixels)
{
    if (camera_)
        camera_->setWantedPictureSize(devicePixels);
}

std::uint64_t CameraPreviewModel::pictureSerial() { return camera_ ? camera_->pictureSerial() : 0; }

} // namespace mivo::videoin
