#include "misolib/StreamOutput.h"
#include "misolib/ColorStage.h"
#include "misolib/FileRecorder.h"

#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputArchive.h"
#include "misolib/OutputSink.h"
#include "misolib/OverlayRenderer.h"
#include "misolib/TripleBuffer.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/rt/FramePool.h"
#include "core/rt/ReleasePool.h"
#include "core/rt/RtLog.h"
#include "core/rt/Snapshot.h"
#include "core/rt/SpscRing.h"

#include <libyuv/planar_functions.h>

#include <cmath>
#include <thread>

namespace mivo {

namespace {

std::atomic<std::int64_t> gPooledFramesOut{0};

// Marks a caller inside an output's intake for as long as it lives.
class IntakeVisit {
public:
    explicit IntakeVisit(std::atomic<int>& inside) : inside_(inside) { inside_.fetch_add(1, std::memory_order_seq_cst); }
    ~IntakeVisit() { inside_.fetch_sub(1, std::memory_order_seq_cst); }
    IntakeVisit(const IntakeVisit&) = delete;
    IntakeVisit& operator=(const IntakeVisit&) = delete;

private:
    std::atomic<int>& inside_;
};

constexpr int kMinPoolWidth = 1280;
constexpr int kMinPoolHeight = 720;
constexpr auto kServiceInterval = std::chrono::milliseconds(100);
constexpr auto kPreviewInterval = std::chrono::milliseconds(16);

rt::MediaClock& systemMediaClock()
{
    static rt::SystemMediaClock clock;
    return clock;
}

// A frame in the output's pool, on its way from the frame thread to the lane.
struct IntakeFrame {
    rt::FrameRef ref;
    int width = 0;
    int height = 0;
    int rotation = 0;
    std::int64_t timestamp = 0;
    rt::MediaTimePoint arrival{};
    std::uint64_t seq = 0;

