#pragma once
// Turns the chosen inputs into sources of the media core: one capture and
// one `AudioInputPort` per running input, started, stopped and repaired here
// on the main thread.
//
//   AudioInputCaptureManager captures(backend, core);
//   captures.startCapture(record);          // binds the source by name, opens its capture
//   captures.level(record->cachedAudioDeviceID.get(), 3);   // the meters' timer
//   captures.stopCapture(record);
//
// A sound-server input is found by its source's name first (the server
// renumbers a reloaded source; the new number is written back into the
// record). When the backend's inputs change, every input that was started
// is reconciled: a running input whose source went away (or is now the
// monitor of a sink we play on) is stopped and kept wanted; a wanted input
// whose source is there again is started, with a reconnect notice once.
//
// What the delivery threads find out (a new channel count, refused
// buffers) reaches this object through each port's event queue, drained on
// the main thread: channel counts are kept here, never written from a
// delivery thread, and refusals are logged at most once a second per input.
//
// NDI sources (the stand-in finder's) are opened with a receiver of their
// own whose audio feeds the input's port; they are released when the
// finder no longer lists them and retried when it does again.
//
// Blackmagic and AJA inputs take the audio role of their device or channel
// on the input bridge; the bridge's one audio callback finds the input's
// port in a list published to the delivery threads (no lock, no
// allocation). A card that is pulled out ends its capture; a wanted input
// is connected again by `reconcile` once the video-input side lists its
// device or channel again (a reconcile of any kind retries only such card
// inputs, so an absent card costs no connect and no line). A card input that
// cannot be opened says so at warning level (an unreadable AJA card token, or
// a failed connect with whether the card is listed); like the other lines a
// retry repeats, it is summed up when it comes again within a second.
//
// Noise suppression and echo cancellation (`cleaning()`) work on the
// running inputs' channels that are routed somewhere (the meeting
// microphone, talkback); the settings come from the talkback side.

#include "audio/inputs/AudioInputDevice.h"
#include "audio/inputs/AudioInputPort.h"

