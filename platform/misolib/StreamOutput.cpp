#include "misolib/StreamOutput.h"

#include "misolib/FileRecorder.h"
#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputArchive.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputSink.h"
#include "misolib/OverlayRenderer.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/ServiceRegistry.h"
#include "core/TrackedWorkers.h"
#include "core/rt/ReleasePool.h"

#include <QSize>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

constexpr auto kServiceInterval = std::chrono::milliseconds(100);

ColorMatrix matrixFor(int colorSpace, int height)
{
    switch (colorSpace) {
    case 1:
        return ColorMatrix::Rec601;
    case 2:
        return ColorMatrix::Rec709;
    case 3:
        return ColorMatrix::Rec2020;
    default:
        return height >= 720 ? ColorMatrix::Rec709 : ColorMatrix::Rec601;
    }
}


} // namespace

// The output's embedded audio as a sink of the media core: what an audio
// source routes here goes into the output's ring (and its recorder) with
// the route's gain and delay (the output's own, as the routing sets them).
// Its statistics block holds the levels the meters read: measured after
// the gain, at most every 40 ms of media time.
class MISOLibEmbeddedAudioSink final : public media::AudioSink {
public:
    explicit MISOLibEmbeddedAudioSink(MISOLibStreamOutput& output) : output_(output) {}
    // Stereo passes through as it is: a pan it cannot apply, a gain or a
    // delay out of range are refused.
    bool acceptsRoute(media::EndpointId, const media::AudioRouteSettings& s) const override
    {
        return std::isfinite(s.gain) && s.gain >= 0.0f && s.gain <= 4.0f && s.pan == 0.0f && s.delay.count() >= 0 &&
               s.delay <= std::chrono::seconds(5);
    }
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings& route) noexcept override
    {
        if (!block.samples || block.channels == 0)
            return media::Delivery::Malformed;
        MISOLibAudioDataStruct packet;
        packet.data = reinterpret_cast<const std::uint8_t*>(block.samples);
        packet.size = std::uint64_t(block.frames) * block.channels * 2;
        if (packet.size > EmbeddedAudioRing::kMaxPacketBytes)
            return media::Delivery::Oversize;
        packet.channels = std::uint8_t(std::min<std::uint16_t>(block.channels, 255));
        packet.sampleRate = block.sampleRate;
        packet.sentTimestamp = block.timestamp;
        packet.nodeID = std::uint32_t(block.key); // the voice: a new one is another sender
        output_.takeEmbeddedAudio(packet, route.gain, route.delay);
        stats().out.add();
        return media::Delivery::Taken;
    }

private:
    MISOLibStreamOutput& output_;
};

// ---- construction ----

MISOLibStreamOutputPtr MISOLibStreamOutput::create()
{
    MISOLibStreamOutputPtr out(new MISOLibStreamOutput(QString::fromLatin1(kGenericKind), QString()));
    out->ensureRunning();
    return out;
}

MISOLibStreamOutputPtr MISOLibStreamOutput::initWithName(const QString& name)
{
    MISOLibStreamOutputPtr out(new MISOLibStreamOutput(QString::fromLatin1(kGenericKind), QString()));
    out->name_ = name;
    out->ensureRunning();
    return out;
}

MISOLibStreamResolution MISOLibStreamOutput::initialResolution()
{
    return MISOLibOutputDefaults::newOutputResolution();
}

