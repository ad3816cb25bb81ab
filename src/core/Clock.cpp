/*
 * Provides two time sources behind one interface and a restartable timer on top of them. The
 * system clock hands out an id at once and has the QTimer made on the main thread; a locked map of
 * ids links schedule, cancel and the timer's own end. The virtual clock keeps due times in a map
 * and fires them from inside advance. The restartable timer adds a shared token, so a callback
 * that arrives after a stop does nothing.
 */
#include "Clock.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <unordered_map>

namespace mivo {

// ---------- SystemClock ----------

struct SystemClock::Impl {
    std::mutex mutex;
    // An id is present while its timer is wanted. The pointer is null until the main thread has
    // made the QTimer.
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
    // Starts at 1 because Timer uses id 0 for "not armed".
    std::atomic<TimerId> nextId{1};

    void erase(TimerId id)
    {
        std::lock_guard lock(mutex);
        timers.erase(id);
    }
};

SystemClock::SystemClock() : d_(std::make_shared<Impl>()) {}

SystemClock::~SystemClock()
{
    std::lock_guard lock(d_->mutex);
    // The QTimers are children of the application, not of this clock, so they have to be deleted
    // here.
    for (auto& [id, t] : d_->timers)
        if (t)
            t->deleteLater();
    d_->timers.clear();
}

TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

QDateTime SystemClock::currentDateTime() const { return QDateTime::currentDateTime(); }

Clock::TimerId SystemClock::schedule(Duration delay, Duration interval, std::function<void()> fn)
{
    const TimerId id = d_->nextId.fetch_add(1);
    // Weak, so that a queued creation or a late timeout does not keep the state of a destroyed
    // clock alive.
    std::weak_ptr<Impl> weak = d_;
    auto create = [weak, id, delay, interval, fn = std::move(fn)]() mutable {
        auto impl = weak.lock();
        if (!impl)
            return;
        {
            std::lock_guard lock(impl->mutex);
            // Cancelled before the main thread got to it.
            auto it = impl->timers.find(id);
            if (it == impl->timers.end())
                return;
        }
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setTimerType(Qt::PreciseTimer);
        // The first run is always single-shot, so the delay can differ from the interval. With a
        // delay of 200 ms and an interval of 1 s, the first timeout switches the timer to
        // repeating, and it fires at about 200, 1200 and 2200 ms.
        timer->setSingleShot(true);
        const auto toMs = [](Duration d) {
            return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
        };
        timer->setInterval(toMs(delay));
        auto shared = std::make_shared<std::function<void()>>(std::move(fn));
        QObject::connect(timer, &QTimer::timeout, timer, [weak, id, timer, interval, shared, toMs]() {
            if (interval.count() > 0) {
                if (timer->isSingleShot()) {
                    timer->setSingleShot(false);
                    timer->start(toMs(interval));
                }
            } else {
                if (auto impl = weak.lock())
                    impl->erase(id);
                // Deletion waits for the event loop, because the callback below still runs from
                // this timer's own signal.
                timer->deleteLater();
            }
            (*shared)();
        });
        {
            std::lock_guard lock(impl->mutex);
            impl->timers[id] = timer;
        }
        timer->start();
    };
    {
        std::lock_guard lock(d_->mutex);
        // The id must be in the map before the creation is handed over, which takes a missing id
        // as cancelled. The lock ends with this block because the creation locks the same mutex.
        d_->timers.emplace(id, QPointer<QTimer>());
    }
    runOnMainThreadOrNow(std::move(create));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(d_->mutex);
        auto it = d_->timers.find(id);
        if (it == d_->timers.end())
            return;
        timer = it->second;
        // For a timer not made yet, removing the id is the whole cancellation.
        d_->timers.erase(it);
    }
    if (timer) {
        runOnMainThreadOrNow([timer]() {
            // Checked again because the timer may have been deleted before this call reached the
            // main thread.
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        });
    }
}