    IntakeFrame() = default;
    IntakeFrame(IntakeFrame&& o) noexcept
        : ref(std::move(o.ref)), width(o.width), height(o.height), rotation(o.rotation), timestamp(o.timestamp),
          arrival(o.arrival), seq(o.seq)
    {
    }
    IntakeFrame& operator=(IntakeFrame&& o) noexcept
    {
        if (this != &o) {
            release();
            ref = std::move(o.ref);
            width = o.width;
            height = o.height;
            rotation = o.rotation;
            timestamp = o.timestamp;
            arrival = o.arrival;
            seq = o.seq;
        }
        return *this;
    }
    ~IntakeFrame() { release(); }
    void release() noexcept
    {
        if (ref) {
            ref.reset();
            gPooledFramesOut.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

rt::MediaCadence cadenceFor(double fps)
{
    if (!std::isfinite(fps) || fps <= 0)
        fps = 30.0;
    const double rounded = std::round(fps);
    if (std::abs(fps - rounded) < 1e-6)
        return rt::MediaCadence::frames(std::int64_t(rounded));
    const double ntsc = std::round(fps * 1.001);
    if (std::abs(fps - ntsc * 1000.0 / 1001.0) < 1e-3)
        return rt::MediaCadence::frames(std::int64_t(ntsc) * 1000, 1001);
    return rt::MediaCadence::frames(std::int64_t(std::llround(fps * 1000.0)), 1000);
}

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

// What the main thread prepares for the lane; replaced as a whole.
struct LaneSettings {
    int lossMode = MISOLibVideoLossModeBlack;
    std::shared_ptr<const I420Buffer> lossPicture;
    std::shared_ptr<const I420ALayer> overlays;
    std::shared_ptr<const I420ALayer> cursor;
};

// The lane's own pictures, made on the main thread before the lane starts.
struct LaneWork {
    int width = 0;
    int height = 0;
    double fps = 30.0;
    ColorMatrix matrix = ColorMatrix::Rec709;
    I420Buffer base;     // the last frame, cropped and scaled
    I420Buffer composed; // what goes out
    I420Buffer turned;   // a source the SDK delivered turned (made on first need)
    // The newest source frame, kept until the next one for the effects
    // preview and the scopes (a still share sends no new frames while the
    // operator edits, and either may be attached at any moment).
    IntakeFrame held;
    I420View heldView;
    bool haveBase = false;
    bool hadFrame = false;
    rt::MediaTimePoint lastArrival{};
    rt::MediaTimePoint startedAt{};
    rt::MediaTimePoint lastPreview{};
    // Rates over windows of one second of media time.
    rt::MediaTimePoint windowStart{};
    std::uint64_t windowSent = 0, windowReceived = 0;
    double windowLatencyMs = 0;
};

struct MISOLibPreviewTap::Shared {
    I420Buffer pictures[3];
    TripleIndex index;
    std::atomic<std::uint64_t> count{0};
};

struct RecorderHolder {
    std::shared_ptr<MISOFileRecorder> recorder;
};

struct PreviewHolder {
    std::shared_ptr<MISOLibPreviewTap::Shared> shared;
};

struct MISOLibStreamOutput::Engine {
    rt::MediaClock* clock = &systemMediaClock();
    // Between two cycles of the lane every buffer but the one the lane keeps
    // (the newest source) is free for new frames: up to four a cycle are
    // taken, and the lane shows the newest.
    rt::FramePool pool{5};
    rt::SpscRing<IntakeFrame, 4> mailbox;
    std::atomic_flag producing = ATOMIC_FLAG_INIT;
    std::atomic<bool> accepting{false};
    // Callers inside the frame or audio intake right now.
    std::atomic<int> inside{0};
    std::atomic<bool> laneActive{false};
    std::atomic<std::uint64_t> seq{0};
    std::atomic<int> wantWidth{0}, wantHeight{0};
    // Made at the first start of an output that carries audio; then kept.
    std::unique_ptr<EmbeddedAudioRing> audio;
    std::atomic<bool> wantTurned{false};
    std::atomic<bool> lossCountDisabled{false};
    std::atomic<bool> forceLoss{false};
    std::atomic<std::uint64_t> forceLossSeq{0};
    std::atomic<bool> clearFreeze{false};
    std::atomic<bool> inLoss{true};
    std::atomic<std::uint64_t> lossEpoch{0};
    std::uint64_t lossEpochPosted = 0;
    std::atomic<float> rcvdFPS{0.0f};
    std::atomic<std::int64_t> latencyMs{0};

    // Counters.
    std::atomic<std::uint64_t> framesIn{0}, framesProcessed{0}, framesSent{0}, lossFrames{0}, ticks{0}, lateTicks{0};
    std::atomic<std::uint64_t> dropMalformed{0}, dropNotRunning{0}, dropBusy{0}, dropPool{0}, dropOversize{0},
        dropSuperseded{0}, dropSinkBacklog{0}, dropSinkNotReady{0};
    std::atomic<std::uint64_t> previewPictures{0};
    std::atomic<std::int64_t> processingNsLast{0}, processingNsMax{0};

    Snapshot<LaneSettings> settings;
    ColorStage color; // the committed colour values
    EffectsPreview effects;
    Snapshot<MISOLibPostProcessedFrameHandler> handler;
    Snapshot<PreviewHolder> preview;
    Snapshot<RecorderHolder> recorder;
    std::weak_ptr<MISOLibPreviewTap::Shared> previewShared;
    int previewTaps = 0;

    std::unique_ptr<OutputSink> sink;
    std::unique_ptr<LaneWork> work;
    std::jthread lane;
    rt::RtLog log{64};
    MISOLibPropertiesView props;
    OverlayImageCache images;

    void drop(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
    // Stops taking frames and audio, and returns once no caller is inside
    // the intake any more (callers never wait there, so this is short).
    void closeIntake()
    {
        accepting.store(false, std::memory_order_seq_cst);
        while (inside.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
    void laneRun(std::stop_token stop, MISOLibStreamOutput* owner);
    void tick(rt::MediaTimePoint now, std::int64_t index, MISOLibStreamOutput& owner);
    void drainMailbox()
    {
        IntakeFrame f;
        while (mailbox.tryPop(f))
            f.release();
    }
};

// ---- preview tap ----

MISOLibPreviewTap::MISOLibPreviewTap(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

MISOLibPreviewTap::~MISOLibPreviewTap() = default;

QImage MISOLibPreviewTap::latest()
{
    if (shared_->index.update()) {
        const I420Buffer& pic = shared_->pictures[shared_->index.front()];
        if (!pic.empty()) {
            if (image_.width() != pic.width() || image_.height() != pic.height() || image_.isNull())
                image_ = QImage(pic.width(), pic.height(), QImage::Format_ARGB32);
            pictureToArgb(pic.constView(), image_.bits(), int(image_.bytesPerLine()), ColorMatrix::Rec709);
        }
    }
    return image_;
}

std::uint64_t MISOLibPreviewTap::pictures() const { return shared_->count.load(std::memory_order_relaxed); }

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
    const MISOLibStreamResolution r = MISOLib::sharedManager().propertiesModel().defaultResolution.get();
    return r.isUsable() ? r : standardDefaultResolution();
}

MISOLibStreamOutput::MISOLibStreamOutput(QString kindId, QString deviceName)
    : kindId_(std::move(kindId)), deviceName_(std::move(deviceName)),
      model_(std::make_unique<MISOLibStreamModel>(initialResolution())), engine_(std::make_unique<Engine>())
{
    engine_->settings.publish(std::make_shared<const LaneSettings>());
    engine_->props = MISOLib::sharedManager().propertiesModel().view();

    // The model's picture choices reach the lane through a rebuild; a new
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
        if (alive.lock())
            service();
    });
}

MISOLibStreamOutput::~MISOLibStreamOutput()
{
    *alive_ = false;
    serviceTimer_.stop();
    stopRunning();
    subscriptions_.clear();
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
    const Engine& e = *engine_;
    return e.laneActive.load(std::memory_order_acquire) && e.sink && e.sink->running();
}

MISOLibOutputStats MISOLibStreamOutput::stats() const
{
    const Engine& e = *engine_;
    auto ld = [](const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_relaxed); };
    MISOLibOutputStats s;
    s.framesIn = ld(e.framesIn);
    s.framesProcessed = ld(e.framesProcessed);
    s.framesSent = ld(e.framesSent);
    s.lossFrames = ld(e.lossFrames);
    s.ticks = ld(e.ticks);
    s.lateTicks = ld(e.lateTicks);
    s.droppedMalformed = ld(e.dropMalformed);
    s.droppedNotRunning = ld(e.dropNotRunning);
    s.droppedBusy = ld(e.dropBusy);
    s.droppedPool = ld(e.dropPool);
    s.droppedOversize = ld(e.dropOversize);
    s.droppedSuperseded = ld(e.dropSuperseded);
    s.droppedSinkBacklog = ld(e.dropSinkBacklog);
    s.droppedSinkNotReady = ld(e.dropSinkNotReady);
    const auto audio = e.audio ? e.audio->counters() : EmbeddedAudioRing::Counters{};
    s.audioPacketsIn = audio.pushed;
    s.audioPacketsDropped = audio.droppedFull + audio.droppedBusy + audio.droppedMalformed;
    s.audioPacketsOut = audio.consumed;
    s.previewPictures = ld(e.previewPictures);
    s.processingMsLast = double(e.processingNsLast.load(std::memory_order_relaxed)) / 1e6;
    s.processingMsMax = double(e.processingNsMax.load(std::memory_order_relaxed)) / 1e6;
    s.inLoss = e.inLoss.load(std::memory_order_relaxed);
    return s;
}

std::int64_t MISOLibStreamOutput::pooledFramesOutstanding() { return gPooledFramesOut.load(); }

void MISOLibStreamOutput::setMediaClock(rt::MediaClock* clock)
{
    if (!laneRunning())
        engine_->clock = clock ? clock : &systemMediaClock();
}

// ---- frames and audio ----

void MISOLibStreamOutput::onYUV420RawDataReceived(std::uint64_t length, int height, int width,
                                                  const std::uint8_t* yBuffer, const std::uint8_t* uBuffer,
                                                  const std::uint8_t* vBuffer, int rotation, std::int64_t timestamp)
{
    Engine& e = *engine_;
    const IntakeVisit visit(e.inside);
    if (!e.accepting.load(std::memory_order_seq_cst)) {
        e.drop(e.dropNotRunning);
        return;
    }
    const std::uint64_t need = packedI420Size(width, height);
    if (need == 0 || length < need || !yBuffer || !uBuffer || !vBuffer || rotation < 0 || rotation % 90 != 0) {
        e.drop(e.dropMalformed);
        return;
    }
    rotation %= 360;
    const rt::FrameGeometry capacity = e.pool.geometry();
    if (width > capacity.width || height > capacity.height) {
        e.drop(e.dropOversize);
        // The main thread grows the pool for the next frames.
        int w = e.wantWidth.load(std::memory_order_relaxed);
        while (width > w && !e.wantWidth.compare_exchange_weak(w, width, std::memory_order_relaxed)) {
        }
        int h = e.wantHeight.load(std::memory_order_relaxed);
        while (height > h && !e.wantHeight.compare_exchange_weak(h, height, std::memory_order_relaxed)) {
        }
        return;
    }
    // One writer at a time; a second thread at the same moment drops its frame.
    if (e.producing.test_and_set(std::memory_order_acquire)) {
        e.drop(e.dropBusy);
        return;
    }
    IntakeFrame f;
    f.ref = e.pool.acquire();
    if (!f.ref) {
        e.producing.clear(std::memory_order_release);
        e.drop(e.dropPool);
        return;
    }
    gPooledFramesOut.fetch_add(1, std::memory_order_relaxed);
    const int cw = chromaSize(width), ch = chromaSize(height);
    libyuv::CopyPlane(yBuffer, width, f.ref.dataY(), f.ref.strideY(), width, height);
    libyuv::CopyPlane(uBuffer, cw, f.ref.dataU(), f.ref.strideU(), cw, ch);
    libyuv::CopyPlane(vBuffer, cw, f.ref.dataV(), f.ref.strideV(), cw, ch);
    f.width = width;
    f.height = height;
    f.rotation = rotation;
    f.timestamp = timestamp;
    f.arrival = e.clock->now();
    f.seq = e.seq.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool queued = e.mailbox.tryPush(std::move(f));
    e.producing.clear(std::memory_order_release);
    if (queued)
        e.framesIn.fetch_add(1, std::memory_order_relaxed);
    else
        e.drop(e.dropSuperseded); // the lane is behind: the ring holds newer frames than it will use
}

void MISOLibStreamOutput::audioLoop(const MISOLibAudioDataStruct& packet)
{
    Engine& e = *engine_;
    const IntakeVisit visit(e.inside);
    if (!e.accepting.load(std::memory_order_seq_cst)) {
        e.drop(e.dropNotRunning);
        return;
    }
    const float gain = MISOLibAudioChannelGainHelper::linearFactor(audioGain_.load(std::memory_order_relaxed));
    const double delayMs = audioDelayMs_.load(std::memory_order_relaxed);
    const auto delay = std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double, std::milli>(delayMs));
    if (e.audio)
        e.audio->push(packet, gain, e.clock->now() + delay);
    if (const auto r = e.recorder.load(); r && r->recorder)
        r->recorder->pushAudio(packet, gain, e.clock->now() + delay);
}

void MISOLibStreamOutput::setDisableFrameLossCount(bool disable)
{
    engine_->lossCountDisabled.store(disable, std::memory_order_relaxed);
}

void MISOLibStreamOutput::setShareCursorX(float x)
{
    cursorX_.store(std::isfinite(x) ? x : 0.0f, std::memory_order_relaxed);
}

void MISOLibStreamOutput::setShareCursorY(float y)
{
    cursorY_.store(std::isfinite(y) ? y : 0.0f, std::memory_order_relaxed);
}

void MISOLibStreamOutput::setShareCursorVisible(bool visible) { cursorVisible_.store(visible, std::memory_order_relaxed); }

void MISOLibStreamOutput::setCropScale(float v)
{
    cropScale_.store(std::isfinite(v) ? std::clamp(v, 1.0f, 64.0f) : 1.0f, std::memory_order_relaxed);
}
void MISOLibStreamOutput::setCropPanX(float v) { cropPanX_.store(std::isfinite(v) ? v : 0.0f, std::memory_order_relaxed); }
void MISOLibStreamOutput::setCropPanY(float v) { cropPanY_.store(std::isfinite(v) ? v : 0.0f, std::memory_order_relaxed); }
void MISOLibStreamOutput::setCropRotation(float v)
{
    cropRotation_.store(std::isfinite(v) ? v : 0.0f, std::memory_order_relaxed);
}

// ---- main thread: state ----

void MISOLibStreamOutput::forceVideoLossMode()
{
    Engine& e = *engine_;
    e.forceLossSeq.store(e.seq.load(std::memory_order_relaxed), std::memory_order_relaxed);
    e.forceLoss.store(true, std::memory_order_release);
}

void MISOLibStreamOutput::clearFreezeFrame() { engine_->clearFreeze.store(true, std::memory_order_release); }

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

bool MISOLibStreamOutput::laneRunning() const { return engine_->laneActive.load(std::memory_order_acquire); }

OutputSink* MISOLibStreamOutput::sink() const { return engine_->sink.get(); }

std::unique_ptr<OutputSink> MISOLibStreamOutput::makeSink() { return std::make_unique<CountingSink>(); }

void MISOLibStreamOutput::ensureRunning()
{
    Engine& e = *engine_;
    if (e.laneActive.load(std::memory_order_acquire) || isDestroyed() || !destinationPresent())
        return;
    MISOLibStreamResolution format = model_->resolution.get();
    if (!format.isUsable())
        format = initialResolution();
    if (!e.sink)
        e.sink = makeSink();
    auto work = std::make_unique<LaneWork>();
    work->width = format.width;
    work->height = format.height;
    work->fps = format.targetFramerate;
    work->matrix = matrixFor(e.props.colorSpace(), format.height);
    work->base.reserve(format.width, format.height);
    work->base.setSize(format.width, format.height);
    fillBlack(work->base.view());
    work->composed.reserve(format.width, format.height);
    work->composed.setSize(format.width, format.height);
    // The SDK is asked for frames of about the output's size: the pool
    // starts there (720p at least), and grows when a larger frame arrives.
    rt::FrameGeometry capacity = e.pool.geometry();
    const int needW = std::max(format.width, kMinPoolWidth), needH = std::max(format.height, kMinPoolHeight);
    if (capacity.width < needW || capacity.height < needH) {
        capacity = {std::max(capacity.width, needW), std::max(capacity.height, needH)};
        e.pool.resize(capacity);
    }

    SinkFormat sf;
    sf.width = format.width;
    sf.height = format.height;
    sf.framerate = format.targetFramerate;
    sf.matrix = work->matrix;
    if (acceptsAudio() && !e.audio)
        e.audio = std::make_unique<EmbeddedAudioRing>();
    sf.audio = acceptsAudio() ? e.audio.get() : nullptr;
    sf.clock = e.clock;
    QString error;
    if (!e.sink->start(sf, &error)) {
        MISOLib::logIfShared(MISOLibLogLevelError,
                             QStringLiteral("Output '%1' (%2) cannot start: %3").arg(name(), className(), error));
        runningChanged();
        return;
    }
    e.work = std::move(work);
    if (e.audio)
        e.audio->clear();
    e.inLoss.store(true, std::memory_order_relaxed);
    e.forceLoss.store(false, std::memory_order_relaxed);
    rebuildLaneSettings();
    e.laneActive.store(true, std::memory_order_release);
    e.accepting.store(true, std::memory_order_release);
    e.lane = std::jthread([this](std::stop_token st) { engine_->laneRun(st, this); });
    runningChanged();
}

void MISOLibStreamOutput::stopRunning()
{
    Engine& e = *engine_;
    e.closeIntake();
    if (e.lane.joinable()) {
        e.lane.request_stop();
        e.lane.join();
    }
    const bool wasActive = e.laneActive.exchange(false, std::memory_order_acq_rel);
    if (e.sink)
        e.sink->stop();
    e.drainMailbox();
    e.work.reset();
    sentFPS_.store(0.0f, std::memory_order_relaxed);
    e.rcvdFPS.store(0.0f, std::memory_order_relaxed);
    if (wasActive)
        runningChanged();
}

// ---- lane ----

void MISOLibStreamOutput::Engine::laneRun(std::stop_token stop, MISOLibStreamOutput* owner)
{
    const rt::MediaCadence cadence = cadenceFor(work->fps);
    const rt::MediaTimePoint t0 = clock->now();
    rt::MediaTimePoint lastLateLine{};
    work->startedAt = t0;
    work->windowStart = t0;
    std::int64_t n = 0;
    for (;;) {
        if (!clock->sleepUntil(cadence.due(t0, n), stop))
            break;
        const rt::MediaTimePoint now = clock->now();
        const std::int64_t due = cadence.indexAt(now - t0);
        if (due > n) {
            lateTicks.fetch_add(std::uint64_t(due - n), std::memory_order_relaxed);
            if (now - lastLateLine >= std::chrono::seconds(1)) {
                log.writef(MISOLibLogLevelWarning, "lane ran %lld frame(s) late; skipped to the current one",
                           static_cast<long long>(due - n));
                lastLateLine = now;
            }
            n = due;
        }
        tick(now, n, *owner);
        ticks.fetch_add(1, std::memory_order_release);
        ++n;
    }
}

void MISOLibStreamOutput::Engine::tick(rt::MediaTimePoint now, std::int64_t index, MISOLibStreamOutput& owner)
{
    const auto cpuStart = std::chrono::steady_clock::now();
    LaneWork& w = *work;
    const auto s = settings.load();

    // The newest frame, cropped, turned and scaled to the output's size.
    bool fresh = false;
    IntakeFrame f;
    const std::ptrdiff_t skipped = mailbox.popNewest(f);
    if (skipped >= 0) {
        if (skipped > 0)
            dropSuperseded.fetch_add(std::uint64_t(skipped), std::memory_order_relaxed);
        I420View src{f.ref.dataY(), f.ref.dataU(), f.ref.dataV(), f.ref.strideY(), f.ref.strideU(), f.ref.strideV(),
                     f.width, f.height};
        bool usable = true;
        bool noRoom = false;
        if (f.rotation != 0) {
            const bool sideways = f.rotation == 90 || f.rotation == 270;
            usable = w.turned.setSize(sideways ? f.height : f.width, sideways ? f.width : f.height) &&
                     turnPicture(src, f.rotation, w.turned.view());
            src = w.turned.constView();
            noRoom = !usable && !w.turned.fits(f.height, f.width);
            if (noRoom) // the main thread makes room for the next ones
                wantTurned.store(true, std::memory_order_relaxed);
        }
        if (usable) {
            const CropPose pose{owner.cropScale(), owner.cropPanX(), owner.cropPanY(), owner.cropRotation()};
            renderCrop(src, pose, w.base.view());
            color.run(w.base.view());
            fresh = true;
            w.haveBase = true;
            w.hadFrame = true;
            w.lastArrival = f.arrival;
            ++w.windowReceived;
            w.windowLatencyMs += std::chrono::duration<double, std::milli>(now - f.arrival).count();
            framesProcessed.fetch_add(1, std::memory_order_relaxed);
            if (forceLoss.load(std::memory_order_acquire) && f.seq > forceLossSeq.load(std::memory_order_relaxed))
                forceLoss.store(false, std::memory_order_relaxed);
        } else {
            (noRoom ? dropOversize : dropMalformed).fetch_add(1, std::memory_order_relaxed);
        }
        if (fresh) {
            w.heldView = src;
            if (f.rotation == 0)
                w.held = std::move(f); // else the turned copy is the lane's own
            else
                w.held.release();
        }
        f.release();
    }
    if (clearFreeze.exchange(false, std::memory_order_acq_rel) && skipped < 0)
        w.haveBase = false;

    // Video loss: forced, or no frame for longer than the loss time.
    const auto lossTime = std::chrono::duration_cast<rt::MediaDuration>(
        std::chrono::duration<double>(props.videoLossSeconds()));
    const bool timedOut =
        w.hadFrame && !lossCountDisabled.load(std::memory_order_relaxed) && now - w.lastArrival > lossTime;
    const bool loss = !w.hadFrame || timedOut || forceLoss.load(std::memory_order_acquire);

    const I420View* out = nullptr;
    I420View view;
    bool transparent = false;
    auto compose = [&] {
        const bool cursor = !loss && s->cursor && owner.shareCursorVisible() && props.drawsShareCursor();
        if (!s->overlays && !cursor) {
            view = w.base.constView();
            return;
        }
        copyPicture(w.base.constView(), w.composed.view());
        if (s->overlays)
            blendLayer(*s->overlays, w.composed.view());
        if (cursor)
            blendSprite(*s->cursor, int(owner.cursorX_.load(std::memory_order_relaxed) * w.width),
                        int(owner.cursorY_.load(std::memory_order_relaxed) * w.height), w.composed.view());
        view = w.composed.constView();
    };
    if (!loss) {
        compose();
    } else if (s->lossMode == MISOLibVideoLossModeFreeze && w.haveBase) {
        compose();
    } else if (s->lossMode == MISOLibVideoLossModeImage && s->lossPicture && s->lossPicture->width() == w.width &&
               s->lossPicture->height() == w.height) {
        view = s->lossPicture->constView();
    } else {
        fillBlack(w.composed.view());
        view = w.composed.constView();
        transparent = s->lossMode == MISOLibVideoLossModeTransparent;
    }
    out = &view;
    if (loss != inLoss.load(std::memory_order_relaxed)) {
        inLoss.store(loss, std::memory_order_relaxed);
        lossEpoch.fetch_add(1, std::memory_order_release);
    }

    const std::int64_t stamp = now.time_since_epoch().count();
    if (w.heldView.y) {
        effects.render(w.heldView, now, fresh);
        if (const auto h = handler.load(); h && *h)
            effects.feedHandler(w.heldView, *h, stamp);
    }

    if (const auto r = recorder.load(); r && r->recorder)
        r->recorder->push(*out, now);

    SinkFrame frame{*out, now, index, loss, transparent};
    switch (sink->deliver(frame)) {
    case SinkResult::Taken:
        framesSent.fetch_add(1, std::memory_order_relaxed);
        if (loss)
            lossFrames.fetch_add(1, std::memory_order_relaxed);
        ++w.windowSent;
        break;
    case SinkResult::Backlog:
        dropSinkBacklog.fetch_add(1, std::memory_order_relaxed);
        break;
    case SinkResult::NotReady:
        dropSinkNotReady.fetch_add(1, std::memory_order_relaxed);
        break;
    }

    if (const auto p = preview.load(); p && p->shared && now - w.lastPreview >= kPreviewInterval) {
        MISOLibPreviewTap::Shared& tap = *p->shared;
        I420Buffer& back = tap.pictures[tap.index.back()];
        if (!back.empty()) {
            scalePicture(*out, back.view());
            tap.index.publish();
            tap.count.fetch_add(1, std::memory_order_relaxed);
            previewPictures.fetch_add(1, std::memory_order_relaxed);
            w.lastPreview = now;
        }
    }

    // Audio that no sink takes is counted and let go once due.
    if (audio && !sink->consumesAudio())
        while (audio->peekDue(now))
            audio->pop();

    if (now - w.windowStart >= std::chrono::seconds(1)) {
        const double secs = std::chrono::duration<double>(now - w.windowStart).count();
        owner.sentFPS_.store(float(w.windowSent / secs), std::memory_order_relaxed);
        rcvdFPS.store(float(w.windowReceived / secs), std::memory_order_relaxed);
        latencyMs.store(w.windowReceived ? std::llround(w.windowLatencyMs / double(w.windowReceived)) : 0,
                        std::memory_order_relaxed);
        w.windowStart = now;
        w.windowSent = w.windowReceived = 0;
        w.windowLatencyMs = 0;
    }
    const std::int64_t ns = (std::chrono::steady_clock::now() - cpuStart).count();
    processingNsLast.store(ns, std::memory_order_relaxed);
    std::int64_t seen = processingNsMax.load(std::memory_order_relaxed);
    while (ns > seen && !processingNsMax.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

// ---- main thread: the lane's pictures ----

void MISOLibStreamOutput::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        if (!alive.lock())
            return;
        rebuildPending_ = false;
        rebuildLaneSettings();
    });
}

void MISOLibStreamOutput::rebuildLaneSettings()
{
    Engine& e = *engine_;
    MISOLibStreamResolution format = model_->resolution.get();
    if (e.work) {
        format.width = e.work->width;
        format.height = e.work->height;
    }
    if (!format.isUsable())
        return;
    const ColorMatrix matrix = e.work ? e.work->matrix : matrixFor(e.props.colorSpace(), format.height);
    auto s = std::make_shared<LaneSettings>();
    s->lossMode = model_->videoLossMode.get();
    QStringList problems;
    {
        const MISOLibPictureSettings pic = picture();
        s->overlays = renderOverlayLayer(pic, format.width, format.height, e.images, matrix, &problems);
        e.color.update(pic.color, matrix);
    }
    s->cursor = renderCursorSprite(format.height, matrix);
    if (s->lossMode == MISOLibVideoLossModeImage) {
        QImage image;
        if (const auto& given = model_->videoLossCGImage.get())
            image = *given;
        else if (const auto& url = model_->videoLossUrl.get()) {
            QString problem;
            const QUrl u(*url);
            image = e.images.image(u.isLocalFile() ? u.toLocalFile() : *url, &problem);
            if (!problem.isEmpty())
                problems.append(problem);
        }
        s->lossPicture = renderLossPicture(image, model_->displayNameOnOutput.get() ? name() : QString(),
                                           format.width, format.height, matrix);
    }
    for (const QString& p : problems)
        MISOLib::logIfShared(MISOLibLogLevelWarning, QStringLiteral("Output '%1': %2").arg(name(), p));
    e.settings.publish(std::move(s));
    rebuildPreview();
}

void MISOLibStreamOutput::schedulePreviewRebuild()
{
    if (previewRebuildPending_)
        return;
    previewRebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        if (!alive.lock())
            return;
        previewRebuildPending_ = false;
        rebuildPreview();
    });
}

void MISOLibStreamOutput::rebuildPreview()
{
    Engine& e = *engine_;
    MISOLibStreamResolution format = model_->resolution.get();
    if (e.work) {
        format.width = e.work->width;
        format.height = e.work->height;
    }
    if (!format.isUsable())
        return;
    const ColorMatrix matrix = e.work ? e.work->matrix : matrixFor(e.props.colorSpace(), format.height);
    e.effects.update(previewPicture(), format.width, format.height, matrix, e.images, nullptr);
}

// ---- main thread: the effects preview ----

void MISOLibStreamOutput::setProcAmpLivePreviewView(MISOLibStreamVideoViewPtr view)
{
    if (engine_->effects.view() == view)
        return;
    engine_->effects.setView(std::move(view));
    rebuildPreview();
}

MISOLibStreamVideoViewPtr MISOLibStreamOutput::procAmpLivePreviewView() const { return engine_->effects.view(); }

void MISOLibStreamOutput::setProcAmpBypass(bool bypass) { engine_->effects.setBypass(bypass); }

bool MISOLibStreamOutput::procAmpBypass() const { return engine_->effects.bypass(); }

void MISOLibStreamOutput::setDrawCroppedForPreview(bool cropped) { engine_->effects.setDrawCropped(cropped); }

bool MISOLibStreamOutput::drawCroppedForPreview() const { return engine_->effects.drawCropped(); }

std::uint64_t MISOLibStreamOutput::effectsPreviewPictures() const { return engine_->effects.pictures(); }

// ---- main thread: picture values ----

MISOLibPictureSettings MISOLibStreamOutput::picture() const
{
    std::lock_guard lock(mutex_);
    MISOLibPictureSettings p = picture_;
    p.crop = {cropScale(), cropPanX(), cropPanY(), cropRotation()};
    return p;
}

void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture)
{
    {
        std::lock_guard lock(mutex_);
        picture_ = picture;
    }
    setCropScale(picture.crop.scale);
    setCropPanX(picture.crop.panX);
    setCropPanY(picture.crop.panY);
    setCropRotation(picture.crop.rotation);
    scheduleRebuild();
}

