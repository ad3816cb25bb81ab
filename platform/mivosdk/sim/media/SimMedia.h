#pragma once
// The simulated meeting's raw media: the raw data controller, its renderers
// and the raw audio helper (MivoSDKRawDataController.h).
//
// Sources: every participant in the meeting whose camera is on sends moving
// I420 pictures (SimPicture) at the frame rate (30 per second unless set);
// a participant who shares sends the share's pictures and pointer; every
// participant sends 10 ms blocks of 48 kHz audio, speech while talking
// (SimVoice) and silence otherwise; the mix is the sum of the other
// participants' blocks; a share with audio sends its sound; each
// interpretation language sends its interpreter while someone talks.
// Nothing flows unless the meeting is running and a raw data right is held
// (`setRawDataRightHeld`, driven by the rights part of the meeting).
//
// Threads: one media pump thread paces frames and blocks on a MediaClock
// (absolute due times, no drift) and makes every delivery. The roster is
// read from the meeting on the main thread (at each SDK call here and on a
// 50 ms main-thread timer while the pump runs) and handed to the pump as an
// immutable snapshot. Pictures are drawn on the main thread when a
// subscription, a size or a name changes; per frame the pump only copies the
// moving parts. Nothing the pump does per frame or block allocates.
//
// Tests can instead drive the media timeline themselves: with manual
// stepping no pump thread runs and `stepOnce(n)` delivers the next n frame
// times (with the audio blocks due meanwhile) on the calling thread, so the
// same seed and script give the same pictures and samples.

#include "mivosdk/MivoSDKRawDataController.h"
#include "mivosdk/sim/SimTypes.h"
#include "mivosdk/sim/media/SimVoiceFeed.h"

#include "core/Clock.h"
#include "core/rt/MediaClock.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;
class SimRenderer;
class SimAudioHelper;
class SimMicSource;
class SimCameraSource;
class SimVoice;
struct SimMediaRoster;

class SimMedia final : public MivoSDKRawDataController {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kBlockSamples = 480;
    static constexpr int kMaxRenderers = 64;

    explicit SimMedia(SimMeeting& meeting);
    ~SimMedia() override;
    SimMedia(const SimMedia&) = delete;
    SimMedia& operator=(const SimMedia&) = delete;

    // ---- MivoSDKRawDataController (main thread) ----
    MivoSDKError createRender(MivoSDKRenderer** renderer, MivoSDKRendererDelegate* delegate = nullptr) override;
    MivoSDKError destroyRender(MivoSDKRenderer* renderer) override;
    MivoSDKError getAudioRawDataHelper(MivoSDKAudioRawDataHelper** helper) override;
    MivoSDKError getRawDataAudioSourceHelper(MivoSDKRawDataAudioSourceHelper** helper) override;
    // The external microphone behind that helper (SimMicSource.h).
    SimMicSource& micSource() { return *mic_; }
    MivoSDKError getRawDataVideoSourceHelper(MivoSDKRawDataVideoSourceHelper** helper) override;
    // The external camera behind that helper (SimCameraSource.h).
    SimCameraSource& cameraSource() { return *camera_; }

    // ---- the meeting's hooks (main thread) ----
    // unInitSDK: the pump ends, every subscription and delegate is dropped.
    // Renderers stay allocated until destroyRender (or the meeting's end).
    void shutdown();
    // Raw data flows only while a raw data right is held (off at first).
    void setRawDataRightHeld(bool held);
    bool rawDataRightHeld() const { return rightHeld_; }

    // ---- configuration and scripting (main thread) ----
    // The pump's clock (the system's unless set); takes effect at the next start.
    void setMediaClock(std::shared_ptr<mivo::rt::MediaClock> clock);
    // On: no pump thread (a running one is stopped); stepOnce drives the media.
    void setManualStepping(bool manual);
    bool manualStepping() const { return manual_; }
    // Delivers the next `frames` frame times and the audio blocks due up to
    // the last of them, on the calling thread. False (nothing done) unless
    // stepping manually, or when called from inside a delivery.
    bool stepOnce(int frames);
    // Pictures per second of every camera and share (rate/den); 1..240 per second.
    bool setFrameRate(int rate, int den = 1);
    // Share sound for `userID`'s share while it runs.
    void setShareAudio(MivoSDKUserID userID, bool withAudio);
    // Interpretation: one channel per language while non-empty.
    void setInterpretationLanguages(const QStringList& languages);
    // Share renderers the meeting feeds at once; one more gets 21.
    void setShareSubscriptionLimit(int limit) { shareLimit_ = limit; }
    // Opens the sound-server sources that participants talk into (none: every voice is synthetic).
    void setVoiceFeedOpener(SimVoiceFeedOpener opener) { openFeed_ = std::move(opener); }
    // Reads the roster from the meeting and hands it to the pump now.
    void syncRoster();

    // ---- faults (main thread) ----
    // The next `count` pictures of `userID` (0: of every source) are lost.
    void dropFrames(MivoSDKUserID userID, int count);
    // The sender caps its pictures at `limit` (none: no cap) mid-stream.
    void setSourceResolutionLimit(MivoSDKUserID userID, std::optional<MivoSDKResolution> limit);
    // The source's data stops (data off) until set back.
    void setDataOff(MivoSDKUserID userID, bool off);
    // The next `count` renderer subscriptions return `code`.
    void injectSubscribeResult(MivoSDKError code, int count = 1);
    // The next `blocks` audio blocks are not delivered (time runs on).
    void injectAudioGap(int blocks);
    // Off: the client offers no raw audio helper (getAudioRawDataHelper
    // answers 13 with none). The helper's subscribe and unSubscribe take
    // results injected for "audioSubscribe" and "audioUnSubscribe".
    void setAudioHelperAvailable(bool available) { audioHelperAvailable_ = available; }
    int audioSubscribeCalls() const;

