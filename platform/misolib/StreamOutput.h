#pragma once
// Output objects: where an ISO stream's pictures go.
//
// A plain MISOLibStreamOutput has no destination: its lane runs, counts
// what it makes and drops it. Each destination kind derives from it (screen,
// SRT, NDI, SDI devices) and gives its own sink.
//
// The object is the main thread's settings and archive side of an output
// and a thin face over its working parts, each in a file of its own:
//   OutputLane     the intake (a sink of the media core) and the lane thread
//   OutputChain    the processing stages and their settings snapshot
//   OutputSink     the destination, a sink routed from the Program stage
//   OutputTap      preview taps, the file recorder and the frame handler,
//                  sinks routed from a stage
//
// Threads. `onYUV420RawDataReceived` and `audioLoop` may be called from any
// thread, as may a routed source's delivery: they copy what they are given
// into pooled memory and return, without a lock shared with the main thread,
// without allocating and without waiting. Everything else is for the main
// thread.
//
// Lifetime. A frame thread that calls into an output holds a reference to
// it for the call. Release the last reference on the main thread: an
// output that a frame thread may still hold is retired to the release pool,
// never dropped on that thread.

#include "misolib/AudioTypes.h"
#include "misolib/ColorTablesCache.h"
#include "misolib/EmbeddedAudio.h"
#include "misolib/Frame.h"
#include "misolib/FrameOps.h"
#include "misolib/OutputChain.h"
#include "misolib/OutputLevels.h"
#include "misolib/OutputTap.h"
#include "misolib/PictureSettings.h"
#include "misolib/PreviewSource.h"
#include "misolib/Resolution.h"
#include "misolib/ScopeFeedSink.h"
#include "misolib/StreamModel.h"
#include "misolib/EffectsPreviewView.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"
#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mivo {

class MISOLibStreamOutput;
class MISOFileRecorder;
class OutputSink;
class MISOLibOutputLane;
class MISOLibLivePose;
class MISOLibDestinationSink;
class MISOLibEmbeddedAudioSink;
class OverlayImageCache;
using MISOLibStreamOutputPtr = std::shared_ptr<MISOLibStreamOutput>;

struct MISOLibOutputStats {
    std::uint64_t framesIn = 0;        // handed over and taken into the pool
    std::uint64_t framesProcessed = 0; // cropped and scaled by the lane
    std::uint64_t framesSent = 0;      // taken by the sink (loss pictures included)
    std::uint64_t lossFrames = 0;      // of those, loss pictures
    std::uint64_t ticks = 0;           // lane cycles
    std::uint64_t lateTicks = 0;       // cycles skipped because the lane ran late
    // Drops by cause.
    std::uint64_t droppedMalformed = 0;  // a zero size, missing planes, a short buffer, a bad rotation
    std::uint64_t droppedNotRunning = 0; // the output was stopped or destroyed
    std::uint64_t droppedBusy = 0;       // another thread was handing a frame to the output at that moment
    std::uint64_t droppedPool = 0;       // every pooled buffer was in use
    std::uint64_t droppedOversize = 0;   // no buffer ready for its size or turn yet (made for the next ones)
    std::uint64_t droppedSuperseded = 0; // a newer frame arrived before the lane took it
    std::uint64_t droppedSinkBacklog = 0;
    std::uint64_t droppedSinkNotReady = 0;
    std::uint64_t audioPacketsIn = 0;
    std::uint64_t audioPacketsDropped = 0;
    std::uint64_t audioPacketsOut = 0;
    std::uint64_t previewPictures = 0; // downscaled copies made for preview taps
    // Whole pictures written on the road to the destination: the hand-over's
    // copy and each stage's own picture (a stage that changes nothing adds none).
    std::uint64_t picturesMade = 0;
    double processingMsLast = 0;
    double processingMsMax = 0;
    double processingMsTotal = 0; // all cycles together: per-cycle means come from two readings
    bool inLoss = true;
};

class MISOLibStreamOutput : public std::enable_shared_from_this<MISOLibStreamOutput> {
public:
    static constexpr const char* kGenericKind = "generic";

    // Plain construction: an output without destination.
    static MISOLibStreamOutputPtr create();
    static MISOLibStreamOutputPtr initWithName(const QString& name);

    virtual ~MISOLibStreamOutput();
    MISOLibStreamOutput(const MISOLibStreamOutput&) = delete;
    MISOLibStreamOutput& operator=(const MISOLibStreamOutput&) = delete;