void MISOLibStreamOutput::setColorCorrection(const MISOLibColorCorrection& color)
{
    {
        std::lock_guard lock(mutex_);
        picture_.color = color;
    }
    scheduleRebuild();
}

void MISOLibStreamOutput::setNameTagStyle(const MISOLibNameTagStyle& style)
{
    {
        std::lock_guard lock(mutex_);
        picture_.nameTag = style;
    }
    scheduleRebuild();
}

QString MISOLibStreamOutput::overlayName() const
{
    std::lock_guard lock(mutex_);
    return picture_.overlayName;
}

void MISOLibStreamOutput::setOverlayName(const QString& name)
{
    {
        std::lock_guard lock(mutex_);
        if (picture_.overlayName == name)
            return;
        picture_.overlayName = name;
    }
    scheduleRebuild();
}

bool MISOLibStreamOutput::showOverlayName() const
{
    std::lock_guard lock(mutex_);
    return picture_.showOverlayName;
}

void MISOLibStreamOutput::setShowOverlayName(bool show)
{
    {
        std::lock_guard lock(mutex_);
        if (picture_.showOverlayName == show)
            return;
        picture_.showOverlayName = show;
    }
    scheduleRebuild();
}

std::vector<MISOCustomImageOverlay> MISOLibStreamOutput::customImageOverlays() const
{
    std::lock_guard lock(mutex_);
    return picture_.customImageOverlays;
}

