/*
 * Runs a named action at a fixed interval, with log lines around it. `start` sets up the clock
 * timer, each tick posts a main-thread task, and that task calls the action with a `done` callback
 * that logs completion. `stop` drops the timer but not a task already posted.
 */
#include "TimerService.h"

#include "MainThread.h"

namespace mivo {

TimerService::TimerService(double intervalSeconds, QString name, bool initial, AsyncAction action)
    : interval_(intervalSeconds), name_(std::move(name)), initial_(initial), action_(std::move(action))
{
}

std::unique_ptr<TimerService> TimerService::withSyncAction(double intervalSeconds, QString name, bool initial,
                                                           std::function<void()> action)
{
    // An empty `action` leaves `async` empty too, so `tick` logs the completion itself instead of
    // calling an empty function.
    AsyncAction async;
    if (action)
        async = [action = std::move(action)](std::function<void()> done) {
            action();
            done();
        };
    return std::make_unique<TimerService>(intervalSeconds, std::move(name), initial, std::move(async));
}

TimerService::~TimerService()
{
    if (timer_)
        stop();
}

void TimerService::start()
{
    // The timer's presence marks the service as started, so a second `start` keeps the first
    // schedule until `stop` clears it.
    if (timer_) {
        printLine("TimerService: doing nothing because timer is not nil");
        return;
    }
    printLine(qUtf8Printable(QStringLiteral("TimerService: ") + name_ + QStringLiteral(": starting")));
    timer_ = std::make_unique<Timer>();
    const Duration period = secondsF(interval_);
    // With `initial` the first run comes at once, otherwise one interval later.
    timer_->startWithDelay(initial_ ? Duration::zero() : period, period, [this]() { tick(); });
}

void TimerService::stop()
{
    printLine(qUtf8Printable(QStringLiteral("TimerService: ") + name_ + QStringLiteral(": stopping")));
    timer_.reset();
}

void TimerService::tick()
{
    // Each tick runs in its own main-thread task; a slow action may overlap the next tick.
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive]() {
        if (alive.expired())
            return;
        printLine(qUtf8Printable(QStringLiteral("TimerService: ") + name_ + QStringLiteral(": running...")));
        // `done` gets its own copy of the name, since an asynchronous action may call it after
        // this service is destroyed.
        const QString name = name_;
        auto done = [name]() {
            printLine(qUtf8Printable(QStringLiteral("TimerService: ") + name + QStringLiteral(": completed.")));
        };
        if (action_)
            action_(done);
        else
            done();
    });
}

} // namespace mivo
