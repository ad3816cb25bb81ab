#pragma once
// What most tests need: virtual time, fresh singletons, and a way to let the
// main thread serve queued work.

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mivo::test {

// A fresh folder for this test binary's XDG locations (set up by the main).
QString testRoot();

// Serves queued main-thread work until `done` holds or `timeout` of real time
// passes (for work that really runs on other threads: sockets, workers).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Threads of this process under a real-time policy (SCHED_FIFO or SCHED_RR).
int realtimeThreadCount();

// Serves main-thread work until more than `before` threads run real-time, or
// the process has noted that real-time scheduling is refused here (then there
// is nothing more to see). False after five seconds.
bool waitForRealtimeThread(int before);

// Serves everything already queued for the main thread.
void drainMainThread();

// Drops every service and resets all registered process-wide state (the
// one helper that knows them all: ServiceRegistry), serving queued main-thread
// work before and after, and destroys what the release pool holds.
void resetAllServices();

// Starts from no services at all, then installs a VirtualClock, a
// UserDefaults on a temporary file, a fresh log and notification centre;
// drops every service again afterwards.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VirtualClock& clock() { return *clock_; }
    void advance(Duration d) { clock_->advance(d); }

    std::shared_ptr<VirtualClock> clock_;
};

} // namespace mivo::test

// Readable QString values in test failures.
#include <ostream>
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