void MISOLibStreamOutput::setCustomImageOverlays(std::vector<MISOCustomImageOverlay> overlays)
{
    {
        std::lock_guard lock(mutex_);
        picture_.customImageOverlays = std::move(overlays);
    }
    scheduleRebuild();
}

int MISOLibStreamOutput::nameTagZIndex() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTagZIndex;
}

void MISOLibStreamOutput::setNameTagZIndex(int z)
{
    {
        std::lock_guard lock(mutex_);
        picture_.nameTagZIndex = z;
    }
    scheduleRebuild();
}

MISOLibPictureSettings MISOLibStreamOutput::previewPicture() const
{
    std::lock_guard lock(mutex_);
    return previewPicture_;
}

void MISOLibStreamOutput::setPreviewPicture(const MISOLibPictureSettings& picture)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_ = picture;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewCropScale(float v)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.scale = std::isfinite(v) ? std::clamp(v, 1.0f, 64.0f) : 1.0f;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewCropPanX(float v)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.panX = std::isfinite(v) ? v : 0.0f;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewCropPanY(float v)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.panY = std::isfinite(v) ? v : 0.0f;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewCropRotation(float v)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.crop.rotation = std::isfinite(v) ? v : 0.0f;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewCustomImageOverlays(std::vector<MISOCustomImageOverlay> overlays)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.customImageOverlays = std::move(overlays);
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewNameTagZIndex(int z)
{
    {
        std::lock_guard lock(mutex_);
        previewPicture_.nameTagZIndex = z;
    }
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setFileRecorder(std::shared_ptr<MISOFileRecorder> recorder)
{
    if (recorder)
        engine_->recorder.publish(std::make_shared<const RecorderHolder>(RecorderHolder{std::move(recorder)}));
    else
        engine_->recorder.publish(nullptr);
}

std::shared_ptr<MISOFileRecorder> MISOLibStreamOutput::fileRecorder() const
{
    const auto r = engine_->recorder.load();
    return r ? r->recorder : nullptr;
}

MISOLibPostProcessedFrameHandler MISOLibStreamOutput::postProcessedFrameHandler() const
{
    const auto h = engine_->handler.load();
    return h ? *h : MISOLibPostProcessedFrameHandler();
}

void MISOLibStreamOutput::setPostProcessedFrameHandler(MISOLibPostProcessedFrameHandler handler)
{
    if (handler)
        engine_->handler.publish(std::make_shared<const MISOLibPostProcessedFrameHandler>(std::move(handler)));
    else
        engine_->handler.publish(nullptr);
}

std::unique_ptr<MISOLibPreviewTap> MISOLibStreamOutput::openPreviewTap()
{
    Engine& e = *engine_;
    std::shared_ptr<MISOLibPreviewTap::Shared> shared = e.previewShared.lock();
    if (!shared) {
        const MISOLibStreamResolution format = model_->resolution.get();
        const QSize size = QSize(std::max(2, format.width), std::max(2, format.height))
                               .scaled(MISOLibPreviewTap::kMaxWidth, MISOLibPreviewTap::kMaxHeight, Qt::KeepAspectRatio);
        shared = std::make_shared<MISOLibPreviewTap::Shared>();
        for (I420Buffer& b : shared->pictures) {
            b.reserve(std::max(2, size.width()), std::max(2, size.height()));
            b.setSize(std::max(2, size.width()), std::max(2, size.height()));
            fillBlack(b.view());
        }
        e.previewShared = shared;
    }
    if (const auto p = e.preview.load(); !p || p->shared != shared)
        e.preview.publish(std::make_shared<const PreviewHolder>(PreviewHolder{shared}));
    // The lane stops drawing previews once the last tap is closed: the tap
    // holds the only strong reference besides the published holder.
    std::unique_ptr<MISOLibPreviewTap> tap(new MISOLibPreviewTap(shared));
    return tap;
}

// ---- main thread: service ----

void MISOLibStreamOutput::serviceNow() { service(); }

void MISOLibStreamOutput::service()
{
    Engine& e = *engine_;
    // Previews nobody looks at any more.
    if (const auto p = e.preview.load(); p && p->shared && p->shared.use_count() <= 1) {
        // Only the published holder keeps the pictures: no tap is open.
        e.preview.publish(nullptr);
    }

    const std::uint64_t epoch = e.lossEpoch.load(std::memory_order_acquire);
    if (epoch != e.lossEpochPosted) {
        e.lossEpochPosted = epoch;
        QVariantMap info;
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossInLossKey), e.inLoss.load(std::memory_order_relaxed));
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey), e.rcvdFPS.load(std::memory_order_relaxed));
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey), sentFPS());
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification),
                                          std::any(shared_from_this()), info);
    }
    model_->frameProcessTime.set(e.latencyMs.load(std::memory_order_relaxed));

    // Frames larger than the pool: give it bigger buffers, and the lane a
    // turning buffer to match.
    // Frames larger than the pool, or turned ones the lane had no room
    // for: make room, with the lane paused for the moment.
    const int ww = e.wantWidth.exchange(0, std::memory_order_relaxed);
    const int wh = e.wantHeight.exchange(0, std::memory_order_relaxed);
    const bool turned = e.wantTurned.exchange(false, std::memory_order_relaxed);
    if ((ww > 0 || wh > 0 || turned) && e.lane.joinable()) {
        const rt::FrameGeometry g = e.pool.geometry();
        const int nw = std::min(std::max(ww, g.width), kMaxFrameDimension);
        const int nh = std::min(std::max(wh, g.height), kMaxFrameDimension);
        e.closeIntake();
        e.lane.request_stop();
        e.lane.join();
        e.drainMailbox();
        if (nw != g.width || nh != g.height)
            e.pool.resize(nw, nh);
        if (turned || e.work->turned.capacity() > 0)
            e.work->turned.reserve(nw, nh);
        e.accepting.store(true, std::memory_order_release);
        e.lane = std::jthread([this](std::stop_token st) { engine_->laneRun(st, this); });
    }
    e.pool.reclaim();

    QStringList lines;
    if (e.sink)
        e.sink->service(lines);
    std::vector<std::pair<int, QString>> leveled;
    for (const QString& line : lines)
        leveled.emplace_back(MISOLibLogLevelInfo, line);
    e.log.drain([&](const rt::RtLogRecord& r) { leveled.emplace_back(r.level, QString::fromUtf8(r.text)); });
    for (const auto& [level, line] : leveled)
        MISOLib::logIfShared(level, QStringLiteral("Output '%1': %2").arg(name(), line));
    ReleasePool::shared().collect();
}

// ---- archive ----

QByteArray MISOLibStreamOutput::archive() const { return archiveOutput(*this, archiveDestination()); }

QString MISOLibStreamOutput::archiveBase64() const { return QString::fromLatin1(archive().toBase64()); }

} // namespace mivo
