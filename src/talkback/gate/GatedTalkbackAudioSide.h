#pragma once
// The program's talkback audio side (TalkbackAudioSide.h): the routing table
// of the audio inputs, the voice gating and ducking of each session, the
// meeting microphone's suppression and the warning banners' state, wired to
// the chosen inputs, their capture, the meeting microphone and the talkback
// model. The composition root installs it into the talkback model.
//
// Voice activity (the inputs carrying voice now) is kept here on the main
// thread, fed by the gating's events; each change runs the banners' and the
// suppression's updates, as the routing table's changes do. The banners also
// follow the model's reports (active channels, session, local microphone),
// so that each shows, hides or re-arms with the event that makes it.
// Main thread.

#include "talkback/TalkbackAudioSide.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/MeetingMicSuppression.h"
#include "talkback/gate/TalkbackBanners.h"

#include "core/Observable.h"
#include "core/media/MediaTypes.h"

#include <functional>
#include <vector>

#include <memory>
#include <unordered_set>

namespace mivo {
class TalkbackModel;
}
namespace mivo::media {
class MediaCore;
}

namespace mivo::talkback {

class AdvancedTalkbackManager;
class TalkbackDuckingManager;
class ModelDuckingView;

class GatedTalkbackAudioSide final : public TalkbackAudioSide {
public:
    using DeviceID = audioin::AudioDeviceIdentifier;

    // Where the gates go and what feeds them; unset members take the program's own
    // (the shared core, the chosen inputs, their capture).
    struct Options {
        media::MediaCore* core = nullptr;
        std::function<std::vector<std::pair<DeviceID, int>>()> eligibleDevices;
        std::function<media::EndpointId(const DeviceID&)> inputEndpoint;
    };
    GatedTalkbackAudioSide();
    explicit GatedTalkbackAudioSide(Options options);
    ~GatedTalkbackAudioSide() override;

    // ---- TalkbackAudioSide ----
    void attach(TalkbackModel* model) override { model_ = model; }
    std::unique_ptr<TalkbackDucking> makeDucking() override;
    std::unique_ptr<TalkbackVoiceGating> makeVoiceGating(TalkbackDucking& ducking) override;
    TalkbackRouting& routing() override { return AudioInputRoutingManager::shared(); }
    void applySuppressState(const QSet<QUuid>& activeChannelIDs) override { suppression_.apply(activeChannelIDs); }
    void releaseMeetingMicSuppression() override { suppression_.release(); }
    void activeChannelsChanged(const QSet<QUuid>& activeChannelIDs) override;
    void sessionActiveChanged(bool active) override;
    void localMicrophoneChanged(bool on) override;
    void meetingMicChoiceChanged() override;

    // The inputs carrying voice now (the voice-activity tracker).
    const std::unordered_set<DeviceID>& activeDevices() const { return activeDevices_; }
    TalkbackBanners& banners() { return banners_; }
    AdvancedTalkbackManager* gating() const { return gating_; }

private:
    bool sessionActive() const;
    QSet<QUuid> activeChannelIDs() const;
    void voiceChanged(const DeviceID& device, bool on);
    void routingChanged();
    std::unordered_set<DeviceID> devicesRoutedTo(const QSet<QUuid>& active) const;
    // Whether the no-routing warning is relevant now: a session, open
    // channels, one of them without a usable input.
    bool noRoutingConditionMet(const QSet<QUuid>& active) const;
    void updateBanners(const QSet<QUuid>& active);
    // `unrouted`: the no-routing condition, worked out once by the caller.
    void updateBanners(const QSet<QUuid>& active, bool unrouted);

    Options options_;
    // The model that owns this side (TalkbackAudioSide::attach), null without one.
    TalkbackModel* model_ = nullptr;
    std::shared_ptr<ModelDuckingView> view_;
    TalkbackDuckingManager* ducking_ = nullptr; // the session's, while it runs
    AdvancedTalkbackManager* gating_ = nullptr;
    std::unordered_set<DeviceID> activeDevices_;
    MeetingMicSuppression suppression_;
    TalkbackBanners banners_;
    Subscription routingWatch_;
    std::vector<Subscription> inputWatches_;
};

} // namespace mivo::talkback
