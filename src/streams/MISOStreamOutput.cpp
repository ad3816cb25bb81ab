// A stream's output object: what the stream reacts to, the frame route it
// publishes, the set-up from the output object, its replacement. Main thread.

#include "streams/MISOStream.h"
#include "streams/ProcAmpLink.h"
#include "streams/StreamManagerModel.h"

#include "misolib/MISOLib.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo {

bool MISOStream::amShareType() const
{
    return mode.get() == MISOStreamInputMode::ScreenShare || mode.get() == MISOStreamInputMode::ActiveScreenshare;
}

void MISOStream::attachModel(const std::shared_ptr<StreamManagerModel>& model) { model_ = model; }

// Every notification and property this stream reacts to, set up once.
void MISOStream::wire()
{
    auto& center = NotificationCenter::shared();
    const auto reevaluate = [this](const Notification&) { streamManagerStatusChanged(); };
    notificationObservers_.push_back(center.addObserver(QLatin1String(MISOStreamManagerStateChangedNotification), reevaluate));
    notificationObservers_.push_back(center.addObserver(QLatin1String(MOSCRecordingStatusStartedNotification), reevaluate));
    notificationObservers_.push_back(center.addObserver(QStringLiteral("MISOLibScreenOutputReconnected"), [this](const Notification& n) {
        const auto* object = std::any_cast<MISOLibStreamOutputPtr>(&n.object);
        if (!object || *object != outputStream_)
            return;
        logMessage(4, QStringLiteral("[Stream] screenOutputReconnected: display restored for '%1'").arg(name.get()));
        if (!outputStream_->amRunning())
            outputStream_->restartStream();
        acceptsAudio.set(outputStream_->destination().acceptsAudio());
        userUpdated();
    }));
    for (const char* device : {"MISOLibBMDDeviceReconnected", "MISOLibAJADeviceReconnected"}) {
        const bool aja = QLatin1String(device) == QLatin1String("MISOLibAJADeviceReconnected");
        notificationObservers_.push_back(center.addObserver(QLatin1String(device), [this, aja](const Notification& n) {
            const auto* object = std::any_cast<MISOLibStreamOutputPtr>(&n.object);
            if (!object || *object != outputStream_ || outputStream_->amRunning())
                return;
            if (aja)
                logMessage(3, QStringLiteral("[Stream] ajaDeviceReconnected: AJA card returned for '%1' \u2014 restarting stream")
                                  .arg(name.get()));
            outputStream_->restartStream();
        }));
    }
    auto& props = MISOLib::sharedManager().propertiesModel();
    notificationObservers_.push_back(props.displayShareCursor.observe([this](bool on, bool) {
        publishFrameSettings();
        if (!on)
            receiver_->hideShareCursor();
    }));
    observers_.push_back(enabled.observe([this](bool v, bool) { enabledWritten(v); }));
    observers_.push_back(resolution.observe([this](const MISOLibStreamResolution& v, const auto&) { resolutionChanged(v); }));
    observers_.push_back(name.observe([this](const QString& v, const QString&) {
        if (outputStream_ && outputStream_->destination().amAbstractNamedType())
            outputStream_->setName(v);
        receiver_->rename(v);
        publishFrameSettings();
    }));
    // Source following proper belongs to the input modes; the renderer
    // follows the shown participant and the share mode.
    observers_.push_back(mode.observe([this](MISOStreamInputMode, MISOStreamInputMode) {
        publishFrameSettings();
        userUpdated();
    }));
    observers_.push_back(participant.observe([this](const MOSCParticipantPtr&, const MOSCParticipantPtr&) {
        publishFrameSettings();
        userUpdated();
    }));
    // The face tracker's tap reads these from its published settings; the
    // switch routes it or takes its route away.
    observers_.push_back(autoCropEnabled.observe([this](bool, bool) {
        publishFrameSettings();
        routeMedia(nullptr);
    }));
    const auto republish = [this](const auto&, const auto&) { publishFrameSettings(); };
    observers_.push_back(autoCropTargetSize.observe(republish));
    observers_.push_back(autoCropTargetVertical.observe(republish));
    observers_.push_back(autoCropResponsiveness.observe(republish));
    observers_.push_back(autoCropExtendHorizontal.observe(republish));
    observers_.push_back(autoCropExtendVertical.observe(republish));
    observers_.push_back(autoCropOverscanHorizontal.observe(republish));
    observers_.push_back(autoCropOverscanVertical.observe(republish));
    observers_.push_back(autoCropScaleOutOnLostFace.observe(republish));
    receiver_->rename(name.get());
    publishFrameSettings();
    routeMedia(nullptr);
}