MISOLibStreamOutput::MISOLibStreamOutput(QString kindId, QString deviceName)
    : kindId_(std::move(kindId)), deviceName_(std::move(deviceName)),
      model_(std::make_unique<MISOLibStreamModel>(initialResolution())), core_(*coreOwner_),
      props_(MISOLibOutputDefaults::current()->properties), pose_(std::make_shared<MISOLibLivePose>()),
      previewPose_(std::make_shared<MISOLibLivePose>())
{
    chain_ = std::make_unique<MISOLibProcessingChain>(core_, endpointName("output"));
    lane_ = std::make_shared<MISOLibOutputLane>(*chain_);
    lane_->setProperties(props_);
    laneId_ = core_.addSink({"output-lane", media::Medium::Video, media::Role::Sink, endpointName("lane")}, lane_);
    // Joins the core with the first route to it; its figures exist from the start.
    audioSink_ = std::make_shared<MISOLibEmbeddedAudioSink>(*this);

    // The model's picture choices reach the chain through a rebuild; a new
    // format restarts a running output.
    subscriptions_.push_back(model_->resolution.observe([this](const MISOLibStreamResolution&,
                                                               const MISOLibStreamResolution&) {
        if (laneRunning()) {
            stopRunning();
            ensureRunning();
        }
    }));
    subscriptions_.push_back(model_->audioGainReduction.observe(
        [this](int v, int) { audioGain_.store(v, std::memory_order_relaxed); }));
    subscriptions_.push_back(model_->audioDelayTime.observe([this](double v, double) {
        audioDelayMs_.store(std::isfinite(v) ? std::clamp(v, 0.0, 5000.0) : 0.0, std::memory_order_relaxed);
    }));
    auto rebuild = [this](const auto&, const auto&) { scheduleRebuild(); };
    subscriptions_.push_back(model_->videoLossMode.observe(rebuild));
    subscriptions_.push_back(model_->videoLossUrl.observe(rebuild));
    subscriptions_.push_back(model_->videoLossCGImage.observe(rebuild));
    subscriptions_.push_back(model_->displayNameOnOutput.observe(rebuild));

    std::weak_ptr<bool> alive = alive_;
    serviceTimer_.start(kServiceInterval, true, [this, alive] {
        // Held for the call: the release pool may let go of this object
        // while the service collects.
        if (auto self = alive.lock() ? weak_from_this().lock() : nullptr)
            service();
    });
}

MISOLibStreamOutput::~MISOLibStreamOutput()
{
    *alive_ = false;
    serviceTimer_.stop();
    stopRunning();
    subscriptions_.clear();
    setProcAmpLivePreviewView(nullptr);
    // Nothing routes here any more once these return.
    for (media::EndpointId id : {recorderId_, handlerId_, audioId_, laneId_})
        if (id)
            core_.remove(id);
    lane_->setPreviewChain(nullptr, nullptr);
    lane_.reset();
    previewChain_.reset();
    chain_.reset();
}

std::string MISOLibStreamOutput::endpointName(const char* what) const
{
    const QString n = name_.isEmpty() ? (deviceName_.isEmpty() ? kindId_ : deviceName_) : name_;
    return (n + QStringLiteral(" \u00b7 ") + QString::fromUtf8(what)).toStdString();
}

// ---- identity ----

QString MISOLibStreamOutput::name() const
{
    std::lock_guard lock(mutex_);
    return name_.isEmpty() ? deviceName_ : name_;
}

void MISOLibStreamOutput::setName(const QString& name)
{
    {
        std::lock_guard lock(mutex_);
        if (name_ == name)
            return;
        name_ = name;
    }
    core_.rename(laneId_, endpointName("lane"));
    chain_->rename(endpointName("output"));
    if (model_->displayNameOnOutput.get())
        scheduleRebuild();
}

QString MISOLibStreamOutput::deviceName() const
{
    std::lock_guard lock(mutex_);
    return deviceName_;
}

void MISOLibStreamOutput::setDeviceName(const QString& name)
{
    std::lock_guard lock(mutex_);
    deviceName_ = name;
}

bool MISOLibStreamOutput::canAssign() const { return !amOrphaned(); }

QString MISOLibStreamOutput::pickerTooltip() const
{
    std::lock_guard lock(mutex_);
    return pickerTooltip_;
}

void MISOLibStreamOutput::setPickerTooltip(const QString& tooltip)
{
    std::lock_guard lock(mutex_);
    pickerTooltip_ = tooltip;
}

QVariant MISOLibStreamOutput::valueForKey(const QString& key) const
{
    if (key == QLatin1String("persistentID"))
        return QVariant::fromValue<qulonglong>(persistentID());
    return {};
}

std::vector<MISOLibStreamResolution> MISOLibStreamOutput::availableResolutions() const
{
    return flexibleResolutions();
}

bool MISOLibStreamOutput::amRunning() const
{
    return lane_->running() && destination_ && destination_->sink().running();
}

