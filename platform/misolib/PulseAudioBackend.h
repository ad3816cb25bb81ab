#pragma once
// Audio devices of the sound server (the PulseAudio protocol, which PipeWire
// serves too): its sinks as output devices and its sources as input devices,
// its subscription as hot-plug events, one float stream per bound output
// device and one 16-bit capture stream per open input, each with the
// device's own channel map and no remixing, so channel k of the stream is
// channel k of the device.
//
// Two threaded main loops: one for listing and events (which allocate), one
// whose thread only feeds the streams.

#include "misolib/AudioDevices.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace mivo {

class MISOLibPulseAudioBackend final : public MISOLibAudioBackend {
public:
    // Connects to `server` (null: the default one); null when none answers.
    static std::shared_ptr<MISOLibPulseAudioBackend> connect(const char* server = nullptr);
    ~MISOLibPulseAudioBackend() override;

    QString backendName() const override { return QStringLiteral("PulseAudio"); }
    std::vector<MISOLibAudioDevicePtr> outputDevices() override;
    void setDevicesChangedHandler(std::function<void()> handler) override;
    std::unique_ptr<MISOLibAudioStream> openStream(const MISOLibAudioDevice& device,
                                                   MISOLibAudioRenderer& renderer) override;
    std::vector<MISOLibAudioDevicePtr> inputDevices() override;
    void setInputsChangedHandler(std::function<void()> handler) override;
    std::unique_ptr<MISOLibAudioStream> openCapture(const MISOLibAudioDevice& input,
                                                    MISOLibAudioCaptureReceiver& receiver) override;
    bool isConnected() const override { return !lost_.load(); }
    // Opens both loops anew. Streams still open on the lost server keep its
    // audio loop until they close; the new connection does not wait for them.
    bool reconnect() override;
    // The control loop's thread: the server went away.
    void connectionLost();

    // The control loop's thread: sinks came or went.
    void devicesChangedFromServer();
    // Sources came or went, or a sink began or stopped being played.
    void inputsChanged();

    struct Loop {
        pa_threaded_mainloop* loop = nullptr;
        pa_context* context = nullptr;
    };

private:
    MISOLibPulseAudioBackend() = default;
    void notifierLoop();

    bool openLoops();
    void closeLoops();

    std::string server_; // empty: the default one
    // Held while the loops are used or replaced (listing, opening a stream, reconnecting).
    std::mutex loopsMutex_;
    Loop control_; // listing and subscription
    Loop audio_;   // streams only
    std::atomic<bool> lost_{false};
    // Streams open on the audio loop; the loop is not closed under them.
    std::shared_ptr<std::atomic<int>> openStreams_ = std::make_shared<std::atomic<int>>(0);
    // Audio loops of lost connections, each with the count of its streams
    // still open; closed once that count is zero.
    struct RetiredLoop {
        Loop loop;
        std::shared_ptr<std::atomic<int>> open;
    };
    std::vector<RetiredLoop> retired_;
    void closeRetiredLoops(bool all);

    std::mutex devicesMutex_;
    std::map<std::uint32_t, MISOLibAudioDevicePtr> known_; // by sink index
    std::map<std::uint32_t, MISOLibAudioDevicePtr> knownInputs_; // by source index
    std::map<std::string, int> playedSinks_; // sink name -> streams of ours playing on it

    // Events are handed to a thread of their own, so a handler may list devices.
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    std::function<void()> inputsHandler_;
    std::mutex notifyMutex_;
    std::condition_variable notifyCv_;
    bool notifyPending_ = false;
    bool inputsPending_ = false;
    bool stopping_ = false;
    std::thread notifier_;
};

} // namespace mivo