// The stream's route intent in the media core: its source (the renderer's
// frames) feeds the face tracker's tap while auto-crop is on, then its output
// object's lane, both with the output's crop. A replaced object's routes
// (video and embedded audio, and the routes inside it) change in the same
// single publication, so from its return on no frame, pointer or crop write
// reaches the old object.
void MISOStream::routeMedia(const MISOLibStreamOutputPtr& old)
{
    media::MediaCore& core = receiver_->core();
    const bool live = outputStream_ && !destroyed_;
    if (live && autoCropEnabled.get() && autoCropTap_ && !autoCropTapId_)
        autoCropTapId_ = core.addSink({"auto-crop", media::Medium::Video, media::Role::Sink,
                                       name.get().toStdString() + " \u00b7 face tracker", media::Tap},
                                      std::shared_ptr<media::VideoSink>(autoCropTap_));
    // The old object's routes change with our plan, in its one publication.
    const media::RouteHandOver handOver = old && outputStream_ ? handOverFrom(*old) : media::RouteHandOver{};
    const media::RoutePlan plan = routePlan();
    if (const auto applied = core.apply(routeOwner_, plan, handOver); !applied.ok()) {
        logMessage(2, QStringLiteral("[Stream] '%1': route refused: %2")
                          .arg(name.get(), QString::fromLatin1(media::routeRefusalText(applied.refused[0].why))));
        core.apply(routeOwner_, media::withoutRefused(plan, applied.refused), handOver);
    }
}

media::RouteHandOver MISOStream::handOverFrom(const MISOLibStreamOutput& old) const
{
    media::RouteHandOver h;
    // Whatever else fed the old object follows it to the new one ...
    h.moves.push_back({old.routes().laneEndpoint(), outputStream_->routes().laneEndpoint()});
    if (const media::EndpointId oldAudio = old.embeddedAudio().endpointIfMade()) {
        if (const media::EndpointId newAudio = outputStream_->embeddedAudio().endpoint())
            h.moves.push_back({oldAudio, newAudio});
        h.cleared.push_back(oldAudio); // what could not move
    }
    // ... and nothing inside it is fed any more.
    for (const media::EndpointId source : old.chainSources())
        h.cleared.push_back(source);
    return h;
}

media::RoutePlan MISOStream::routePlan() const
{
    media::RoutePlan plan;
    if (!outputStream_ || destroyed_)
        return plan;
    // In the order the frames must meet them: the face tracker first, then the lane it steers.
    const media::EndpointId source = receiver_->source();
    const media::VideoRouteSettings settings = outputStream_->routes().laneRouteSettings();
    if (autoCropEnabled.get() && autoCropTap_ && autoCropTapId_)
        plan.video.push_back({source, autoCropTapId_, settings});
    plan.video.push_back({source, outputStream_->routes().laneEndpoint(), settings});
    return plan;
}

void MISOStream::publishFrameSettings()
{
    StreamFrameSettings r;
    r.shareMode = amShareType();
    r.displayShareCursor = MISOLib::sharedManager().propertiesModel().displayShareCursor.get();
    if (const auto& p = participant.get())
        r.shareSourceID = p->shareSourceID.get();
    receiver_->publish(std::move(r));
    if (!autoCropTap_)
        return;
    StreamAutoCropFeed f;
    f.streamName = name.get();
    f.tracking = autoCropEnabled.get();
    f.targetSize = autoCropTargetSize.get();
    f.targetVertical = autoCropTargetVertical.get();
    f.responsiveness = int(autoCropResponsiveness.get());
    f.overscanX = autoCropExtendHorizontal.get() ? autoCropOverscanHorizontal.get() : 0.0;
    f.overscanY = autoCropExtendVertical.get() ? autoCropOverscanVertical.get() : 0.0;
    f.scaleOutOnLostFace = autoCropScaleOutOnLostFace.get();
    autoCropTap_->publish(std::move(f));
}

void MISOStream::setAutoCropIngest(std::shared_ptr<StreamAutoCropIngest> engine)
{
    if (autoCropTap_ && autoCropTap_->ingest() == engine)
        return;
    // A new engine is a new tap: the old one leaves the core with its route.
    if (autoCropTapId_) {
        receiver_->core().remove(autoCropTapId_);
        autoCropTapId_ = {};
    }
    autoCropTap_ = engine ? std::make_shared<StreamAutoCropTap>(std::move(engine)) : nullptr;
    publishFrameSettings();
    routeMedia(nullptr);
}
void MISOStream::setUpOutput()
{
    if (!outputStream_)
        return;
    logMessage(4, QStringLiteral("[Stream] setUpOutput '%1': configuring %2")
                      .arg(name.get(), outputStream_->destination().className()));
    std::weak_ptr<MISOStream> weak = weak_from_this();
    runOnMainThread([weak] {
        if (auto self = weak.lock(); self && !self->destroyed_)
            self->runSetUpOutput();
    });
}