float MISOLibStreamOutput::sentFPS() const { return lane_->sentFPS(); }

MISOLibOutputStats MISOLibStreamOutput::stats() const
{
    const rt::MediaStats& in = lane_->stats();
    const auto lane = lane_->counters();
    MISOLibOutputStats s;
    s.framesIn = in.in.load();
    s.framesProcessed = lane.framesProcessed;
    s.picturesMade = lane.picturesMade;
    s.ticks = lane.ticks;
    s.lateTicks = lane.lateTicks;
    s.droppedMalformed = in.refused(rt::RefuseCause::Malformed);
    s.droppedNotRunning = in.refused(rt::RefuseCause::NotRunning);
    s.droppedBusy = in.refused(rt::RefuseCause::Busy);
    s.droppedOversize = in.refused(rt::RefuseCause::Oversize);
    s.droppedPool = in.dropped(rt::DropCause::PoolExhausted);
    s.droppedSuperseded = in.dropped(rt::DropCause::Superseded);
    if (const auto d = destination_) {
        s.framesSent = d->taken();
        s.lossFrames = d->lossTaken();
        s.droppedSinkBacklog = d->stats().dropped(rt::DropCause::SinkBacklog);
        s.droppedSinkNotReady = d->stats().refused(rt::RefuseCause::NotRunning);
    }
    const auto audio = audio_ ? audio_->counters() : EmbeddedAudioRing::Counters{};
    s.audioPacketsIn = audio.pushed;
    s.audioPacketsDropped = audio.droppedFull + audio.droppedBusy + audio.droppedMalformed;
    s.audioPacketsOut = audio.consumed;
    s.previewPictures = previewPictures_->load(std::memory_order_relaxed);
    s.processingMsLast = double(in.processing.last().count()) / 1e6;
    s.processingMsMax = double(in.processing.max().count()) / 1e6;
    s.processingMsTotal = double(in.processing.total().count()) / 1e6;
    s.inLoss = lane_->inLoss();
    return s;
}

std::int64_t MISOLibStreamOutput::pooledFramesOutstanding() { return MISOLibOutputLane::pooledFramesOutstanding(); }

void MISOLibStreamOutput::setMediaClock(rt::MediaClock* clock) { lane_->setClock(clock); }

// ---- frames and audio ----

void MISOLibStreamOutput::onYUV420RawDataReceived(std::uint64_t length, int height, int width,
                                                  const std::uint8_t* yBuffer, const std::uint8_t* uBuffer,
                                                  const std::uint8_t* vBuffer, int rotation, std::int64_t timestamp)
{
    lane_->handOver(length, height, width, yBuffer, uBuffer, vBuffer, rotation, timestamp, pose_->pose());
}

// A packet handed over directly, outside any route: the output's own gain
// and delay apply here (a route carries them otherwise).
void MISOLibStreamOutput::audioLoop(const MISOLibAudioDataStruct& packet)
{
    const float gain = MISOLibAudioChannelGainHelper::linearFactor(audioGain_.load(std::memory_order_relaxed));
    const double delayMs = audioDelayMs_.load(std::memory_order_relaxed);
    takeEmbeddedAudio(packet, gain,
                      std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double, std::milli>(delayMs)));
}

void MISOLibStreamOutput::takeEmbeddedAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaDuration delay)
{
    const auto r = audioRecorder_.load();
    // The meters show what goes out: the levels after the gain.
    if (lane_->accepting())
        levels_.measure(packet, gain, std::chrono::duration<double>(lane_->clock().now().time_since_epoch()).count(),
                        audioSink_->stats());
    lane_->takeAudio(packet, gain, delay, r ? r->recorder.get() : nullptr);
}

float MISOLibStreamOutput::leftRMS() const { return MISOLibOutputLevels::leftRMS(audioSink_->stats()); }
float MISOLibStreamOutput::rightRMS() const { return MISOLibOutputLevels::rightRMS(audioSink_->stats()); }
double MISOLibStreamOutput::lastAudioUpdate() const { return MISOLibOutputLevels::lastAudioUpdate(audioSink_->stats()); }

