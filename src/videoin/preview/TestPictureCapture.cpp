#include "videoin/preview/TestPictureCapture.h"

#include "videoin/devices/DeviceModel.h"

#include "core/Clock.h"

#include <QPainter>

#include <atomic>
#include <mutex>

namespace mivo::videoin {

namespace {

class TestPictureSession final : public CaptureSession {
public:
    bool configure(const CaptureDevice& device) override { return switchDevice(device); }
    bool switchDevice(const CaptureDevice& device) override
    {
        std::lock_guard lock(lock_);
        name_ = device.localizedName;
        return true;
    }
    void startRunning() override
    {
        startedAt_.store(Clock::currentTime().time_since_epoch().count(), std::memory_order_relaxed);
        running_.store(true, std::memory_order_release);
    }
    void stopRunning() override { running_.store(false, std::memory_order_release); }
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

    std::uint64_t pictureSerial() override
    {
        if (!isRunning())
            return drawn_;
        const Duration since = Clock::currentTime().time_since_epoch() - Duration(startedAt_.load());
        return std::uint64_t(since / 33ms) + 1;
    }

    QImage picture() override
    {
        const std::uint64_t n = pictureSerial();
        if (n == 0 || n == drawn_)
            return image_;
        drawn_ = n;
        QString name;
        {
            std::lock_guard lock(lock_);
            name = name_;
        }
        if (image_.isNull())
            image_ = QImage(480, 270, QImage::Format_RGB32);
        QPainter p(&image_);
        static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
        const int w = image_.width() / 7;
        for (int i = 0; i < 7; ++i)
            p.fillRect(i * w, 0, i == 6 ? image_.width() - 6 * w : w, image_.height(), bars[i]);
        p.fillRect(0, image_.height() - 64, image_.width(), 64, Qt::black);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(22);
        p.setFont(font);
        p.drawText(QRect(12, image_.height() - 62, image_.width() - 24, 30), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.drawText(QRect(12, image_.height() - 32, image_.width() - 24, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Test picture  %1").arg(n));
        return image_;
    }

private:
    std::mutex lock_;
    QString name_;
    std::atomic<bool> running_{false};
    std::atomic<Duration::rep> startedAt_{0};
    std::uint64_t drawn_ = 0;
    QImage image_;
};

} // namespace

std::shared_ptr<CaptureSession> TestPictureCapture::makeSession() { return std::make_shared<TestPictureSession>(); }

std::shared_ptr<TestPictureCapture> TestPictureCapture::overMeetingCameras()
{
    return std::make_shared<TestPictureCapture>([] {
        std::vector<CaptureDevice> out;
        for (const SDKDeviceInfoStruct& c : DeviceModel::shared().cameras.get()) {
            if (c.deviceId.isEmpty() || c.deviceId.startsWith(QLatin1String(kVirtualDevicePrefix)))
                continue;
            out.push_back({c.deviceId, c.deviceName, true, false, false, false});
        }
        return out;
    });
}

} // namespace mivo::videoin
