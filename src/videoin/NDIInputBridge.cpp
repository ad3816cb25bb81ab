/*
 * Receives NDI sources and passes their pictures to the media core and their sound to one
 * callback. A permanent receiver carries the camera picture, and a map keyed by the source's full
 * name holds the sound receivers. Connecting sets what a receiver wants and then starts it, while
 * the active switch and the preview consumers decide whether the camera receiver delivers and
 * whether its preview is routed. Receiver threads report state changes, which are handed to the
 * main thread, where the published state is worked out again.
 */
#include "videoin/NDIInputBridge.h"

#include "core/MainThread.h"

namespace mivo {


MISONDIInputBridge::MISONDIInputBridge() : MISONDIInputBridge(media::MediaCore::sharedPtr(), systemBridgeClock()) {}

MISONDIInputBridge::MISONDIInputBridge(std::shared_ptr<media::MediaCore> core, rt::MediaClock& clock)
    : core_(std::move(core)), clock_(clock),
      picture_(core_, {"ndi-input", media::Medium::Video, media::Role::Source, "NDI input",
                       media::Network | media::StandIn | media::Named},
               clock)
{
    // Only this receiver gets a video callback; those made for sound share just what
    // makeReceiver() installs.
    video_ = makeReceiver();
    // The receiver's format is fixed while it delivers (a connection stops delivery first).
    video_->setVideoCallback(
        [this](const I420View& picture, std::int64_t) { picture_.deliver(picture, video_->format().fullRange); });
}

MISONDIInputBridge::~MISONDIInputBridge()
{
    // The receivers' threads end before what they call goes, `alive_`
    // included, which they read to post a state change.
    for (auto& [name, rx] : audio_)
        rx->stop();
    // Stopped before any member is destroyed, because its callbacks use the picture, the audio
    // slot and the state.
    video_->stop();
    alive_.reset();
}

std::unique_ptr<MISOLibNDIInput> MISONDIInputBridge::makeReceiver()
{
    auto rx = MISOLibNDIInput::create(clock_);
    rx->setAudioCallback([this](const QString& name, const std::int16_t* samples, std::uint32_t bytes, int rate,
                                int channels) { callback_.call(name, samples, bytes, rate, channels); });
    // The raw pointer tells receiverStateChanged() which receiver reported; the receiver owns this
    // callback, so it cannot hold an owning pointer to itself.
    rx->setStateCallback([this, raw = rx.get()](MISOLibNDIInput::State s) { receiverStateChanged(raw, s); });
    return rx;
}

void MISONDIInputBridge::connectToSource(const MISOLibNDISourceInfoPtr& source, unsigned mediaType)
{
    if (!source) {
        bridgeConsole(QStringLiteral("[NDI-Bridge] connectToSource called with nil source — aborting"));
        return;
    }
    bridgeConsole(QStringLiteral("[NDI-Bridge] connectToSource: '%1' url='%2'").arg(source->fullName, source->urlAddress));
    if (mediaType == kMISOMediaTypeAudio) {
        // Looks up or inserts by full name. A second connect for the same name keeps the existing
        // receiver and its connection, and only sets its wishes again and restarts it if it is not
        // sending.
        auto& rx = audio_[source->fullName];
        if (!rx) {
            rx = makeReceiver();
            rx->connectToSource(source);
        }
        rx->setWantsAudio(true);
        rx->setWantsVideo(false);
        rx->setWantsPreview(false);
        if (!rx->isSending())
            rx->startPulling();
    } else if (mediaType == kMISOMediaTypeVideo) {
        video_->connectToSource(source);
        video_->setTallyProgram(true, false);
        // Wanted when a consumer exists or the bridge is switched on, so a source connected later
        // picks up demand that was there before it.
        video_->setWantsPreview(consumers_.count() > 0 || active_);
        video_->setWantsAudio(false);
        video_->setWantsVideo(true);
        if (!video_->isSending())
            video_->startPulling();
    }
    updatePreviewRoute();
    recomputeState();
}

void MISONDIInputBridge::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    bridgeConsole(QStringLiteral("[NDI-Bridge] setActive=%1").arg(bridgeYesNo(active)));
    if (active) {
        video_->setWantsPreview(true);
        // Without a connected source there is nothing to pull; connectToSource() then starts
        // delivery itself.
        if (video_->connectedSource() && !video_->isSending())
            video_->startPulling();
    } else if (consumers_.count() <= 0) {
        // The connection stays; with preview consumers left delivery goes on for them.
        video_->stopPulling();
    }
    updatePreviewRoute();
    recomputeState();
}