double MISOLibStreamOutput::mediaClockSeconds() const
{
    return std::chrono::duration<double>(lane_->clock().now().time_since_epoch()).count();
}

bool MISOLibStreamOutput::shareCursorVisible() const { return lane_->cursor().visible.load(std::memory_order_relaxed); }
float MISOLibStreamOutput::shareCursorX() const { return lane_->cursor().x.load(std::memory_order_relaxed); }
float MISOLibStreamOutput::shareCursorY() const { return lane_->cursor().y.load(std::memory_order_relaxed); }

std::shared_ptr<media::LivePose> MISOLibStreamOutput::livePose() const { return pose_; }

media::VideoRouteSettings MISOLibStreamOutput::laneRouteSettings() const
{
    media::VideoRouteSettings r;
    r.live = pose_.get();
    r.liveOwner = pose_;
    return r;
}

media::EndpointId MISOLibStreamOutput::embeddedAudioEndpoint()
{
    if (!audioId_ && acceptsAudio()) {
        audioId_ = core_.addSink({"embedded-audio", media::Medium::Audio, media::Role::Sink,
                                  endpointName("embedded audio")},
                                 audioSink_);
    }
    return audioId_;
}

media::EndpointId MISOLibStreamOutput::stageSource(MISOLibStage stage) { return chain_->stageSource(stage); }

// ---- main thread: state ----

void MISOLibStreamOutput::forceVideoLossMode() { lane_->forceVideoLoss(); }

void MISOLibStreamOutput::clearFreezeFrame() { lane_->clearFreezeFrame(); }

void MISOLibStreamOutput::restartStream()
{
    destroyed_.store(false, std::memory_order_release);
    stopRunning();
    ensureRunning();
}

void MISOLibStreamOutput::destroy()
{
    destroyed_.store(true, std::memory_order_release);
    stopRunning();
}

bool MISOLibStreamOutput::laneRunning() const { return lane_->running(); }

OutputSink* MISOLibStreamOutput::sink() const { return destination_ ? &destination_->sink() : nullptr; }

std::unique_ptr<OutputSink> MISOLibStreamOutput::makeSink() { return std::make_unique<CountingSink>(); }

void MISOLibStreamOutput::routeFromProgram(media::EndpointId& id, std::shared_ptr<media::VideoSink> sink,
                                           const char* kind, std::uint32_t capabilities)
{
    if (id) {
        core_.remove(id);
        id = {};
    }
    if (!sink)
        return;
    id = core_.addSink({kind, media::Medium::Video, media::Role::Sink, endpointName(kind), capabilities},
                       std::move(sink));
    core_.setVideoRoute(chain_->programSource(), id);
    core_.publish();
}

