#pragma once
// The program's way to NDI sources on the network. One receiver, kept for
// the bridge's whole life, carries the picture of the source chosen as the
// camera: its frames go out through the bridge's "ndi-input" video source
// of the media core, and a preview tap is routed from that source while the
// bridge is switched on or a preview consumer holds it. Further receivers,
// one per source, carry sound only: every packet goes to the one installed
// audio callback with the source's full name.
//
//   auto& ndi = MISONDIInputBridge::sharedBridge();
//   ndi.setInputAudioCallback([](const QString& name, const std::int16_t* s, std::uint32_t bytes, int rate, int ch) {...});
//   ndi.connectToSource(source, kMISOMediaTypeAudio);
//   ndi.setActive(true); ndi.connectToSource(camera, kMISOMediaTypeVideo);
//   ndi.bridgeState();    // 0 inactive, 1 active, 4 the camera source delivering
//
// Threads: every operation is for the main thread; the receivers call the
// bridge on their own threads (see InputBridgeCommon.h for what crosses).

#include "videoin/InputBridgeCommon.h"

#include "core/SharedInstance.h"
#include "misolib/NDIInput.h"

#include <QString>

#include <map>
#include <memory>

namespace mivo {

inline constexpr const char* MISONDIInputBridgeStateDidChangeNotification = "MISONDIInputBridgeStateDidChangeNotification";

class MISONDIInputBridge : public SharedInstance<MISONDIInputBridge> {
public:
    using AudioCallback = AudioCallbackSlot<const QString&, const std::int16_t*, std::uint32_t, int, int>::Callback;

    // On the program's core and the system's media clock.
    MISONDIInputBridge();
    // `clock` (which must outlive the bridge) paces the stand-in receivers.
    MISONDIInputBridge(std::shared_ptr<media::MediaCore> core, rt::MediaClock& clock);
    ~MISONDIInputBridge();
    static MISONDIInputBridge& sharedBridge() { return shared(); }

    void setActive(bool active);
    bool active() const { return active_; }
    // `source` may be null (refused with a console line).
    void connectToSource(const MISOLibNDISourceInfoPtr& source, unsigned mediaType);
    void disconnectVideoSource();
    void disconnectAudioSource(const MISOLibNDISourceInfoPtr& source);
    void teardownAllSources();
    void addPreviewConsumer();
    void removePreviewConsumer();
    std::int64_t previewConsumerCount() const { return consumers_.count(); }
    QImage previewImage() { return picture_.previewImage(); }
    MISOInputBridgeState bridgeState() const { return state_.get(); }
    MISOLibNDIInput& ndiVideoInput() { return *video_; }
    const std::map<QString, std::unique_ptr<MISOLibNDIInput>>& ndiAudioInputs() const { return audio_; }
    void setInputAudioCallback(AudioCallback cb) { callback_.set(std::move(cb)); }
    bool hasInputAudioCallback() const { return callback_.installed(); }
    // The picture's source of the media core and its preview tap.
    const BridgePicture& picture() const { return picture_; }

private:
    std::unique_ptr<MISOLibNDIInput> makeReceiver();
    void updatePreviewRoute();
    void recomputeState();
    void receiverStateChanged(const MISOLibNDIInput* rx, MISOLibNDIInput::State s);

    std::shared_ptr<media::MediaCore> core_;
    rt::MediaClock& clock_;
    PreviewConsumers consumers_;
    std::atomic<bool> active_{false}; // changed on the main thread, read by state callbacks
    BridgeState state_{QString::fromLatin1(MISONDIInputBridgeStateDidChangeNotification), this};
    BridgePicture picture_;
    AudioCallbackSlot<const QString&, const std::int16_t*, std::uint32_t, int, int> callback_;
    std::unique_ptr<MISOLibNDIInput> video_;
    std::map<QString, std::unique_ptr<MISOLibNDIInput>> audio_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
