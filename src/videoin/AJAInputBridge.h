#pragma once
// The program's way to the input channels of AJA cards: one capture per
// channel, each wrapped in a session that tells the bridge which channel a
// callback comes from. A channel can serve the video role (its picture goes
// out through the bridge's "aja-input" video source of the media core, with
// a preview tap) and the audio role (its embedded sound goes to the one
// installed audio callback) at once through one capture; at most one
// channel holds the video role.
//
//   auto& aja = MISOAJAInputBridge::sharedBridge();
//   aja.setInputAudioCallback([](const QVariant& id, int channel, const std::int16_t* s, std::uint32_t bytes,
//                                int rate, int ch) {...});
//   aja.connectToDeviceWithPersistentID(serial, 2, kMISOMediaTypeAudio);
//   aja.hasInputClaimForPersistentID(serial, 2);   // the outputs list shows it "In use as AJA Input"
//
// Threads: operations on the main thread. Captures call their session on
// their own threads; a session knows by an atomic flag, set on the main
// thread, whether it holds the video role, so callbacks never read the
// bridge's video channel or session list. An idle report hands the
// preview's drop and the state's recomputation to the main thread.

#include "videoin/InputBridgeCommon.h"

#include "core/SharedInstance.h"
#include "misolib/CardInputs.h"

#include <QVariant>

#include <map>
#include <memory>

namespace mivo {

inline constexpr const char* MISOAJAInputBridgeStateDidChangeNotification = "MISOAJAInputBridgeStateDidChangeNotification";

class MISOAJAInputBridge;

// One channel's capture and where its callbacks go.
class MISOAJAInputSession final : public MISOLibAJAInputDelegate {
public:
    MISOAJAInputSession(QVariant persistentID, int channelIndex, std::unique_ptr<MISOLibAJAInput> input,
                        MISOAJAInputBridge* bridge);
    const QVariant& persistentID() const { return persistentID_; }
    int channelIndex() const { return channelIndex_; }
    MISOLibAJAInput& input() { return *input_; }
    // Main thread: whether this session holds the video role.
    void setVideoSession(bool on) { video_.store(on, std::memory_order_release); }
    bool isVideoSession() const { return video_.load(std::memory_order_acquire); }

    void ajaInputDidReceiveVideo(const I420View& picture, bool isLimitedRange) override;
    void ajaInputDidReceiveAudio(const std::int16_t* data, std::uint32_t length, int sampleRate, int channels) override;
    void ajaInputDidChangeState(unsigned state) override;

private:
    QVariant persistentID_;
    int channelIndex_;
    std::unique_ptr<MISOLibAJAInput> input_;
    MISOAJAInputBridge* bridge_;
    std::atomic<bool> video_{false};
};

class MISOAJAInputBridge : public SharedInstance<MISOAJAInputBridge> {
public:
    using AudioCallback =
        AudioCallbackSlot<const QVariant&, int, const std::int16_t*, std::uint32_t, int, int>::Callback;

    // On the program's core, the library's simulated cards and the system's media clock.
    MISOAJAInputBridge();
    MISOAJAInputBridge(std::shared_ptr<media::MediaCore> core, std::shared_ptr<MISOLibSimulatedSDI> cards,
                       rt::MediaClock& clock);
    ~MISOAJAInputBridge();
    static MISOAJAInputBridge& sharedBridge() { return shared(); }

    void setActive(bool active);
    bool active() const { return active_; }
    bool connectToDeviceWithPersistentID(const QVariant& id, int channel, unsigned mediaType, bool forceReconnect = false);
    void disconnectVideoWithPersistentID(const QVariant& id, int channel);
    void disconnectAudioWithPersistentID(const QVariant& id, int channel);
    bool hasAudioClaimForPersistentID(const QVariant& id, int channel) const;
    bool hasInputClaimForPersistentID(const QVariant& id, int channel) const;
    void teardownAllInputs();
    MISOLibAJAInput* ajaVideoInput();
    void addPreviewConsumer();
    void removePreviewConsumer();
    std::int64_t previewConsumerCount() const { return preview_.consumers(); }
    QImage previewImage() { return picture_.previewImage(); }
    MISOInputBridgeState bridgeState() const { return state_.get(); }
    void setInputAudioCallback(AudioCallback cb) { callback_.set(std::move(cb)); }
    const BridgePicture& picture() const { return picture_; }
    std::size_t sessionCount() const { return sessions_.size(); }
    // Told after every connect and drop (the outputs list refreshes its claims).
    std::function<void()> onClaimsChanged;

private:
    friend class MISOAJAInputSession;
    using Key = std::pair<QString, int>;
    static bool validKey(const QVariant& id, int channel) { return id.isValid() && !id.isNull() && channel >= 1; }
    static Key keyOf(const QVariant& id, int channel) { return {id.toString(), channel}; }
    static bool connectedTo(MISOLibAJAInput& input, const QVariant& id, int channel);
    MISOAJAInputSession* session(const QVariant& id, int channel, bool create);
    MISOAJAInputSession* videoSession();
    void setVideoChannel(const QVariant& id, int channel);
    void teardownIfUnwanted(MISOAJAInputSession* s);
    void hardStop(MISOAJAInputSession& s);
    void enforceVideoRoleExclusivity();
    void recomputeState();
    void updatePreviewRoute();
    void claimsChanged();
    // From the sessions, on the captures' threads.
    void sessionVideo(MISOAJAInputSession& s, const I420View& picture, bool fullRange);
    void sessionAudio(MISOAJAInputSession& s, const std::int16_t* data, std::uint32_t length, int rate, int channels);
    void sessionState(MISOAJAInputSession& s, unsigned state);

    std::shared_ptr<media::MediaCore> core_;
    std::shared_ptr<MISOLibSimulatedSDI> cards_;
    rt::MediaClock& clock_;
    std::map<Key, std::unique_ptr<MISOAJAInputSession>> sessions_;
    QVariant videoPersistentID_;
    int videoChannelIndex_ = 0;
    std::atomic<bool> loggedFirstVideoReceive_{false}, loggedFirstAudioReceive_{false};
    bool active_ = false;
    bool audioMuted_ = false;
    BridgeState state_{QString::fromLatin1(MISOAJAInputBridgeStateDidChangeNotification), this};
    BridgePicture picture_;
    CardPreviewDemand preview_{picture_};
    AudioCallbackSlot<const QVariant&, int, const std::int16_t*, std::uint32_t, int, int> callback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