void MISOLibStreamOutput::ensureRunning()
{
    if (lane_->running() || isDestroyed() || !destinationPresent())
        return;
    // A retirement of this object may still be joining its threads.
    waitForOwnRetirement();
    MISOLibStreamResolution format = model_->resolution.get();
    if (!format.isUsable())
        format = initialResolution();
    if (!destination_)
        destination_ = std::make_shared<MISOLibDestinationSink>(makeSink());
    MISOLibLaneFormat lf{format.width, format.height, format.targetFramerate,
                         matrixFor(props_.colorSpace(), format.height)};

    SinkFormat sf;
    sf.width = lf.width;
    sf.height = lf.height;
    sf.framerate = lf.fps;
    sf.matrix = lf.matrix;
    if (acceptsAudio() && !audio_)
        audio_ = std::make_unique<EmbeddedAudioRing>();
    sf.audio = acceptsAudio() ? audio_.get() : nullptr;
    sf.clock = &lane_->clock();
    previewFeed_->setMatrix(lf.matrix);
    QString error;
    if (sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (!destination_->sink().start(sf, &error)) {
        MISOLib::logIfShared(MISOLibLogLevelError,
                             QStringLiteral("Output '%1' (%2) cannot start: %3").arg(name(), className(), error));
        runningChanged();
        return;
    }
    lane_->stats().setGauge(rt::Gauge::Width, lf.width);
    lane_->stats().setGauge(rt::Gauge::Height, lf.height);
    // The chain's settings for this size before the first cycle.
    chain_->prepare(lf.width, lf.height, lf.matrix);
    rebuildLaneSettings();
    if (!destinationId_) {
        destinationId_ = core_.addSink({kindId_.toStdString(), media::Medium::Video, media::Role::Sink,
                                        endpointName("destination"), capabilities()},
                                       destination_);
        core_.setVideoRoute(chain_->programSource(), destinationId_);
        core_.publish();
    }
    sinkStarted_.store(true);
    lane_->start(lf, destination_.get(), sf.audio, destination_->sink().consumesAudio());
    runningChanged();
}

void MISOLibStreamOutput::stopRunning()
{
    waitForOwnRetirement();
    const bool wasActive = lane_->running();
    lane_->stop();
    if (destinationId_) {
        core_.remove(destinationId_);
        destinationId_ = {};
    }
    if (destination_ && sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (wasActive)
        runningChanged();
}

namespace {

// Retired outputs joining their threads. Dropping every service (a quit,
// or a test between cases) waits for them, and so does the process's exit
// (within the bound: past it a worker ends with the process).
TrackedWorkers& retirements()
{
    static TrackedWorkers workers(MISOLib::kRetirementBound);
    static const bool reset = ServiceRegistry::registerStateReset(
        "retired outputs", [] { workers.waitAll(MISOLib::kRetirementBound); });
    (void)reset;
    return workers;
}

} // namespace

std::size_t MISOLibStreamOutput::waitForRetirements(std::chrono::nanoseconds bound)
{
    return retirements().waitAll(bound);
}

void MISOLibStreamOutput::stageRetirement()
{
    chain_->stageUnroute();
    if (previewChain_)
        previewChain_->stageUnroute();
}

void MISOLibStreamOutput::retire()
{
    destroyed_.store(true, std::memory_order_release);
    waitForOwnRetirement();
    const bool wasActive = lane_->running();
    // From here on nothing is taken: the intake is closed and the route
    // from the Program stage to the destination is gone.
    lane_->stopSoon();
    if (destinationId_) {
        core_.remove(destinationId_);
        destinationId_ = {};
    }
    const bool stopSink = destination_ && sinkStarted_.exchange(false);
    if (wasActive)
        runningChanged();
    // The joins (up to one frame and an encoder step each) on a worker; a
    // restart of this object waits until they are done.
    {
        std::lock_guard lock(retirement_->mutex);
        retirement_->busy = true;
    }
    auto self = shared_from_this();
    auto destination = destination_;
    const bool anyThread = !destination || destination->sink().stopsOnAnyThread();
    retirements().start([self, destination, stopSink, anyThread]() mutable {
        self->lane_->join();
        if (stopSink && anyThread)
            destination->sink().stop();
        if (stopSink && !anyThread)
            runOnMainThread([destination] { destination->sink().stop(); });
        const auto state = self->retirement_;
        // Its last reference (if this is it) is dropped on the main thread.
        ReleasePool::shared().retire(std::move(self));
        std::lock_guard lock(state->mutex);
        state->busy = false;
        state->done.notify_all();
    });
}

void MISOLibStreamOutput::waitForOwnRetirement()
{
    std::unique_lock lock(retirement_->mutex);
    retirement_->done.wait(lock, [&] { return !retirement_->busy; });
}

bool MISOLibStreamOutput::retiring() const
{
    std::lock_guard lock(retirement_->mutex);
    return retirement_->busy;
}

// ---- main thread: the chain's settings ----

void MISOLibStreamOutput::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        // Held for the call: publishing collects the release pool, which may
        // hold this object's last other reference.
        const auto self = alive.lock() ? weak_from_this().lock() : nullptr;
        if (!self)
            return;
        rebuildPending_ = false;
        rebuildLaneSettings();
    });
}