void MISONDIInputBridge::disconnectVideoSource()
{
    bridgeConsole(QStringLiteral("[NDI-Bridge] disconnectSource"));
    // Delivery ends before the connection goes, and the preview is dropped last so that no picture
    // of the old source stays on show.
    video_->stopPulling();
    video_->disconnect();
    picture_.dropPreview();
}

void MISONDIInputBridge::disconnectAudioSource(const MISOLibNDISourceInfoPtr& source)
{
    if (!source)
        return;
    auto it = audio_.find(source->fullName);
    if (it == audio_.end())
        return;
    bridgeConsole(QStringLiteral("[NDI-Bridge] disconnectSource: '%1'").arg(source->fullName));
    it->second->stopPulling();
    it->second->disconnect();
    // Erasing destroys the receiver, so a later connect for this name makes a new one and connects
    // it.
    audio_.erase(it);
}

void MISONDIInputBridge::teardownAllSources()
{
    bridgeConsole(QStringLiteral("[NDI-Bridge] teardownAllSources: video=%1 audioReceivers=%2")
                .arg(video_->isSending() ? QStringLiteral("sending") : QStringLiteral("idle"),
                     QString::number(audio_.size())));
    disconnectVideoSource();
    for (auto& [name, rx] : audio_) {
        rx->stopPulling();
        rx->disconnect();
    }
    // The switch, the consumer count and the audio callback are left as they were, so sources
    // connected afterwards work without setting them again.
    audio_.clear();
    bridgeConsole(QStringLiteral("[NDI-Bridge] teardownAllSources: complete"));
}

void MISONDIInputBridge::addPreviewConsumer()
{
    consumers_.add();
    video_->setWantsPreview(true);
    if (video_->connectedSource() && !video_->isSending())
        video_->startPulling();
    updatePreviewRoute();
}

void MISONDIInputBridge::removePreviewConsumer()
{
    const std::int64_t now = consumers_.remove();
    video_->setWantsPreview(now > 0);
    updatePreviewRoute();
}

void MISONDIInputBridge::updatePreviewRoute()
{
    // Converted only while a view shows it; the receiver may want the
    // preview for more (switched on), which costs the views nothing.
    picture_.setPreviewWanted(consumers_.count() > 0 && video_->wantsPreview());
}

void MISONDIInputBridge::recomputeState()
{
    // The switch outranks the receiver: while it is off the state is Inactive even if pictures
    // still arrive for preview consumers. Sound receivers have no influence here.
    if (!active_)
        state_.update(MISOInputBridgeState::Inactive);
    else if (video_->isConnected() && video_->isSending())
        state_.update(MISOInputBridgeState::VideoAndAudio);
    else
        state_.update(MISOInputBridgeState::Active);
}

void MISONDIInputBridge::receiverStateChanged(const MISOLibNDIInput* rx, MISOLibNDIInput::State s)
{
    const bool idle = s == MISOLibNDIInput::State::Idle || s == MISOLibNDIInput::State::NoSource;
    const bool lost = s == MISOLibNDIInput::State::NoSource;
    // Reported on a receiver's thread: the preview and the state are the
    // main thread's, so that every recomputation runs there, in order.
    std::weak_ptr<bool> alive = alive_;
    // `rx` is only compared and not dereferenced, because a sound receiver may have been erased
    // before this runs. The connection is checked afresh, so a late loss report does not cut off a
    // receiver that is sending again.
    runOnMainThreadOrNow([this, alive, idle, lost, rx] {
        if (!alive.lock())
            return;
        // The camera's source left the network: let go of it, so that the
        // saved source is connected afresh when it is announced again.
        if (lost && rx == video_.get() && video_->isConnected() && !video_->isSending()) {
            bridgeConsole(QStringLiteral("[NDI-Bridge] video source '%1' lost — disconnecting until it is announced again")
                              .arg(video_->source().fullName));
            video_->disconnect();
        }
        // Reads the camera receiver's present state, so an idle report from a sound receiver, or
        // one that is out of date, does not clear a live preview.
        if (idle && video_->state() == 0)
            picture_.dropPreview();
        recomputeState();
    });
}

} // namespace mivo
