#include "misolib/StreamOutput.h"

#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputArchive.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputSink.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/rt/ReleasePool.h"

#include <QSize>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

constexpr auto kServiceInterval = std::chrono::milliseconds(100);

} // namespace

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
      model_(std::make_unique<MISOLibStreamModel>(initialResolution())),
      props_(MISOLibOutputDefaults::current()->properties)
{
    routes_ = std::make_unique<MISOLibOutputRoutes>([this](const char* what) { return endpointName(what); },
                                                    [this] { return acceptsAudio(); },
                                                    [this] { rebuildLaneSettings(); });
    lane().setProperties(props_);
    preview_ = std::make_unique<MISOLibOutputPreview>(
        *routes_, MISOLibOutputPreview::Host{[this](const char* what) { return endpointName(what); },
                                             [this] { return model_->resolution.get(); },
                                             [this] { rebuildPreviewSettings(); }, [this] { scheduleRebuild(); },
                                             [this] { retirement_.wait(); }});

    // The model's picture choices reach the chain through a rebuild; a new
    // format restarts a running output.
    subscriptions_.push_back(model_->resolution.observe([this](const MISOLibStreamResolution&,
                                                               const MISOLibStreamResolution&) {
        if (laneRunning()) {
            stopRunning();
            ensureRunning();
        }
    }));
    subscriptions_.push_back(
        model_->audioGainReduction.observe([this](int v, int) { embeddedAudio().setGainReduction(v); }));
    subscriptions_.push_back(model_->audioDelayTime.observe([this](double v, double) { embeddedAudio().setDelayTime(v); }));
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
    preview_->setProcAmpLivePreviewView(nullptr);
    routes_.reset(); // nothing routes here any more
    preview_.reset();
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
    routes_->rename();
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
    return lane().running() && destination_ && destination_->sink().running();
}

float MISOLibStreamOutput::sentFPS() const { return lane().sentFPS(); }

MISOLibOutputStats MISOLibStreamOutput::stats() const
{
    return collectOutputStats(lane(), destination_.get(), embeddedAudio().counters(), preview_->tapPictures());
}

// ---- frames ----

void MISOLibStreamOutput::onYUV420RawDataReceived(std::uint64_t length, int height, int width,
                                                  const std::uint8_t* yBuffer, const std::uint8_t* uBuffer,
                                                  const std::uint8_t* vBuffer, int rotation, std::int64_t timestamp)
{
    lane().handOver(length, height, width, yBuffer, uBuffer, vBuffer, rotation, timestamp, routes_->pose().pose());
}

const MISOLibCursorState& MISOLibStreamOutput::shareCursor() const { return lane().cursor(); }

// ---- main thread: state ----

void MISOLibStreamOutput::forceVideoLossMode() { lane().forceVideoLoss(); }

void MISOLibStreamOutput::clearFreezeFrame() { lane().clearFreezeFrame(); }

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

bool MISOLibStreamOutput::laneRunning() const { return lane().running(); }

OutputSink* MISOLibStreamOutput::sink() const { return destination_ ? &destination_->sink() : nullptr; }

std::unique_ptr<OutputSink> MISOLibStreamOutput::makeSink() { return std::make_unique<CountingSink>(); }

