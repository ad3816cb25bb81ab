#pragma once
// Audio devices for machines without a sound server: a few virtual output
// devices whose streams play into nothing at the device's pace. Tests plug
// and unplug devices and pull what a stream plays block by block.

#include "misolib/AudioDevices.h"

#include <atomic>
#include <map>

namespace mivo {

class MISOLibVirtualAudioBackend final : public MISOLibAudioBackend {
public:
    struct DeviceSpec {
        QString uid;
        QString name;
        int channels = 2;
    };
    // `clocked`: streams render 10 ms blocks on a thread of their own; else
    // only `pull` renders them.
    explicit MISOLibVirtualAudioBackend(std::vector<DeviceSpec> devices, bool clocked = true);
    ~MISOLibVirtualAudioBackend() override;

    // A stereo and an eight-channel device.
    static std::vector<DeviceSpec> standardDevices();

    QString backendName() const override { return QStringLiteral("virtual"); }
    std::vector<MISOLibAudioDevicePtr> outputDevices() override;
    void setDevicesChangedHandler(std::function<void()> handler) override;
    std::unique_ptr<MISOLibAudioStream> openStream(const MISOLibAudioDevice& device,
                                                   MISOLibAudioRenderer& renderer) override;
    bool isConnected() const override { return up_.load(); }
    bool reconnect() override;

    // The server stops (every device is gone, nothing answers) or can be
    // reached again; a reconnect then finds the devices renumbered, in reverse
    // order, as a restarted server may list them.
    void setServerRunning(bool running);
    int reconnectAttempts() const { return attempts_.load(); }

    // A device arrives (a new id) or leaves; the change handler runs on the calling thread.
    void plug(DeviceSpec device);
    void unplug(const QString& uid);
    // Renders `frames` frames of the stream open on `uid` into `out`
    // (interleaved, the device's channel count); false when none is open.
    bool pull(const QString& uid, float* out, int frames);

private:
    class Stream;
    friend class Stream;
    void changed();

    const bool clocked_;
    std::mutex mutex_;
    std::vector<MISOLibAudioDevicePtr> devices_;
    std::map<QString, Stream*> streams_; // open streams by device uid
    std::uint32_t nextID_ = 1;
    std::atomic<bool> up_{true};
    bool running_ = true;
    std::atomic<int> attempts_{0};
    std::vector<DeviceSpec> whileDown_;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
};

std::shared_ptr<MISOLibAudioBackend> makeVirtualAudioBackend();

} // namespace mivo