void SystemClock::processEventsFor(Duration d)
{
    // Turn the event loop itself until `d` from now, serving timers and
    // queued work, without spinning while idle.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    QEventLoop loop;
    QTimer::singleShot(int(std::max<qint64>(0, ms)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---------- VirtualClock ----------

VirtualClock::VirtualClock(QDateTime wallStart) : now_(TimePoint{} + std::chrono::hours(1)), wallStart_(std::move(wallStart)) {}

TimePoint VirtualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime VirtualClock::currentDateTime() const
{
    std::lock_guard lock(mutex_);
    // Virtual time begins one hour after the zero TimePoint, so that hour is taken off to get the
    // time elapsed.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_ - (TimePoint{} + std::chrono::hours(1)));
    return wallStart_.addMSecs(elapsed.count());
}

Clock::TimerId VirtualClock::schedule(Duration delay, Duration interval, std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    // A negative delay counts as zero: the timer is due now, but waits for the next advance.
    timers_.emplace(id, Entry{now_ + std::max(delay, Duration::zero()), interval,
                              std::make_shared<std::function<void()>>(std::move(fn))});
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

// Fires one timer per pass and searches the map afresh each time, since a callback may schedule or
// cancel others. Advancing 25 ms with a 10 ms repeating timer just started runs it at 10 and 20,
// then sets the time to 25 and leaves it due at 30. The lock is released around each callback, so
// callbacks can use the clock.
void VirtualClock::advance(Duration d)
{
    TimePoint target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + d;
    }
    for (;;) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(mutex_);
            auto best = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // Earliest due first; among equals, the one scheduled first.
                if (it->second.due <= target && (best == timers_.end() || it->second.due < best->second.due))
                    best = it;
            }
            if (best == timers_.end()) {
                now_ = target;
                return;
            }
            now_ = std::max(now_, best->second.due);
            // Sharing the function keeps it alive through the call, even though a one-shot entry
            // is erased first and a callback may cancel its own timer.
            fn = best->second.fn;
            if (best->second.interval.count() > 0)
                best->second.due += best->second.interval;
            else
                timers_.erase(best);
        }
        (*fn)();
    }
}

void VirtualClock::processEventsFor(Duration d)
{
    // Events queued beforehand may schedule timers that this advance should reach; the second call
    // serves what the callbacks queued.
    QCoreApplication::processEvents();
    advance(d);
    QCoreApplication::processEvents();
}

std::size_t VirtualClock::pendingTimers() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

Duration VirtualClock::nextDue() const
{
    std::lock_guard lock(mutex_);
    Duration best = Duration(-1);
    for (auto& [id, e] : timers_) {
        const Duration left = e.due - now_;
        if (best.count() < 0 || left < best)
            best = left;
    }
    return best;
}

// ---------- Timer ----------

Timer::~Timer() { stop(); }

void Timer::start(Duration interval, bool repeats, std::function<void()> fn)
{
    startWithDelay(interval, repeats ? interval : Duration::zero(), std::move(fn));
}

void Timer::startWithDelay(Duration delay, Duration interval, std::function<void()> fn)
{
    // Restarting drops the earlier timer, so one object never has two armed.
    stop();
    alive_ = std::make_shared<bool>(true);
    // The callback holds only a weak reference: once stop() or the destructor drops the token, it
    // returns before touching `this`.
    std::weak_ptr<bool> alive = alive_;
    const bool repeats = interval.count() > 0;
    // A one-shot timer is no longer active once it has fired.
    std::shared_ptr<Clock> clock = Clock::sharedPtr();
    clock_ = clock;
    id_ = clock->schedule(delay, interval, [this, alive, repeats, fn = std::move(fn)]() {
        if (alive.expired())
            return;
        if (!repeats) {
            // Cleared before the callback runs, so the callback may call start() again without its
            // new id being wiped afterwards.
            id_ = 0;
            alive_.reset();
        }
        fn();
    });
}

void Timer::stop()
{
    if (id_ != 0)
        if (auto clock = clock_.lock())
            clock->cancel(id_);
    id_ = 0;
    clock_.reset();
    alive_.reset();
}

// The id is discarded, so the call cannot be cancelled, and whatever `fn` uses must still exist
// when it runs.
void singleShot(Duration delay, std::function<void()> fn)
{
    Clock::sharedPtr()->schedule(delay, Duration::zero(), std::move(fn));
}

} // namespace mivo