std::shared_ptr<const MISOLibChainSettings> MISOLibStreamOutput::buildChainSettings(
    const MISOLibPictureSettings& pic, int width, int height, ColorMatrix matrix, bool preview)
{
    auto s = std::make_shared<MISOLibChainSettings>();
    s->lossMode = model_->videoLossMode.get();
    QStringList problems;
    // In bypass the preview shows the picture as it comes: no colour, no name tag, no images.
    if (!(preview && bypass_)) {
        s->overlays = renderOverlayLayer(pic, width, height, chainImages(), matrix, &problems);
        s->color = (preview ? previewTables_ : committedTables_).tablesFor(pic.color, matrix);
    }
    s->cursor = renderCursorSprite(height, matrix);
    if (s->lossMode == MISOLibVideoLossModeImage) {
        QImage image;
        if (const auto& given = model_->videoLossCGImage.get())
            image = *given;
        else if (const auto& url = model_->videoLossUrl.get()) {
            QString problem;
            const QUrl u(*url);
            image = chainImages().image(u.isLocalFile() ? u.toLocalFile() : *url, &problem);
            if (!problem.isEmpty())
                problems.append(problem);
        }
        s->lossPicture = renderLossPicture(image, model_->displayNameOnOutput.get() ? name() : QString(), width,
                                           height, matrix);
    }
    if (!preview) // the preview set's problems would repeat the same lines
        for (const QString& p : problems)
            MISOLib::logIfShared(MISOLibLogLevelWarning, QStringLiteral("Output '%1': %2").arg(name(), p));
    return s;
}

void MISOLibStreamOutput::rebuildLaneSettings()
{
    MISOLibStreamResolution format = model_->resolution.get();
    if (chain_->width() > 0) {
        format.width = chain_->width();
        format.height = chain_->height();
    }
    if (!format.isUsable())
        return;
    const ColorMatrix matrix = chain_->width() > 0 ? chain_->matrix() : matrixFor(props_.colorSpace(), format.height);
    chain_->publish(buildChainSettings(picture(), format.width, format.height, matrix, false));
    updateScopeColor(matrix);
    if (previewChain_)
        rebuildPreviewSettings();
}

void MISOLibStreamOutput::updateScopeColor(ColorMatrix matrix)
{
    // The scopes see the preview colour (none in bypass).
    if (handler_)
        handler_->setColor(bypass_ ? nullptr : previewTables_.tablesFor(picture(MISOLibPictureTarget::preview).color, matrix));
}

void MISOLibStreamOutput::schedulePreviewRebuild()
{
    if (previewRebuildPending_ || rebuildPending_)
        return; // a full rebuild does the preview too
    previewRebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        const auto self = alive.lock() ? weak_from_this().lock() : nullptr;
        if (!self)
            return;
        previewRebuildPending_ = false;
        const ColorMatrix matrix =
            chain_->width() > 0 ? chain_->matrix() : matrixFor(props_.colorSpace(), model_->resolution.get().height);
        updateScopeColor(matrix);
        rebuildPreviewSettings();
    });
}

void MISOLibStreamOutput::rebuildPreviewSettings()
{
    if (!previewChain_ || chain_->width() <= 0)
        return;
    MISOLibPictureSettings pic = picture(MISOLibPictureTarget::preview);
    previewChain_->publish(buildChainSettings(pic, chain_->width(), chain_->height(), chain_->matrix(), true));
}

// ---- taps, recorder, frame handler ----

std::unique_ptr<MISOLibPreviewTap> MISOLibStreamOutput::openTap(const MISOLibTapOptions& options)
{
    MISOLibProcessingChain* chain = chain_.get();
    if (options.uncommitted) {
        if (!previewChain_) {
            waitForOwnRetirement();
            previewChain_ = std::make_unique<MISOLibProcessingChain>(core_, endpointName("preview"));
            if (chain_->width() > 0)
                previewChain_->prepare(chain_->width(), chain_->height(), chain_->matrix());
            lane_->setPreviewChain(previewChain_.get(), previewPose_.get());
            rebuildPreviewSettings();
        }
        chain = previewChain_.get();
    }
    const MISOLibStreamResolution format = model_->resolution.get();
    const QSize size = QSize(std::max(2, format.width), std::max(2, format.height))
                           .scaled(std::max(2, options.maxWidth), std::max(2, options.maxHeight), Qt::KeepAspectRatio);
    auto sink = std::make_shared<MISOLibTapSink>(size.width(), size.height(), options.interval, previewPictures_);
    const media::EndpointId id =
        core_.addSink({"preview-tap", media::Medium::Video, media::Role::Sink,
                       endpointName(options.uncommitted ? "preview tap" : "tap"), media::Tap},
                      sink);
    core_.setVideoRoute(chain->stageSource(options.after), id);
    core_.publish();
    return std::unique_ptr<MISOLibPreviewTap>(new MISOLibPreviewTap(coreOwner_, std::move(sink), id));
}

