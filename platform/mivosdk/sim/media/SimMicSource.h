#pragma once
// The simulated meeting's external microphone: the raw data controller's
// audio source helper and the sender it hands to the registered source
// (MivoSDKRawDataController.h).
//
// Registering a source makes the client hand over its sender
// (onMicInitialize) and, once the local user is in the meeting, ask for
// audio (onMicStartSend). From then on the packets sent replace the local
// user's own voice in the meeting's raw audio: the pump takes the local
// user's one-way blocks from what was sent (48 kHz; the first channel of a
// stereo packet; silence while the local user is muted or nothing arrived),
// so the road input -> program -> meeting -> raw audio can be heard. The
// client keeps at most 40 ms of sent audio waiting, as a jitter buffer does.
//
// Faults the tests script: refused registrations, a registration answered 4
// with no sender handed over, a sender that is never asked for audio, an
// unsolicited uninitialise, and the teardown that follows the end of raw
// data (a raw recording or raw live stream stopped): the client stops
// asking, takes the sender back a moment later and keeps a stale
// registration that answers 4 until the source is deregistered.
//
// Threads: registration, scripting and inspection belong to the main
// thread; `send` may be called from any thread; the pump takes its blocks on
// its own. Callbacks come as clock tasks on the main thread, or, when asked,
// on a thread of the simulation (the delegate must accept both).

#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimWorker.h"
#include "mivosdk/sim/media/SimSourceFaults.h"

#include "core/Clock.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;

// What reached the client through the sender.
struct SimMicRecord {
    std::uint64_t packets = 0;       // sent while the client was asking for audio
    std::uint64_t bytes = 0;
    std::uint64_t unaskedPackets = 0; // sent while it was not (or with no sender handed over)
    std::uint32_t sampleRate = 0;    // of the last packet
    std::uint32_t channelFlag = 0;
    std::uint32_t lastBytes = 0;
    double absSum = 0;               // over every sample of the packets heard
    std::vector<std::int16_t> samples; // the first samples heard, up to the log's limit
};

class SimMicSource final : public MivoSDKRawDataAudioSourceHelper, public MivoSDKAudioRawDataSender {
public:
    static constexpr int kBacklogSamples = 1920; // 40 ms at 48 kHz

    explicit SimMicSource(SimMeeting& meeting);
    ~SimMicSource() override;

    // ---- MivoSDKRawDataAudioSourceHelper (main thread) ----
    // Deregistering (null) takes the sender back inside the call
    // (onMicUninitialized on the calling thread) and, as every delegate
    // setter, returns once no callback to the source runs or will start.
    MivoSDKError setExternalAudioSource(MivoSDKVirtualAudioMicDelegate* source) override;
    // ---- MivoSDKAudioRawDataSender (any thread) ----
    MivoSDKError send(const char* data, std::uint32_t dataLength, std::uint32_t sampleRate,
                      std::uint32_t channel) override;

    // ---- the meeting's hooks (main thread) ----
    void meetingEntered();
    void meetingLeft();
    void rawDataRightChanged(bool held);
    // unInitSDK: every callback dropped, the registration forgotten.
    void shutdown();

    // ---- scripting (main thread) ----
    // The next `count` registrations answer `code` and change nothing.
    void refuseRegistrations(int count, MivoSDKError code = MivoSDKError_Failed) { faults_.refuse(count, code); }
    // The next `count` registrations answer 4 and hand over no sender.
    void answerRegisteredWithoutSender(int count) { faults_.answerRegisteredWithoutSender(count); }
    // The next `count` senders handed over are never asked for audio.
    void withholdStartSend(int count) { faults_.withholdStartSend(count); }
    // The client takes its sender back on its own (the registration goes too).
    void uninitialize();
    // The client asks for audio, or stops asking.
    void startSend();
    void stopSend();
    // Callbacks come this long after their cause (0: the next clock turn).
    void setCallbackDelay(mivo::Duration d) { callbackDelay_ = d; }
    // The teardown after raw data ends comes this long after it (200 ms unless set).
    void setTeardownDelay(mivo::Duration d) { teardownDelay_ = d; }
    void setCallbacksOnSimThread(bool on) { onSimThread_ = on; }
    // How many samples the record keeps (96000 unless set).
    void setSampleLogLimit(std::size_t samples);
    // On: packets are counted but their samples neither kept nor heard
    // (long runs, where only the count matters).
    void setCountOnly(bool on) { countOnly_ = on; }

    // ---- inspection ----
    // Main thread: "register 0", "register 4", "register 1", "deregister 0".
    QStringList calls() const { return calls_; }
    bool registered() const { return registered_; }
    bool senderHandedOver() const { return handedOver_; }
    bool asking() const { return asking_.load(); }
    // Any thread.
    SimMicRecord record() const;
    // Threads the delegate was called on, in order.
    std::vector<std::thread::id> callbackThreads() const;

    // ---- the pump ----
    // True while the client takes the local user's voice from this source;
    // then `out` gets the next `count` samples heard (silence when `audible`
    // is false or nothing is waiting).
    bool takeBlock(std::int16_t* out, int count, bool audible);

private:
    void deliver(std::function<void(MivoSDKVirtualAudioMicDelegate&)> fn);
    void handOver();
    void open();
    void tearDown();

    SimMeeting& m_;
    DelegateSlot<MivoSDKVirtualAudioMicDelegate> slot_;
    SimWorker worker_;

    // Main thread.
    MivoSDKVirtualAudioMicDelegate* source_ = nullptr;
    bool registered_ = false;
    bool handedOver_ = false;
    bool withheld_ = false; // this sender is never asked
    SimSourceFaults faults_;
    std::uint64_t epoch_ = 0; // raised by each registration change: late callbacks of an older one are dropped
    mivo::Duration callbackDelay_{0};
    mivo::Duration teardownDelay_ = std::chrono::milliseconds(200);
    bool onSimThread_ = false;
    std::atomic<bool> countOnly_{false};
    QStringList calls_;

    std::atomic<bool> asking_{false};
    std::atomic<bool> inUse_{false}; // the meeting hears this source in place of the client's microphone

    // Shared with the sending thread and the pump.
    mutable std::mutex mutex_;
    SimMicRecord record_;
    std::size_t sampleLogLimit_ = 96000;
    std::array<std::int16_t, 4 * kBacklogSamples> ring_{};
    std::size_t ringStart_ = 0, ringSize_ = 0;
    std::vector<std::thread::id> threads_;
};

} // namespace mivosdk::sim