void MISOStream::runSetUpOutput()
{
    MISOLibStreamOutput& out = *outputStream_;
    if (out.destination().amAbstractNamedType() && out.name() != name.get())
        out.setName(name.get());
    acceptsAudio.set(out.destination().acceptsAudio());
    if (!acceptsAudio.get())
        audioMode.set(MISOAudioMode::Off);
    resolution.set(out.model().resolution.get());
}

void MISOStream::resolutionChanged(const MISOLibStreamResolution& value)
{
    if (!outputStream_)
        return;
    if (outputStream_->model().resolution.get() != value)
        outputStream_->model().resolution.set(value);
    if (outputStream_->amRunning()) {
        destroyRenderer();
        userUpdated();
    }
    if (const auto model = model_.lock(); model && model->recordingResolutionChanged)
        model->recordingResolutionChanged(shared_from_this());
}

void MISOStream::setOutputStream(MISOLibStreamOutputPtr output)
{
    if (!output || output == outputStream_)
        return;
    MISOLibStreamOutputPtr old = std::exchange(outputStream_, std::move(output));
    logMessage(4, QStringLiteral("[Stream] outputStream changed for '%1': %2 -> %3")
                      .arg(name.get(), old ? old->destination().className() : QStringLiteral("none"),
                           outputStream_->destination().className()));
    if (old) {
        ProcAmpLink::copyCommittedEffectValues(*old, *outputStream_);
        ProcAmpLink::reattachPreviewToCurrentOutputIfOpen(*this, old);
    }
    // Frames go to the new object before the old one stops: one publication.
    routeMedia(old);
    outputStreamChanges.set(outputStreamChanges.get() + 1);
    if (old) {
        // Its lane and destination threads are joined on a worker.
        old->retire();
        const auto model = model_.lock();
        if (model && !old->destination().amAbstractNamedType() && model->availableStreamOutputsDict.get().count(old)) {
            auto map = model->availableStreamOutputsDict.get();
            map[old] = old->destination().canAssign() && !old->destination().amOrphaned();
            model->availableStreamOutputsDict.set(std::move(map));
        }
        if (old->destination().has(media::HardwareCard) && old->destination().amOrphaned()) {
            std::vector<MISOLibStreamOutputPtr> used;
            if (model)
                for (const auto& s : model->streams.get())
                    if (s->outputStream() && s->outputStream()->destination().has(media::HardwareCard))
                        used.push_back(s->outputStream());
            MISOLib::sharedManager().removeUnreferencedBMDOrphansExcluding(used);
            MISOLib::sharedManager().removeUnreferencedAJAOrphansExcluding(used);
        } else if (old->destination().amOrphaned() && !old->destination().amAbstractNamedType() && model) {
            model->updateStreamOutputList();
        }
        // The last reference may be the frame thread's: the pool frees it here.
        ReleasePool::shared().retire(std::move(old));
        if (model && model->recordingOutputTypeChanged)
            model->recordingOutputTypeChanged(shared_from_this());
    }
    setUpOutput();
    const auto model = model_.lock();
    // A device channel or a display now in use is no longer free for the
    // other outputs: their destination lists follow.
    if (model && !outputStream_->destination().amAbstractNamedType())
        model->updateStreamOutputList();
    chooseEmbeddedAudioForNewOutput(model ? model->embeddedAudioDefaultMode() : MISOAudioMode::Off);
    if (model && model->outputStreamReplaced)
        model->outputStreamReplaced(shared_from_this());
}

void MISOStream::chooseEmbeddedAudioForNewOutput(MISOAudioMode defaultMode)
{
    if (outputStream_ && outputStream_->destination().acceptsAudio()) {
        const auto remembered = lastManuallySelectedAudioMode.get();
        audioMode.set(useDefaultAudioMode.get() || !remembered ? defaultMode : *remembered);
    } else {
        if (!useDefaultAudioMode.get() && audioMode.get() != MISOAudioMode::Off)
            lastManuallySelectedAudioMode.set(audioMode.get());
        audioMode.set(MISOAudioMode::Off);
    }
}

void MISOStream::enabledWritten(bool value)
{
    if (value) {
        userUpdated();
    } else {
        destroyRenderer();
        if (outputStream_)
            outputStream_->forceVideoLossMode();
        enterExpectedVideoLoss(QStringLiteral("stream disabled"));
    }
    const auto model = model_.lock();
    if (model && model->recordingStreamEnabledWritten && !quiet_)
        model->recordingStreamEnabledWritten(shared_from_this());
}
} // namespace mivo