std::shared_ptr<MISOLibStreamVideoView> MISOLibStreamOutput::openPreviewView()
{
    if (auto current = previewView_.lock())
        return current;
    const MISOLibStreamResolution format = model_->resolution.get();
    if (chain_->width() > 0)
        previewFeed_->setMatrix(chain_->matrix());
    std::shared_ptr<MISOLibStreamVideoView> view(new MISOLibStreamVideoView(
        previewFeed_, QSize(format.width, format.height), coreOwner_, chain_->programSource(), endpointName("preview view")));
    previewView_ = view;
    return view;
}

void MISOLibStreamOutput::setFileRecorder(std::shared_ptr<MISOFileRecorder> recorder)
{
    recorder_ = recorder ? std::make_shared<MISOLibRecorderSink>(recorder) : nullptr;
    routeFromProgram(recorderId_, recorder_, "file-recorder", media::CanStall);
    audioRecorder_.publish(recorder ? std::make_shared<const RecorderHolder>(RecorderHolder{std::move(recorder)})
                                    : nullptr);
}

std::shared_ptr<MISOFileRecorder> MISOLibStreamOutput::fileRecorder() const
{
    return recorder_ ? recorder_->recorder() : nullptr;
}

MISOLibPostProcessedFrameHandler MISOLibStreamOutput::postProcessedFrameHandler() const
{
    return handler_ ? handler_->handler() : MISOLibPostProcessedFrameHandler();
}

void MISOLibStreamOutput::setPostProcessedFrameHandler(MISOLibPostProcessedFrameHandler handler)
{
    if (handlerId_) {
        core_.remove(handlerId_);
        handlerId_ = {};
    }
    handler_ = handler ? std::make_shared<MISOLibScopeFeedSink>(std::move(handler)) : nullptr;
    if (!handler_)
        return;
    handlerId_ = core_.addSink({"frame-handler", media::Medium::Video, media::Role::Sink, endpointName("frame-handler"), 0},
                               handler_);
    core_.setVideoRoute(chain_->scopeFeedSource(), handlerId_);
    core_.publish();
    rebuildLaneSettings(); // its colour
}

// ---- main thread: service ----

void MISOLibStreamOutput::serviceNow() { service(); }

void MISOLibStreamOutput::service()
{
    const std::uint64_t epoch = lane_->lossEpoch();
    if (epoch != lossEpochPosted_) {
        lossEpochPosted_ = epoch;
        QVariantMap info;
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossInLossKey), lane_->inLoss());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey), lane_->rcvdFPS());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey), sentFPS());
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification),
                                          std::any(shared_from_this()), info);
    }
    model_->frameProcessTime.set(lane_->latencyMs());

    // Frames larger than the pool, or turned ones the lane had no room
    // for: make room, with the lane paused for the moment.
    if (!retiring())
        lane_->growIfAsked();

    QStringList lines;
    if (destination_)
        destination_->sink().service(lines);
    std::vector<std::pair<int, QString>> leveled;
    for (const QString& line : lines)
        leveled.emplace_back(MISOLibLogLevelInfo, line);
    lane_->drainLog([&](const rt::RtLogRecord& r) { leveled.emplace_back(r.level, QString::fromUtf8(r.text)); });
    for (const auto& [level, line] : leveled)
        MISOLib::logIfShared(level, QStringLiteral("Output '%1': %2").arg(name(), line));
    core_.collect();
    ReleasePool::shared().collect();
}

// ---- archive ----

QByteArray MISOLibStreamOutput::archive() const { return archiveOutput(*this, archiveDestination()); }

QString MISOLibStreamOutput::archiveBase64() const { return QString::fromLatin1(archive().toBase64()); }

} // namespace mivo