void MISOLibStreamOutput::ensureRunning()
{
    if (lane().running() || isDestroyed() || !destinationPresent())
        return;
    // A retirement of this object may still be joining its threads.
    retirement_.wait();
    MISOLibStreamResolution format = model_->resolution.get();
    if (!format.isUsable())
        format = initialResolution();
    if (!destination_)
        destination_ = std::make_shared<MISOLibDestinationSink>(makeSink());
    MISOLibLaneFormat lf{format.width, format.height, format.targetFramerate,
                         MISOLibOutputLook::matrixFor(props_.colorSpace(), format.height)};

    SinkFormat sf;
    sf.width = lf.width;
    sf.height = lf.height;
    sf.framerate = lf.fps;
    sf.matrix = lf.matrix;
    sf.audio = embeddedAudio().ringForStart();
    sf.clock = &lane().clock();
    preview_->setMatrix(lf.matrix);
    QString error;
    if (sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (!destination_->sink().start(sf, &error)) {
        MISOLib::logIfShared(MISOLibLogLevelError,
                             QStringLiteral("Output '%1' (%2) cannot start: %3").arg(name(), className(), error));
        runningChanged();
        return;
    }
    lane().stats().setGauge(rt::Gauge::Width, lf.width);
    lane().stats().setGauge(rt::Gauge::Height, lf.height);
    // The chain's settings for this size before the first cycle.
    chain().prepare(lf.width, lf.height, lf.matrix);
    rebuildLaneSettings();
    routes_->connectDestination(destination_, kindId_.toStdString(), capabilities());
    sinkStarted_.store(true);
    lane().start(lf, destination_.get(), sf.audio, destination_->sink().consumesAudio());
    runningChanged();
}

void MISOLibStreamOutput::stopRunning()
{
    retirement_.wait();
    const bool wasActive = lane().running();
    lane().stop();
    routes_->disconnectDestination();
    if (destination_ && sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (wasActive)
        runningChanged();
}

void MISOLibStreamOutput::stageRetirement()
{
    chain().stageUnroute();
    if (MISOLibProcessingChain* previewChain = preview_->chain())
        previewChain->stageUnroute();
}

void MISOLibStreamOutput::retire()
{
    destroyed_.store(true, std::memory_order_release);
    retirement_.wait();
    const bool wasActive = lane().running();
    // From here on nothing is taken: the intake is closed and the route
    // from the Program stage to the destination is gone.
    lane().stopSoon();
    routes_->disconnectDestination();
    const bool stopSink = destination_ && sinkStarted_.exchange(false);
    if (wasActive)
        runningChanged();
    // The joins on a worker; a restart of this object waits until they are done.
    auto self = shared_from_this();
    auto destination = destination_;
    const bool anyThread = !destination || destination->sink().stopsOnAnyThread();
    retirement_.start([self, destination, stopSink, anyThread]() mutable {
        self->lane().join();
        if (stopSink && anyThread)
            destination->sink().stop();
        if (stopSink && !anyThread)
            runOnMainThread([destination] { destination->sink().stop(); });
        // Its last reference (if this is it) is dropped on the main thread.
        ReleasePool::shared().retire(std::move(self));
    });
}

// ---- the picture values ----

MISOLibPictureSettings MISOLibStreamOutput::picture(MISOLibPictureTarget target) const
{
    MISOLibPictureSettings p = look_.values(target);
    if (target == MISOLibPictureTarget::committed)
        p.crop = routes_->pose().pose();
    return p;
}

// A change reaches the chain (or the preview chain) through a rebuild of
// its settings, a crop at once through the live pose.
void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture, MISOLibPictureTarget target)
{
    const MISOLibOutputLook::Change change = look_.setValues(picture, target);
    if (target == MISOLibPictureTarget::preview) {
        preview_->setCrop(change.crop);
        if (change.redraw)
            schedulePreviewRebuild();
        return;
    }
    routes_->pose().set(change.crop);
    if (change.redraw)
        scheduleRebuild();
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

std::shared_ptr<const MISOLibChainSettings> MISOLibStreamOutput::buildChainSettings(MISOLibPictureTarget target,
                                                                                   int width, int height,
                                                                                   ColorMatrix matrix)
{
    QStringList problems;
    auto s = look_.build(picture(target), *model_, name(), width, height, matrix, target, preview_->procAmpBypass(),
                         problems);
    if (target == MISOLibPictureTarget::committed) // the preview set's problems would repeat the same lines
        for (const QString& p : problems)
            MISOLib::logIfShared(MISOLibLogLevelWarning, QStringLiteral("Output '%1': %2").arg(name(), p));
    return s;
}

void MISOLibStreamOutput::rebuildLaneSettings()
{
    MISOLibStreamResolution format = model_->resolution.get();
    if (chain().width() > 0) {
        format.width = chain().width();
        format.height = chain().height();
    }
    if (!format.isUsable())
        return;
    const ColorMatrix matrix = chain().width() > 0 ? chain().matrix() : MISOLibOutputLook::matrixFor(props_.colorSpace(), format.height);
    chain().publish(buildChainSettings(MISOLibPictureTarget::committed, format.width, format.height, matrix));
    updateScopeColor(matrix);
    if (preview_->chain())
        rebuildPreviewSettings();
}

void MISOLibStreamOutput::updateScopeColor(ColorMatrix matrix)
{
    // The scopes see the preview colour (none in bypass).
    routes_->setScopeColor(preview_->procAmpBypass()
                               ? nullptr
                               : look_.previewColor(picture(MISOLibPictureTarget::preview).color, matrix));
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
            chain().width() > 0 ? chain().matrix() : MISOLibOutputLook::matrixFor(props_.colorSpace(), model_->resolution.get().height);
        updateScopeColor(matrix);
        rebuildPreviewSettings();
    });
}

void MISOLibStreamOutput::rebuildPreviewSettings()
{
    MISOLibProcessingChain* previewChain = preview_->chain();
    if (!previewChain || chain().width() <= 0)
        return;
    previewChain->publish(
        buildChainSettings(MISOLibPictureTarget::preview, chain().width(), chain().height(), chain().matrix()));
}

// ---- main thread: service ----

void MISOLibStreamOutput::serviceNow() { service(); }

void MISOLibStreamOutput::service()
{
    const std::uint64_t epoch = lane().lossEpoch();
    if (epoch != lossEpochPosted_) {
        lossEpochPosted_ = epoch;
        QVariantMap info;
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossInLossKey), lane().inLoss());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey), lane().rcvdFPS());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey), sentFPS());
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification),
                                          std::any(shared_from_this()), info);
    }
    model_->frameProcessTime.set(lane().latencyMs());

    // Frames larger than the pool, or turned ones the lane had no room
    // for: make room, with the lane paused for the moment.
    if (!retirement_.busy())
        lane().growIfAsked();

    QStringList lines;
    if (destination_)
        destination_->sink().service(lines);
    std::vector<std::pair<int, QString>> leveled;
    for (const QString& line : lines)
        leveled.emplace_back(MISOLibLogLevelInfo, line);
    lane().drainLog([&](const rt::RtLogRecord& r) { leveled.emplace_back(r.level, QString::fromUtf8(r.text)); });
    for (const auto& [level, line] : leveled)
        MISOLib::logIfShared(level, QStringLiteral("Output '%1': %2").arg(name(), line));
    routes_->core().collect();
    ReleasePool::shared().collect();
}

// ---- archive ----

QByteArray MISOLibStreamOutput::archive() const { return archiveOutput(*this, archiveDestination()); }

QString MISOLibStreamOutput::archiveBase64() const { return QString::fromLatin1(archive().toBase64()); }

} // namespace mivo
