#pragma once
// The program's way to Blackmagic inputs: one capture session per device
// (named by its persistent id; 0 means no device and is refused), serving
// the video role (its picture goes out through the bridge's "sdi-input"
// video source of the media core, with a preview tap) and the audio role
// (its embedded sound goes to the installed audio callback) at once, so
// that taking one role never restarts the other. At most one device holds
// the video role.
//
//   auto& bmd = MISOBMDInputBridge::sharedBridge();
//   bmd.connectToDeviceWithPersistentID(501, kMISOMediaTypeAudio);
//   bmd.hasAudioClaimForPersistentID(501);
//
// Threads: operations on the main thread; sessions call the bridge on their
// own threads. The idle report is handed to the main thread, which alone
// reads the session list and changes the video device.

#include "videoin/InputBridgeCommon.h"

#include "core/SharedInstance.h"
#include "misolib/CardInputs.h"

#include <map>
#include <memory>

namespace mivo {

inline constexpr const char* MISOBMDInputBridgeStateDidChangeNotification = "MISOBMDInputBridgeStateDidChangeNotification";

class MISOBMDInputBridge : public SharedInstance<MISOBMDInputBridge>, private MISOLibBMDInputDelegate {
public:
    using AudioCallback = AudioCallbackSlot<std::int64_t, const std::int16_t*, std::uint32_t, int, int>::Callback;

    MISOBMDInputBridge();
    MISOBMDInputBridge(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibSimulatedSDI> cards,
                       rt::MediaClock& clock);
    ~MISOBMDInputBridge() override;
    static MISOBMDInputBridge& sharedBridge() { return shared(); }

    void setActive(bool active);
    bool active() const { return active_; }
    bool connectToDeviceWithPersistentID(std::int64_t id, unsigned mediaType, bool forceReconnect = false);
    void disconnectVideoDevice(std::int64_t id);
    void disconnectAudioDevice(std::int64_t id);
    bool hasAudioClaimForPersistentID(std::int64_t id) const;
    void teardownAllInputs();
    MISOLibBMDInput* bmdVideoInput();
    std::int64_t videoDevicePersistentID() const { return videoDevice_; }
    void addPreviewConsumer();
    void removePreviewConsumer();
    std::int64_t previewConsumerCount() const { return preview_.consumers(); }
    QImage previewImage() { return picture_.previewImage(); }
    MISOInputBridgeState bridgeState() const { return state_.get(); }
    void setInputAudioCallback(AudioCallback cb) { callback_.set(std::move(cb)); }
    const BridgePicture& picture() const { return picture_; }
    std::size_t sessionCount() const { return sessions_.size(); }

private:
    MISOLibBMDInput* session(std::int64_t id, bool create);
    void teardownIfUnwanted(std::int64_t id);
    static void hardStop(MISOLibBMDInput& input);
    void enforceVideoRoleExclusivity();
    void recomputeState();
    void updatePreviewRoute();
    void idleReported();
    // The trace's list of sessions after a role changed (only while the raw-video trace is on).
    void writeSessionCensus(const char* reason);

    void bmdInputDidReceiveVideo(const I420View& picture, bool isLimitedRange) override;
    void bmdInputDidReceiveAudio(MISOLibBMDInput& source, const std::int16_t* data, std::uint32_t length, int sampleRate,
                                 int channels) override;
    void bmdInputDidChangeState(unsigned state) override;

    std::shared_ptr<media::MediaCore> core_;
    std::shared_ptr<MISOLibSimulatedSDI> cards_;
    rt::MediaClock& clock_;
    std::map<std::int64_t, std::unique_ptr<MISOLibBMDInput>> sessions_;
    std::atomic<bool> loggedFirstVideoReceive_{false}, loggedFirstAudioReceive_{false};
    bool active_ = false;
    bool audioMuted_ = false;
    std::int64_t videoDevice_ = 0;
    std::map<std::int64_t, long> diagSessionOrdinals_; // the census's name of each id it met, never forgotten
    BridgeState state_{QString::fromLatin1(MISOBMDInputBridgeStateDidChangeNotification), this};
    BridgePicture picture_;
    CardPreviewDemand preview_{picture_};
    AudioCallbackSlot<std::int64_t, const std::int16_t*, std::uint32_t, int, int> callback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
