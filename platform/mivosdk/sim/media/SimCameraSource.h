#pragma once
// The simulated meeting's external camera: the raw data controller's video
// source helper and the sender it hands to the registered source
// (MivoSDKRawDataController.h).
//
// Registering a source makes the client hand over its sender (onInitialize,
// with the sizes it takes and the one it suggests) and ask for frames
// (onStartSend): before a meeting for its preview, in a meeting for the
// meeting. While the source is registered the local user's camera in the
// meeting is what the program sends: every picture sent while asked goes on
// to the renderers subscribed to the local user's video, on the sending
// thread, so the road input -> program -> meeting -> renderer shows by
// picture. Deregistering takes the sender back inside the call
// (onUninitialize on the calling thread). Losing the source in a meeting
// (deregistered, or the sender taken back) switches the local user's video
// off, as the client does.
//
// Faults the tests script: refused registrations (any code, 2 "not
// initialised" among them), a registration answered 4 with no sender handed
// over, a sender that is never asked for frames, an unsolicited
// uninitialise, a change of the suggested size, and the teardown that
// follows the end of raw data: the client stops asking, takes the sender
// back a moment later and keeps a stale registration that answers 4 until
// the source is deregistered.
//
// Threads: registration, scripting and inspection belong to the main
// thread; `sendRawData` may be called from any thread. Callbacks come as
// clock tasks on the main thread, or, when asked, on a thread of the
// simulation (the delegate must accept both).

#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimWorker.h"
#include "mivosdk/sim/media/SimSourceFaults.h"

#include "core/Clock.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;
class SimMedia;

// What reached the client through the sender.
struct SimCameraRecord {
    std::uint64_t frames = 0;         // sent while the client was asking
    std::uint64_t unaskedFrames = 0;  // sent while it was not
    std::uint64_t refusedFrames = 0;  // a length that does not match the size
    std::uint64_t shownFrames = 0;    // handed on to renderers of the local user
    std::uint32_t width = 0, height = 0, rotation = 0; // of the last frame
    std::uint64_t checksum = 0;       // of the last frame, while checksums are on
};

class SimCameraSource final : public MivoSDKRawDataVideoSourceHelper, public MivoSDKRawDataSender {
public:
    SimCameraSource(SimMeeting& meeting, SimMedia& media);
    ~SimCameraSource() override;

    // ---- MivoSDKRawDataVideoSourceHelper (main thread) ----
    MivoSDKError setExternalVideoSource(MivoSDKVirtualVideoSourceDelegate* source, int videoDataFormat) override;
    // ---- MivoSDKRawDataSender (any thread) ----
    MivoSDKError sendRawData(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                             std::uint64_t dataLength, std::uint32_t rotation) override;

    // ---- the meeting's hooks (main thread) ----
    void rawDataRightChanged(bool held);
    // unInitSDK: every callback dropped, the registration forgotten.
    void shutdown();

    // ---- scripting (main thread) ----
    // The next `count` registrations answer `code` and change nothing.
    void refuseRegistrations(int count, MivoSDKError code = MivoSDKError_Failed) { faults_.refuse(count, code); }
    // The next `count` registrations answer 4 and hand over no sender.
    void answerRegisteredWithoutSender(int count) { faults_.answerRegisteredWithoutSender(count); }
    // The next `count` senders handed over are never asked for frames.
    void withholdStartSend(int count) { faults_.withholdStartSend(count); }
    // The client takes its sender back on its own (the registration goes too).
    void uninitialize();
    void startSend();
    void stopSend();
    // The size the client suggests from now on (told with onPropertyChange
    // to a source holding a sender).
    void suggest(const MivoSDKVideoCapabilityItem& item);
    void setCallbackDelay(mivo::Duration d) { callbackDelay_ = d; }
    // The teardown after raw data ends comes this long after it (200 ms unless set).
    void setTeardownDelay(mivo::Duration d) { teardownDelay_ = d; }
    void setCallbacksOnSimThread(bool on) { onSimThread_ = on; }
    // On: each frame's checksum is kept (FNV-1a over the packed bytes).
    void setChecksums(bool on) { checksums_.store(on, std::memory_order_relaxed); }
    static std::uint64_t checksumOf(const std::uint8_t* data, std::uint64_t bytes);

    // ---- inspection ----
    // Main thread: "register 0 format 1", "register 4", "deregister 0".
    QStringList calls() const { return calls_; }
    bool registered() const { return registered_; }
    bool senderHandedOver() const { return handedOver_; }
    bool asking() const { return asking_.load(); }
    int registeredFormat() const { return format_; }
    // Whether the meeting shows the program's pictures as the local user's
    // camera (any thread).
    bool inUse() const { return inUse_.load(std::memory_order_acquire); }
    SimCameraRecord record() const;
    std::vector<std::thread::id> callbackThreads() const;
    static std::vector<MivoSDKVideoCapabilityItem> capabilities();

private:
    void deliver(std::function<void(MivoSDKVirtualVideoSourceDelegate&)> fn);
    void deliverNow(const std::function<void(MivoSDKVirtualVideoSourceDelegate&)>& fn);
    void handOver();
    void open();
    void tearDown();
    void muteLocalVideo();

    SimMeeting& m_;
    SimMedia& media_;
    DelegateSlot<MivoSDKVirtualVideoSourceDelegate> slot_;
    SimWorker worker_;

    // Main thread.
    MivoSDKVirtualVideoSourceDelegate* source_ = nullptr;
    bool registered_ = false;
    bool handedOver_ = false;
    bool withheld_ = false;
    int format_ = 0;
    SimSourceFaults faults_;
    std::uint64_t epoch_ = 0; // raised by each registration change: late callbacks of an older one are dropped
    mivo::Duration callbackDelay_{0};
    mivo::Duration teardownDelay_ = std::chrono::milliseconds(200);
    bool onSimThread_ = false;
    MivoSDKVideoCapabilityItem suggest_{1280, 720, 30};
    QStringList calls_;

    std::atomic<bool> asking_{false};
    std::atomic<bool> inUse_{false};
    std::atomic<bool> checksums_{false};

    mutable std::mutex mutex_; // the record and the callback threads
    SimCameraRecord record_;
    std::vector<std::thread::id> threads_;
};

} // namespace mivosdk::sim
