/*
 * Joins the talkback model to the input routing table, the voice gating, the ducking, the meeting
 * microphone's suppression and the warning banners. Events come from the routing revision, input
 * notifications, the gating's voice callback and the model's reports; the handlers bring the
 * banners up to date, and voice and routing changes also reach the suppression. The ducking view
 * refers to this side's model pointer, so attaching a model serves both. `makeDucking` has to run
 * before `makeVoiceGating`, which recognises the ducking object by its address.
 */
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

// The talkback model as the ducking manager reads it: the side's attached
// model (none before the model is made and after it went).
class ModelDuckingView final : public TalkbackDuckingModel {
public:
    // Binds to the pointer variable, not to its present value, so a model attached or taken away
    // later is seen at the next call. The variable must outlive any use of this view, which is
    // handed out through a shared pointer.
    explicit ModelDuckingView(TalkbackModel* const& model) : m_(model) {}

    std::vector<DuckingChannel> channels() const override
    {
        std::vector<DuckingChannel> out;
        if (m_)
            for (const auto& c : m_->channels.get())
                out.push_back(of(*c));
        return out;
    }
    std::optional<DuckingChannel> channelForStream(const QUuid& streamID) const override
    {
        // A missing model and an unknown id look the same to the caller: no value.
        const auto c = m_ ? m_->channelForStream(streamID) : nullptr;
        return c ? std::optional<DuckingChannel>(of(*c)) : std::nullopt;
    }
    std::optional<DuckingChannel> channelWithID(const QUuid& channelID) const override
    {
        const auto c = m_ ? m_->channelWithID(channelID) : nullptr;
        return c ? std::optional<DuckingChannel>(of(*c)) : std::nullopt;
    }
    QSet<QUuid> activeChannelIDs() const override { return m_ ? m_->activeChannelIDs.get() : QSet<QUuid>{}; }
    bool isTalkingToAll() const override { return m_ && m_->isTalkingToAll.get(); }
    DuckingTrigger duckingTrigger() const override
    {
        // Without a model the trigger falls back to audio detection, so callers need no case of
        // their own for it.
        return m_ ? m_->duckingTrigger.get() : DuckingTrigger::audioDetected;
    }
    void queueSetChannelBackgroundVolume(float volume, const QString& sdkChannelID) override
    {
        // Without a model the request is dropped, not held for a model attached later.
        if (m_)
            m_->queueSetChannelBackgroundVolume(volume, sdkChannelID);
    }
    void setChannelBackgroundVolumeNowOrQueue(float volume, const QString& sdkChannelID) override
    {
        if (m_)
            m_->setChannelBackgroundVolumeNowOrQueue(volume, sdkChannelID);
    }
    void setIsDucking(bool on) override
    {
        if (m_)
            m_->isDucking = on;
    }

private:
    DuckingChannel of(const TalkbackChannel& c) const
    {
        // Reads `m_` unchecked: callers get here only with a channel the model gave them, so the
        // model exists.
        return {c.id, c.stream->id, c.sdkChannelID.get(), m_->duckingVolume(*c.stream)};
    }

    TalkbackModel* const& m_;
};

namespace {

bool eligible(const audioin::AudioInputDevice& d)
{
    // The three virtual roles count even while the device reports no connection; any other role
    // needs one.
    const auto role = d.deviceRole.get();
    return d.isConnected() || role == AudioInputDeviceRole::virtualNDI || role == AudioInputDeviceRole::virtualSDI
           || role == AudioInputDeviceRole::virtualAJA;
}

bool localMicOn()
{
    // Without a local participant the microphone counts as off.
    const auto& me = MOSCMeetingUIManager::shared().me.get();
    return me && me->audioIsOn.get();
}

} // namespace

GatedTalkbackAudioSide::GatedTalkbackAudioSide() : GatedTalkbackAudioSide(Options{}) {}

