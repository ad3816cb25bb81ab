#include "misolib/OutputLane.h"

#include "misolib/FileRecorder.h"
#include "misolib/MISOLibLogger.h"

#include "core/Logging.h"
#include "core/rt/RealtimeScheduling.h"
#include "misolib/OutputSink.h"
#include "misolib/PlaneCopy.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mivo {

namespace {

std::atomic<std::int64_t> gPooledFramesOut{0};

// Never destroyed: a lane may still be stopping while the process exits.
rt::MediaClock& systemMediaClock()
{
    static auto* clock = new rt::SystemMediaClock;
    return *clock;
}

// Marks a caller inside the intake for as long as it lives.
class IntakeVisit {
public:
    explicit IntakeVisit(std::atomic<int>& inside) : inside_(inside) { inside_.fetch_add(1, std::memory_order_seq_cst); }
    ~IntakeVisit() { inside_.fetch_sub(1, std::memory_order_seq_cst); }
    IntakeVisit(const IntakeVisit&) = delete;
    IntakeVisit& operator=(const IntakeVisit&) = delete;

private:
    std::atomic<int>& inside_;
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

// A frame that comes up to this long after its cycle is due still counts
// for that cycle: the lane waits for it that long, and a lane woken later
// keeps a newer frame for its next cycle.
rt::MediaTimePoint cycleCutoff(rt::MediaTimePoint due, rt::MediaDuration period) { return due + period / 4; }

} // namespace

// ---- pooled frames ----

MISOLibIntakeFrame::MISOLibIntakeFrame(MISOLibIntakeFrame&& o) noexcept
    : ref(std::move(o.ref)), width(o.width), height(o.height), rotation(o.rotation), pose(o.pose),
      timestamp(o.timestamp), arrival(o.arrival), seq(o.seq), reducedSerial(o.reducedSerial)
{
}

MISOLibIntakeFrame& MISOLibIntakeFrame::operator=(MISOLibIntakeFrame&& o) noexcept
{
    if (this != &o) {
        release();
        ref = std::move(o.ref);
        width = o.width;
        height = o.height;
        rotation = o.rotation;
        pose = o.pose;
        timestamp = o.timestamp;
        arrival = o.arrival;
        seq = o.seq;
        reducedSerial = o.reducedSerial;
    }
    return *this;
}

void MISOLibIntakeFrame::release() noexcept
{
    if (ref) {
        ref.reset();
        gPooledFramesOut.fetch_sub(1, std::memory_order_relaxed);
    }
}

std::int64_t MISOLibOutputLane::pooledFramesOutstanding() { return gPooledFramesOut.load(); }

// ---- the lane ----

MISOLibOutputLane::MISOLibOutputLane(MISOLibProcessingChain& chain) : chain_(chain), clock_(&systemMediaClock()) {}

MISOLibOutputLane::~MISOLibOutputLane() { stop(); }

MISOLibOutputLane::Counters MISOLibOutputLane::counters() const
{
    return {framesProcessed_.load(std::memory_order_relaxed), ticks_.load(std::memory_order_relaxed),
            lateTicks_.load(std::memory_order_relaxed), previewRuns_.load(std::memory_order_relaxed),
            intakeCopies_.load(std::memory_order_relaxed) + chain_.picturesMade(),
            jitterDrops_.load(std::memory_order_relaxed), phaseMoves_.load(std::memory_order_relaxed),
            lateWaits_.load(std::memory_order_relaxed), lateFramesCaught_.load(std::memory_order_relaxed)};
}

void MISOLibOutputLane::setClock(rt::MediaClock* clock)
{
    if (!running())
        clock_ = clock ? clock : &systemMediaClock();
}

void MISOLibOutputLane::setPreviewChain(MISOLibProcessingChain* chain, const media::LivePose* pose)
{
    const bool wasRunning = thread_.joinable();
    if (wasRunning) { // the thread reads these without a lock
        thread_.request_stop();
        thread_.join();
    }
    previewChain_ = chain;
    previewPose_ = pose;
    if (wasRunning)
        spawn(true);
}

void MISOLibOutputLane::forceVideoLoss()
{
    forceLossSeq_.store(seq_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    forceLoss_.store(true, std::memory_order_release);
}

// ---- intake ----

media::Delivery MISOLibOutputLane::consumeVideo(const media::VideoFrame& frame,
                                                const media::VideoRouteSettings& route) noexcept
{
    const IntakeVisit visit(inside_);
    if (!accepting_.load(std::memory_order_seq_cst))
        return media::Delivery::NotRunning;
    // The source port let only a well-formed frame through (media::wellFormed).
    lossCountDisabled_.store((frame.flags & media::FrameSparse) != 0, std::memory_order_relaxed);
    consumeShareCursor(frame.cursor, route);
    return take(frame.picture, frame.rotation % 360, frame.timestamp, route.currentPose());
}

void MISOLibOutputLane::consumeShareCursor(const media::ShareCursor& c, const media::VideoRouteSettings&) noexcept
{
    cursor_.x.store(std::isfinite(c.x) ? c.x : 0.0f, std::memory_order_relaxed);
    cursor_.y.store(std::isfinite(c.y) ? c.y : 0.0f, std::memory_order_relaxed);
    cursor_.visible.store(c.visible, std::memory_order_relaxed);
}

media::Delivery MISOLibOutputLane::handOver(std::uint64_t length, int height, int width, const std::uint8_t* y,
                                            const std::uint8_t* u, const std::uint8_t* v, int rotation,
                                            std::int64_t timestamp, const CropPose& pose) noexcept
{
    media::Delivery d;
    {
        const IntakeVisit visit(inside_);
        if (!accepting_.load(std::memory_order_seq_cst)) {
            d = media::Delivery::NotRunning;
        } else {
            const std::uint64_t need = packedI420Size(width, height);
            if (need == 0 || length < need || !y || !u || !v || rotation < 0 || rotation % 90 != 0)
                d = media::Delivery::Malformed;
            else
                d = take(I420View::packed(y, u, v, width, height), rotation % 360, timestamp, pose);
        }
    }
    media::countDelivery(stats(), d);
    return d;
}

media::Delivery MISOLibOutputLane::take(const I420View& p, int rotation, std::int64_t timestamp,
                                        const CropPose& pose) noexcept
{
    const rt::FrameGeometry capacity = pool_.geometry();
    if (p.width > capacity.width || p.height > capacity.height) {
        // The main thread grows the pool for the next frames.
        int w = wantWidth_.load(std::memory_order_relaxed);
        while (p.width > w && !wantWidth_.compare_exchange_weak(w, p.width, std::memory_order_relaxed)) {
        }
        int h = wantHeight_.load(std::memory_order_relaxed);
        while (p.height > h && !wantHeight_.compare_exchange_weak(h, p.height, std::memory_order_relaxed)) {
        }
        return media::Delivery::Oversize;
    }
    // One writer at a time; a second thread at the same moment drops its frame.
    if (producing_.test_and_set(std::memory_order_acquire))
        return media::Delivery::Busy;
    MISOLibIntakeFrame& f = slots_[mailbox_.back()];
    f.release(); // (empty: the lane emptied it, or the last replaced frame was let go)
    f.ref = pool_.acquire();
    if (!f.ref) {
        producing_.clear(std::memory_order_release);
        return media::Delivery::PoolExhausted;
    }
    gPooledFramesOut.fetch_add(1, std::memory_order_relaxed);
    const auto reduced = reduced_.load();
    I420MutView small;
    f.reducedSerial = 0;
    if (reduced && reduced->allocation == f.ref.allocation() && f.ref.slot() < reduced->pictures.size() &&
        reduced->width <= p.width && reduced->height <= p.height &&
        (reduced->width < p.width || reduced->height < p.height)) {
        small = reduced->pictures[f.ref.slot()].view();
        f.reducedSerial = reduced->serial;
    }
    copyI420Reducing(p.y, p.strideY, p.u, p.strideU, p.v, p.strideV, f.ref.dataY(), f.ref.strideY(), f.ref.dataU(),
                     f.ref.strideU(), f.ref.dataV(), f.ref.strideV(), p.width, p.height, small);
    intakeCopies_.fetch_add(1, std::memory_order_relaxed);
    f.width = p.width;
    f.height = p.height;
    f.rotation = rotation;
    f.pose = pose;
    f.timestamp = timestamp;
    const rt::MediaTimePoint arrival = clock_->now();
    f.arrival = arrival;
    f.seq = seq_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (mailbox_.publish()) {
        // The lane had not taken the frame this one replaces. Normally it
        // goes now, its buffer back to the pool; a frame owed to a cycle
        // the lane is late for waits beside this one instead.
        MISOLibIntakeFrame& replaced = slots_[mailbox_.back()];
        if (owedToLateCycle(replaced.arrival, arrival)) {
            MISOLibIntakeFrame& kept = olderSlots_[older_.back()];
            kept = std::move(replaced);
            if (older_.publish()) {
                olderSlots_[older_.back()].release();
                stats().drop(rt::DropCause::Superseded);
            }
        } else {
            replaced.release();
            stats().drop(rt::DropCause::Superseded);
        }
    }
    producing_.clear(std::memory_order_release);
    return media::Delivery::Taken;
}

bool MISOLibOutputLane::owedToLateCycle(rt::MediaTimePoint waiting, rt::MediaTimePoint newer) const noexcept
{
    std::int64_t cutoff = nextCutoff_.load(std::memory_order_relaxed);
    if (cutoff == 0)
        return false;
    // A lane held past the cutoffs of later cycles too skips them when it
    // runs: the frame owed is the one for the last cycle whose cutoff has
    // passed, not the one its missed cycle was for (older by then).
    const std::int64_t period = cyclePeriod_.load(std::memory_order_relaxed);
    const std::int64_t now = newer.time_since_epoch().count();
    if (period > 0 && now - cutoff > period)
        cutoff += (now - cutoff) / period * period;
    return waiting.time_since_epoch().count() <= cutoff && now > cutoff;
}

bool MISOLibOutputLane::takeAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaDuration delay,
                                  MISOFileRecorder* recorder) noexcept
{
    const IntakeVisit visit(inside_);
    if (!accepting_.load(std::memory_order_seq_cst)) {
        stats().refuse(rt::RefuseCause::NotRunning);
        return false;
    }
    // The sound waits as long as a picture waits for the lane, so that both leave together.
    const rt::MediaTimePoint now = clock_->now();
    const rt::MediaTimePoint due = now + delay + std::chrono::microseconds(laneDelayUs_.load(std::memory_order_relaxed));
    const bool taken = audio_ && audio_->push(packet, gain, due, now);
    if (recorder)
        recorder->pushAudio(packet, gain, due, now);
    return taken;
}

void MISOLibOutputLane::closeIntake()
{
    accepting_.store(false, std::memory_order_seq_cst);
    // Callers never wait inside the intake, so this is short.
    while (inside_.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void MISOLibOutputLane::drainMailbox()
{
    // Neither the intake nor the lane runs now.
    for (MISOLibIntakeFrame& f : slots_)
        f.release();
    for (MISOLibIntakeFrame& f : olderSlots_)
        f.release();
    pending_.release();
}

// ---- main thread: start and stop ----

namespace {
int laneMinPoolWidth = MISOLibOutputLane::kMinPoolWidth;
int laneMinPoolHeight = MISOLibOutputLane::kMinPoolHeight;
} // namespace

void MISOLibOutputLane::setMinimumPoolSize(int width, int height)
{
    laneMinPoolWidth = std::max(width, 1);
    laneMinPoolHeight = std::max(height, 1);
}

void MISOLibOutputLane::start(const MISOLibLaneFormat& format, MISOLibDestinationSink* destination,
                              EmbeddedAudioRing* audio, bool sinkTakesAudio)
{
    stop();
    format_ = format;
    destination_ = destination;
    audio_ = audio;
    sinkTakesAudio_ = sinkTakesAudio;
    chain_.prepare(format.width, format.height, format.matrix);
    if (previewChain_)
        previewChain_->prepare(format.width, format.height, format.matrix);
    // The SDK is asked for frames of about the output's size: the pool
    // starts there (720p at least), and grows when a larger frame arrives.
    rt::FrameGeometry capacity = pool_.geometry();
    const int needW = std::max(format.width, laneMinPoolWidth), needH = std::max(format.height, laneMinPoolHeight);
    if (capacity.width < needW || capacity.height < needH)
        pool_.resize({std::max(capacity.width, needW), std::max(capacity.height, needH)});
    publishReduced();
    if (audio_)
        audio_->clear();
    hadFrame_ = false;
    inLoss_.store(true, std::memory_order_relaxed);
    forceLoss_.store(false, std::memory_order_relaxed);
    active_.store(true, std::memory_order_release);
    accepting_.store(true, std::memory_order_release);
    spawn(false);
}

void MISOLibOutputLane::spawn(bool resume)
{
    resume_ = resume;
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

void MISOLibOutputLane::stop()
{
    stopSoon();
    join();
}

void MISOLibOutputLane::stopSoon()
{
    closeIntake();
    if (thread_.joinable())
        thread_.request_stop();
    active_.store(false, std::memory_order_release);
    stats().setGauge(rt::Gauge::SentRateMilli, 0);
    stats().setGauge(rt::Gauge::RateMilli, 0);
}

void MISOLibOutputLane::join()
{
    if (thread_.joinable())
        thread_.join();
    drainMailbox();
    held_.release();
}

void MISOLibOutputLane::setPicturesHeldBySinks(int pictures)
{
    pool_.setBufferCount(std::uint32_t(kIntakeBuffers + std::clamp(pictures, 0, 64)));
    publishReduced();
}

void MISOLibOutputLane::setReducedSize(int width, int height)
{
    if (width == reducedWidth_ && height == reducedHeight_)
        return;
    reducedWidth_ = std::max(width, 0);
    reducedHeight_ = std::max(height, 0);
    publishReduced();
}

void MISOLibOutputLane::publishReduced()
{
    const auto* current = reduced_.load().get();
    const void* allocation = pool_.allocation();
    if (reducedWidth_ <= 0 || reducedHeight_ <= 0 || !allocation) {
        if (current)
            reduced_.publish(nullptr);
        return;
    }
    if (current && current->allocation == allocation && current->width == reducedWidth_ &&
        current->height == reducedHeight_ && current->pictures.size() == pool_.bufferCount())
        return;
    static std::uint64_t serials = 0;
    auto r = std::make_shared<Reduced>();
    r->serial = ++serials;
    r->allocation = allocation;
    r->width = reducedWidth_;
    r->height = reducedHeight_;
    r->pictures.resize(pool_.bufferCount());
    for (I420Buffer& b : r->pictures) {
        b.reserve(reducedWidth_, reducedHeight_, false); // taken from the machine only once written
        b.setSize(reducedWidth_, reducedHeight_);
    }
    reduced_.publish(std::move(r));
}

bool MISOLibOutputLane::growIfAsked()
{
    const int ww = wantWidth_.exchange(0, std::memory_order_relaxed);
    const int wh = wantHeight_.exchange(0, std::memory_order_relaxed);
    const bool turn = chain_.wantsTurnRoom();
    if ((ww <= 0 && wh <= 0 && !turn) || !thread_.joinable()) {
        pool_.reclaim();
        return false;
    }
    const rt::FrameGeometry g = pool_.geometry();
    const int nw = std::min(std::max(ww, g.width), kMaxFrameDimension);
    const int nh = std::min(std::max(wh, g.height), kMaxFrameDimension);
    closeIntake();
    thread_.request_stop();
    thread_.join();
    drainMailbox();
    if (nw != g.width || nh != g.height)
        pool_.resize(nw, nh);
    publishReduced();
    chain_.makeTurnRoom(nw, nh);
    if (previewChain_)
        previewChain_->makeTurnRoom(nw, nh);
    pool_.reclaim();
    accepting_.store(true, std::memory_order_release);
    spawn(true);
    return true;
}

// ---- the thread ----

void MISOLibOutputLane::run(std::stop_token stop)
{
    rt::makeThisThreadRealtime(rt::RealtimeRole::FrameLane);
    const rt::MediaCadence cadence = cadenceFor(format_.fps);
    if (!resume_) {
        t0_ = clock_->now();
        nextCycle_ = 0;
        phase_.setPeriod(cadence.offset(1));
        lastSeq_ = seq_.load(std::memory_order_relaxed);
        lastTickEmpty_ = false;
        arrivingTicks_ = 0;
        pendingGap_ = 0;
        windowStart_ = t0_;
        windowSentBase_ = destination_ ? destination_->taken() : 0;
        windowReceived_ = 0;
        windowLatencyMs_ = 0;
    }
    rt::MediaTimePoint lastLateLine{};
    std::int64_t n = nextCycle_;
    const rt::MediaDuration period = cadence.offset(1);
    cyclePeriod_.store(period.count(), std::memory_order_relaxed);
    for (;;) {
        nextCutoff_.store(cycleCutoff(cadence.due(t0_, n) + phase_.offset(), period).time_since_epoch().count(),
                          std::memory_order_relaxed);
        if (!clock_->sleepUntil(cadence.due(t0_, n) + phase_.offset(), stop) ||
            !waitForLateFrame(cadence.due(t0_, n) + phase_.offset(), period, stop))
            break;
        const rt::MediaTimePoint now = clock_->now();
        const std::int64_t due = cadence.indexAt(now - t0_ - phase_.offset());
        if (due > n) {
            lateTicks_.fetch_add(std::uint64_t(due - n), std::memory_order_relaxed);
            if (now - lastLateLine >= std::chrono::seconds(1)) {
                log_.writef(MISOLibLogLevelWarning, "lane ran %lld frame(s) late; skipped to the current one",
                            static_cast<long long>(due - n));
                lastLateLine = now;
            }
            n = due;
        }
        if (tick(now, n, cadence.due(t0_, n) + phase_.offset()) != rt::MediaDuration::zero())
            phaseMoves_.fetch_add(1, std::memory_order_relaxed);
        ticks_.fetch_add(1, std::memory_order_release);
        ++n;
    }
    nextCycle_ = n; // read by the next thread, after the join
}

bool MISOLibOutputLane::waitForLateFrame(rt::MediaTimePoint due, rt::MediaDuration period, std::stop_token stop)
{
    // A source that brought a frame to each of the last cycles and has none
    // for this one is late: held off its processor (a scheduling hiccup, a
    // busy machine), it hands the frame over moments after the cycle and
    // the next one before the following cycle, which would then show the
    // newer and drop the late one, with this cycle a repeat. Waiting up to
    // a quarter of a frame shows it a little late instead: nothing
    // repeated, nothing lost. Not longer: the cycles keep about half a
    // frame after the arrivals, so a frame later than that is nearer the
    // next cycle's, and waiting for such frames every cycle would keep
    // the cycles from moving to them (what a late cycle measures would
    // look like half a frame's wait). A source that has stopped costs its
    // first empty cycle that quarter frame once; a sparse one (a still
    // share) or a slower one is not waited for, nor a source the cycles
    // have just moved to (the cycle after a move may have no frame).
    if (arrivingTicks_ < MISOLibLanePhase::kWindowTicks || mailbox_.fresh() || pending_.ref ||
        lossCountDisabled_.load(std::memory_order_relaxed))
        return true;
    // Looked at every millisecond: the intake never wakes the lane, so that
    // a steady show pays nothing for this.
    constexpr rt::MediaDuration kLook = std::chrono::milliseconds(1);
    // A lane woken late itself (the machine held both threads up, as a
    // busy or virtual machine does) waits from the moment it woke: the
    // frame held up beside it comes right after, and its own lateness must
    // not use up the allowance. Never past the next cycle's due time.
    const rt::MediaTimePoint woke = clock_->now();
    const rt::MediaTimePoint until = std::min(cycleCutoff(std::max(due, woke), period), due + period);
    lateWaits_.fetch_add(1, std::memory_order_relaxed);
    for (rt::MediaTimePoint now = woke; !mailbox_.fresh(); now = clock_->now()) {
        if (now >= until)
            return true;
        if (!clock_->sleepUntil(std::min(until, now + kLook), stop))
            return false;
    }
    lateFramesCaught_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void MISOLibOutputLane::countJitter(std::uint64_t arrivals)
{
    const std::uint64_t gap = arrivals > 1 ? arrivals - 1 : 0;
    if (gap > 0 && lastTickEmpty_)
        jitterDrops_.fetch_add(gap, std::memory_order_relaxed);
    else if (arrivals == 0 && pendingGap_ > 0)
        jitterDrops_.fetch_add(pendingGap_, std::memory_order_relaxed);
    pendingGap_ = lastTickEmpty_ ? 0 : gap;
    lastTickEmpty_ = arrivals == 0 && hadFrame_; // (before the first frame, no tick is missing one)
}

MISOLibIntakeFrame MISOLibOutputLane::takeFrameFor(rt::MediaTimePoint cutoff)
{
    // What came since the last cycle, at most three: the frame that cycle
    // left for this one, one the intake kept for a late cycle, the newest.
    // (A slot emptied by a stop may come back marked new: no frame then.)
    MISOLibIntakeFrame got[3];
    got[0] = std::move(pending_);
    if (older_.update())
        got[1] = std::move(olderSlots_[older_.front()]);
    if (mailbox_.update())
        got[2] = std::move(slots_[mailbox_.front()]);
    MISOLibIntakeFrame* byAge[3];
    int count = 0;
    for (MISOLibIntakeFrame& g : got) {
        if (!g.ref)
            continue;
        if (g.seq <= lastSeq_) { // kept for a cycle that showed a newer one after all
            g.release();
            stats().drop(rt::DropCause::Superseded);
            continue;
        }
        int at = count++; // oldest first
        for (; at > 0 && byAge[at - 1]->seq > g.seq; --at)
            byAge[at] = byAge[at - 1];
        byAge[at] = &g;
    }
    int shown = count > 0 ? 0 : -1;
    for (int i = 0; i < count; ++i)
        if (byAge[i]->arrival <= cutoff)
            shown = i;
    MISOLibIntakeFrame f;
    if (shown < 0)
        return f;
    f = std::move(*byAge[shown]);
    if (shown < count - 1)
        pending_ = std::move(*byAge[count - 1]);
    for (int i = 0; i < count; ++i)
        if (byAge[i]->ref) {
            byAge[i]->release();
            stats().drop(rt::DropCause::Superseded);
        }
    return f;
}

rt::MediaDuration MISOLibOutputLane::tick(rt::MediaTimePoint now, std::int64_t index, rt::MediaTimePoint due)
{
    const auto cpuStart = std::chrono::steady_clock::now();
    const bool preview = previewChain_ && previewChain_->programRouted();

    // The cycle's frame through the first stages.
    MISOLibIntakeFrame f = takeFrameFor(cycleCutoff(due, phase_.period()));
    const bool fresh = bool(f.ref);
    const std::uint64_t arrivals = fresh ? std::max<std::uint64_t>(1, f.seq - std::exchange(lastSeq_, f.seq)) : 0;
    countJitter(arrivals);
    arrivingTicks_ = arrivals > 0 ? std::min(arrivingTicks_ + 1, MISOLibLanePhase::kWindowTicks) : 0;
    const rt::MediaDuration move = phase_.tick(arrivals, fresh ? due - f.arrival : rt::MediaDuration::zero());
    if (move != rt::MediaDuration::zero())
        arrivingTicks_ = 0;
    if (fresh) {
        const I420View src{f.ref.dataY(), f.ref.dataU(), f.ref.dataV(), f.ref.strideY(), f.ref.strideU(),
                           f.ref.strideV(), f.width, f.height};
        const auto r = chain_.acceptFrame(src, f.rotation, f.pose, now, index);
        const bool previewUsed =
            preview &&
            previewChain_->acceptFrame(src, f.rotation, previewPose_ ? previewPose_->pose() : CropPose{}, now, index).used;
        // A chain whose stages changed nothing shows the pooled frame itself:
        // it is kept until the next one is used.
        if (previewUsed && !r.used)
            held_ = std::move(f);
        if (r.used) {
            hadFrame_ = true;
            lastArrival_ = f.arrival;
            ++windowReceived_;
            windowLatencyMs_ += std::chrono::duration<double, std::milli>(now - f.arrival).count();
            framesProcessed_.fetch_add(1, std::memory_order_relaxed);
            if (forceLoss_.load(std::memory_order_acquire) && f.seq > forceLossSeq_.load(std::memory_order_relaxed))
                forceLoss_.store(false, std::memory_order_relaxed);
            held_ = std::move(f);
        } else {
            stats().refuse(r.noRoom ? rt::RefuseCause::Oversize : rt::RefuseCause::Malformed);
        }
        f.release();
    } else if (held_.ref) {
        // No new frame: the preview chain shows its settings' changes on the
        // newest one, and a scope feed routed since gets its first picture.
        const I420View src{held_.ref.dataY(), held_.ref.dataU(), held_.ref.dataV(), held_.ref.strideY(),
                           held_.ref.strideU(), held_.ref.strideV(), held_.width, held_.height};
        if (preview)
            previewChain_->acceptFrame(src, held_.rotation, previewPose_ ? previewPose_->pose() : CropPose{}, now, index);
        chain_.refreshScopeFeed(src, held_.rotation);
    }
    if (clearFreeze_.exchange(false, std::memory_order_acq_rel) && !fresh) {
        chain_.clearFreeze();
        if (preview)
            previewChain_->clearFreeze();
    }

    // Video loss: forced, or no frame for longer than the loss time.
    const auto lossTime =
        std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(props_.videoLossSeconds()));
    const bool timedOut = hadFrame_ && !lossCountDisabled_.load(std::memory_order_relaxed) && now - lastArrival_ > lossTime;
    const bool loss = !hadFrame_ || timedOut || forceLoss_.load(std::memory_order_acquire);
    if (loss != inLoss_.load(std::memory_order_relaxed)) {
        inLoss_.store(loss, std::memory_order_relaxed);
        lossEpoch_.fetch_add(1, std::memory_order_release);
    }

    // The rest of the stages; the Program picture goes to every routed sink,
    // with the small copy the intake made of the frame when there is one.
    // (The set is held until the sinks are done with the copy.)
    I420View small;
    const auto reduced = held_.ref && held_.reducedSerial != 0 ? reduced_.load() : nullptr;
    if (reduced && reduced->serial == held_.reducedSerial)
        small = reduced->pictures[held_.ref.slot()].constView();
    chain_.present(loss, cursor_, props_, now, index, &held_.ref, small);
    if (preview) {
        previewChain_->present(loss, cursor_, props_, now, index, &held_.ref);
        previewRuns_.fetch_add(1, std::memory_order_relaxed);
    }

    // Audio that no sink takes is counted and let go once due.
    if (audio_ && !sinkTakesAudio_)
        while (audio_->peekDue(now))
            audio_->pop();

    if (now - windowStart_ >= std::chrono::seconds(1)) {
        const double secs = std::chrono::duration<double>(now - windowStart_).count();
        const std::uint64_t sent = destination_ ? destination_->taken() : 0;
        // Counted over the elapsed media time: never more than what came.
        stats().setGauge(rt::Gauge::SentRateMilli, std::llround(double(sent - windowSentBase_) / secs * 1000.0));
        if (destination_)
            destination_->setSentRate(double(sent - windowSentBase_) / secs);
        if (windowReceived_) // kept while no picture comes
            laneDelayUs_.store(std::llround(windowLatencyMs_ * 1000.0 / double(windowReceived_)), std::memory_order_relaxed);
        stats().setGauge(rt::Gauge::RateMilli, std::llround(double(windowReceived_) / secs * 1000.0));
        stats().setGauge(rt::Gauge::LatencyMicros, std::llround(windowLatencyMs_ * 1000.0 / std::max<double>(1, double(windowReceived_))));
        windowStart_ = now;
        windowSentBase_ = sent;
        windowReceived_ = 0;
        windowLatencyMs_ = 0;
    }
    stats().setGauge(rt::Gauge::InLoss, loss ? 1 : 0);
    stats().out.add();
    stats().processing.record(std::chrono::steady_clock::now() - cpuStart);
    return move;
}

} // namespace mivo