    // ---- identity and state ----
    virtual QString className() const { return QStringLiteral("MISOLibStreamOutput"); }
    const QString& kindId() const { return kindId_; }
    // The name the output is known by (named network outputs take the
    // stream's name; others report their destination's name).
    QString name() const;
    virtual void setName(const QString& name);
    // The destination's name, as the pickers show it. Any thread.
    QString deviceName() const;
    void setDeviceName(const QString& name);
    // A kind of destination that any number of outputs may use (network outputs).
    virtual bool amAbstractNamedType() const { return false; }
    virtual bool canAssign() const;
    // The destination went away (an unplugged device) and this object stays
    // only for the outputs that still refer to it.
    virtual bool amOrphaned() const { return false; }
    virtual std::uint64_t persistentID() const { return 0; }
    QString pickerTooltip() const;
    void setPickerTooltip(const QString& tooltip);
    virtual bool acceptsAudio() const { return false; }
    // What the destination can do (media::Capability flags): callers tell
    // kinds apart by these, never by class.
    virtual std::uint32_t capabilities() const { return acceptsAudio() ? media::AcceptsAudio : 0u; }
    bool has(std::uint32_t capability) const { return (capabilities() & capability) == capability; }
    // Kind-specific values read by key ("channelIndex" and the like); null when unknown.
    virtual QVariant valueForKey(const QString& key) const;
    virtual std::vector<MISOLibStreamResolution> availableResolutions() const;
    // Whether the hardware behind the output allows only some of its formats
    // at a time; then `unavailabilityReasonForResolution` says why one is not
    // offered now (none: it can be chosen).
    virtual bool availableResolutionsConstrainedByHardware() const { return false; }
    virtual std::optional<QString> unavailabilityReasonForResolution(const MISOLibStreamResolution&) const
    {
        return std::nullopt;
    }
    // The number of the device channel it plays on (SDI channels count from
    // 1); 0 for outputs that are no device channel.
    virtual int outputIndex() const { return 0; }

    // Any thread.
    bool amRunning() const;
    float sentFPS() const;
    MISOLibOutputStats stats() const;

    // The embedded-audio levels after the output's gain (0..20, as
    // misoLibAudioLevelForRMS), and when audio last arrived in seconds of
    // the output's media clock (0: never). Any thread.
    // They are the gauges of the embedded-audio sink's block in the core's
    // registry (`embeddedAudioEndpoint()`), which every meter reads.
    float leftRMS() const;
    float rightRMS() const;
    double lastAudioUpdate() const;
    // Now, on the clock `lastAudioUpdate` is stamped with.
    double mediaClockSeconds() const;

    MISOLibStreamModel& model() { return *model_; }
    const MISOLibStreamModel& model() const { return *model_; }

    // ---- frames and audio: any thread ----
    void onYUV420RawDataReceived(std::uint64_t length, int height, int width, const std::uint8_t* yBuffer,
                                 const std::uint8_t* uBuffer, const std::uint8_t* vBuffer, int rotation,
                                 std::int64_t timestamp);
    void audioLoop(const MISOLibAudioDataStruct& packet);
    // The embedded-audio levels (0..20, after the output's gain) and when
    // audio last came, for the meters: relaxed loads, any thread.
    struct EmbeddedAudioLevels {
        float left = 0;
        float right = 0;
        double lastUpdate = 0; // `lastAudioUpdate`: moves while audio comes
    };
    EmbeddedAudioLevels embeddedAudioLevels() const { return {leftRMS(), rightRMS(), lastAudioUpdate()}; }
    // The share pointer the lane draws, as its routed source last sent it
    // (with each frame and when it moves: `VideoSourcePort::deliverCursor`).
    bool shareCursorVisible() const;
    float shareCursorX() const;
    float shareCursorY() const;
    // ---- main thread ----
    // Shows the loss picture at once, until the next frame.
    void forceVideoLossMode();
    // Drops the held frame (a freeze shows black afterwards).
    void clearFreezeFrame();
    // Stops and starts again with the current settings.
    virtual void restartStream();
    // Stops and releases the destination. When it returns, no thread is
    // inside the frame or audio intake and every pooled frame is back;
    // frames are dropped (and counted) until `restartStream`.
    virtual void destroy();
    // `destroy` for an output that is being let go (replaced or removed):
    // the intake closes and its routes go at once, while the lane's thread
    // and the destination's threads are joined on a worker, never on the
    // calling (main) thread. The worker then hands the object to the
    // release pool, so its destructor runs on the main thread.
    void retire();
    // Stages the removal of every route inside this object (its stages to
    // its destination, recorder and taps), so that the caller's next
    // publication (the one that moves the routes into it elsewhere) takes
    // them too, and `retire` needs none of its own.
    void stageRetirement();
    bool isDestroyed() const { return destroyed_.load(std::memory_order_acquire); }
    // Retirements still joining their threads (the library's teardown waits
    // for them within its bound); returns how many are left.
    static std::size_t waitForRetirements(std::chrono::nanoseconds bound);

