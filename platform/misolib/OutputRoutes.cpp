/*
 * Puts an output's parts into the media core and keeps the routes between them in step with what
 * is attached. The lane takes the sources' frames, the chain it runs makes the pictures, and the
 * destination, recorder and frame handler are fed from the chain's stages. Attaching one of these
 * adds its endpoint and applies a plan built afresh from the endpoint ids; detaching removes the
 * endpoint and clears its id. An empty id therefore means "not attached", and both the plan and
 * the setters go by it.
 */
#include "misolib/OutputRoutes.h"

#include "misolib/FileRecorder.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputSink.h"
#include "misolib/OutputTap.h"

namespace mivo {

MISOLibOutputRoutes::MISOLibOutputRoutes(std::function<std::string(const char*)> endpointName,
                                         std::function<bool()> carriesAudio, std::function<void()> scopeFeedChanged)
    : endpointName_(std::move(endpointName)), scopeFeedChanged_(std::move(scopeFeedChanged)),
      pose_(std::make_shared<MISOLibLivePose>()), routeOwner_(core_->newOwner())
{
    // The lane is built on the chain and the audio sink on the lane, so the order is fixed; the
    // destructor lets the lane go before the chain.
    chain_ = std::make_unique<MISOLibProcessingChain>(*core_, endpointName_("output"));
    lane_ = std::make_shared<MISOLibOutputLane>(*chain_);
    laneId_ = core_->addSink({"output-lane", media::Medium::Video, media::Role::Sink, endpointName_("lane")}, lane_);
    // Joins the core with the first route to it; its figures exist from the start.
    audio_ = std::make_shared<MISOLibEmbeddedAudioSink>(*core_, *lane_, std::move(carriesAudio),
                                                        [name = endpointName_] { return name("embedded audio"); });
}

MISOLibOutputRoutes::~MISOLibOutputRoutes()
{
    // Nothing routes here any more once these return.
    for (media::EndpointId id : {destinationId_, recorderId_, handlerId_, audio_->endpointIfMade(), laneId_})
        if (id)
            core_->remove(id);
    lane_->setPreviewChain(nullptr, nullptr);
    lane_.reset();
    chain_.reset();
}

std::shared_ptr<media::LivePose> MISOLibOutputRoutes::livePose() const { return pose_; }

media::VideoRouteSettings MISOLibOutputRoutes::laneRouteSettings() const
{
    media::VideoRouteSettings r;
    // `live` is a plain pointer; `liveOwner` carries the reference that keeps the pose alive while
    // a route has these settings.
    r.live = pose_.get();
    r.liveOwner = pose_;
    return r;
}

void MISOLibOutputRoutes::rename()
{
    core_->rename(laneId_, endpointName_("lane"));
    chain_->rename(endpointName_("output"));
}

void MISOLibOutputRoutes::setMediaClock(rt::MediaClock* clock) { lane_->setClock(clock); }

void MISOLibOutputRoutes::connectDestination(std::shared_ptr<MISOLibDestinationSink> destination,
                                             const std::string& kind, std::uint32_t capabilities)
{
    // One destination at a time: another is ignored until `disconnectDestination` has cleared the
    // id.
    if (destinationId_)
        return;
    // Read before the sink is moved away below, and the pool is sized before the route exists, so
    // there is room by the time the sink can keep a picture.
    destinationHolds_ = destination->sink().picturesHeld();
    sizeLanePool();
    destinationId_ = core_->addSink(
        {kind, media::Medium::Video, media::Role::Sink, endpointName_("destination"), capabilities},
        std::move(destination));
    applyRoutes();
}

void MISOLibOutputRoutes::disconnectDestination()
{
    if (!destinationId_)
        return;
    core_->remove(destinationId_);
    // Cleared so that the next plan does not name an endpoint the core no longer has.
    destinationId_ = {};
}

void MISOLibOutputRoutes::setFileRecorder(std::shared_ptr<MISOFileRecorder> recorder)
{
    if (recorderId_) {
        core_->remove(recorderId_);
        recorderId_ = {};
    }
    recorder_ = recorder ? std::make_shared<MISOLibRecorderSink>(recorder) : nullptr;
    sizeLanePool();
    if (recorder_) {
        recorderId_ = core_->addSink({"file-recorder", media::Medium::Video, media::Role::Sink,
                                      endpointName_("file-recorder"), media::CanStall},
                                     recorder_);
        applyRoutes();
    }
    // The recorder's sound comes through the embedded audio sink, not the video route above. Null
    // is passed on too, which detaches it there; the move is last because the sink above was made
    // from the same pointer.
    audio_->setRecorder(std::move(recorder));
}

media::RoutePlan MISOLibOutputRoutes::routePlan() const
{
    media::RoutePlan plan;
    if (destinationId_)
        plan.video.push_back({chain_->programSource(), destinationId_, {}});
    if (recorderId_)
        plan.video.push_back({chain_->programSource(), recorderId_, {}});
    if (handlerId_)
        plan.video.push_back({chain_->scopeFeedSource(), handlerId_, {}});
    return plan;
}

void MISOLibOutputRoutes::applyRoutes()
{
    // A sink that cannot be routed stays unfed; the others go ahead.
    const media::RoutePlan plan = routePlan();
    // The core's answer lists the refused routes; the same plan without them is applied under the
    // same owner.
    if (const auto applied = core_->apply(routeOwner_, plan); !applied.ok())
        core_->apply(routeOwner_, media::withoutRefused(plan, applied.refused));
}

void MISOLibOutputRoutes::sizeLanePool()
{
    // The sum of what both sinks may keep: 3 for the destination and 2 for the recorder ask for 5,
    // and detaching the recorder brings it back to 3.
    lane_->setPicturesHeldBySinks(destinationHolds_ + (recorder_ ? recorder_->recorder()->picturesHeld() : 0));
}

std::shared_ptr<MISOFileRecorder> MISOLibOutputRoutes::fileRecorder() const
{
    return recorder_ ? recorder_->recorder() : nullptr;
}

MISOLibPostProcessedFrameHandler MISOLibOutputRoutes::postProcessedFrameHandler() const
{
    return handler_ ? handler_->handler() : MISOLibPostProcessedFrameHandler();
}

void MISOLibOutputRoutes::setPostProcessedFrameHandler(MISOLibPostProcessedFrameHandler handler)
{
    if (handlerId_) {
        core_->remove(handlerId_);
        handlerId_ = {};
    }
    handler_ = handler ? std::make_shared<MISOLibScopeFeedSink>(std::move(handler)) : nullptr;
    if (!handler_)
        return;
    handlerId_ = core_->addSink(
        {"frame-handler", media::Medium::Video, media::Role::Sink, endpointName_("frame-handler"), 0}, handler_);
    chain_->scopeFeedSource(); // made before the plan names it
    applyRoutes();
    scopeFeedChanged_(); // its colour
}

void MISOLibOutputRoutes::setScopeColor(std::shared_ptr<const ColorTables> tables)
{
    // With no handler the tables are dropped; one attached later gets its colour by way of
    // `scopeFeedChanged_`.
    if (handler_)
        handler_->setColor(std::move(tables));
}

} // namespace mivo