#include "core/DropReport.h"
#include "core/Logging.h"
#include "core/MediaEventDrain.h"
#include "core/NotificationCenter.h"
#include "core/SharedInstance.h"
#include "core/rt/Snapshot.h"
#include "misolib/NDIInput.h"
#include "core/RepeatedLines.h"

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace mivo::audioin {

// The program's one instance is made by the composition root on the audio
// manager's backend; one made on first use opens a backend of its own.
class AudioInputCaptureManager : public SharedInstance<AudioInputCaptureManager> {
public:
    // Posted on the main thread when the sound server's inputs changed,
    // before the running inputs are reconciled with them.
    static constexpr const char* inputListDidChangeNotification = "AudioInputCaptureManager.inputListDidChange";
    // Posted on the main thread after an input's capture started or stopped
    // (its port in the media core came or went).
    static constexpr const char* runningInputsDidChangeNotification = "AudioInputCaptureManager.runningInputsDidChange";
    // Posted on the main thread when a running input's channel count differs
    // from its record's (a card's embedded channels, a source that changed
    // its layout), before the record takes it; the object is a
    // `ChannelCountChange`. The inputs model sizes the input's channels and
    // routing tables to it.
    static constexpr const char* channelCountDidChangeNotification = "AudioInputCaptureManager.channelCountDidChange";
    struct ChannelCountChange {
        AudioDeviceIdentifier id;
        std::int64_t channels = 0;
    };

    AudioInputCaptureManager();
    // `clock` (null: the system's) paces the stand-in receivers and stamps the blocks.
    AudioInputCaptureManager(std::shared_ptr<MISOLibAudioBackend> backend, std::shared_ptr<media::MediaCore> core,
                             rt::MediaClock* clock = nullptr);
    ~AudioInputCaptureManager();
    AudioInputCaptureManager(const AudioInputCaptureManager&) = delete;
    AudioInputCaptureManager& operator=(const AudioInputCaptureManager&) = delete;

    void startCapture(const AudioInputDevice::Ptr& record);
    void stopCapture(const AudioInputDevice::Ptr& record);
    // Starts what is wanted and present, stops what runs and is gone.
    void reconcile(const QString& reason);
    // Releases every running input (they stay wanted); a wake reconciles them.
    void prepareForSleep();
    // Quit: every capture ends before the output library goes down (they stay wanted, as stored).
    void stopAllForQuit();

    bool isRunning(const AudioDeviceIdentifier& id) const { return running_.count(id) > 0; }
    // The input's channel count: made when it starts, changed by what its
    // buffers carry (published here on the main thread); 0 for none.
    std::int64_t channelCount(const AudioDeviceIdentifier& id) const;
    // The channel's level, 0..20 (0 for an input that does not run).
    float level(const AudioDeviceIdentifier& id, int channel) const;
    // The running input's port (its endpoint, its figures); null when it does not run.
    AudioInputPort* port(const AudioDeviceIdentifier& id) const;
    // Main thread: hands over what the delivery threads told (the event loop does it too).
    void drainEvents();
    // Noise suppression and echo cancellation of the routed channels.
    audioproc::CaptureCleaning& cleaning() { return *cleaning_; }

private:
    struct Running {
        AudioInputDevice::Ptr record;
        std::shared_ptr<AudioInputPort> port;
        std::unique_ptr<MediaEventDrain> drain;
        std::unique_ptr<DropReport> refusals;
        std::uint64_t refusalsSeen = 0;
        AudioInputPort::Refusal lastRefusal = AudioInputPort::Refusal::NoSamples;
        std::unique_ptr<MISOLibAudioStream> capture; // closed first
        std::unique_ptr<MISOLibNDIInput> receiver;   // or this, stopped first
        std::function<void()> releaseCard;          // or the bridge's audio role, dropped first
    };
    MISOLibAudioDevicePtr findSource(const AudioInputDevice& record, const std::vector<MISOLibAudioDevicePtr>& inputs) const;
    bool start(const AudioInputDevice::Ptr& record, const std::vector<MISOLibAudioDevicePtr>& inputs);
    bool startSoundServer(const AudioInputDevice::Ptr& record, const std::vector<MISOLibAudioDevicePtr>& inputs);
    bool startNDI(const AudioInputDevice::Ptr& record);
    bool startCard(const AudioInputDevice::Ptr& record);
    // Whether the video-input side lists the card input's device (or channel);
    // `known` receives how many that list holds.
    static bool cardDiscovered(const AudioDeviceIdentifier& id, std::size_t* known = nullptr);
    // The card inputs' ports as the bridges' audio callbacks find them.
    struct CardPort {
        std::int64_t bmdID = 0;  // Blackmagic: the device
        QVariant ajaID;          // AJA: the card
        int ajaChannel = 0;
        std::shared_ptr<AudioInputPort> port;
    };
    using CardPorts = std::vector<CardPort>;
    void publishCardPorts();
    void installCardCallbacks();
    // A card pulled out ends its inputs' capture; one plugged back in is opened again.
    void cardsChanged();
    std::unique_ptr<Running> open(const AudioInputDevice::Ptr& record, const AudioDeviceIdentifier& id,
                                  std::uint32_t capabilities);
    // The identifier the record's running capture is kept under (none when it does not run).
    std::optional<AudioDeviceIdentifier> runningKey(const AudioInputDevice::Ptr& record) const;
    void reconcileNDI(const AudioInputDevice::Ptr& record, const QString& reason);
    void stop(const AudioDeviceIdentifier& id);
    void onEvent(const AudioDeviceIdentifier& id, const media::MediaEvent& e);
    void noteChannelCount(const AudioInputDevice::Ptr& record, std::int64_t channels);

    std::shared_ptr<MISOLibAudioBackend> backend_;
    std::shared_ptr<media::MediaCore> core_;
    rt::MediaClock* clock_;
    Subscription ndiWatch_;
    Subscription cardWatch_;
    std::vector<AudioInputDevice::Ptr> wanted_;
    std::unordered_map<AudioDeviceIdentifier, std::unique_ptr<Running>> running_;
    std::unordered_map<AudioDeviceIdentifier, std::int64_t> channelCounts_;
    // Shared with the callbacks: a call in progress keeps it.
    std::shared_ptr<Snapshot<CardPorts>> cardPorts_ = std::make_shared<Snapshot<CardPorts>>();
    bool cardCallbacksInstalled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<audioproc::CaptureCleaning> cleaning_;
    // Lines that each retry or repeated start would write again.
    RepeatedLines repeated_{[](int level, const QString& text) { logMessage(level, text); }};
};

} // namespace mivo::audioin
