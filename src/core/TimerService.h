#pragma once
// A named repeating timer whose action runs on the main thread.

#include "Clock.h"

#include <QString>

#include <functional>
#include <memory>

namespace mivo {

class TimerService {
public:
    // An asynchronous action: it calls `done` when its work has finished.
    using AsyncAction = std::function<void(std::function<void()> done)>;

    TimerService(double intervalSeconds, QString name, bool initial, AsyncAction action);
    // Convenience for an action that finishes when it returns.
    static std::unique_ptr<TimerService> withSyncAction(double intervalSeconds, QString name, bool initial,
                                                        std::function<void()> action);
    ~TimerService();

    void start();
    void stop();

    bool isRunning() const { return timer_ && timer_->isActive(); }
    double interval() const { return interval_; }
    const QString& name() const { return name_; }
    bool initial() const { return initial_; }

private:
    void tick();

    double interval_;
    QString name_;
    bool initial_;
    AsyncAction action_;
    std::unique_ptr<Timer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