    // The picture values (colour, crop, name tag, image overlays) as one
    // value. The committed set is what the output renders; the preview set
    // only what the effects preview shows. Callers edit a copy and apply it
    // to a target in one call:
    //
    //   out.editPicture(MISOLibPictureTarget::preview, [&](MISOLibPictureSettings& p) { p.color.saturation = 0; });
    //
    // Values are kept as given (the colour stage renders non-finite ones as
    // their defaults and holds the others within its working range); a crop
    // is held to what the lane can draw. The committed crop is also moved
    // live from any thread (the auto-crop tracker, through `livePose()`), so
    // `picture()` reports it as it is now. Applying a set that differs from
    // the current one in its crop alone redraws nothing.
    MISOLibPictureSettings picture(MISOLibPictureTarget target = MISOLibPictureTarget::committed) const;
    void setPicture(const MISOLibPictureSettings& picture,
                    MISOLibPictureTarget target = MISOLibPictureTarget::committed);
    template <class Edit>
    void editPicture(MISOLibPictureTarget target, Edit&& edit)
    {
        MISOLibPictureSettings p = picture(target);
        edit(p);
        setPicture(p, target);
    }

    // ---- the effects preview (main thread) ----
    // The view the preview set is drawn into (null detaches it): a tap on
    // the preview chain sized by the view.
    void setProcAmpLivePreviewView(MISOLibEffectsPreviewViewPtr view);
    MISOLibEffectsPreviewViewPtr procAmpLivePreviewView() const { return view_; }
    // The preview shows the whole frame without correction, name tag or images.
    void setProcAmpBypass(bool bypass);
    bool procAmpBypass() const { return bypass_; }
    // The preview shows the cropped picture (false: the whole frame).
    void setDrawCroppedForPreview(bool cropped);
    bool drawCroppedForPreview() const { return drawCropped_; }
    // Colour tables made so far for the committed and the preview values.
    std::uint64_t colorTableRebuilds() const { return committedTables_.rebuilds() + previewTables_.rebuilds(); }

    // Attaches a file recorder (null detaches): it is given every picture the
    // output sends and the output's embedded audio. A detached recorder may
    // still be inside its last picture; it is never freed on the lane.
    void setFileRecorder(std::shared_ptr<MISOFileRecorder> recorder);
    std::shared_ptr<MISOFileRecorder> fileRecorder() const;

    MISOLibPostProcessedFrameHandler postProcessedFrameHandler() const;
    void setPostProcessedFrameHandler(MISOLibPostProcessedFrameHandler handler);

    // A tap after the Program stage with the committed settings.
    std::unique_ptr<MISOLibPreviewTap> openPreviewTap() { return openTap({}); }
    // A tap after any stage, with the committed or the uncommitted settings.
    std::unique_ptr<MISOLibPreviewTap> openTap(const MISOLibTapOptions& options);

    // The live picture for views (PreviewSource.h): the source views hold
    // now, or null while none does.
    std::shared_ptr<MISOLibStreamVideoView> previewView() const { return previewView_.lock(); }
    // That source, made when there is none: a sink routed from the Program
    // stage until its last holder lets it go.
    std::shared_ptr<MISOLibStreamVideoView> openPreviewView();
    // Pictures made for preview sources of this output so far.
    std::uint64_t previewViewPictures() const { return previewFeed_->pictures(); }

    // ---- the output in the media core ----
    // The lane's sink: sources route their frames here. Routes into it
    // should apply `livePose()`, the committed crop.
    media::EndpointId laneEndpoint() const { return laneId_; }
    // The destination's sink while the output runs (its figures: what the
    // destination took, fell behind on or refused).
    media::EndpointId destinationEndpoint() const { return destinationId_; }
    // The committed crop as routes carry it: the lane applies it, the face
    // tracker (a tap routed with it) moves it.
    std::shared_ptr<media::LivePose> livePose() const;
    // The settings of a route into the lane: the committed crop, live.
    media::VideoRouteSettings laneRouteSettings() const;
    // The embedded audio's sink (an invalid handle for outputs without
    // audio), made on first use; the one made so far, if any.
    media::EndpointId embeddedAudioEndpoint();
    media::EndpointId embeddedAudioSinkIfMade() const { return audioId_; }
    // The source endpoint of a stage of the chain (made on first use).
    media::EndpointId stageSource(MISOLibStage stage);

    // The output's archive (kind, destination, name, resolution, committed
    // picture) and its Base64 text (the stream store's "outputStream").
    QByteArray archive() const;
    QString archiveBase64() const;

    // Does now what the output's service timer does a few times a second:
    // posts loss changes, refreshes the rates, logs what its threads noted.
    void serviceNow();

