#pragma once
// Audio devices for machines without a sound server: a few virtual output
// devices whose streams play into nothing at the device's pace, and virtual
// input devices that capture what tests feed them. Tests plug and unplug
// devices, pull what a stream plays block by block and feed inputs block by
// block.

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
    std::vector<MISOLibAudioDevicePtr> inputDevices() override;
    void setInputsChangedHandler(std::function<void()> handler) override;
    std::unique_ptr<MISOLibAudioStream> openCapture(const MISOLibAudioDevice& input,
                                                    MISOLibAudioCaptureReceiver& receiver) override;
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

    // Input devices arrive (a new id) or leave; the inputs handler runs on the calling thread.
    // `monitorOf`: the output device (uid) whose monitor this input is.
    void plugInput(DeviceSpec input, QString monitorOf = {});
    void unplugInput(const QString& uid);
    // Hands one buffer of interleaved frames to the capture open on `uid`, on
    // the calling thread (as the audio thread would); false when none is open.
    bool feed(const QString& uid, const std::int16_t* samples, std::uint32_t bytes, int sampleRate = kMISOLibAudioRate);

private:
    class Stream;
    class Capture;
    friend class Stream;
    friend class Capture;
    void changed();
    void inputsChanged();

    const bool clocked_;
    std::mutex mutex_;
    std::vector<MISOLibAudioDevicePtr> devices_;
    std::map<QString, Stream*> streams_; // open streams by device uid
    std::vector<std::pair<MISOLibAudioDevicePtr, QString>> inputs_; // with the output each monitors
    std::map<QString, Capture*> captures_; // open captures by input uid
    std::uint32_t nextID_ = 1;
    std::atomic<bool> up_{true};
    bool running_ = true;
    std::atomic<int> attempts_{0};
    std::vector<DeviceSpec> whileDown_;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    std::function<void()> inputsHandler_;
};

std::shared_ptr<MISOLibAudioBackend> makeVirtualAudioBackend();

} // namespace mivo