    // ---- inspection (any thread) ----
    bool pumpRunning() const;
    std::thread::id pumpThreadId() const;
    std::uint64_t framesDelivered() const { return framesDelivered_.load(std::memory_order_relaxed); }
    std::uint64_t framesDropped() const { return framesDropped_.load(std::memory_order_relaxed); }
    std::uint64_t blocksDelivered() const { return blocksDelivered_.load(std::memory_order_relaxed); }
    // Completed pump passes (a pass delivers what is due at one wake-up).
    std::uint64_t passes() const;
    // Blocks until `count` more passes have completed after the call, or `limit` ran out.
    bool waitForPasses(std::uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // For SimRenderer and SimAudioHelper.
    MivoSDKError subscribeRenderer(SimRenderer& r, MivoSDKUserID id, MivoSDKRawDataType type);
    void rendererChanged(SimRenderer& r);
    void audioSubscribed();
    std::uint64_t interpretationEpoch() const { return interpretationEpoch_.load(); }
    // For SimCameraSource, on its sending thread: one picture of the
    // program's camera to the renderers of the local user's video, as one
    // pass of its own (serialised with the pump's). True when one took it.
    bool showLocalCamera(const std::uint8_t* packed, std::uint32_t width, std::uint32_t height, int rotation);

private:
    struct Timeline;
    void ensurePump();
    void stopPump();
    void pumpLoop(std::stop_token stop);
    // Delivers every frame and block due at `upTo` (offset from the timeline's start).
    void runPass(mivo::rt::MediaDuration upTo, bool catchUp);
    void deliverFrame(std::int64_t index, std::uint64_t timeStampMs, const SimMediaRoster& roster, SimRenderer* const* list,
                      int count);
    void deliverAudio(std::int64_t index, const SimMediaRoster& roster);
    void refreshPictures();
    void refreshPicture(SimRenderer& r);
    // The user running the share with this source id, or null.
    SimUserPtr shareOwner(MivoSDKUserID shareSourceID) const;
    void applyFrameRate();
    bool inPassOnThisThread() const;

    SimMeeting& meeting_;
    std::unique_ptr<SimAudioHelper> audio_;
    std::unique_ptr<SimMicSource> mic_;
    std::unique_ptr<SimCameraSource> camera_;

    // Main thread.
    std::vector<std::unique_ptr<SimRenderer>> owned_;
    std::map<MivoSDKUserID, bool> shareAudio_;
    std::map<MivoSDKUserID, MivoSDKResolution> resolutionLimit_;
    std::map<MivoSDKUserID, bool> dataOff_;
    QStringList languages_;
    // Counts the starts of interpretation: the meeting client carries
    // interpreter audio only on a raw-audio subscription made while
    // interpretation runs, so a subscription older than the start hears none.
    std::atomic<std::uint64_t> interpretationEpoch_{0};
    std::vector<std::unique_ptr<SimRenderer>> doomed_; // destroyed inside a stepped delivery
    int shareLimit_ = 4;
    MivoSDKError injectedCode_ = MivoSDKError_Success;
    int injectedCount_ = 0;
    bool manual_ = false;
    bool audioHelperAvailable_ = true;
    std::atomic<bool> rightHeld_{false};
    std::shared_ptr<mivo::rt::MediaClock> clock_;
    mivo::Timer rosterTimer_;
    // What the last roster was made of (syncRoster's look at the meeting).
    struct RosterLook {
        struct User {
            MivoSDKUserID id = 0;
            bool isSelf = false, videoOn = false, talking = false, sharing = false, unmuted = false;
            std::uint32_t shareSourceID = 0;
            bool shareAudio = false, dataOff = false;
            std::optional<QString> persistentId, name;
            bool operator==(const User&) const = default;
        };
        bool live = false;
        QStringList languages;
        std::vector<User> users;
        bool operator==(const RosterLook&) const = default;
    };
    std::optional<RosterLook> lastLook_;
    // Voices live as long as their participant; the pump alone uses them.
    std::map<QString, std::shared_ptr<SimVoice>> voices_;
    // The devices participants talk into, by user id (null: none could be opened).
    SimVoiceFeedOpener openFeed_;
    std::map<MivoSDKUserID, std::shared_ptr<SimVoiceFeed>> feeds_;

    // The roster the pump reads, and the renderers it serves.
    mutable std::mutex passMutex_;
    mutable std::condition_variable passDone_;
    std::shared_ptr<const SimMediaRoster> roster_; // under passMutex_
    std::vector<SimRenderer*> live_;                // under passMutex_
    std::thread::id passThread_;                    // under passMutex_: the thread inside a pass
    std::uint64_t passSerial_ = 0;                  // under passMutex_: completed passes

    std::atomic<int> frameRateNum_{30};
    std::atomic<int> frameRateDen_{1};
    std::atomic<int> audioGap_{0};
    std::unique_ptr<Timeline> timeline_; // the pass thread's
    std::jthread pump_;
    std::atomic<std::thread::id> pumpId_{};

    std::atomic<std::uint64_t> framesDelivered_{0};
    std::atomic<std::uint64_t> framesDropped_{0};
    std::atomic<std::uint64_t> blocksDelivered_{0};
};

} // namespace mivosdk::sim
