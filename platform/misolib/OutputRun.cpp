/*
 * Starts, stops and retires an output's run, and services it from a shared ticker. A start goes
 * from the far end back: the destination's sink, the chain and its picture settings, the route,
 * and the lane last. A stop goes the other way, lane first and sink last. A retirement closes the
 * intake at once but leaves the joins to a worker, and a later start or stop waits for that
 * worker. `sinkStarted_` pairs each start of the sink with one stop, whichever path makes it.
 */
#include "misolib/OutputRun.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputDestination.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputPicture.h"
#include "misolib/OutputPreview.h"
#include "misolib/OutputRoutes.h"
#include "misolib/OutputServiceTicker.h"
#include "misolib/OutputSink.h"
#include "misolib/StreamModel.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/rt/ReleasePool.h"

namespace mivo {

MISOLibOutputRun::MISOLibOutputRun(std::string kind, MISOLibOutputDestination& target, MISOLibStreamModel& model,
                                   MISOLibOutputRoutes& routes, MISOLibOutputPreview& preview,
                                   MISOLibOutputPicture& picture, MISOLibPropertiesView props, Host host)
    : kind_(std::move(kind)), target_(target), model_(model), routes_(routes), preview_(preview), picture_(picture),
      props_(std::move(props)), host_(std::move(host))
{
    MISOLibOutputServiceTicker::shared().join(this, [this] {
        // Held for the call: the release pool may let go of the output
        // while the service collects.
        if (auto self = host_.self())
            service();
    });
}

MISOLibOutputRun::~MISOLibOutputRun()
{
    // Off the ticker before the stop, so no service call is made on a run being torn down.
    MISOLibOutputServiceTicker::shared().leave(this);
    stop();
}

bool MISOLibOutputRun::laneRunning() const { return routes_.lane().running(); }

bool MISOLibOutputRun::amRunning() const
{
    // The lane alone is not enough: its destination's sink has to be running as well.
    return routes_.lane().running() && destination_ && destination_->sink().running();
}

OutputSink* MISOLibOutputRun::sink() const { return destination_ ? &destination_->sink() : nullptr; }

QString MISOLibOutputRun::sendProblem() const
{
    // A failed start goes before anything the sink reports; the sink is asked only while it counts
    // as started.
    if (!startError_.isEmpty())
        return startError_;
    return destination_ && sinkStarted_.load() ? destination_->sink().sendProblem() : QString();
}

void MISOLibOutputRun::restart()
{
    destroyed_.store(false, std::memory_order_release);
    stop();
    ensureRunning();
}

void MISOLibOutputRun::destroy()
{
    destroyed_.store(true, std::memory_order_release);
    // The mark is set before this, because stopping calls back through `runningChanged`, and
    // whoever asks for a start from there must find the output destroyed.
    stop();
}

void MISOLibOutputRun::ensureRunning()
{
    MISOLibOutputLane& lane = routes_.lane();
    if (lane.running() || isDestroyed() || !target_.present())
        return;
    // A retirement of this output may still be joining its threads.
    retirement_.wait();
    MISOLibStreamResolution format = model_.resolution.get();
    if (!format.isUsable())
        format = MISOLibOutputDefaults::newOutputResolution();
    // Made on the first start and kept over stops, so a restart uses the same sink again.
    if (!destination_)
        destination_ = std::make_shared<MISOLibDestinationSink>(target_.makeSink());
    MISOLibLaneFormat lf{format.width, format.height, format.targetFramerate,
                         MISOLibOutputLook::matrixFor(props_.colorSpace(), format.height)};

    SinkFormat sf;
    sf.width = lf.width;
    sf.height = lf.height;
    sf.framerate = lf.fps;
    sf.matrix = lf.matrix;
    sf.audio = routes_.embeddedAudio().ringForStart();
    sf.clock = &lane.clock();
    preview_.setMatrix(lf.matrix);
    QString error;
    // The exchange reads and clears the flag in one step: a sink left started by a run whose lane
    // has ended is stopped before it starts anew, and not stopped twice.
    if (sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (!destination_->sink().start(sf, &error)) {
        // Must not stay empty, since `sendProblem` takes an empty text for "no start error".
        startError_ = error.isEmpty() ? QStringLiteral("it cannot start") : error;
        MISOLibOutputDefaults::logLine(MISOLibLogLevelError, QStringLiteral("Output '%1' (%2) cannot start: %3")
                                                       .arg(host_.name(), target_.className(), error));
        // Told although the lane never ran; the chain, the route and the lane have not been
        // touched by this attempt.
        target_.runningChanged();
        return;
    }
    startError_.clear();
    lane.stats().setGauge(rt::Gauge::Width, lf.width);
    lane.stats().setGauge(rt::Gauge::Height, lf.height);
    // The chain's settings for this size before the first cycle.
    routes_.chain().prepare(lf.width, lf.height, lf.matrix);
    picture_.rebuild();
    routes_.connectDestination(destination_, kind_, target_.capabilities());
    sinkStarted_.store(true);
    // Last, so that the sink, the chain's settings and the route are ready for the first frame.
    lane.start(lf, destination_.get(), sf.audio, destination_->sink().consumesAudio());
    target_.runningChanged();
}

void MISOLibOutputRun::stop()
{
    retirement_.wait();
    startError_.clear();
    // Read before the lane stops, so that the target hears of a change only if there was one.
    const bool wasActive = routes_.lane().running();
    // The lane goes before the route and the sink, so it does not run on towards a stopped sink.
    routes_.lane().stop();
    routes_.disconnectDestination();
    if (destination_ && sinkStarted_.exchange(false))
        destination_->sink().stop();
    if (wasActive)
        target_.runningChanged();
}

std::vector<media::EndpointId> MISOLibOutputRun::chainSources() const
{
    std::vector<media::EndpointId> sources;
    routes_.chain().appendSources(sources);
    if (const MISOLibProcessingChain* previewChain = preview_.chain())
        previewChain->appendSources(sources);
    return sources;
}

void MISOLibOutputRun::retire()
{
    destroyed_.store(true, std::memory_order_release);
    // There is one busy flag for each output: were two retirements to overlap, the first to end
    // would clear it while the other was still joining.
    retirement_.wait();
    const bool wasActive = routes_.lane().running();
    // From here on nothing is taken: the intake is closed and the route
    // from the Program stage to the destination is gone.
    routes_.lane().stopSoon();
    routes_.disconnectDestination();
    // Claimed here rather than on the worker, so a later `stop` finds the flag cleared and leaves
    // the sink alone; the worker acts on the copy.
    const bool stopSink = destination_ && sinkStarted_.exchange(false);
    if (wasActive)
        target_.runningChanged();
    // The joins on a worker; a restart of this output waits until they are done.
    auto self = host_.self();
    auto destination = destination_;
    const bool anyThread = !destination || destination->sink().stopsOnAnyThread();
    // `self` keeps the output, and with it the lane, alive until the worker is done.
    MISOLibOutputLane* lane = &routes_.lane();
    retirement_.start([self, lane, destination, stopSink, anyThread]() mutable {
        lane->join();
        // The join comes first either way, so the lane's threads are over before the sink stops. A
        // sink that may stop on any thread does so here; any other is handed to the main thread,
        // with its own reference to the destination.
        if (stopSink && anyThread)
            destination->sink().stop();
        if (stopSink && !anyThread)
            runOnMainThread([destination] { destination->sink().stop(); });
        // Its last reference (if this is it) is dropped on the main thread.
        ReleasePool::shared().retire(std::move(self));
    });
}

void MISOLibOutputRun::service()
{
    MISOLibOutputLane& lane = routes_.lane();
    const std::uint64_t epoch = lane.lossEpoch();
    // Several changes between two calls make one notification with the state as it is now: last
    // posted 4, epoch now 6, one post.
    if (epoch != lossEpochPosted_) {
        lossEpochPosted_ = epoch;
        QVariantMap info;
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossInLossKey), lane.inLoss());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossRcvdFPSKey), lane.rcvdFPS());
        info.insert(QString::fromLatin1(MISOLibStreamVideoLossSentFPSKey), lane.sentFPS());
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification),
                                          std::any(host_.self()), info);
    }
    model_.frameProcessTime.set(lane.latencyMs());

    // Frames larger than the pool, or turned ones the lane had no room
    // for: make room, with the lane paused for the moment.
    if (!retirement_.busy())
        lane.growIfAsked();

    QStringList lines;
    if (destination_)
        destination_->sink().service(lines);
    std::vector<std::pair<int, QString>> leveled;
    // The sink's lines carry no level and go out as Info, ahead of the lane's records, which keep
    // their own; the two are not merged by time.
    for (const QString& line : lines)
        leveled.emplace_back(MISOLibLogLevelInfo, line);
    lane.drainLog([&](const rt::RtLogRecord& r) { leveled.emplace_back(r.level, QString::fromUtf8(r.text)); });
    const QString name = host_.name();
    for (const auto& [level, line] : leveled)
        MISOLibOutputDefaults::logLine(level, QStringLiteral("Output '%1': %2").arg(name, line));
    ReleasePool::shared().collect();
}

} // namespace mivo
