#pragma once
// An output in the media core: its lane (the sink sources route their
// frames to, with the committed crop as the routes' live pose), the
// processing chain the lane runs, and the sinks routed from the chain's
// stages: the destination while the output runs, a file recorder, the
// frame handler (the scopes' feed), and the embedded audio's sink.
//
// Main thread, except where said. The endpoints leave the core when this
// object goes, before the lane, the chain and the sinks do.

#include "misolib/EmbeddedAudioSink.h"
#include "misolib/OutputChain.h"
#include "misolib/ScopeFeedSink.h"

#include "core/media/MediaCore.h"

#include <functional>
#include <memory>
#include <string>

namespace mivo {

class MISOFileRecorder;
class MISOLibDestinationSink;
class MISOLibLivePose;
class MISOLibOutputLane;
class MISOLibRecorderSink;

class MISOLibOutputRoutes {
public:
    // `endpointName` names an endpoint of the output ("lane", "destination");
    // `carriesAudio` says whether it has embedded audio; `scopeFeedChanged`
    // is called when a frame handler is attached (its colour follows).
    // Each is asked on the main thread while the output lives.
    MISOLibOutputRoutes(std::function<std::string(const char*)> endpointName, std::function<bool()> carriesAudio,
                        std::function<void()> scopeFeedChanged);
    ~MISOLibOutputRoutes();
    MISOLibOutputRoutes(const MISOLibOutputRoutes&) = delete;
    MISOLibOutputRoutes& operator=(const MISOLibOutputRoutes&) = delete;

    media::MediaCore& core() const { return *core_; }
    const std::shared_ptr<media::MediaCore>& coreOwner() const { return core_; }
    MISOLibProcessingChain& chain() const { return *chain_; }
    MISOLibOutputLane& lane() const { return *lane_; }
    MISOLibEmbeddedAudioSink& embeddedAudio() const { return *audio_; }

    // The lane's sink: sources route their frames here. Routes into it
    // should apply `livePose()`, the committed crop.
    media::EndpointId laneEndpoint() const { return laneId_; }
    // The committed crop as routes carry it (any thread moves it): the lane
    // applies it, the face tracker (a tap routed with it) moves it.
    std::shared_ptr<media::LivePose> livePose() const;
    MISOLibLivePose& pose() const { return *pose_; }
    // The settings of a route into the lane: the committed crop, live.
    media::VideoRouteSettings laneRouteSettings() const;
    // The source endpoint of a stage of the chain (made on first use).
    media::EndpointId stageSource(MISOLibStage stage) { return chain_->stageSource(stage); }
    // The lane's and the chain's endpoints follow the output's name.
    void rename();
    // The clock the output's media threads use (before a start; tests).
    void setMediaClock(rt::MediaClock* clock);

    // The destination's sink while the output runs (its figures: what the
    // destination took, fell behind on or refused); `connectDestination`
    // routes it from the Program stage once, `disconnectDestination` takes it out.
    media::EndpointId destinationEndpoint() const { return destinationId_; }
    void connectDestination(std::shared_ptr<MISOLibDestinationSink> destination, const std::string& kind,
                            std::uint32_t capabilities);
    void disconnectDestination();

    // Attaches a file recorder (null detaches): it is given every picture the
    // Program stage makes and the embedded audio. A detached recorder may
    // still be inside its last picture; it is never freed on the lane.
    void setFileRecorder(std::shared_ptr<MISOFileRecorder> recorder);
    std::shared_ptr<MISOFileRecorder> fileRecorder() const;

    // The frame handler, fed from the chain's scope feed (null detaches).
    MISOLibPostProcessedFrameHandler postProcessedFrameHandler() const;
    void setPostProcessedFrameHandler(MISOLibPostProcessedFrameHandler handler);
    // The colour the scopes see (none: as the frame comes).
    void setScopeColor(std::shared_ptr<const ColorTables> tables);

    // The routes inside the output, as this object's state says: from the
    // Program stage to the destination and the recorder, from the scope
    // feed to the frame handler.
    media::RoutePlan routePlan() const;

private:
    void applyRoutes();
    // The lane's pool has room for the pictures the destination and the
    // recorder may keep.
    void sizeLanePool();

    const std::function<std::string(const char*)> endpointName_;
    const std::function<void()> scopeFeedChanged_;
    const std::shared_ptr<media::MediaCore> core_ = media::MediaCore::sharedPtr();
    const std::shared_ptr<MISOLibLivePose> pose_;
    std::unique_ptr<MISOLibProcessingChain> chain_;
    std::shared_ptr<MISOLibOutputLane> lane_;
    media::EndpointId laneId_;
    std::shared_ptr<MISOLibEmbeddedAudioSink> audio_;
    media::EndpointId destinationId_;
    int destinationHolds_ = 0;
    std::shared_ptr<MISOLibRecorderSink> recorder_;
    media::EndpointId recorderId_;
    std::shared_ptr<MISOLibScopeFeedSink> handler_;
    media::EndpointId handlerId_;
    const media::RouteOwner routeOwner_;
};

} // namespace mivo
