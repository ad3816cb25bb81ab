#include "talkback/gate/GatedTalkbackAudioSide.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackModel.h"
#include "talkback/gate/AdvancedTalkbackManager.h"
#include "talkback/gate/TalkbackDuckingManager.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MISOAudioInputManager.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include "core/NotificationCenter.h"
#include "core/media/MediaCore.h"

namespace mivo::talkback {

using audioin::AudioInputDeviceRole;
using meetingmic::AudioInputsViewModel;

// The talkback model as the ducking manager reads it.
class ModelDuckingView final : public TalkbackDuckingModel {
public:
    std::vector<DuckingChannel> channels() const override
    {
        std::vector<DuckingChannel> out;
        if (auto m = TalkbackModel::current())
            for (const auto& c : m->channels.get())
                out.push_back({c->id, c->stream->id, c->sdkChannelID.get(), m->duckingVolume(*c->stream)});
        return out;
    }
    std::optional<DuckingChannel> channelForStream(const QUuid& streamID) const override
    {
        const auto m = TalkbackModel::current();
        const auto c = m ? m->channelForStream(streamID) : nullptr;
        if (!c)
            return std::nullopt;
        return DuckingChannel{c->id, c->stream->id, c->sdkChannelID.get(), m->duckingVolume(*c->stream)};
    }
    QSet<QUuid> activeChannelIDs() const override
    {
        auto m = TalkbackModel::current();
        return m ? m->activeChannelIDs.get() : QSet<QUuid>{};
    }
    bool isTalkingToAll() const override
    {
        auto m = TalkbackModel::current();
        return m && m->isTalkingToAll.get();
    }
    DuckingTrigger duckingTrigger() const override
    {
        auto m = TalkbackModel::current();
        return m ? m->duckingTrigger.get() : DuckingTrigger::audioDetected;
    }
    void queueSetChannelBackgroundVolume(float volume, const QString& sdkChannelID) override
    {
        if (auto m = TalkbackModel::current())
            m->queueSetChannelBackgroundVolume(volume, sdkChannelID);
    }
    void setChannelBackgroundVolumeNowOrQueue(float volume, const QString& sdkChannelID) override
    {
        if (auto m = TalkbackModel::current())
            m->setChannelBackgroundVolumeNowOrQueue(volume, sdkChannelID);
    }
    void setIsDucking(bool on) override
    {
        if (auto m = TalkbackModel::current())
            m->isDucking = on;
    }
};

namespace {

bool eligible(const audioin::AudioInputDevice& d)
{
    const auto role = d.deviceRole.get();
    return d.isConnected() || role == AudioInputDeviceRole::virtualNDI || role == AudioInputDeviceRole::virtualSDI
           || role == AudioInputDeviceRole::virtualAJA;
}

bool sessionActive()
{
    auto m = TalkbackModel::current();
    return m && m->isTalkbackSessionActive.get();
}

bool localMicOn()
{
    const auto me = MOSCMeetingUIManager::shared().me.get();
    return me && me->audioIsOn.get();
}

} // namespace

GatedTalkbackAudioSide::GatedTalkbackAudioSide() : GatedTalkbackAudioSide(Options{}) {}

GatedTalkbackAudioSide::GatedTalkbackAudioSide(Options options)
    : options_(std::move(options)), view_(std::make_shared<ModelDuckingView>()),
      suppression_(MeetingMicSuppression::Neighbours{
          .sessionActive = sessionActive,
          .conditionsMet =
              [] {
                  auto m = TalkbackModel::current();
                  return m && m->suppressMeetingMic.get() && AudioInputsViewModel::hasShared()
                         && AudioInputsViewModel::shared().audioManagementMode.get() == audioin::AudioManagementMode::mivoIsoManaged;
              },
          .talkingToAll = [this] { return view_->isTalkingToAll(); },
          .devicesRoutedTo = [this](const QSet<QUuid>& active) { return devicesRoutedTo(active); },
          .meetingMicDevice =
              []() -> std::optional<DeviceID> {
                  const auto d = meetingmic::MeetingMicrophoneRoutingManager::shared().selectedDevice.get();
                  return d ? std::optional<DeviceID>(d->cachedAudioDeviceID.get()) : std::nullopt;
              },
          .voiceDevices = [this] { return activeDevices_; },
          .setSuppressAudio = [](bool on) { meetingmic::MISOAudioInputManager::shared().setSuppressAudio(on); },
          .suppressAudio = [] { return meetingmic::MISOAudioInputManager::shared().suppressAudio(); },
          .activeChannelIDs = [this] { return view_->activeChannelIDs(); },
      })
{
    routingWatch_ = AudioInputRoutingManager::shared().routingRevision.observe([this](auto, auto) { routingChanged(); });
    // The chosen inputs come and go during a session: the gating follows them.
    auto& center = NotificationCenter::shared();
    auto devicesChanged = [this](const Notification&) {
        if (gating_ && sessionActive())
            gating_->syncDevices();
        // An input that went away may leave an open channel without input.
        const QSet<QUuid> active = view_->activeChannelIDs();
        if (noRoutingConditionMet(active))
            banners_.noRoutingDismissed = false;
        updateBanners(active);
    };
    inputWatches_.push_back(center.addObserver(QString::fromLatin1(AudioInputsViewModel::devicesDidChangeNotification), devicesChanged));
    inputWatches_.push_back(center.addObserver(QString::fromLatin1(AudioInputsViewModel::deviceDidReconnectNotification), devicesChanged));
    // An input whose capture starts (or starts again) after its gates were
    // made has a port in the core only now: the gates' routes from it follow.
    inputWatches_.push_back(center.addObserver(
        QString::fromLatin1(audioin::AudioInputCaptureManager::runningInputsDidChangeNotification), devicesChanged));
}

GatedTalkbackAudioSide::~GatedTalkbackAudioSide() = default;

std::unique_ptr<TalkbackDucking> GatedTalkbackAudioSide::makeDucking()
{
    auto d = std::make_unique<TalkbackDuckingManager>(AudioInputRoutingManager::shared(), view_);
    ducking_ = d.get();
    return d;
}

std::unique_ptr<TalkbackVoiceGating> GatedTalkbackAudioSide::makeVoiceGating(TalkbackDucking& ducking)
{
    AdvancedTalkbackManager::Neighbours n;
    n.core = options_.core ? options_.core : &media::MediaCore::shared();
    n.eligibleDevices = options_.eligibleDevices ? options_.eligibleDevices : [] {
        std::vector<std::pair<DeviceID, int>> out;
        if (AudioInputsViewModel::hasShared())
            for (const auto& d : AudioInputsViewModel::shared().selectedInputDevices.get())
                if (d && eligible(*d))
                    out.emplace_back(d->cachedAudioDeviceID.get(), int(d->cachedInputChannelCount.get()));
        return out;
    };
    n.inputEndpoint = options_.inputEndpoint ? options_.inputEndpoint : [](const DeviceID& id) {
        auto* port = audioin::AudioInputCaptureManager::hasShared() ? audioin::AudioInputCaptureManager::shared().port(id) : nullptr;
        return port ? port->endpoint() : media::EndpointId{};
    };
    n.talkbackSink = [](const QUuid& streamID) {
        auto m = TalkbackModel::current();
        const auto c = m ? m->channelForStream(streamID) : nullptr;
        return c ? m->sinks().endpointOf(c->id) : media::EndpointId{};
    };
    n.voiceChanged = [this](const DeviceID& d, bool on) { voiceChanged(d, on); };
    n.name = [](const DeviceID& id) { return id.describe(); };
    auto g = std::make_unique<AdvancedTalkbackManager>(AudioInputRoutingManager::shared(),
                                                       &ducking == ducking_ ? ducking_ : nullptr, std::move(n));
    gating_ = g.get();
    g->setGone([this] { gating_ = nullptr; });
    return g;
}

void GatedTalkbackAudioSide::voiceChanged(const DeviceID& device, bool on)
{
    if (on)
        activeDevices_.insert(device);
    else
        activeDevices_.erase(device);
    updateBanners(view_->activeChannelIDs());
    suppression_.apply(view_->activeChannelIDs());
}

void GatedTalkbackAudioSide::routingChanged()
{
    if (auto m = TalkbackModel::current(); m && m->duckingManager())
        m->duckingManager()->routingChanged();
    const QSet<QUuid> active = view_->activeChannelIDs();
    suppression_.apply(active);
    // A routing change that leaves an open channel without input re-arms a dismissed warning.
    if (noRoutingConditionMet(active))
        banners_.noRoutingDismissed = false;
    updateBanners(active);
}

void GatedTalkbackAudioSide::activeChannelsChanged(const QSet<QUuid>& active)
{
    if (noRoutingConditionMet(active))
        banners_.noRoutingDismissed = false;
    updateBanners(active);
}

void GatedTalkbackAudioSide::sessionActiveChanged(bool active)
{
    if (!active) {
        banners_.sessionEnded();
        return;
    }
    updateBanners(view_->activeChannelIDs());
}

void GatedTalkbackAudioSide::localMicrophoneChanged(bool on)
{
    banners_.microphoneChanged(on);
    updateBanners(view_->activeChannelIDs());
}

void GatedTalkbackAudioSide::meetingMicChoiceChanged()
{
    if (meetingmic::AudioInputsViewModel::hasShared())
        meetingmic::AudioInputsViewModel::shared().syncRawAudioInputState();
}

bool GatedTalkbackAudioSide::noRoutingConditionMet(const QSet<QUuid>& active) const
{
    auto m = TalkbackModel::current();
    if (!m || !sessionActive() || active.isEmpty())
        return false;
    for (const auto& c : m->channels.get())
        if (active.contains(c->id) && m->isTalkbackInputMissing(*c->stream))
            return true;
    return false;
}

void GatedTalkbackAudioSide::updateBanners(const QSet<QUuid>& active)
{
    banners_.updateNoRouting(sessionActive(), !active.isEmpty(), noRoutingConditionMet(active));
    banners_.updateMicMuted(sessionActive(), localMicOn(), !active.isEmpty(), !activeDevices_.empty());
}

std::unordered_set<GatedTalkbackAudioSide::DeviceID> GatedTalkbackAudioSide::devicesRoutedTo(const QSet<QUuid>& active) const
{
    std::unordered_set<DeviceID> out;
    auto m = TalkbackModel::current();
    if (!m)
        return out;
    for (const auto& c : m->channels.get())
        if (active.contains(c->id) || m->isTalkingToAll.get())
            if (const auto routed = AudioInputRoutingManager::shared().routedInput(c->stream->id))
                out.insert(routed->first);
    return out;
}

} // namespace mivo::talkback