// The suppression receives functions instead of values, and each reads the state at the moment it
// is called, so attaching a model later needs no further wiring. They capture `this`, which ties
// them to the lifetime of this object.
GatedTalkbackAudioSide::GatedTalkbackAudioSide(Options options)
    : options_(std::move(options)), view_(std::make_shared<ModelDuckingView>(model_)),
      suppression_(MeetingMicSuppression::Neighbours{
          .sessionActive = [this] { return sessionActive(); },
          .conditionsMet =
              [this] {
                  // All of these must hold: a model, its suppress setting, and inputs managed in
                  // the one mode named here. `hasShared` is asked before `shared` is used.
                  return model_ && model_->suppressMeetingMic.get() && AudioInputsViewModel::hasShared()
                         && AudioInputsViewModel::shared().audioManagementMode.get() == audioin::AudioManagementMode::mivoIsoManaged;
              },
          .talkingToAll = [this] { return model_ && model_->isTalkingToAll.get(); },
          .devicesRoutedTo = [this](const QSet<QUuid>& active) { return devicesRoutedTo(active); },
          .meetingMicDevice =
              []() -> std::optional<DeviceID> {
                  // With no microphone selected there is no value, rather than an empty device id.
                  const auto d = meetingmic::MeetingMicrophoneRoutingManager::shared().selectedDevice.get();
                  return d ? std::optional<DeviceID>(d->cachedAudioDeviceID.get()) : std::nullopt;
              },
          .voiceDevices = [this] { return activeDevices_; },
          .setSuppressAudio = [](bool on) { meetingmic::MISOAudioInputManager::shared().setSuppressAudio(on); },
          .suppressAudio = [] { return meetingmic::MISOAudioInputManager::shared().suppressAudio(); },
          .activeChannelIDs = [this] { return activeChannelIDs(); },
      })
{
    // The revision notifies on every assignment, so `routingChanged` also runs after a change the
    // table refused.
    routingWatch_ = AudioInputRoutingManager::shared().routingRevision.observe([this](auto, auto) { routingChanged(); });
    // The chosen inputs come and go during a session: the gating follows them.
    auto& center = NotificationCenter::shared();
    // One handler serves the three notifications below. The gates are synchronised only during a
    // session, while the banners are brought up to date either way.
    auto devicesChanged = [this](const Notification&) {
        if (gating_ && sessionActive())
            gating_->syncDevices();
        // An input that went away may leave an open channel without input.
        const QSet<QUuid> active = activeChannelIDs();
        // Worked out once and passed on, so that `updateBanners` need not go through the open
        // channels again.
        const bool unrouted = noRoutingConditionMet(active);
        if (unrouted)
            banners_.noRoutingDismissed = false;
        updateBanners(active, unrouted);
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
    // The caller owns the object; only a plain pointer is kept here, for `makeVoiceGating` to
    // compare with.
    auto d = std::make_unique<TalkbackDuckingManager>(AudioInputRoutingManager::shared(), view_);
    ducking_ = d.get();
    return d;
}

std::unique_ptr<TalkbackVoiceGating> GatedTalkbackAudioSide::makeVoiceGating(TalkbackDucking& ducking)
{
    AdvancedTalkbackManager::Neighbours n;
    // Each unset option is replaced on its own, so a caller may supply a core and still use the
    // chosen inputs. The core is settled now, whereas the functions below look up their sources at
    // each call.
    n.core = options_.core ? options_.core : &media::MediaCore::shared();
    n.eligibleDevices = options_.eligibleDevices ? options_.eligibleDevices : [] {
        // Pairs each eligible input's cached id with its cached channel count; the list is empty
        // while no inputs view model exists.
        std::vector<std::pair<DeviceID, int>> out;
        if (AudioInputsViewModel::hasShared())
            for (const auto& d : AudioInputsViewModel::shared().selectedInputDevices.get())
                if (d && eligible(*d))
                    out.emplace_back(d->cachedAudioDeviceID.get(), int(d->cachedInputChannelCount.get()));
        return out;
    };
    n.inputEndpoint = options_.inputEndpoint ? options_.inputEndpoint : [](const DeviceID& id) {
        // An input whose capture has no port yields a default endpoint. The notification for
        // running inputs, watched in the constructor, has the gates synchronised again during a
        // session.
        auto* port = audioin::AudioInputCaptureManager::hasShared() ? audioin::AudioInputCaptureManager::shared().port(id) : nullptr;
        return port ? port->endpoint() : media::EndpointId{};
    };
    n.talkbackSink = [this](const QUuid& streamID) {
        // The sink is looked up by output at each call, so a channel that the model has replaced
        // is found under its new id; without a model or channel the endpoint is a default one.
        const TalkbackChannel* c = model_ ? model_->findChannelForStream(streamID) : nullptr;
        return c ? model_->sinks().endpointOf(c->id) : media::EndpointId{};
    };
    n.voiceChanged = [this](const DeviceID& d, bool on) { voiceChanged(d, on); };
    n.name = [](const DeviceID& id) { return id.describe(); };
    // The address comparison yields the concrete ducking type without a cast. A ducking object
    // that this side did not make last is passed as null.
    auto g = std::make_unique<AdvancedTalkbackManager>(AudioInputRoutingManager::shared(),
                                                       &ducking == ducking_ ? ducking_ : nullptr, std::move(n));
    gating_ = g.get();
    // The caller owns the gating, so the plain pointer kept here has to be cleared through this
    // callback.
    g->setGone([this] { gating_ = nullptr; });
    return g;
}

bool GatedTalkbackAudioSide::sessionActive() const { return model_ && model_->isTalkbackSessionActive.get(); }

QSet<QUuid> GatedTalkbackAudioSide::activeChannelIDs() const { return model_ ? model_->activeChannelIDs.get() : QSet<QUuid>{}; }

void GatedTalkbackAudioSide::voiceChanged(const DeviceID& device, bool on)
{
    // The set changes before the two updates below because both read it: the muted-microphone
    // banner asks whether it is empty, and the suppression fetches it through `voiceDevices`.
    if (on)
        activeDevices_.insert(device);
    else
        activeDevices_.erase(device);
    updateBanners(view_->activeChannelIDs());
    suppression_.apply(view_->activeChannelIDs());
}

void GatedTalkbackAudioSide::routingChanged()
{
    // The ducking manager is taken from the model and may be absent, in which case only the
    // suppression and the banners follow the change.
    if (model_ && model_->duckingManager())
        model_->duckingManager()->routingChanged();
    const QSet<QUuid> active = activeChannelIDs();
    suppression_.apply(active);
    // A routing change that leaves an open channel without input re-arms a dismissed warning.
    const bool unrouted = noRoutingConditionMet(active);
    if (unrouted)
        banners_.noRoutingDismissed = false;
    updateBanners(active, unrouted);
}

void GatedTalkbackAudioSide::activeChannelsChanged(const QSet<QUuid>& active)
{
    // Uses the set handed in by the model instead of reading it back. The suppression is not
    // touched here; it has its own entry in `applySuppressState`.
    const bool unrouted = noRoutingConditionMet(active);
    if (unrouted)
        banners_.noRoutingDismissed = false;
    updateBanners(active, unrouted);
}

void GatedTalkbackAudioSide::sessionActiveChanged(bool active)
{
    // An ended session resets the banners through their own call and skips the ordinary update,
    // which would judge conditions for a session that is over.
    if (!active) {
        banners_.sessionEnded();
        return;
    }
    updateBanners(view_->activeChannelIDs());
}

void GatedTalkbackAudioSide::localMicrophoneChanged(bool on)
{
    // The banners hear of the switch first; the update after it reads the microphone's state
    // afresh through `localMicOn` instead of using `on`.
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
    // An active session implies a model, so `model_` is used unchecked below. No open channels
    // means no warning, whatever the routes are.
    if (!sessionActive() || active.isEmpty())
        return false;
    // The open channels alone are read (a press: one), not every channel,
    // from the latching's kept ids.
    return model_->latching().anyActiveIn(active, [&](const QUuid& id) {
        // An id the model no longer knows does not count as missing an input. One open channel
        // without input is enough: with A routed and B not, the condition is met.
        const TalkbackChannel* c = model_->findChannelWithID(id);
        return c && model_->isTalkbackInputMissing(*c->stream);
    });
}

// For events that leave the routes alone. It works out the condition but does not clear the
// dismissal, so a voice starting or stopping does not bring a dismissed warning back.
void GatedTalkbackAudioSide::updateBanners(const QSet<QUuid>& active) { updateBanners(active, noRoutingConditionMet(active)); }

void GatedTalkbackAudioSide::updateBanners(const QSet<QUuid>& active, bool unrouted)
{
    const bool session = sessionActive();
    // Both banners get the same session flag and the same open channels. The first adds the
    // missing route, the second the local microphone's state and whether any input carries voice.
    banners_.updateNoRouting(session, !active.isEmpty(), unrouted);
    banners_.updateMicMuted(session, localMicOn(), !active.isEmpty(), !activeDevices_.empty());
}

std::unordered_set<GatedTalkbackAudioSide::DeviceID> GatedTalkbackAudioSide::devicesRoutedTo(const QSet<QUuid>& active) const
{
    std::unordered_set<DeviceID> out;
    if (!model_)
        return out;
    // Takes the first input found for the output, and the set keeps an input once: two channels
    // fed by the same device give one entry. An output without a route adds nothing.
    const auto add = [&](const TalkbackChannel& c) {
        if (const auto routed = AudioInputRoutingManager::shared().routedInput(c.stream->id))
            out.insert(routed->first);
    };
    // While talking to all, `active` is ignored and every channel of the model counts.
    if (model_->isTalkingToAll.get()) {
        for (const auto& c : model_->channels.get())
            add(*c);
        return out;
    }
    // Ids without a channel in the model are skipped.
    for (const QUuid& id : active)
        if (const auto c = model_->channelWithID(id))
            add(*c);
    return out;
}

} // namespace mivo::talkback