    // Pooled frames held anywhere in the process (returns to 0 once every
    // output that took frames is gone).
    static std::int64_t pooledFramesOutstanding();
    // Takes one embedded audio packet with an extra gain and delay (a routed
    // audio source's). Any thread.
    void takeEmbeddedAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaDuration delay);

    // The clock the output's media threads use (before `restartStream`; tests).
    void setMediaClock(rt::MediaClock* clock);

protected:
    MISOLibStreamOutput(QString kindId, QString deviceName);

    // The sink a start uses. Main thread.
    virtual std::unique_ptr<OutputSink> makeSink();
    // The destination can be used now (a device is present, a display attached).
    virtual bool destinationPresent() const { return true; }
    // Kind-specific part of the archive.
    virtual QJsonObject archiveDestination() const { return {}; }
    // Called after each start or stop (main thread).
    virtual void runningChanged() {}
    // The sink of the current run (main thread), or null.
    OutputSink* sink() const;
    // Starts the lane if it does not run and the destination is present.
    void ensureRunning();
    // Stops the lane and the sink.
    void stopRunning();
    bool laneRunning() const;
    static MISOLibStreamResolution initialResolution();

    mutable std::mutex mutex_; // name texts and picture settings

private:
    void scheduleRebuild();
    void rebuildLaneSettings();
    std::shared_ptr<const MISOLibChainSettings> buildChainSettings(const MISOLibPictureSettings& picture,
                                                                   int width, int height, ColorMatrix matrix,
                                                                   bool preview);
    void applyPreviewPose();
    void openViewTap();
    // A preview value changed: the preview chain's settings and the scopes' colour again.
    void schedulePreviewRebuild();
    void updateScopeColor(ColorMatrix matrix);
    void rebuildPreviewSettings();
    void service();
    void waitForOwnRetirement();
    bool retiring() const;
    void routeFromProgram(media::EndpointId& id, std::shared_ptr<media::VideoSink> sink, const char* kind,
                          std::uint32_t capabilities);
    std::string endpointName(const char* what) const;
    OverlayImageCache& chainImages();

    QString kindId_;
    QString deviceName_;
    QString name_;
    QString pickerTooltip_;
    MISOLibPictureSettings picture_;
    MISOLibPictureSettings previewPicture_;
    std::unique_ptr<MISOLibStreamModel> model_;
    std::vector<Subscription> subscriptions_;
    Timer serviceTimer_;
    bool rebuildPending_ = false;
    bool previewRebuildPending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The working parts (see the top of this file).
    std::shared_ptr<media::MediaCore> coreOwner_ = media::MediaCore::sharedPtr();
    media::MediaCore& core_;
    MISOLibPropertiesView props_;
    std::shared_ptr<MISOLibLivePose> pose_;
    std::shared_ptr<MISOLibLivePose> previewPose_;
    std::unique_ptr<MISOLibProcessingChain> chain_;
    std::unique_ptr<MISOLibProcessingChain> previewChain_;
    std::shared_ptr<MISOLibOutputLane> lane_;
    media::EndpointId laneId_;
    std::shared_ptr<MISOLibDestinationSink> destination_;
    media::EndpointId destinationId_;
    std::shared_ptr<MISOLibRecorderSink> recorder_;
    media::EndpointId recorderId_;
    std::shared_ptr<MISOLibScopeFeedSink> handler_;
    media::EndpointId handlerId_;
    std::shared_ptr<MISOLibEmbeddedAudioSink> audioSink_;
    media::EndpointId audioId_;
    // Made at the first start of an output that carries audio; then kept.
    std::unique_ptr<EmbeddedAudioRing> audio_;
    // The recorder the embedded audio also goes to (read by audio threads).
    struct RecorderHolder {
        std::shared_ptr<MISOFileRecorder> recorder;
    };
    Snapshot<RecorderHolder> audioRecorder_;
    std::shared_ptr<std::atomic<std::uint64_t>> previewPictures_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t lossEpochPosted_ = 0;
    std::unique_ptr<OverlayImageCache> images_;
    MISOLibOutputLevels levels_;
    const std::shared_ptr<MISOLibPreviewFeed> previewFeed_ = std::make_shared<MISOLibPreviewFeed>();
    std::weak_ptr<MISOLibStreamVideoView> previewView_;
    ColorTablesCache committedTables_, previewTables_;
    MISOLibEffectsPreviewViewPtr view_;
    bool bypass_ = false;
    bool drawCropped_ = true;

    std::atomic<bool> destroyed_{false};
    std::atomic<bool> sinkStarted_{false};
    // Busy while a retirement's worker joins the threads; a restart waits.
    struct Retirement {
        std::mutex mutex;
        std::condition_variable done;
        bool busy = false;
    };
    std::shared_ptr<Retirement> retirement_ = std::make_shared<Retirement>();
    std::atomic<int> audioGain_{MISOLibAudioChannelGainUnity};
    std::atomic<double> audioDelayMs_{0.0};
};

} // namespace mivo
